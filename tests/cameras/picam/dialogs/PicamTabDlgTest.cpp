// The PICam settings page on Qt's offscreen platform, driving its real
// controls against the simulated library.
#include "cameras/picam/dialogs/PicamTabDlg.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>

#include "appbase/log/LogFile.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/picam/SimPicam.h"
#include "platform/Prompt.h"
#include "support/TestSupport.h"
#include "ui/QtTestMain.h"

using namespace picam;

namespace {

// Drives the PICam settings page through its real controls, found by their numeric object names,
// and checks what it shows and what it stores. Values go from the simulated camera to the
// controls, from there into Settings(), and through GetSettings() to a driver. Make() builds a
// driver, a record and a page and refreshes the page, so a test must add its cameras first. The Qt
// environment is registered here during static initialisation because googletest wants it before
// the tests run; googletest also owns it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The text of the camera list is also the stored CameraName, so these strings serve both for
// selecting and for comparing.
constexpr const char* kPixis = "Sim PIXIS 64 (s/n: SIM0001)";
constexpr const char* kProEm = "Sim ProEM 64 (s/n: SIM0002)";

// Pictures for a person to look at: build folder, "screenshots".
std::filesystem::path ScreenshotFolder() {
  char exe[4096] = {};
  // readlink() writes no terminating zero. The zeroed array and the one byte held back supply it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // /b/bin/test gives /b/bin here and /b/screenshots below. If the link can't be read, the folder
  // is "screenshots" in the current directory.
  std::filesystem::path bin = n > 0 ? std::filesystem::path(exe).parent_path() : ".";
  auto folder = bin.parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

class PicamTabDlgTest : public ::testing::Test {
 protected:
  // The scripted prompt replaces the program's current one, so questions are recorded instead of
  // waiting for a person.
  PicamTabDlgTest()
      : sim(std::make_shared<SimPicam>()),
        library(sim),
        log(std::make_shared<CLogFile>((dir / "logs").string(), "page", 4)),
        prompt(std::make_shared<platform::ScriptedPrompt>()),
        oldPrompt(platform::SetPrompt(prompt)) {}
  // This body runs before the members are destroyed, so page and driver already go down with the
  // former prompt in place.
  ~PicamTabDlgTest() override { platform::SetPrompt(oldPrompt); }

  void Make(const std::string& name = kPixis) {
    driver = std::make_shared<CPicamBase>(log);
    auto s = std::make_shared<_PICAM_SETTINGS>();
    s->CameraName = name;
    driver->SetSettings(s);
    // The page asks for the driver through this function, which reads the fixture's member at the
    // time of the call.
    page = std::make_unique<CPicamTabDlg>(nullptr, [this] { return driver; });
    page->SetSettings(s, FALSE);
    // Needed for Shown(): Qt reports the children of a window that isn't shown as not visible.
    page->show();
    page->RefreshControls();
  }
  // Looks the control up by name and type together, so a wrong type is a miss just like a wrong
  // name.
  template <class W>
  W* Get(const char* id) {
    W* w = page->findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  bool Shown(const char* id) { return Get<QWidget>(id)->isVisible(); }
  void Type(const char* id, const QString& text) {
    auto* edit = Get<QLineEdit>(id);
    // setText() does not emit editingFinished, so the end of typing is signalled by hand.
    edit->setText(text);
    Q_EMIT edit->editingFinished();
  }
  void Select(const char* id, const QString& text) {
    auto* list = Get<QComboBox>(id);
    // A text that is not in the list gives index -1, which clears the selection.
    list->setCurrentIndex(list->findText(text));
  }

  // The order of the members matters: the folder exists before the log is made in it, and page and
  // driver are destroyed before the library scope and the simulator.
  testing_support::TempDir dir;
  std::shared_ptr<SimPicam> sim;
  ScopedPicamLibrary library;
  std::shared_ptr<CLogFile> log;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> oldPrompt;
  std::shared_ptr<CPicamBase> driver;
  std::unique_ptr<CPicamTabDlg> page;
};

}  // namespace

TEST_F(PicamTabDlgTest, TheCamerasCapabilitiesDecideTheControls) {
  sim->AddCamera(SimPicamCamera{});
  Make();
  EXPECT_EQ(Get<QComboBox>("1146")->currentText(), kPixis);
  EXPECT_EQ(Get<QLineEdit>("1085")->text(), "Sim CCD 64x48");
  EXPECT_TRUE(Shown("1290"));
  EXPECT_TRUE(Shown("32888"));
  EXPECT_FALSE(Shown("1078"));  // no quality of this camera has EM gain
  EXPECT_FALSE(Shown("1173"));
  EXPECT_TRUE(Shown("1311"));
  EXPECT_TRUE(Get<QComboBox>("1309")->isEnabled());
  EXPECT_TRUE(Shown("1295"));
  EXPECT_TRUE(Shown("1296"));
  EXPECT_TRUE(Shown("1172"));
  EXPECT_FALSE(Shown("1074"));  // the full sensor
  EXPECT_EQ(Get<QRadioButton>("1299")->text(), "Full Sensor (64 x 48)");
  EXPECT_EQ(Get<QLineEdit>("1293")->text(), "16-bit");
  EXPECT_EQ(Get<QLineEdit>("1310")->text(), "30.720 ms");  // 3072 pixels at 100 kHz
  EXPECT_EQ(Get<QLineEdit>("1288")->text(), "-80.0");      // a stored -999.9: the range minimum
  // The lists stored what they show.
  EXPECT_EQ(page->Settings().ShutterTimingMode, 1);
  EXPECT_EQ(page->Settings().TriggerOutputMode, 2);
  EXPECT_EQ(page->Settings().ShutterOpeningDelay, 0);
  EXPECT_EQ(page->Settings().ReadoutControlMode, 1);
  EXPECT_EQ(page->Settings().W, 64);

  std::string shot = (ScreenshotFolder() / "picam_settings_page.png").string();
  // grab() renders the page without a screen. The test checks only that the picture was written,
  // not how it looks.
  EXPECT_TRUE(page->grab().save(QString::fromStdString(shot)));
}

TEST_F(PicamTabDlgTest, APlainCameraHidesWhatItLacks) {
  SimPicamCamera plain = SimPicam::PlainCamera();
  sim->AddCamera(plain);
  Make();
  EXPECT_FALSE(Shown("1290"));
  EXPECT_FALSE(Shown("32888"));
  EXPECT_FALSE(Shown("1311"));
  // For this list the enabled state is checked, where the neighbouring controls are checked for
  // being hidden.
  EXPECT_FALSE(Get<QComboBox>("1309")->isEnabled());
  EXPECT_FALSE(Shown("1295"));
  EXPECT_FALSE(Shown("32890"));
  // The two shutter delays are decided separately: the opening delay, 1295, is gone while the
  // closing delay stays.
  EXPECT_TRUE(Shown("1296"));
  EXPECT_FALSE(Shown("1172"));
  EXPECT_EQ(Get<QComboBox>("1291")->count(), 2);
}

TEST_F(PicamTabDlgTest, AnEmQualityShowsTheEmGainWithinItsRange) {
  sim->AddCamera(SimPicam::EmCamera());
  Make(kProEm);
  // The quality selected at the start has no EM gain; the field appears only with the choice
  // below.
  EXPECT_FALSE(Shown("1078"));
  Select("1290", "Electron Multiplied");
  EXPECT_EQ(page->Settings().AdcQuality, 4);
  ASSERT_TRUE(Shown("1078"));
  EXPECT_TRUE(Shown("1308"));
  EXPECT_EQ(Get<QLineEdit>("1078")->text(), "1");  // nothing stored: the recommended minimum
  EXPECT_EQ(page->Settings().AdcEmGain, 1);
  // The speed shown before is kept where the new quality has it.
  EXPECT_EQ(Get<QComboBox>("1291")->currentText(), "5 MHz");
  EXPECT_EQ(page->Settings().AdcSpeed, 1);
  Type("1078", "500");
  // 500 lies above the recommended maximum, so 100 is stored.
  EXPECT_EQ(page->Settings().AdcEmGain, 100);
  // Ticking the box opens the wider range. The 500 has to be typed again, since 100 had taken its
  // place.
  Get<QCheckBox>("1173")->click();
  Type("1078", "500");
  EXPECT_EQ(page->Settings().AdcEmGain, 500);
  Get<QCheckBox>("1173")->click();  // unchecked: back within the recommended range
  EXPECT_EQ(page->Settings().AdcEmGain, 100);
  EXPECT_EQ(Get<QLineEdit>("1078")->text(), "100");
  Select("1291", "10 MHz");
  // The record keeps the position in the speed list, not the speed: 10 MHz is 0 and 5 MHz is 1.
  EXPECT_EQ(page->Settings().AdcSpeed, 0);
  // 4096 pixels at 10 MHz take 409.6 us.
  EXPECT_EQ(Get<QLineEdit>("1310")->text(), "409.600 us");
}

TEST_F(PicamTabDlgTest, TypedValuesAreStoredAsTheyAreShown) {
  sim->AddCamera(SimPicamCamera{});
  Make();
  Type("1295", "37");
  // The delay goes in steps of 5: 37 becomes 35, and the spin box beside it counts the steps, 35 /
  // 5 = 7.
  EXPECT_EQ(Get<QLineEdit>("1295")->text(), "35");
  EXPECT_EQ(page->Settings().ShutterOpeningDelay, 35);
  EXPECT_EQ(Get<QSpinBox>("1092")->value(), 7);
  // The other way round: 4 steps are stored and shown as 20.
  Get<QSpinBox>("1297")->setValue(4);
  EXPECT_EQ(page->Settings().ShutterClosingDelay, 20);
  EXPECT_EQ(Get<QLineEdit>("1296")->text(), "20");
  Type("1288", "-95.25");
  // Below the range, so it is raised to the camera's minimum of -80.
  EXPECT_EQ(Get<QLineEdit>("1288")->text(), "-80.0");
  EXPECT_DOUBLE_EQ(page->Settings().TempSetpoint, -80.0);
  // The spin box counts tenths of a degree: -123 means -12.3.
  Get<QSpinBox>("1289")->setValue(-123);
  EXPECT_DOUBLE_EQ(page->Settings().TempSetpoint, -12.3);

  Get<QRadioButton>("1300")->click();
  EXPECT_TRUE(page->Settings().CustomRoi);
  EXPECT_TRUE(Shown("1074"));
  Type("1074", "10");
  Type("1075", "100");
  EXPECT_EQ(page->Settings().X, 10);
  // 100 columns don't fit: from column 10 of 64 there are 54 left.
  EXPECT_EQ(page->Settings().W, 54);  // within the sensor
  // Going back to the full sensor also resets the stored region, not just the flag.
  Get<QRadioButton>("1299")->click();
  EXPECT_FALSE(page->Settings().CustomRoi);
  EXPECT_EQ(page->Settings().X, 0);
  EXPECT_EQ(page->Settings().W, 64);

  // The box is worded as a negative and the record as a positive, so a tick stores FALSE.
  Get<QCheckBox>("1042")->click();  // "Never Disable Cooler"
  // GetSettings() gives a pointer to the base record. The cast is unchecked and relies on the page
  // holding a PICam record.
  auto settings = std::static_pointer_cast<_PICAM_SETTINGS>(page->GetSettings());
  EXPECT_FALSE(settings->AllowCoolerDisabling);
  EXPECT_EQ(settings->ShutterOpeningDelay, 35);
}

TEST_F(PicamTabDlgTest, TheDriverKeepsWhatThePageSetWhenItOpensTheCamera) {
  sim->AddCamera(SimPicamCamera{});
  // A record never filled from a camera (a new project's).
  driver = std::make_shared<CPicamBase>(log);
  page = std::make_unique<CPicamTabDlg>(nullptr, [this] { return driver; });
  // Set up by hand because Make() would store a camera name, and this record must be without one.
  page->SetSettings(std::make_shared<_PICAM_SETTINGS>(), FALSE);
  page->show();
  page->RefreshControls();
  ASSERT_EQ(Get<QComboBox>("1146")->currentText(), kPixis);
  Get<QSpinBox>("1289")->setValue(-123);
  Select("1291", "2 MHz");
  // This also closes the camera the page opened, before the second driver opens it below.
  page->ValidateAndSaveSelections();
  // The instrument's driver takes the page's record and connects.
  auto connected = std::make_shared<CPicamBase>(log);
  connected->SetSettings(page->GetSettings());
  ASSERT_TRUE(connected->OpenCamera());
  auto s = std::static_pointer_cast<_PICAM_SETTINGS>(connected->GetSettings());
  EXPECT_DOUBLE_EQ(s->TempSetpoint, -12.3) << "the camera's default replaced the page's";
  // 2 MHz is the second speed of this camera, hence index 1.
  EXPECT_EQ(s->AdcSpeed, 1);
  connected->CloseCamera();
}

TEST_F(PicamTabDlgTest, LeavingClosesOnlyACameraThePageOpened) {
  sim->AddCamera(SimPicamCamera{});
  sim->AddCamera(SimPicam::EmCamera());
  Make();
  // The refresh in Make() opened the camera itself, so the page has to close it on leaving.
  EXPECT_FALSE(page->CameraWasOpen());
  EXPECT_TRUE(driver->IsCameraOpen());
  EXPECT_TRUE(page->ValidateAndSaveSelections());
  EXPECT_FALSE(driver->IsCameraOpen());

  ASSERT_TRUE(driver->OpenCamera());  // connected by the scheduler
  // The page meets a camera that is already open and remembers that for when it is left.
  page->RefreshControls();
  EXPECT_TRUE(page->CameraWasOpen());
  // Another camera replaces the open one.
  Select("1146", kProEm);
  EXPECT_EQ(page->Settings().CameraName, kProEm);
  EXPECT_TRUE(sim->IsOpen("SIM0002"));
  EXPECT_FALSE(sim->IsOpen("SIM0001"));
  EXPECT_TRUE(page->ValidateAndSaveSelections());
  // The camera was changed, but a connection existed before the page came, so one is left open.
  EXPECT_TRUE(driver->IsCameraOpen());
}

TEST_F(PicamTabDlgTest, ALockedChoiceStaysLockedAndOtherRecordsAreIgnored) {
  sim->AddCamera(SimPicamCamera{});
  Make();
  page->LockCameraSelection(TRUE);
  page->EnableControls(TRUE);
  // The lock outranks EnableControls(TRUE) for the camera list and button 1287, while the other
  // controls follow the call.
  EXPECT_FALSE(Get<QComboBox>("1146")->isEnabled());
  EXPECT_FALSE(Get<QPushButton>("1287")->isEnabled());
  EXPECT_TRUE(Get<QComboBox>("1291")->isEnabled());
  page->LockCameraSelection(FALSE);
  page->EnableControls(FALSE);
  // Once unlocked, the camera list stays usable even with the other controls disabled, so another
  // camera can still be chosen.
  EXPECT_TRUE(Get<QComboBox>("1146")->isEnabled());
  EXPECT_FALSE(Get<QComboBox>("1291")->isEnabled());

  const int gain = page->Settings().AdcAnalogGain;
  // A record of another camera type has none of the PICam fields, so the page must leave its own
  // record as it was.
  page->SetSettings(std::make_shared<_CAMERA_SETTINGS>(CAMERA_QIMAGING), TRUE);
  EXPECT_EQ(page->Settings().AdcAnalogGain, gain);
  EXPECT_EQ(page->Settings().CameraName, kPixis);
}

TEST_F(PicamTabDlgTest, NoCameraIsReportedOnce) {
  // No camera was added, so the name can't match and the list stays empty.
  Make("nothing");
  auto questions = prompt->Questions();
  // An assertion rather than an expectation, because the first question is read next.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text,
            "There doesn't seem to be any Princeton Instruments cameras connected. Please verify "
            "all connections.");
  EXPECT_EQ(questions[0].caption, "Connection error");
  EXPECT_EQ(Get<QComboBox>("1146")->count(), 0);
}

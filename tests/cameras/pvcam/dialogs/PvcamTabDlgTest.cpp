// The PVCAM settings page on Qt's offscreen platform, driving its real
// controls against the simulated library.
#include "cameras/pvcam/dialogs/PvcamTabDlg.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "appbase/log/LogFile.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/pvcam/SimPvcam.h"
#include "platform/Prompt.h"
#include "support/TestSupport.h"
#include "ui/QtTestMain.h"

using namespace pvcam;

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Pictures for a person to look at: build folder, "screenshots".
std::filesystem::path ScreenshotFolder() {
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::filesystem::path bin = n > 0 ? std::filesystem::path(exe).parent_path() : ".";
  auto folder = bin.parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

class PvcamTabDlgTest : public ::testing::Test {
 protected:
  PvcamTabDlgTest()
      : sim(SimPvcam::CreateDefault()),
        library(sim),
        log(std::make_shared<CLogFile>((dir / "logs").string(), "page", 4)),
        prompt(std::make_shared<platform::ScriptedPrompt>()),
        oldPrompt(platform::SetPrompt(prompt)) {}
  ~PvcamTabDlgTest() override { platform::SetPrompt(oldPrompt); }

  void Make(std::shared_ptr<_PVCAM64_SETTINGS> s = std::make_shared<_PVCAM64_SETTINGS>()) {
    driver = std::make_shared<CPvcam64Base>(log);
    driver->SetSettings(s);
    page = std::make_unique<CPvcam64TabDlg>(nullptr, [this] { return driver; });
    page->SetSettings(s, TRUE);
    page->show();
  }
  template <class W>
  W* Get(const char* id) {
    W* w = page->findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QStringList Items(const char* id) {
    QStringList out;
    auto* list = Get<QComboBox>(id);
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
  }
  void Select(const char* id, const QString& text) {
    auto* list = Get<QComboBox>(id);
    list->setCurrentIndex(list->findText(text));
  }

  testing_support::TempDir dir;
  std::shared_ptr<SimPvcam> sim;
  ScopedPvcamLibrary library;
  std::shared_ptr<CLogFile> log;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> oldPrompt;
  std::shared_ptr<CPvcam64Base> driver;
  std::unique_ptr<CPvcam64TabDlg> page;
};

TEST_F(PvcamTabDlgTest, ARefreshFillsThePageAndStartsFromTheCamerasSetpoint) {
  Make();  // TempSetpoint -999.9
  EXPECT_EQ(Items("1146"), (QStringList{"PMSim0", "PMSim1"}));
  EXPECT_EQ(Get<QLineEdit>("1085")->text(), "QImaging SimChip64: 64 x 48");
  EXPECT_EQ(Items("1084"), (QStringList{"Normal", "Low Noise"}));
  EXPECT_EQ(Items("1083"), (QStringList{"20 MHz", "10 MHz", "500 kHz"}));
  EXPECT_EQ(Get<QLineEdit>("1074")->text(), "16-bit");
  EXPECT_EQ(Get<QLineEdit>("1288")->text(), "-20.0");
  EXPECT_EQ(Get<QSpinBox>("1289")->minimum(), -500);
  EXPECT_EQ(Get<QSpinBox>("1289")->maximum(), 200);
  EXPECT_EQ(Get<QSpinBox>("1289")->value(), -200);
  EXPECT_TRUE(Get<QCheckBox>("1042")->isChecked());
  EXPECT_DOUBLE_EQ(page->Settings().TempSetpoint, -20.0);
  page->resize(420, 360);
  QApplication::processEvents();
  EXPECT_TRUE(page->grab().save(
      QString::fromStdString((ScreenshotFolder() / "pvcam_settings_page.png").string())));
}

TEST_F(PvcamTabDlgTest, APortChangeShowsThatPortsSpeedsAndGains) {
  Make();
  Select("1083", "500 kHz");
  EXPECT_EQ(page->Settings().ReadoutSpeed, 2);
  Select("1084", "Low Noise");
  EXPECT_EQ(Items("1083"), (QStringList{"10 MHz"}));
  EXPECT_EQ(Items("1086"), (QStringList{"1x", "2x"}));
  EXPECT_EQ(Get<QLineEdit>("1074")->text(), "12-bit");
  auto s = std::static_pointer_cast<_PVCAM64_SETTINGS>(page->GetSettings());
  EXPECT_EQ(s->ReadoutPort, 1);
  EXPECT_EQ(s->ReadoutSpeed, 0);
  EXPECT_EQ(s->CCDGain, 1);
}

TEST_F(PvcamTabDlgTest, TheSetpointIsClampedWhenTypedAndFollowsTheUpDown) {
  Make();
  auto* edit = Get<QLineEdit>("1288");
  edit->setText("-99");
  Q_EMIT edit->editingFinished();
  EXPECT_EQ(edit->text(), "-50.0");
  EXPECT_EQ(Get<QSpinBox>("1289")->value(), -500);
  Get<QSpinBox>("1289")->setValue(-123);
  EXPECT_EQ(edit->text(), "-12.3");
  EXPECT_DOUBLE_EQ(page->Settings().TempSetpoint, -12.3);
  Get<QCheckBox>("1042")->setChecked(false);
  auto s = std::static_pointer_cast<_PVCAM64_SETTINGS>(page->GetSettings());
  EXPECT_TRUE(s->AllowCoolerDisabling);
}

TEST_F(PvcamTabDlgTest, ChoosingAnotherCameraOpensIt) {
  Make();
  Select("1146", "PMSim1");
  EXPECT_TRUE(sim->IsOpen("PMSim1"));
  EXPECT_EQ(Get<QLineEdit>("1085")->text(), "QImaging SimChip32: 32 x 32");
  EXPECT_EQ(Items("1086"), (QStringList{"1", "2"}));
  EXPECT_EQ(page->Settings().CameraName, "PMSim1");
}

TEST_F(PvcamTabDlgTest, EnablingLeavesTheGainAndCoolerControlsAlone) {
  Make();
  page->LockCameraSelection(TRUE);
  for (const char* id : {"1146", "1287"})
    EXPECT_FALSE(Get<QWidget>(id)->isEnabled()) << id << " stays locked";
  page->EnableControls(TRUE);
  for (const char* id : {"1146", "1287"}) EXPECT_FALSE(Get<QWidget>(id)->isEnabled()) << id;
  page->LockCameraSelection(FALSE);
  page->EnableControls(FALSE);
  for (const char* id : {"1146", "1287", "1084", "1083", "1074", "1288", "1289"})
    EXPECT_FALSE(Get<QWidget>(id)->isEnabled()) << id;
  for (const char* id : {"1086", "1042"}) EXPECT_TRUE(Get<QWidget>(id)->isEnabled()) << id;
  page->EnableControls(TRUE);
  EXPECT_TRUE(Get<QWidget>("1083")->isEnabled());
}

// A locked page over a connected camera reads from the open camera: the
// library is not restarted, the camera not reopened, and the set-point the
// camera was configured with is the one shown and kept.
TEST_F(PvcamTabDlgTest, ALockedPageNeverReopensTheOpenCamera) {
  auto s = std::make_shared<_PVCAM64_SETTINGS>();
  s->CameraName = "PMSim0";
  s->TempSetpoint = -25.0;
  driver = std::make_shared<CPvcam64Base>(log);
  driver->SetSettings(s);
  ASSERT_TRUE(driver->OpenCamera());
  ASSERT_TRUE(driver->ConfigureCamera());
  const int uninits = sim->Calls(PvcamFn::PvcamUninit);
  const int opens = sim->Calls(PvcamFn::CamOpen);
  page = std::make_unique<CPvcam64TabDlg>(nullptr, [this] { return driver; });
  page->LockCameraSelection(TRUE);
  page->SetSettings(s, TRUE);
  page->RefreshControls();
  page->show();
  Get<QPushButton>("1287")->click();  // disabled: no effect
  EXPECT_EQ(sim->Calls(PvcamFn::PvcamUninit), uninits);
  EXPECT_EQ(sim->Calls(PvcamFn::CamOpen), opens);
  EXPECT_TRUE(driver->IsCameraOpen());
  EXPECT_EQ(sim->SetpointHundredths("PMSim0"), -2500);
  EXPECT_EQ(Get<QLineEdit>("1288")->text(), "-25.0");
  EXPECT_DOUBLE_EQ(page->Settings().TempSetpoint, -25.0);
}

// The page fills when it is chosen, without a press of "Refresh".
TEST_F(PvcamTabDlgTest, ThePageFillsWhenChosen) {
  driver = std::make_shared<CPvcam64Base>(log);
  page = std::make_unique<CPvcam64TabDlg>(nullptr, [this] { return driver; });
  EXPECT_TRUE(Items("1146").isEmpty());
  page->RefreshControls();
  EXPECT_EQ(Items("1146"), (QStringList{"PMSim0", "PMSim1"}));
  EXPECT_EQ(Items("1084"), (QStringList{"Normal", "Low Noise"}));
}

TEST_F(PvcamTabDlgTest, NoCameraShowsTheWarningAndARecordOfAnotherCameraIsIgnored) {
  auto empty = std::make_shared<SimPvcam>();
  ScopedPvcamLibrary none(empty);
  Make();
  auto asked = prompt->Questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text,
            "There doesn't seem to be any QImaging cameras connected. Please verify all "
            "connections and use RSConfig utility to check status.");
  EXPECT_EQ(asked[0].caption, "Connection error");
  EXPECT_EQ(asked[0].flags, platform::MB_OK | platform::MB_ICONWARNING);
  page->SetSettings(std::make_shared<_CAMERA_SETTINGS>(CAMERA_PICAM), TRUE);
  EXPECT_EQ(prompt->Questions().size(), 1u) << "another camera's record must be ignored";
}

}  // namespace

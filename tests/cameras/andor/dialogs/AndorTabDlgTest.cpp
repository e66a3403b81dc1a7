// The Andor pages on the simulated Andor cameras: what the widgets show and
// enable, and what OK and Cancel of "Instrument Settings" leave in the
// instrument's driver.
#include "cameras/andor/dialogs/AndorTabDlg.h"

#include <gtest/gtest.h>

#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "cameras/andor/AndorLibrary.h"
#include "cameras/andor/AndorVendor.h"
#include "cameras/andor/SimAndorSdk.h"
#include "cameras/base/dialogs/UnitSpinBox.h"
#include "hardware/dialogs/InstrumentSettingsDlg.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "hardware/instrument/InstrumentNames.h"
#include "support/TestSupport.h"
#include "ui/CameraSettingsPages.h"
#include "ui/qt/KitTestSupport.h"

namespace {

using namespace andor;

// Drives the Andor camera pages as a user would, by typing, clicking and choosing, and checks the
// widgets, the simulated camera and the settings that result. Each case first calls Use, which
// puts one simulated camera behind the process's library before any driver or page is made. Two
// cases work on a page alone, which gets its driver through a callback. The last goes through the
// whole settings dialog and compares the instrument's driver after Cancel and after OK.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Selecting everything makes the keys replace the old value. interpretText then has the spin box
// take and correct the text without waiting for the focus to leave.
void Type(QSpinBox* spin, const char* text) {
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, text);
  spin->interpretText();
}

class AndorTabDlgTest : public ::testing::Test {
 protected:
  // One camera of each kind is attached alone, as an instrument has it.
  void Use(SimCameraModel model) {
    sdk = std::make_shared<SimAndorSdk>(std::vector<SimCameraModel>{std::move(model)});
    library.emplace(sdk);
  }
  void SetUp() override { RegisterAndorCameraDrivers(); }

  // Members are destroyed in reverse order, so library goes first, while sdk and env still exist.
  testing_support::ScopedEnvironment env;
  std::shared_ptr<SimAndorSdk> sdk;
  // The process's library object while the case runs.
  std::optional<ScopedAndorLibrary> library;
};

TEST_F(AndorTabDlgTest, IkonPageShowsTheCamerasChoicesAndClampsWhatIsTyped) {
  Use(SimCameraModel::Ikon(1024, 512));
  std::shared_ptr<CCameraBase> driver = std::make_shared<CIkonCam>(nullptr);
  // The lambda captures driver by reference, so driver is declared first and outlives the page.
  CIkonTabDlg page(nullptr, [&] { return driver; });
  page.resize(640, 520);
  page.show();
  page.RefreshControls();
  EXPECT_EQ(Items(page.CameraList()), (QStringList{"-- Select One --", "Cam0"}));
  EXPECT_EQ(page.CameraList()->currentText(), "Cam0");
  EXPECT_EQ(page.Description()->text(), "Andor iKon; 16bit; 1024x512");
  EXPECT_EQ(Items(page.RateList()), (QStringList{"5 MHz", "3 MHz", "1 MHz", "100 kHz", "50 kHz"}));
  EXPECT_EQ(page.BitDepth()->text(), "16-bit");
  EXPECT_EQ(page.GainList()->currentText(), "4.0x");
  EXPECT_EQ(Items(page.FanList()), (QStringList{"High", "Low", "Off"}));
  EXPECT_EQ(page.findChild<QWidget*>("1262"), page.Description());
  kit_test::SaveScreenshot(page.grab().toImage(), "ikon_page");

  Type(page.Setpoint(), "-200");
  EXPECT_EQ(page.Setpoint()->text(), "-100");
  // The list runs through the speeds of both channels. Index 4 is 50 kHz, the second speed of
  // channel 1, so it is saved below as ADChannel 1 and ReadoutSpeed 1.
  page.RateList()->setCurrentIndex(4);  // the slow channel: no 4x gain
  EXPECT_EQ(Items(page.GainList()), (QStringList{"1.0x", "2.0x"}));
  page.GainList()->setCurrentIndex(0);
  page.FlipHorizontalBox()->setChecked(true);
  page.FanList()->setCurrentIndex(2);
  // The fan does not wait for the page to be saved: the choice reaches the camera without the
  // driver being opened.
  EXPECT_EQ(sdk->State(0).fanMode, 2);  // at once
  EXPECT_FALSE(driver->IsCameraOpen());

  ASSERT_TRUE(page.ValidateAndSaveSelections());
  auto saved = std::dynamic_pointer_cast<_IKON_SETTINGS>(page.GetSettings());
  ASSERT_TRUE(saved);
  EXPECT_DOUBLE_EQ(saved->TempSetpoint, -100.0);
  EXPECT_EQ(saved->ADChannel, 1);
  EXPECT_EQ(saved->ReadoutSpeed, 1);
  EXPECT_EQ(saved->PreAmpGainDefault, "1.0x");
  EXPECT_TRUE(saved->FlipHorizontal);
  EXPECT_EQ(saved->FanSpeed, 2);

  // Disabled, the page keeps showing its description, bit depth and flips.
  page.EnableControls(FALSE);
  for (QWidget* w : std::initializer_list<QWidget*>{
           page.CameraList(), page.RefreshButton(), page.ShiftSpeedList(), page.AmplitudeList(),
           page.RateList(), page.GainList(), page.Setpoint(), page.CoolerBox(), page.FanList(),
           page.InternalShutterBox()})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(page.FlipHorizontalBox()->isEnabled());
  EXPECT_TRUE(page.Description()->isEnabled());
  page.EnableControls(TRUE);
  EXPECT_TRUE(page.RateList()->isEnabled());
}

TEST_F(AndorTabDlgTest, IxonPageEnablesEMGainWithItsAmplifierAndWarnsBeforeHighGain) {
  Use(SimCameraModel::Ixon(512, 512));
  std::shared_ptr<CCameraBase> driver = std::make_shared<CIXonCam>(nullptr);
  CIxonTabDlg page(nullptr, [&] { return driver; });
  page.resize(640, 620);
  page.show();
  page.RefreshControls();
  ASSERT_EQ(page.CameraList()->currentText(), "Cam0");
  EXPECT_TRUE(page.ElectronMultiplying()->isChecked());
  EXPECT_TRUE(page.EMGainBox()->isEnabled());
  EXPECT_TRUE(page.EMGain()->isEnabled());
  EXPECT_EQ(page.EMGain()->maximum(), 300);
  kit_test::SaveScreenshot(page.grab().toImage(), "ixon_page");

  // The click asks its question before it returns, so the answer must be queued first. No leaves
  // the limit at 300; Yes raises it to 1000, and only then can 750 be typed.
  env.prompt().QueueAnswer(platform::IDNO);
  page.HighGainBox()->click();
  EXPECT_FALSE(page.HighGainBox()->isChecked());
  EXPECT_EQ(page.EMGain()->maximum(), 300);
  env.prompt().QueueAnswer(platform::IDYES);
  page.HighGainBox()->click();
  EXPECT_TRUE(page.HighGainBox()->isChecked());
  EXPECT_EQ(page.EMGain()->maximum(), 1000);
  ASSERT_EQ(env.prompt().Questions().size(), 2u);
  EXPECT_EQ(env.prompt().Questions()[1].text, AndorHighGainWarning(300));
  Type(page.EMGain(), "750");
  EXPECT_EQ(page.EMGain()->value(), 750);

  page.Conventional()->click();
  EXPECT_FALSE(page.EMGainBox()->isEnabled());
  EXPECT_FALSE(page.HighGainBox()->isEnabled());
  EXPECT_FALSE(page.EMGain()->isEnabled());
  EXPECT_FALSE(page.EMGainLabel()->isEnabled());
  // The rates are now those of the conventional amplifier, channel by channel, which is why 80 kHz
  // comes before 100 kHz.
  EXPECT_EQ(Items(page.RateList()), (QStringList{"3 MHz", "1 MHz", "80 kHz", "100 kHz"}));
  kit_test::SaveScreenshot(page.grab().toImage(), "ixon_page_conventional");

  auto saved = std::dynamic_pointer_cast<_IXON_SETTINGS>(page.GetSettings());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->OutputAmplifier, 1);
  // Disabled widgets keep their values: 750 and the high-gain choice are saved although the
  // conventional amplifier is selected.
  EXPECT_EQ(saved->EMGainDefault, 750);
  EXPECT_TRUE(saved->EnableHighEMGain);
  EXPECT_EQ(saved->CameraName, "Cam0");
}

void ChooseText(QComboBox* combo, const char* text) {
  ASSERT_NE(combo, nullptr);
  // findText gives -1 for a missing entry, and setting that index would silently clear the choice.
  const int at = combo->findText(text);
  ASSERT_GE(at, 0) << text;
  combo->setCurrentIndex(at);
}

// "Instrument Settings" for a Halden imager with an Andor iKon.
void FillHalden(CInstrumentSettingsDlg& dlg) {
  ChooseText(dlg.Combo("1081"), "Halden Imager");
  ChooseText(dlg.Combo("1084"), "Multi-Position");
  ChooseText(dlg.Combo("1083"), "Standard");
  ChooseText(dlg.Combo("1085"), "COM3");
  ChooseText(dlg.Combo("1087"), "6");
  ChooseText(dlg.Combo("1086"), "None");
  // This choice gives the instrument its iKon driver and brings the iKon page forward, which the
  // case checks next.
  ChooseText(dlg.Combo("1082"), "Andor iKon");
}

TEST_F(AndorTabDlgTest, OkGivesTheDriverThePagesChoicesAndCancelLeavesIt) {
  Use(SimCameraModel::Ikon(1024, 512));
  // The program's pages read the program's instrument.
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  theInstrument.Set(instrument);
  // Cancel goes first because both rounds share one instrument: after OK the driver would no
  // longer hold the empty defaults that Cancel is checked against.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto* strip = new CCameraSettingsTabCtrl(StandardCameraPages(nullptr, std::vector<int>{1, 3}),
                                             [=] { return instrument; });
    CInstrumentSettingsDlg dlg({1, 3}, nullptr, strip, [=] { return instrument; });
    dlg.resize(900, 640);
    dlg.show();
    FillHalden(dlg);
    ASSERT_EQ(strip->CurrentTab(), TAB_IKON);
    ASSERT_EQ(instrument->GetCameraType(), CAMERA_IKON);
    const auto driver = instrument->GetCamera();
    auto* page = dynamic_cast<CIkonTabDlg*>(strip->Page(TAB_IKON));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->CameraList()->currentText(), "Cam0");
    page->GainList()->setCurrentIndex(1);
    page->CoolerBox()->setChecked(false);
    if (ok) {
      kit_test::SaveScreenshot(dlg.grab().toImage(), "instrument_settings_ikon");
      dlg.accept();
      // If the dialog refuses OK, the last question it asked goes into the failure message.
      ASSERT_EQ(dlg.result(), QDialog::Accepted)
          << (env.prompt().Questions().empty() ? "" : env.prompt().Questions().back().text);
    } else {
      dlg.reject();
    }
    // The same driver: the type did not change.
    EXPECT_EQ(instrument->GetCamera(), driver);
    auto kept = std::dynamic_pointer_cast<_IKON_SETTINGS>(driver->GetSettings());
    ASSERT_TRUE(kept);
    // Gain index 1 is 2.0x. After Cancel the driver keeps its initial settings, with no gain or
    // camera name and the cooler enabled, although the page showed other values.
    EXPECT_EQ(kept->PreAmpGainDefault, ok ? "2.0x" : "");
    EXPECT_EQ(kept->EnableCooler, ok ? FALSE : TRUE);
    EXPECT_EQ(kept->CameraName, ok ? "Cam0" : "");
  }
  // theInstrument outlives the case, so the instrument is taken out of it at the end.
  theInstrument.Reset();
}

}  // namespace

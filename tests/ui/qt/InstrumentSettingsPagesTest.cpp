// "Instrument Settings" with the program's camera settings pages: the
// photometer's page supplies the zoom-lens block on OK.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include "KitTestSupport.h"
#include "app/CameraDrivers.h"
#include "cameras/CameraVendorsKit.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/atik/AtikVendor.h"
#include "cameras/atik/SimArtemis.h"
#include "cameras/atik/dialogs/AtikTabDlg.h"
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "hardware/dialogs/InstrumentSettingsDlg.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "photometry/dialogs/PellorVFTabDlg.h"
#include "support/TestSupport.h"
#include "ui/CameraSettingsPages.h"

namespace {

// Drives the instrument settings dialog through its combo boxes and checks how it works together
// with the strip of camera pages, with no real device attached. Each test builds the strip over a
// deviceless instrument, hands it to the dialog and shows the dialog before choosing or measuring
// anything. A choice in the dialog decides which page the strip has current, and accepting gathers
// the dialog's and the page's values into one settings record. The Qt environment is registered
// during static initialisation, so it is set up before the first test runs, and googletest owns
// it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Selects by exact, case-sensitive text; findText gives -1 when the entry is missing, which fails
// here. A failed ASSERT returns from this helper only, so the calling test runs on with the old
// choice.
void Choose(QComboBox* combo, const char* text) {
  ASSERT_NE(combo, nullptr);
  const int at = combo->findText(text);
  ASSERT_GE(at, 0) << text;
  combo->setCurrentIndex(at);
}

TEST(InstrumentSettingsPagesTest, PhotometerPageSuppliesTheZoomLensBlock) {
  testing_support::ScopedEnvironment env;
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "lens.cal", "10.0 100\n20.5 200\n45.0 300\n");
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  auto* strip = new CCameraSettingsTabCtrl(StandardCameraPages(nullptr, std::vector<int>{1, 3, 5}),
                                           [=] { return instrument; });
  _INSTRUMENT_SETTINGS opened;
  // Nothing below edits the speed, so finding 90 again after OK shows that the page hands back
  // values it was given.
  opened.ZLCSettings.MaxSpeed = 90;
  CInstrumentSettingsDlg dlg({1, 3, 5}, nullptr, strip, [=] { return instrument; });
  dlg.SetInstrumentSettings(opened);
  dlg.resize(900, 560);
  dlg.show();
  Choose(dlg.Combo("1081"), "Pellor-VF Photometer");
  Choose(dlg.Combo("1084"), "Multi-Position");
  Choose(dlg.Combo("1083"), "Standard");
  Choose(dlg.Combo("1085"), "COM3");
  Choose(dlg.Combo("1087"), "6");
  Choose(dlg.Combo("1086"), "None");
  ASSERT_EQ(strip->CurrentTab(), TAB_PELLOR_VF);
  auto* page = dynamic_cast<CPellorVFTabDlg*>(strip->Page(TAB_PELLOR_VF));
  ASSERT_NE(page, nullptr);
  // isVisible is false for every child of a hidden window, so this check means something only
  // after show().
  EXPECT_FALSE(dlg.Combo("1082")->isVisible());  // no camera choice for a photometer

  // The same port as the dialog's own choice in 1085, so the first accept must be refused and
  // leave the dialog open.
  Choose(page->ComList(), "COM3");
  page->FileEdit()->setText((dir / "lens.cal").string().c_str());
  dlg.accept();
  // Must come before back(), which is undefined on an empty list.
  ASSERT_FALSE(env.prompt().Questions().empty());
  EXPECT_EQ(env.prompt().Questions().back().text, "Zoom Lens Controller COM port must be unique.");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  // COM1 is free: no temperature controller uses the record's port 1.
  Choose(page->ComList(), "COM1");
  kit_test::SaveScreenshot(dlg.grab().toImage(), "instrument_settings_pellor_vf");
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << env.prompt().Questions().back().text;
  const _INSTRUMENT_SETTINGS s = dlg.GetInstrumentSettings();
  EXPECT_EQ(s.Model, 2);
  EXPECT_EQ(s.ZLCSettings.COMSettings.port, 1);
  EXPECT_EQ(s.ZLCSettings.ZLCFile, (dir / "lens.cal").string());
  // The first column of the first line in lens.cal, so the file was read and not just its path
  // stored.
  EXPECT_DOUBLE_EQ(s.ZLCSettings.DefaultFoV, 10.0);
  EXPECT_EQ(s.ZLCSettings.MaxSpeed, 90);
}

// Every kind's tab shows its whole name in the dialog's width.
TEST(InstrumentSettingsPagesTest, TheCameraTabsShowWholeNames) {
  testing_support::ScopedEnvironment env;
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  auto* strip = new CCameraSettingsTabCtrl(StandardCameraPages(nullptr, std::vector<int>{1, 3, 5}),
                                           [=] { return instrument; });
  CInstrumentSettingsDlg dlg({1, 3, 5}, nullptr, strip, [=] { return instrument; });
  dlg.show();
  dlg.resize(dlg.minimumSizeHint());  // as narrow as it goes
  auto* tabs = strip->findChild<QTabWidget*>("1140");
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->tabBar();
  // Guards the loop: with an empty bar or a missing page, the width checks alone would pass.
  bool princeton = false;
  for (int i = 0; i < bar->count(); ++i) {
    const QString text = bar->tabText(i);
    princeton |= text == "Princeton Instruments";
    EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(text))
        << text.toStdString() << " is cut";
  }
  EXPECT_TRUE(princeton);
  // Without eliding, Qt does not shorten a tab's text with dots.
  EXPECT_EQ(tabs->elideMode(), Qt::ElideNone);
}

// Switching the camera type away and back before OK or Cancel: the first
// kind's page shows what was typed into it, not what the dialog opened with.
TEST(InstrumentSettingsPagesTest, EachCameraKindKeepsItsEditsUntilOkOrCancel) {
  testing_support::ScopedEnvironment env;
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  // The camera pages reach the program's instrument.
  theInstrument.Set(instrument);
  // Clears the global instrument on every way out, including a failed ASSERT, so that later tests
  // don't inherit it. Declared before the dialog, it is destroyed after it, and the pages can
  // reach the instrument until they are gone.
  struct Unset {
    ~Unset() { theInstrument.Set(nullptr); }
  } unset;
  auto sim = std::make_shared<atik::SimArtemis>();
  atik::SimArtemisDevice camera;
  camera.name = "Atik 414";
  camera.serial = "SN-1";
  camera.width = 1392;
  camera.height = 1040;
  sim->SetDevice(0, camera);
  // Declared before the dialog so that the simulated library outlives the Atik page that lists its
  // camera.
  atik::ScopedArtemisLibrary library(sim);
  RegisterCameraDrivers();
  auto* strip = new CCameraSettingsTabCtrl(StandardCameraPages(nullptr, std::vector<int>{1, 3, 5}),
                                           [=] { return instrument; });
  CInstrumentSettingsDlg dlg({1, 3, 5}, nullptr, strip, [=] { return instrument; });
  dlg.SetInstrumentSettings(_INSTRUMENT_SETTINGS());
  dlg.resize(900, 560);
  dlg.show();
  Choose(dlg.Combo("1081"), "Halden Imager");
  Choose(dlg.Combo("1084"), "Multi-Position");
  Choose(dlg.Combo("1083"), "Standard");
  Choose(dlg.Combo("1085"), "COM3");
  Choose(dlg.Combo("1087"), "6");
  Choose(dlg.Combo("1086"), "None");
  Choose(dlg.Combo("1082"), "Atik");
  ASSERT_EQ(strip->CurrentTab(), TAB_ATIK);
  auto* atik = dynamic_cast<CAtikTabDlg*>(strip->Page(TAB_ATIK));
  ASSERT_NE(atik, nullptr);
  ASSERT_GT(atik->CameraList()->count(), 0) << "the simulated Atik library lists no camera";
  QSpinBox* setpoint = atik->Spin("1095");
  ASSERT_NE(setpoint, nullptr);
  atik->CoolerBox()->setChecked(true);
  // Picks a value that differs from the one shown: if the page opens at -5, -7 is typed, otherwise
  // -5. A page that fell back to its opening value would then be noticed.
  const int typed = setpoint->value() == -5 ? -7 : -5;
  setpoint->setValue(typed);
  Choose(dlg.Combo("1082"), "ZWO ASI");
  // Proves the strip really left the Atik page; otherwise the return below would test nothing.
  EXPECT_NE(strip->CurrentTab(), TAB_ATIK);
  Choose(dlg.Combo("1082"), "Atik");
  ASSERT_EQ(strip->CurrentTab(), TAB_ATIK);
  // Read through the pointer taken before the switch, so the page's widgets must survive being
  // switched away from, not be built anew.
  EXPECT_EQ(setpoint->value(), typed) << "the Atik page came back as it was opened";
  EXPECT_TRUE(atik->CoolerBox()->isChecked());
}

}  // namespace

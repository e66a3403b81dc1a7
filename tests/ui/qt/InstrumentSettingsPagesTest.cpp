// "Instrument Settings" with the program's camera settings pages: the
// photometer's page supplies the zoom-lens block on OK.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "KitTestSupport.h"
#include "cameras/base/dialogs/CameraTabDlg.h"
#include "hardware/dialogs/InstrumentSettingsDlg.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "photometry/dialogs/PellorVFTabDlg.h"
#include "support/TestSupport.h"
#include "ui/CameraSettingsPages.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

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
  EXPECT_FALSE(dlg.Combo("1082")->isVisible());  // no camera choice for a photometer

  Choose(page->ComList(), "COM3");
  page->FileEdit()->setText((dir / "lens.cal").string().c_str());
  dlg.accept();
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
  EXPECT_DOUBLE_EQ(s.ZLCSettings.DefaultFoV, 10.0);
  EXPECT_EQ(s.ZLCSettings.MaxSpeed, 90);
}

}  // namespace

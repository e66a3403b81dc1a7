#include "photometry/calibration/dialogs/CalibrationHardwareDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "hardware/devices/VariableAttenuator.h"
#include "photometry/calibration/CalibrationTestKit.h"
#include "support/FakeIntegratingSphere.h"
#include "support/TestSupport.h"
#include "ui/QtTestMain.h"
#include "ui/controls/Edits.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using testing_support::FakeIntegratingSphere;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Fixture {
  testing_support::ScopedEnvironment env;
  TempDir dir;
  FakeIntegratingSphere rig;
  CVariableAttenuator attenuator;
  CalibrationHardwareChoice settings;
  std::map<short, std::string> gpib{{5, "HP Power Supply"}, {14, "Keithley Ammeter"}};

  Fixture() {
    WriteFile(dir / "SpecRadCal.cal", calibration_test::SphereFile{}.Text());
    settings.LightSource = kCalLightSphereOptics;
    settings.VASettings.port = 3;
    settings.VAMaxSteps = 54500;
    settings.PSAddr = 5;
    settings.AmmeterAddr = -1;
    settings.PSMode = "";
    settings.PSRamp = 2;
    settings.PSCurrent = 0.5;
    settings.CalFilePath = (dir / "SpecRadCal.cal").string();
  }
  std::unique_ptr<CCalibrationHardwareDlg> Dialog() {
    return std::make_unique<CCalibrationHardwareDlg>(settings, rig, attenuator,
                                                     std::vector<int>{1, 3, 7}, gpib);
  }
  std::vector<std::string> Questions() {
    std::vector<std::string> texts;
    for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
    return texts;
  }
};

void Screenshot(QWidget& w, const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath() + "/../screenshots");
  dir.mkpath(".");
  w.grab().save(dir.filePath(name + ".png"), "PNG");
}

TEST(CalibrationHardwareDlg, FillsFromTheSettingsAndEnablesByState) {
  Fixture f;
  auto dlg = f.Dialog();
  EXPECT_EQ(dlg->windowTitle(), "Calibration Hardware Configuration");
  EXPECT_TRUE(dlg->SphereRadio()->isChecked());
  EXPECT_EQ(dlg->PortList()->currentText(), "COM3");
  EXPECT_EQ(dlg->PowerSupplyList()->currentText(), "HP Power Supply");
  EXPECT_EQ(dlg->AmmeterList()->currentIndex(), 0);
  EXPECT_EQ(dlg->WavelengthSpin()->value(), 5500);
  EXPECT_EQ(dlg->WavelengthEdit()->text(), "550.0");
  // Attenuator off line, supply chosen, lamp off, no ammeter.
  EXPECT_TRUE(dlg->ConnectButton()->isEnabled());
  EXPECT_FALSE(dlg->SetApertureButton()->isEnabled());
  EXPECT_TRUE(dlg->OnButton()->isEnabled());
  EXPECT_FALSE(dlg->OffButton()->isEnabled());
  EXPECT_FALSE(dlg->CalculateButton()->isEnabled());
  dlg->AmmeterList()->setCurrentIndex(2);
  EXPECT_TRUE(dlg->CalculateButton()->isEnabled());
  Screenshot(*dlg, "calibration_hardware_dialog");
  dlg->NoneRadio()->setChecked(true);
  EXPECT_FALSE(dlg->ConnectButton()->isEnabled());
  EXPECT_FALSE(dlg->OnButton()->isEnabled());
  EXPECT_FALSE(dlg->AmmeterList()->isEnabled());
}

TEST(CalibrationHardwareDlg, FieldsAreClamped) {
  Fixture f;
  auto dlg = f.Dialog();
  dlg->CurrentEdit()->setText("1.5");
  emit dlg->CurrentEdit()->editingFinished();
  EXPECT_EQ(dlg->CurrentEdit()->text(), "0.833");
  dlg->CurrentEdit()->setText("");
  emit dlg->CurrentEdit()->editingFinished();
  EXPECT_EQ(dlg->CurrentEdit()->text(), "0.000");
  dlg->RampEdit()->setText("");
  emit dlg->RampEdit()->editingFinished();
  EXPECT_EQ(dlg->RampEdit()->text(), "0");
  struct Case {
    const char* typed;
    int spin;
    const char* shown;
  } cases[] = {{"250", 3000, "300.0"}, {"612.34", 6123, "612.3"}, {"950", 9000, "900.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    dlg->WavelengthEdit()->setText(c.typed);
    emit dlg->WavelengthEdit()->editingFinished();
    EXPECT_EQ(dlg->WavelengthSpin()->value(), c.spin);
    EXPECT_EQ(dlg->WavelengthEdit()->text(), c.shown);
  }
  dlg->WavelengthSpin()->stepDown();
  EXPECT_EQ(dlg->WavelengthEdit()->text(), "899.9");
}

TEST(CalibrationHardwareDlg, RefusedOkStoresNothing) {
  Fixture f;
  auto dlg = f.Dialog();
  dlg->show();
  dlg->accept();  // no mode
  EXPECT_TRUE(dlg->isVisible());
  dlg->ModeList()->setCurrentIndex(1);
  dlg->accept();  // no ammeter
  EXPECT_EQ(f.Questions(), (std::vector<std::string>{"No Power Supply Mode selected!",
                                                     "No Ammeter Device selected!"}));
  EXPECT_EQ(dlg->Choice().PSMode, "");  // nothing of the refused OKs kept
  dlg->reject();
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_EQ(dlg->Choice().PSMode, "");
}

TEST(CalibrationHardwareDlg, LampSwitchedOnGoesOffBeforeOkCloses) {
  Fixture f;
  auto dlg = f.Dialog();
  dlg->show();
  dlg->ModeList()->setCurrentIndex(1);
  dlg->AmmeterList()->setCurrentIndex(2);
  dlg->VoltageEdit()->setText("12.000");
  dlg->OnButton()->click();
  EXPECT_FALSE(dlg->OkButton()->isEnabled());
  EXPECT_FALSE(dlg->CancelButton()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return !dlg->IsBusy(); })) << "the ramp never ended";
  EXPECT_EQ(dlg->VoltageReadout()->text(), "12.000 V");
  EXPECT_EQ(dlg->CurrentReadout()->text(), "0.500 A");
  EXPECT_TRUE(dlg->OffButton()->isEnabled());
  EXPECT_TRUE(dlg->OkButton()->isEnabled());
  dlg->CalculateButton()->click();
  EXPECT_EQ(dlg->RadianceReadout()->text().toStdString(), RadianceText(1.23e-1));

  dlg->accept();
  ASSERT_TRUE(WaitUntil([&] { return dlg->result() == QDialog::Accepted; }))
      << "OK never closed the dialog";
  EXPECT_EQ(f.rig.CallCount("RampDown"), 1u);
  EXPECT_EQ(f.rig.IsLampOn(), FALSE);
  const auto& c = dlg->Choice();
  EXPECT_EQ(c.PSMode, "Constant Current");
  EXPECT_EQ(c.PSAddr, 5);
  EXPECT_EQ(c.AmmeterAddr, 14);
  EXPECT_EQ(c.VASettings.port, 3);
  EXPECT_EQ(c.PSVoltage, 12.0);
}

TEST(CalibrationHardwareDlg, AFailedRampDownKeepsTheDialogOpen) {
  Fixture f;
  auto dlg = f.Dialog();
  dlg->show();
  dlg->ModeList()->setCurrentIndex(1);
  dlg->AmmeterList()->setCurrentIndex(2);
  dlg->OnButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !dlg->IsBusy(); })) << "the ramp never ended";
  f.rig.Script("RampDown", {sphere::kBusy});
  dlg->accept();
  ASSERT_TRUE(WaitUntil([&] { return !dlg->IsBusy(); })) << "the ramp-down never ended";
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(f.Questions(), std::vector<std::string>{"Error ramping down power supply!"});
}

}  // namespace

#include "photometry/calibration/dialogs/CalibrationHardwareDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "hardware/devices/VariableAttenuator.h"
#include "hardware/dialogs/AdvancedComDlg.h"
#include "hardware/dialogs/AutoDetectDlg.h"
#include "photometry/calibration/CalibrationTestKit.h"
#include "platform/Clock.h"
#include "sim/AttenuatorSim.h"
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
  std::vector<int> ports{1, 3, 7};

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
    return std::make_unique<CCalibrationHardwareDlg>(settings, rig, attenuator, ports, gpib);
  }
  std::vector<std::string> Questions() {
    std::vector<std::string> texts;
    for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
    return texts;
  }
};

// Answers the next dialog of type T that the code under test opens with
// exec(); the dialog is closed after the step if the step left it open, so
// the nested event loop always ends.
template <class T>
class NextModal {
 public:
  explicit NextModal(std::function<void(T&)> step) : m_step(std::move(step)) {
    m_poll.setInterval(5);
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!dlg || m_answered) return;
      m_answered = true;
      m_poll.stop();
      m_step(*dlg);
      if (dlg->isVisible()) dlg->reject();
    });
    m_poll.start();
  }
  bool Answered() const { return m_answered; }

 private:
  std::function<void(T&)> m_step;
  QTimer m_poll;
  bool m_answered = false;
};

// Holds the sleeps of every thread but the test's own while shut, so a job
// of the dialog stays running for as long as the test looks at it.
class GateClock final : public platform::Clock {
 public:
  platform::UtcTime UtcNow() override { return std::chrono::system_clock::now(); }
  platform::SteadyTime SteadyNow() override { return std::chrono::steady_clock::now(); }
  platform::Duration ToReal(platform::Duration d) override {
    if (std::this_thread::get_id() == m_owner) return d;
    std::unique_lock lock(m_lock);
    // Bounded: a test that forgets to open the gate still ends.
    m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
    return d;
  }
  void Shut() { Set(false); }
  void Open() { Set(true); }

 private:
  void Set(bool open) {
    {
      std::lock_guard lock(m_lock);
      m_open = open;
    }
    m_changed.notify_all();
  }
  const std::thread::id m_owner = std::this_thread::get_id();
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = true;
};

// Chooses what OK needs besides the attenuator.
void ChooseSupplyAndAmmeter(CCalibrationHardwareDlg& dlg) {
  dlg.ModeList()->setCurrentIndex(1);
  dlg.AmmeterList()->setCurrentIndex(2);
}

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
  // The labels and the read-outs beside them in their two sizes.
  for (const char* label : {"Current Position", "Voltage:", "Current:", "Calculated Radiance"}) {
    int found = 0;
    for (const QLabel* l : dlg->findChildren<QLabel*>()) {
      if (l->text() != label) continue;
      ++found;
      EXPECT_EQ(l->font().pixelSize(), 14) << label;
    }
    EXPECT_EQ(found, 1) << label;
  }
  for (const QLabel* l : {dlg->PositionReadout(), dlg->VoltageReadout(), dlg->CurrentReadout(),
                          dlg->RadianceReadout()})
    EXPECT_EQ(l->font().pixelSize(), 18) << l->text().toStdString();
  dlg->show();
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

TEST(CalibrationHardwareDlg, AutoDetectSearchesTheListedPortsAndShowsThePortFound) {
  struct Case {
    const char* name;
    bool attenuator;  // one answers on COM252
    std::vector<int> ports;
    const char* shown;
    std::vector<std::string> messages;
  } cases[] = {
      {"found", true, {250, 252}, "COM252", {}},
      {"none",
       false,
       {250},
       "-- Select One --",
       {"No variable attenutators found! Please check all connections and try again."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.settings.VASettings.port = 0;
    f.ports = c.ports;
    std::unique_ptr<sim::AttenuatorSim> attenuator;
    if (c.attenuator) attenuator = std::make_unique<sim::AttenuatorSim>(252);
    auto dlg = f.Dialog();
    dlg->show();
    ASSERT_EQ(dlg->PortList()->currentText(), "-- Select One --");
    NextModal<CAutoDetectVADlg> search([](CAutoDetectVADlg& d) {
      ASSERT_TRUE(WaitUntil([&] { return d.DoneButton()->isEnabled(); }, 30000))
          << d.ProgressText()->toPlainText().toStdString();
      d.DoneButton()->click();
    });
    dlg->AutoDetectButton()->click();
    ASSERT_TRUE(search.Answered()) << "no search dialog opened";
    EXPECT_EQ(dlg->PortList()->currentText().toStdString(), c.shown);
    EXPECT_EQ(f.Questions(), c.messages);
    if (!c.attenuator) continue;
    ChooseSupplyAndAmmeter(*dlg);
    dlg->accept();
    ASSERT_EQ(dlg->result(), QDialog::Accepted) << testing::PrintToString(f.Questions());
    EXPECT_EQ(dlg->Choice().VASettings.port, 252);
    EXPECT_EQ(dlg->Choice().VASettings.baud, 19200);
  }
}

TEST(CalibrationHardwareDlg, TestConnectionTriesThePortChosen) {
  struct Case {
    const char* name;
    const char* answer;  // nullptr: nothing answers
    const char* message;
  } cases[] = {
      {"attenuator", "<V3>\r", "Success! Found a variable attenuator."},
      {"other device", "ERR\r", "Error! No variable attenuator found."},
      {"silent", nullptr, "Error! No variable attenuator found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.ports = {253};
    f.settings.VASettings.port = 253;
    f.settings.VASettings.baud = 19200;
    sim::AttenuatorSim attenuator(253);
    if (c.answer)
      attenuator.SetAnswer(c.answer);
    else
      attenuator.Peer().SetFault(sim::Fault::Silent);
    auto dlg = f.Dialog();
    dlg->show();
    ASSERT_EQ(dlg->PortList()->currentText(), "COM253");
    ASSERT_TRUE(dlg->TestButton()->isEnabled());
    dlg->TestButton()->click();
    EXPECT_EQ(f.Questions(), std::vector<std::string>{c.message});
    EXPECT_EQ(attenuator.Peer().Commands(), std::vector<std::string>{"@01 <01 VER"});
    EXPECT_FALSE(f.attenuator.IsInitialized());
  }
}

TEST(CalibrationHardwareDlg, AdvancedTakesTheSettingsBackOnOkOnly) {
  Fixture f;
  auto dlg = f.Dialog();
  dlg->show();
  auto choose = [](CAdvancedCom& d, const char* port, const char* baud) {
    d.List(0)->setCurrentIndex(d.List(0)->findText(port));
    d.List(1)->setCurrentIndex(d.List(1)->findText(baud));
  };
  {
    NextModal<CAdvancedCom> advanced([&](CAdvancedCom& d) {
      EXPECT_FALSE(d.TestButton()->isVisible());
      EXPECT_EQ(d.List(0)->currentText(), "COM3");
      choose(d, "COM7", "38400");
      Screenshot(d, "calibration_hardware_advanced_com");
      d.accept();
    });
    dlg->AdvancedButton()->click();
    ASSERT_TRUE(advanced.Answered()) << "no settings dialog opened";
  }
  EXPECT_EQ(dlg->PortList()->currentText(), "COM7");
  {
    NextModal<CAdvancedCom> advanced([&](CAdvancedCom& d) {
      EXPECT_EQ(d.List(0)->currentText(), "COM7");
      EXPECT_EQ(d.List(1)->currentText(), "38400");
      choose(d, "COM1", "9600");
      d.reject();
    });
    dlg->AdvancedButton()->click();
    ASSERT_TRUE(advanced.Answered()) << "no settings dialog opened";
  }
  EXPECT_EQ(dlg->PortList()->currentText(), "COM7");
  ChooseSupplyAndAmmeter(*dlg);
  dlg->accept();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << testing::PrintToString(f.Questions());
  EXPECT_EQ(dlg->Choice().VASettings.port, 7);
  EXPECT_EQ(dlg->Choice().VASettings.baud, 38400);
}

TEST(CalibrationHardwareDlg, ConnectedAttenuatorMovesWhereTheRadiosSay) {
  Fixture f;
  f.settings.VAMaxSteps = 0;
  auto dlg = f.Dialog();
  dlg->show();
  EXPECT_EQ(dlg->PositionReadout()->text(), "---");
  EXPECT_EQ(dlg->CustomPosition()->maximum(), 0);
  dlg->ConnectButton()->click();
  ASSERT_TRUE(f.attenuator.IsInitialized());
  EXPECT_EQ(dlg->PositionReadout()->text(), "0");
  EXPECT_EQ(dlg->CustomPosition()->maximum(), attenuator::kMaxPosition);
  for (QWidget* off : std::initializer_list<QWidget*>{dlg->ConnectButton(), dlg->AutoDetectButton(),
                                                      dlg->TestButton(), dlg->AdvancedButton(),
                                                      dlg->PortList(), dlg->CustomPosition()})
    EXPECT_FALSE(off->isEnabled()) << off->metaObject()->className();
  for (QWidget* on :
       std::initializer_list<QWidget*>{dlg->DisconnectButton(), dlg->SetApertureButton(),
                                       dlg->FullOpenRadio(), dlg->PositionReadout()})
    EXPECT_TRUE(on->isEnabled()) << on->metaObject()->className();
  Screenshot(*dlg, "calibration_hardware_connected");

  struct Case {
    QRadioButton* radio;
    int custom;
    const char* shown;
  } cases[] = {{dlg->FullCloseRadio(), 0, "54500"},
               {dlg->CustomRadio(), 1234, "1234"},
               {dlg->FullOpenRadio(), 777, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    c.radio->setChecked(true);
    EXPECT_EQ(dlg->CustomPosition()->isEnabled(), c.radio == dlg->CustomRadio());
    if (c.radio == dlg->CustomRadio()) dlg->CustomPosition()->setValue(c.custom);
    dlg->SetApertureButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return !dlg->IsBusy(); })) << "the move never ended";
    EXPECT_EQ(dlg->PositionReadout()->text(), c.shown);
    EXPECT_FALSE(dlg->AttenuatorProgress()->isVisible());
  }
  EXPECT_TRUE(f.Questions().empty()) << testing::PrintToString(f.Questions());

  // The range the attenuator gave is what OK keeps.
  ChooseSupplyAndAmmeter(*dlg);
  dlg->accept();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << testing::PrintToString(f.Questions());
  EXPECT_EQ(dlg->Choice().VAMaxSteps, attenuator::kMaxPosition);
  EXPECT_EQ(dlg->Choice().VASettings.port, 3);
}

TEST(CalibrationHardwareDlg, DisconnectedAttenuatorOffersTheSearchAgain) {
  Fixture f;
  auto dlg = f.Dialog();
  dlg->ConnectButton()->click();
  ASSERT_TRUE(f.attenuator.IsInitialized());
  dlg->DisconnectButton()->click();
  EXPECT_FALSE(f.attenuator.IsInitialized());
  EXPECT_TRUE(dlg->ConnectButton()->isEnabled());
  EXPECT_TRUE(dlg->AutoDetectButton()->isEnabled());
  EXPECT_FALSE(dlg->SetApertureButton()->isEnabled());
  EXPECT_FALSE(dlg->DisconnectButton()->isEnabled());
}

TEST(CalibrationHardwareDlg, WhileTheAttenuatorMovesOnlyItsConflictsWait) {
  Fixture f;
  auto gate = std::make_shared<GateClock>();
  platform::ScopedClock clock(gate);
  auto dlg = f.Dialog();
  dlg->show();
  dlg->ConnectButton()->click();
  ASSERT_TRUE(f.attenuator.IsInitialized());
  dlg->FullCloseRadio()->setChecked(true);
  gate->Shut();
  dlg->SetApertureButton()->click();
  ASSERT_TRUE(dlg->IsBusy());
  for (QWidget* off : std::initializer_list<QWidget*>{
           dlg->ConnectButton(), dlg->DisconnectButton(), dlg->SetApertureButton(),
           dlg->FullOpenRadio(), dlg->FullCloseRadio(), dlg->CustomRadio(), dlg->OkButton(),
           dlg->CancelButton()})
    EXPECT_FALSE(off->isEnabled()) << off->metaObject()->className();
  // The lamp and the ammeter do not depend on the attenuator.
  EXPECT_TRUE(dlg->OnButton()->isEnabled());
  EXPECT_TRUE(dlg->PowerSupplyList()->isEnabled());
  EXPECT_TRUE(dlg->AmmeterList()->isEnabled());
  EXPECT_TRUE(dlg->AttenuatorProgress()->isVisible());
  EXPECT_EQ(dlg->AttenuatorProgress()->maximum(), 100);
  // The bar steps while the move has no known end.
  const int first = dlg->AttenuatorProgress()->value();
  EXPECT_TRUE(WaitUntil([&] { return dlg->AttenuatorProgress()->value() > first + 2; }))
      << "the attenuator bar never stepped";
  Screenshot(*dlg, "calibration_hardware_moving");
  dlg->reject();
  EXPECT_TRUE(dlg->isVisible()) << "Cancel closed the dialog under a running move";

  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return !dlg->IsBusy(); })) << "the move never ended";
  EXPECT_EQ(dlg->PositionReadout()->text(), "54500");
  EXPECT_EQ(dlg->AttenuatorProgress()->value(), 100);
  EXPECT_FALSE(dlg->AttenuatorProgress()->isVisible());
  EXPECT_TRUE(dlg->OkButton()->isEnabled());
  EXPECT_TRUE(dlg->CancelButton()->isEnabled());
  EXPECT_TRUE(dlg->DisconnectButton()->isEnabled());
}

}  // namespace

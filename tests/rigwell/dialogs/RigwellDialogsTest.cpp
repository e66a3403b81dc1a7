#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <limits>

#include "appbase/util/GlobalFunctions.h"
#include "hardware/devices/OmegaProtocol.h"
#include "hardware/instrument/InstrumentNames.h"
#include "rigwell/OmegaSettingsFile.h"
#include "rigwell/RigwellMessages.h"
#include "rigwell/dialogs/AdvComDlg.h"
#include "rigwell/dialogs/LightSensorThresholdDlg.h"
#include "rigwell/dialogs/OmegaDialogs.h"
#include "rigwell/dialogs/RigwellDlg.h"
#include "rigwell/dialogs/RigwellWidgets.h"
#include "rigwell/dialogs/SmartMotorUtilitiesDlg.h"
#include "sim/ShutterSim.h"
#include "sim/SmartMotorSim.h"
#include "sim/SmiHostSim.h"
#include "sim/TempControllerSims.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"
#include "ui/QtPrompt.h"
#include "ui/QtTestMain.h"
#include "ui/controls/Edits.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the event loop until the condition holds or the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Draws the window into the build folder's screenshots for a person to see.
void Screenshot(QWidget& widget, const char* name) {
  widget.show();
  QApplication::processEvents();
  QDir().mkpath(RIGWELL_SCREENSHOT_DIR);
  const QString path = QString(RIGWELL_SCREENSHOT_DIR) + "/" + name + ".png";
  EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

std::vector<std::string> Boxes(testing_support::ScopedEnvironment& env) {
  std::vector<std::string> texts;
  for (const auto& q : env.prompt().Questions()) texts.push_back(q.text);
  return texts;
}

bool Enabled(CRigwellDlg& dlg, const char* name) {
  auto* w = dlg.Control<QWidget>(name);
  EXPECT_NE(w, nullptr) << name;
  return w && w->isEnabled();
}

void Select(QComboBox* list, const QString& text) {
  const int index = list->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  list->setCurrentIndex(index);
  emit list->activated(index);
}

TEST(RigwellMainWindow, StartsWithOnlyTheTypeChoice) {
  testing_support::ScopedEnvironment env;
  CRigwellDlg dlg;
  dlg.UpdateControls();
  EXPECT_EQ(dlg.Control<QLabel>("status")->text(), "Disconnected");
  EXPECT_TRUE(Enabled(dlg, "multiFilter"));
  EXPECT_TRUE(Enabled(dlg, "singlePicture"));
  for (const char* name : {"instrumentPort", "connect", "tempPort", "disconnect", "terminal",
                           "getShutter", "reset", "getTemp", "getLight"})
    EXPECT_FALSE(Enabled(dlg, name)) << name;
  EXPECT_EQ(dlg.Control<QComboBox>("instrumentPort")->count(), 0);  // empty until a type
  EXPECT_TRUE(dlg.Terminal()->toPlainText().startsWith("Green Text - Indicates no error\n"));
  EXPECT_EQ(dlg.Control<QComboBox>("desiredFilter")->count(), 6);
  EXPECT_EQ(dlg.Control<QLineEdit>("setpoint")->text(), "25.0");
  EXPECT_EQ(dlg.SetpointSpin()->Position(), 270);
  QStringList menus;
  for (QAction* a : dlg.MenuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Utilities", "&Help"}));
  Screenshot(dlg, "rigwell-main-start");
}

TEST(RigwellMainWindow, FilterWheelByHand) {
  testing_support::ScopedEnvironment env;
  sim::SmartMotorSim motor(161);
  sim::OmegaSim omega(162);
  CRigwellDlg dlg;
  dlg.Control<QRadioButton>("multiFilter")->click();
  QComboBox* instrument = dlg.Control<QComboBox>("instrumentPort");
  QComboBox* temp = dlg.Control<QComboBox>("tempPort");
  EXPECT_EQ(instrument->itemText(0), kSelectOne);
  EXPECT_EQ(instrument->currentIndex(), 0);
  EXPECT_TRUE(Enabled(dlg, "tempPort"));
  dlg.Control<QPushButton>("connect")->click();  // no port yet
  EXPECT_EQ(Boxes(env).back(), "Please select an instrument COM port.");
  Select(instrument, "COM161");
  Select(temp, "COM162");
  dlg.Control<QPushButton>("connect")->click();
  EXPECT_EQ(dlg.Control<QLabel>("status")->text(), "Connected");
  EXPECT_FALSE(Enabled(dlg, "connect"));
  EXPECT_FALSE(Enabled(dlg, "multiFilter"));
  EXPECT_TRUE(Enabled(dlg, "disconnect"));
  EXPECT_TRUE(Enabled(dlg, "reset"));

  Select(dlg.Control<QComboBox>("desiredFilter"), "4");
  dlg.Control<QPushButton>("changeFilter")->click();
  EXPECT_EQ(motor.Position(), 4);
  dlg.Control<QPushButton>("getFilter")->click();
  EXPECT_EQ(dlg.Control<QLineEdit>("currentFilter")->text(), "4");
  omega.SetTemperature(19.5);
  dlg.Control<QPushButton>("getTemp")->click();
  EXPECT_EQ(dlg.Control<QLineEdit>("temperature")->text(), "19.5");
  dlg.Control<QPushButton>("getShutter")->click();
  EXPECT_EQ(dlg.Control<QLineEdit>("shutterState")->text(), "CLOSED");
  // The traffic arrives as messages from the ports' threads.
  EXPECT_TRUE(WaitUntil([&] {
    return dlg.Terminal()->toPlainText().contains("COM162 << 19.5[0x0D]");
  })) << dlg.Terminal()->toPlainText().toStdString();
  EXPECT_TRUE(dlg.Terminal()->toPlainText().contains("COM161 >> GOSUB4[0x0D]"));
  Screenshot(dlg, "rigwell-main-connected");

  dlg.Control<QPushButton>("disconnect")->click();
  EXPECT_EQ(dlg.Control<QLabel>("status")->text(), "Disconnected");
  EXPECT_TRUE(Enabled(dlg, "connect"));
}

TEST(RigwellMainWindow, PicturesChooseTheTypeAndAdvancedSelectsItsOwnList) {
  testing_support::ScopedEnvironment env;
  sim::OmegaSim omega(163);
  CRigwellDlg dlg;
  dlg.Control<CClickablePicture>("singlePicture")->clicked();
  EXPECT_TRUE(dlg.Control<QRadioButton>("singleFilter")->isChecked());
  EXPECT_EQ(dlg.Core().Record().Type, TYPE_SINGLE);
  dlg.Control<CClickablePicture>("multiPicture")->clicked();
  EXPECT_TRUE(dlg.Control<QRadioButton>("multiFilter")->isChecked());
  EXPECT_EQ(dlg.Core().Record().Type, TYPE_MULTI);
  QComboBox* instrument = dlg.Control<QComboBox>("instrumentPort");
  QComboBox* temp = dlg.Control<QComboBox>("tempPort");
  ASSERT_GE(temp->findText("COM163"), 0);
  _COM_SETTINGS s;
  s.port = 163;
  s.baud = 2400;
  dlg.ApplyAdvanced(false, s);
  EXPECT_EQ(temp->currentText(), "COM163");
  EXPECT_EQ(instrument->currentIndex(), 0);  // the other list stays
  EXPECT_EQ(dlg.Core().Record().TempControllerCOMSettings, s);
  // Choosing the type again probes again and resets both lists.
  dlg.ChooseType(TYPE_MULTI);
  EXPECT_EQ(temp->currentIndex(), 0);
  dlg.Control<QPushButton>("connect")->click();
  EXPECT_EQ(Boxes(env).back(), "Please select an instrument COM port.");
}

TEST(RigwellMainWindow, NumberOfFiltersAndSetpointEntries) {
  testing_support::ScopedEnvironment env;
  CRigwellDlg dlg;
  QLineEdit* filters = dlg.Control<QLineEdit>("filterCount");
  QComboBox* desired = dlg.Control<QComboBox>("desiredFilter");
  struct {
    const char* typed;
    const char* shown;
    int entries;
  } filterCases[] = {{"0", "1", 1}, {"-3", "1", 1}, {"12", "8", 8}, {"3", "3", 3}};
  for (const auto& c : filterCases) {
    filters->setText(c.typed);
    dlg.OnNumberOfFiltersEdited();
    EXPECT_EQ(filters->text(), c.shown);
    EXPECT_EQ(desired->count(), c.entries);
    EXPECT_EQ(desired->currentIndex(), 0);
    EXPECT_EQ(dlg.FiltersSpin()->Position(), c.entries);
  }
  QLineEdit* setpoint = dlg.Control<QLineEdit>("setpoint");
  dlg.SetpointSpin()->setEnabled(true);  // as when connected
  // The spin starts where the edit does not: its first step writes 27.1.
  dlg.SetpointSpin()->Up()->click();
  EXPECT_EQ(setpoint->text(), "27.1");
  setpoint->setText("55");
  dlg.OnSetpointEdited();
  EXPECT_EQ(setpoint->text(), "40.0");
  EXPECT_EQ(dlg.SetpointSpin()->Position(), 400);
  dlg.SetpointSpin()->Up()->click();  // at the top: no step
  EXPECT_EQ(setpoint->text(), "40.0");
  setpoint->setText("-2");
  dlg.OnSetpointEdited();
  EXPECT_EQ(setpoint->text(), "0.0");
  EXPECT_EQ(dlg.SetpointSpin()->Position(), 0);
}

// Enter in a box finishes its entry and presses no button; the set-point
// box takes a number in the user's form only, and "Set Temp" sends nothing
// for text that is none.
// The set-point box starts with a number in the user's own form: ctest runs
// this test in the C locale and again in a German one ("25,0").
TEST(RigwellMainWindow, TheSetpointStartsAsANumberInTheUsersLocale) {
  testing_support::ScopedEnvironment env;
  CRigwellDlg dlg;
  auto* setpoint = dlg.Control<CNumberEdit>("setpoint");
  ASSERT_NE(setpoint, nullptr);
  EXPECT_EQ(setpoint->GetNumber(), std::optional<double>(25.0)) << setpoint->text().toStdString();
  EXPECT_EQ(setpoint->text(), QLocale::system().toString(25.0, 'f', 1));
}

// Numbers read from the controller and typed for it, in the user's form on
// the screen and the decimal point on the line. ctest runs this test in the
// C locale and again under LC_ALL=de_DE.UTF-8, where Qt hands the C library
// the user's locale as well.
TEST(RigwellMainWindow, NumbersOnTheScreenAreTheUsersAndOnTheLineThePoint) {
  const char* lcAll = std::getenv("LC_ALL");
  const bool german = lcAll && std::string(lcAll).rfind("de_DE", 0) == 0;
  if (german && QLocale::system().decimalPoint() != ",")
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup generates it)";
  testing_support::ScopedEnvironment env;
  sim::SmartMotorSim motor(166);
  sim::OmegaSim omega(167);
  omega.SetTemperature(23.4);
  CRigwellDlg dlg;
  dlg.show();
  dlg.Control<QRadioButton>("multiFilter")->click();
  Select(dlg.Control<QComboBox>("instrumentPort"), "COM166");
  Select(dlg.Control<QComboBox>("tempPort"), "COM167");
  dlg.Control<QPushButton>("connect")->click();
  ASSERT_EQ(dlg.Control<QLabel>("status")->text(), "Connected");
  const QString d = german ? "," : ".";

  dlg.Control<QPushButton>("getTemp")->click();
  EXPECT_EQ(dlg.Control<QLineEdit>("temperature")->text(), "23" + d + "4");

  auto* setpoint = dlg.Control<CNumberEdit>("setpoint");
  struct Row {
    bool typed;  // typed key by key, or pasted whole
    const char* text;
    std::optional<double> sent;  // none: refused, nothing sent
  };
  const Row rows[] = {
      {true, "21.5", 21.5},
      {true, "21,5", 21.5},
      {true, "7", 7.0},
      {true, "5.", 5.0},
      {false, "22.5", 22.5},
      // Pasted with a comma: the German decimal comma, and in the C locale
      // a group separator out of place, which is refused.
      {false, "22,5", german ? std::optional<double>(22.5) : std::nullopt},
      {false, "1.234,5", german ? std::optional<double>(1234.5) : std::nullopt},
      {false, "abc", std::nullopt},
  };
  for (const Row& r : rows) {
    omega.SetRegister(1, 0x2000FA);
    setpoint->clear();
    if (r.typed) {
      QTest::keyClicks(setpoint, r.text);
      EXPECT_EQ(setpoint->text(), QString(r.text).replace(QRegularExpression("[.,]"), d));
    } else {
      setpoint->setText(r.text);
    }
    dlg.Control<QPushButton>("setTemp")->click();
    if (r.sent) {
      EXPECT_DOUBLE_EQ(DecodeSetpointWord(omega.Register(1)), *r.sent) << r.text;
    } else {
      EXPECT_EQ(omega.Register(1), 0x2000FAu) << r.text << " was sent";
      EXPECT_TRUE(dlg.Terminal()->toPlainText().endsWith("Error setting temperature setpoint.\n"))
          << r.text;
    }
  }
  dlg.Control<QPushButton>("disconnect")->click();
}

TEST(RigwellMainWindow, EnterPressesNoButtonAndTheSetpointTakesNumbersOnly) {
  testing_support::ScopedEnvironment env;
  sim::SmartMotorSim motor(164);
  sim::OmegaSim omega(165);
  CRigwellDlg dlg;
  dlg.show();
  int windowsOpened = 0;
  QTimer closer;  // a window that Enter opened by mistake is counted and closed
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++windowsOpened;
      modal->reject();
    }
  });
  closer.start();
  dlg.Control<QRadioButton>("multiFilter")->click();
  QLineEdit* filters = dlg.Control<QLineEdit>("filterCount");
  filters->setFocus();
  filters->selectAll();
  QTest::keyClicks(filters, "4");
  QTest::keyClick(filters, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(windowsOpened, 0) << "Enter opened a window";
  EXPECT_EQ(dlg.Control<QComboBox>("desiredFilter")->count(), 4) << "Enter finishes the entry";
  EXPECT_TRUE(dlg.isVisible());

  Select(dlg.Control<QComboBox>("instrumentPort"), "COM164");
  Select(dlg.Control<QComboBox>("tempPort"), "COM165");
  dlg.Control<QPushButton>("connect")->click();
  ASSERT_EQ(dlg.Control<QLabel>("status")->text(), "Connected");
  // The set point as the controller holds it (setpoint 1's register).
  auto setpointWord = [&] { return omega.Register(1); };
  const unsigned before = setpointWord();
  auto* setpoint = qobject_cast<CNumberEdit*>(dlg.Control<QLineEdit>("setpoint"));
  ASSERT_NE(setpoint, nullptr) << "the set-point box is a number edit";
  struct Row {
    const char* typed;
    const char* shown;
  };
  for (const Row& r : {Row{"abc", ""}, Row{"25,5", "25.5"}, Row{"25.5", "25.5"}, Row{"-3", "-3"}}) {
    setpoint->clear();
    setpoint->setFocus();
    QTest::keyClicks(setpoint, r.typed);
    EXPECT_EQ(setpoint->text().toStdString(), r.shown) << r.typed;
  }
  QTest::keyClick(setpoint, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(windowsOpened, 0) << "Enter in the set-point box opened a window";
  EXPECT_EQ(setpoint->text(), "0.0") << "Enter finishes the entry: -3 is limited to 0.0";
  EXPECT_EQ(setpointWord(), before) << "Enter sent a set point";
  // Text that is no number (pasted) is not sent as 0.0.
  setpoint->setText("abc");
  dlg.Control<QPushButton>("setTemp")->click();
  EXPECT_EQ(setpointWord(), before);
  EXPECT_TRUE(dlg.Terminal()->toPlainText().contains("Error setting temperature setpoint."));
  setpoint->setText("25.5");
  dlg.Control<QPushButton>("setTemp")->click();
  EXPECT_NE(setpointWord(), before);
  // Losing the focus with pasted text goes back to the spin's value.
  setpoint->setText("abc");
  dlg.OnSetpointEdited();
  EXPECT_EQ(setpoint->text(), "0.0");
  closer.stop();
  dlg.Control<QPushButton>("disconnect")->click();
}

TEST(RigwellMainWindow, TerminalFollowsOnlyWhenAtTheEnd) {
  testing_support::ScopedEnvironment env;
  CRigwellDlg dlg;
  dlg.show();
  QScrollBar* bar = dlg.Terminal()->verticalScrollBar();
  for (int i = 0; i < 200; ++i)
    dlg.AppendTerminalText("line " + std::to_string(i) + "\n", TERMINAL_TX);
  QApplication::processEvents();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->setValue(0);  // the user scrolls up
  dlg.AppendTerminalText("more\n", TERMINAL_RX);
  EXPECT_EQ(bar->value(), 0);
  bar->setValue(bar->maximum());
  dlg.AppendTerminalText("again\n", TERMINAL_ERROR);
  EXPECT_EQ(bar->value(), bar->maximum());
  // Kinds keep their colours, and the text is bold.
  QTextCursor c(
      dlg.Terminal()->document()->findBlockByNumber(dlg.Terminal()->document()->blockCount() - 2));
  c.movePosition(QTextCursor::EndOfBlock);
  EXPECT_EQ(c.charFormat().foreground().color(), QColor(0xC8, 0, 0));
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(dlg.Terminal()->document()->maximumBlockCount(), kTerminalMaxLines);
}

TEST(RigwellDialogs, AdvancedComSettings) {
  testing_support::ScopedEnvironment env;
  _COM_SETTINGS s;
  s.port = 3;
  s.baud = 19200;
  CAdvComDlg dlg(s, nullptr, {3, 30});
  EXPECT_EQ(dlg.windowTitle(), "Advanced COM Settings");
  EXPECT_EQ(dlg.List(0)->currentText(), "COM3");
  EXPECT_EQ(dlg.List(1)->currentText(), kSelectOne);
  EXPECT_EQ(dlg.List(3)->currentText(), "None");
  Screenshot(dlg, "rigwell-advanced-com");
  dlg.accept();
  EXPECT_EQ(Boxes(env).back(), "Input error! Please make a selection for each setting.");
  EXPECT_EQ(dlg.result(), 0);
  dlg.findChild<QPushButton*>("test")->click();
  EXPECT_EQ(Boxes(env).back(), "Error! Connection to device failed.");
  dlg.List(1)->setCurrentIndex(dlg.List(1)->findText("57600"));
  dlg.List(3)->setCurrentIndex(dlg.List(3)->findText("Odd"));
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Settings().baud, 57600);
  EXPECT_EQ(dlg.Settings().parity, 1);
  EXPECT_EQ(dlg.Settings().port, 3);
}

TEST(RigwellDialogs, OmegaSaveRunsAndCannotBeClosedWhileSaving) {
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast(20);
  testing_support::TempDir dir;
  sim::OmegaSim omega(171);
  COmegaSettingsSaveDlg dlg;
  EXPECT_TRUE(dlg.SaveButton()->isEnabled());
  EXPECT_FALSE(dlg.CancelButton()->isEnabled());
  EXPECT_FALSE(dlg.Status()->isVisible());
  dlg.SaveButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !dlg.IsSaving() && dlg.SaveButton()->isEnabled(); }));
  EXPECT_EQ(Boxes(env), (std::vector<std::string>{"Please select a COM port."}));

  const int index = dlg.PortList()->findText("COM171");
  ASSERT_GT(index, 0);
  dlg.PortList()->setCurrentIndex(index);
  const auto out = dir / "omega.txt";
  dlg.OutputFile()->setText(QString::fromStdString(out.string()));
  dlg.show();
  dlg.SaveButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return dlg.Status()->text() == "Done."; }))
      << dlg.Status()->text().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return dlg.DoneButton()->isEnabled(); }));
  EXPECT_EQ(dlg.Percent()->text(), "100%");
  EXPECT_EQ(dlg.Bar()->value(), 100);
  EXPECT_NE(testing_support::ReadFile(out).find("0x07\t0x11\t\tInput Type"), std::string::npos);
  Screenshot(dlg, "rigwell-omega-save");

  // While a save runs the window stays, whatever closes it; Cancel ends it.
  omega.Peer().SetLateDelay(std::chrono::milliseconds(300));
  omega.Peer().SetFault(sim::Fault::Late);
  dlg.SaveButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return dlg.IsSaving() && !dlg.DoneButton()->isEnabled(); }));
  dlg.reject();
  dlg.close();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.CancelButton()->isEnabled());
  dlg.CancelButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !dlg.IsSaving() && dlg.DoneButton()->isEnabled(); }));
  EXPECT_EQ(dlg.Status()->text(), "Cancelled.");
  dlg.DoneButton()->click();
  EXPECT_FALSE(dlg.isVisible());
}

TEST(RigwellDialogs, OmegaResetControlsAndRun) {
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast(20);
  sim::OmegaSim omega(172);
  omega.SetRegister(0x07, 0x99);
  COmegaSettingsResetDlg dlg;
  EXPECT_EQ(dlg.ConfigurationList()->count(), 4);
  EXPECT_FALSE(dlg.CustomFile()->isEnabled());
  dlg.ConfigurationList()->setCurrentIndex(3);
  EXPECT_TRUE(dlg.CustomFile()->isEnabled());
  dlg.ConfigurationList()->setCurrentIndex(2);  // "Thermocouple (Heat)"
  EXPECT_FALSE(dlg.CustomFile()->isEnabled());
  const int index = dlg.PortList()->findText("COM172");
  ASSERT_GT(index, 0);
  dlg.PortList()->setCurrentIndex(index);
  dlg.show();
  dlg.ResetButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return dlg.IsResetting() || dlg.Status()->text() == "Done."; }));
  ASSERT_TRUE(WaitUntil([&] {
    return dlg.Status()->text() == "Done." && dlg.DoneButton()->isEnabled();
  })) << dlg.Status()->text().toStdString();
  EXPECT_EQ(omega.Register(0x07), 0x04u);
  EXPECT_EQ(omega.Resets(), 1);
  EXPECT_FALSE(dlg.CancelButton()->isEnabled());
  EXPECT_TRUE(dlg.PortList()->isEnabled());
  EXPECT_TRUE(Boxes(env).empty());
  Screenshot(dlg, "rigwell-omega-reset");
}

TEST(RigwellDialogs, LightSensorThresholdSearchAndAdvancedControls) {
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast(20);
  sim::ShutterSim shutter(sim::ShutterSim::Version::V3, 181);
  shutter.SetLightControlledShutter(true);
  shutter.SetLightLevel(0x0777);
  CShutterControllerLightSensorThresholdDlg dlg;
  EXPECT_FALSE(dlg.Button("cancel")->isEnabled());
  EXPECT_FALSE(dlg.Button("connect")->isEnabled());
  dlg.AdvancedBox()->setChecked(true);
  EXPECT_TRUE(dlg.Button("connect")->isEnabled());
  EXPECT_FALSE(dlg.Button("get")->isEnabled());
  EXPECT_FALSE(dlg.ActiveEdit()->isEnabled());
  dlg.AdvancedBox()->setChecked(false);

  const int index = dlg.PortList()->findText("COM181");
  ASSERT_GT(index, 0);
  dlg.PortList()->setCurrentIndex(index);
  dlg.show();
  dlg.Button("run")->click();
  EXPECT_FALSE(dlg.Button("run")->isEnabled());
  EXPECT_TRUE(dlg.Button("cancel")->isEnabled());
  dlg.reject();  // the window stays while the search runs
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_TRUE(WaitUntil([&] { return dlg.Button("run")->isEnabled(); }))
      << "the search did not end";
  EXPECT_EQ(dlg.Status()->text(), "Configuration complete. Threshold = 0x0777");
  EXPECT_EQ(Boxes(env), (std::vector<std::string>{"Threshold setting was found (0x0777)"}));
  Screenshot(dlg, "rigwell-light-sensor-threshold");

  // By hand: connect, release protection, set a typed threshold.
  dlg.AdvancedBox()->setChecked(true);
  dlg.Button("connect")->click();
  EXPECT_TRUE(dlg.Button("connect")->isChecked());
  EXPECT_TRUE(dlg.Button("writeProtect")->isChecked());
  EXPECT_EQ(dlg.ActiveEdit()->text(), "0x0777");
  EXPECT_FALSE(dlg.Button("set")->isEnabled());
  dlg.Button("writeProtect")->click();
  EXPECT_FALSE(dlg.Button("writeProtect")->isChecked());
  EXPECT_TRUE(dlg.Button("set")->isEnabled());
  dlg.DesiredEdit()->setText("ABC");
  dlg.Button("set")->click();
  EXPECT_EQ(dlg.DesiredEdit()->text(), "0x0ABC");
  EXPECT_EQ(shutter.Threshold(), 0x0ABC);
  EXPECT_EQ(dlg.ActiveEdit()->text(), "0x0ABC");
  Screenshot(dlg, "rigwell-light-sensor-advanced");
  dlg.Button("connect")->click();
  EXPECT_FALSE(dlg.Button("connect")->isChecked());
  EXPECT_FALSE(dlg.Core().Controller().IsOpen());
}

// A controller that falls silent during a search, with the program's own
// message boxes: the search's error box is answered while the person presses
// "Done". Done does nothing while a search runs, the window stays, and the
// protection the search released stays released; closing the window during a
// search cancels it without a hang.
TEST(RigwellDialogs, LightSensorThresholdSearchFailureWithTheRealBoxes) {
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast(20);
  sim::ShutterSim shutter(sim::ShutterSim::Version::V3, 182);
  // The shutter stays open whatever the threshold, and the search has no
  // step limit: it runs until the controller falls silent or it is
  // cancelled, never ending by itself before the test has looked.
  shutter.SetLightControlledShutter(false);
  shutter.SetWriteProtected(true);
  constexpr int kEndless = std::numeric_limits<int>::max();
  QObject promptContext;
  auto previous = platform::SetPrompt(std::make_shared<CQtPrompt>(&promptContext));

  std::unique_ptr<CShutterControllerLightSensorThresholdDlg> dlg;
  // Opens the window, starts a search and waits until it steps.
  auto search = [&] {
    if (!dlg) {
      dlg = std::make_unique<CShutterControllerLightSensorThresholdDlg>(nullptr, kEndless);
      dlg->PortList()->setCurrentIndex(dlg->PortList()->findText("COM182"));
      dlg->show();
    }
    dlg->Button("run")->click();
    return WaitUntil(
        [&] { return dlg->Status()->text().startsWith("Searching for closing point"); });
  };
  std::vector<std::string> boxes;
  bool doneWhileBox = false;
  bool shownWhileBox = false;
  // The person: presses Done while an error box is up, then answers the box.
  QTimer person;
  person.setInterval(30);
  QObject::connect(&person, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (dlg) {
      doneWhileBox = dlg->Button("done")->isEnabled();
      dlg->Button("done")->click();
      shownWhileBox = dlg->isVisible();
    }
    boxes.push_back(box->text().toStdString());
    if (dlg) Screenshot(*dlg, "rigwell-light-sensor-threshold-error");
    box->accept();
  });
  person.start();

  ASSERT_TRUE(search()) << "the search did not reach its loops";
  EXPECT_FALSE(dlg->Button("done")->isEnabled()) << "Done is off while the search runs";
  EXPECT_FALSE(shutter.WriteProtected()) << "the search releases the protection";
  Screenshot(*dlg, "rigwell-light-sensor-threshold-searching");
  shutter.Peer().SetFault(sim::Fault::Silent);
  ASSERT_TRUE(WaitUntil([&] { return dlg->Button("run")->isEnabled(); }))
      << "the search did not end";
  EXPECT_EQ(boxes, (std::vector<std::string>{"Error getting shutter state."}));
  EXPECT_FALSE(doneWhileBox);
  EXPECT_TRUE(shownWhileBox) << "Done closed the window during the search";
  EXPECT_TRUE(dlg->Button("done")->isEnabled());
  EXPECT_FALSE(dlg->Core().Controller().IsWriteProtected());
  EXPECT_FALSE(shutter.WriteProtected());

  // Closing the window during a search: cancelled (the saved threshold
  // reloaded) and joined.
  auto reloads = [&] {
    const auto commands = shutter.Peer().Commands();
    return std::count(commands.begin(), commands.end(), "!0TR");
  };
  shutter.Peer().SetFault(sim::Fault::None);
  ASSERT_TRUE(search());
  dlg.reset();
  EXPECT_TRUE(WaitUntil([&] { return reloads() == 1; }));

  // Closing it while the search is about to show an error box: the box is
  // served and answered, then the window goes (without a hang).
  ASSERT_TRUE(search());
  shutter.Peer().SetFault(sim::Fault::Silent);
  dlg.reset();
  shutter.Peer().SetFault(sim::Fault::None);
  person.stop();
  platform::SetPrompt(previous);
}

// Passes the boxes on, and says when a worker starts asking one.
class AnnouncingPrompt final : public platform::Prompt {
 public:
  explicit AnnouncingPrompt(std::shared_ptr<platform::Prompt> inner) : m_inner(std::move(inner)) {}
  int Ask(const std::string& text, const std::string& caption, unsigned flags) override {
    asking = true;
    return m_inner->Ask(text, caption, flags);
  }
  void Notify(const std::string& text, const std::string& caption, unsigned flags) override {
    m_inner->Notify(text, caption, flags);
  }
  std::atomic<bool> asking{false};

 private:
  std::shared_ptr<platform::Prompt> m_inner;
};

// The window closed while its search has begun to ask the person a box:
// the window keeps serving its thread while it waits for the search to
// end, so the box is shown and answered and the close comes back.
TEST(RigwellDialogs, LightSensorThresholdWindowClosedWhileTheSearchAsks) {
  testing_support::ScopedEnvironment env;
  testing_support::FastClockScope fast(20);
  sim::ShutterSim shutter(sim::ShutterSim::Version::V3, 183);
  shutter.SetLightControlledShutter(false);
  shutter.SetWriteProtected(true);
  QObject promptContext;
  auto prompt = std::make_shared<AnnouncingPrompt>(std::make_shared<CQtPrompt>(&promptContext));
  auto previous = platform::SetPrompt(prompt);
  auto dlg = std::make_unique<CShutterControllerLightSensorThresholdDlg>(
      nullptr, std::numeric_limits<int>::max());
  dlg->PortList()->setCurrentIndex(dlg->PortList()->findText("COM183"));
  dlg->show();
  dlg->Button("run")->click();
  ASSERT_TRUE(
      WaitUntil([&] { return dlg->Status()->text().startsWith("Searching for closing point"); }));
  // The person answers every box.
  std::vector<std::string> boxes;
  QTimer person;
  person.setInterval(30);
  QObject::connect(&person, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    boxes.push_back(box->text().toStdString());
    box->accept();
  });
  person.start();
  // This thread does not serve its events until the search asks: the box
  // is still to be shown when the window closes.
  shutter.Peer().SetFault(sim::Fault::Silent);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!prompt->asking && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(prompt->asking) << "the search asked nothing";
  {
    testing_support::HangGuard guard("closing the threshold window while its search asks");
    dlg.reset();
  }
  person.stop();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Error getting shutter state."}));
  shutter.Peer().SetFault(sim::Fault::None);
  platform::SetPrompt(previous);
}

TEST(RigwellDialogs, SmartMotorUpdaterDownloads) {
  testing_support::ScopedEnvironment env;
  testing_support::TempDir dir;
  auto factory = std::make_shared<sim::SmiHostSimFactory>();
  auto previous = smi::SetHostFactory(factory);
  MotorProgressTotal() = 0;
  {
    CSmartMotorUtilitiesDlg dlg({4, 91});
    EXPECT_EQ(dlg.windowTitle(), "SmartMotor Firmware Updater");
    EXPECT_EQ(dlg.PortList()->itemText(1), "Com4");
    EXPECT_FALSE(dlg.RestoreButton()->isEnabled());
    EXPECT_FALSE(dlg.Status()->isVisibleTo(&dlg));
    dlg.DownloadButton()->click();
    EXPECT_EQ(Boxes(env).back(), "Please select a Com port.");
    dlg.PortList()->setCurrentIndex(2);
    testing_support::WriteFile(dir / "wheel.smx", "' program\r\n");
    dlg.ProgramFile()->setText(QString::fromStdString((dir / "wheel.smx").string()));
    dlg.show();
    dlg.DownloadButton()->click();
    EXPECT_EQ(Boxes(env).back(), "Download complete!");
    EXPECT_EQ(factory->State().Calls()[1], "7 Com91");
    EXPECT_EQ(factory->State().Program(), "' program\r\n");
    EXPECT_EQ(dlg.Percent()->text(), "100%");
    EXPECT_FALSE(dlg.Status()->isVisible());
    // A failing backup: the library's words under its caption.
    factory->State().FailMethod(29, "Backup failed.");
    dlg.DownloadButton()->click();
    auto questions = env.prompt().Questions();
    EXPECT_EQ(questions.back().text, "Backup failed.");
    EXPECT_EQ(questions.back().caption, "IntegMotorInterface Error!");
    Screenshot(dlg, "rigwell-smartmotor-updater");
  }
  smi::SetHostFactory(previous);
  MotorProgressTotal() = 0;
}

TEST(RigwellDialogs, AboutBox) {
  CRigwellAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "About Corvane");
  EXPECT_EQ(dlg.VersionText(),
            "Version " + QString::fromStdString(CGlobalFunctions::GetFileVersion()));
  Screenshot(dlg, "rigwell-about");
}

}  // namespace

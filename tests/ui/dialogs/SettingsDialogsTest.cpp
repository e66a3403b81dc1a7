// The application settings, output settings and set-point dialogs on the
// offscreen platform: their real controls, the messages with which they
// refuse, and what OK and Cancel leave behind.
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>

#include "app/CorvaneAppCore.h"
#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "scheduler/dialogs/DialogTestSupport.h"
#include "support/TestSupport.h"
#include "ui/controls/Edits.h"
#include "ui/dialogs/AppSettingsDlg.h"
#include "ui/dialogs/FolderBrowseEdit.h"
#include "ui/dialogs/OutputSettingsDlgs.h"
#include "ui/dialogs/SettingsDialogRules.h"
#include "ui/dialogs/TempSetpointPromptDlg.h"

namespace {

namespace fs = std::filesystem;
using dialog_test::Find;
using dialog_test::PromptScope;
using dialog_test::Screenshot;

// Registering at static initialisation puts the Qt set-up ahead of every test in the program.
// GoogleTest owns and deletes the environment; the constant exists only so that the call runs.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Real key events pass through the edit's own character filter, which setText() would bypass.
// Tests that need a text the filter might alter or refuse call setText() instead.
void Type(QLineEdit* edit, const QString& text) {
  edit->clear();
  QTest::keyClicks(edit, text);
}

// The event goes straight to the widget, so the correction made on leaving an edit runs even if
// its window never held the focus. sendEvent() delivers synchronously, so the caller can check the
// text at once.
void LoseFocus(QWidget* w) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(w, &out);
}

// Runs `run`, playing the person in the one dialog it runs modally: `act`
// gets that dialog shown and must end it.
template <class Run>
auto Playing(std::function<void(QDialog&)> act, Run run) {
  // Counts the dialogs that `run` opens. A command that returns without asking anything, or asks
  // twice, fails the check at the end even if its result looks right.
  int runs = 0;
  // The runner stands in for the modal loop: it shows the dialog, lets `act` operate it, and hands
  // back the result code. The replaced runner is kept so that it can be put back.
  ModalDialogRunner previous = SetModalDialogRunner([&runs, &act](QDialog& dlg) {
    ++runs;
    dlg.show();
    act(dlg);
    // A dialog still visible here was refused by its own checks or never closed by `act`. The test
    // is marked as failed and the dialog rejected, so that the command under test gets a definite
    // answer and continues.
    if (dlg.isVisible()) {
      ADD_FAILURE() << "the dialog was left open";
      dlg.reject();
    }
    return dlg.result();
  });
  auto result = run();
  // The lambda refers to the locals `runs` and `act`, so it must be uninstalled before this
  // function returns.
  SetModalDialogRunner(previous);
  EXPECT_EQ(runs, 1) << "dialogs run";
  return result;
}

// A set of values that OK accepts as long as `folder` is an existing, writable folder. Fields not
// assigned here keep the defaults of the structure.
APP_SETTINGS_EDIT Values(const std::string& folder) {
  APP_SETTINGS_EDIT v;
  v.LogLevelName = "Normal";
  v.SysLogPath = folder;
  v.LogUTCHour = 4;
  v.EnableSplashScreen = true;
  v.ContactName = "Operator";
  v.ContactEmail = "operator@example.org";
  return v;
}

// Each test gets a fresh folder that can serve as a valid log folder, and its own record of the
// messages shown. Dialogs are locals of the test bodies, so they are destroyed before either
// member.
class AppSettingsDlgTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  PromptScope prompts;
};

TEST_F(AppSettingsDlgTest, CalibrationBoxOnlyWithTheCalibSwitch) {
  CAppSettingsDlg plain(false);
  CAppSettingsDlg calib(true);
  plain.SetValues(Values(dir.path().string()));
  calib.SetValues(Values(dir.path().string()));
  // Both dialogs must be shown before the checks: isVisible() is false for any child of a hidden
  // window, which would make the negative checks pass for the wrong reason.
  plain.show();
  calib.show();
  EXPECT_FALSE(Find<QGroupBox>(plain, "1177")->isVisible());
  EXPECT_FALSE(Find<QCheckBox>(plain, "1172")->isVisible());
  EXPECT_TRUE(Find<QGroupBox>(calib, "1177")->isVisible());
  EXPECT_LT(plain.height(), calib.height()) << "shorter without the calibration group";
  EXPECT_EQ(plain.width(), calib.width());
  EXPECT_EQ(plain.windowTitle(), "Application Settings");
  Screenshot(plain, "app_settings");
  Screenshot(calib, "app_settings_calib");
}

TEST_F(AppSettingsDlgTest, EmptyListTextsShowTheFirstEntryAndOkStoresIt) {
  CAppSettingsDlg dlg(false);
  APP_SETTINGS_EDIT v = Values(dir.path().string());
  // All three list texts are emptied while the folder stays valid, so the later accept() can only
  // be judged on how the lists are handled.
  v.StartupOption = "";
  v.SendCrashReport = "";
  v.LogLevelName = "";
  dlg.SetValues(v);
  dlg.show();
  EXPECT_EQ(Find<QComboBox>(dlg, "1089")->currentText(), "Load last loaded project");
  EXPECT_EQ(Find<QComboBox>(dlg, "1081")->currentText(), "Automatically send");
  EXPECT_EQ(Find<QComboBox>(dlg, "1257")->currentText(), "Normal");
  EXPECT_EQ(Find<QComboBox>(dlg, "1257")->count(), 3);
  dlg.accept();
  // The last message is printed on failure because a refused accept() explains itself only through
  // its prompt.
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  const APP_SETTINGS_EDIT out = dlg.Values();
  EXPECT_EQ(out.StartupOption, "Load last loaded project");
  EXPECT_EQ(out.SendCrashReport, "Automatically send");
  EXPECT_EQ(out.LogLevelName, "Normal");
  EXPECT_EQ(out.ContactName, "Operator");
  EXPECT_EQ(out.LogUTCHour, 4);
}

TEST_F(AppSettingsDlgTest, HourIsCorrectedWhenItsEditLosesTheFocus) {
  CAppSettingsDlg dlg(false);
  dlg.SetValues(Values(dir.path().string()));
  dlg.show();
  auto* hour = Find<CNumberEdit>(dlg, "1232");
  // One case for each path of the correction: above the range goes to 23, below it to 0, an empty
  // text to 0, and a valid hour stays as typed.
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"30", "23"}, {"-5", "0"}, {"", "0"}, {"17", "17"}};
  for (const auto& c : cases) {
    Type(hour, c.typed);
    // Checked before the focus goes, this shows that typing alone corrects nothing; otherwise a
    // half-typed number could change under the user's hands.
    EXPECT_EQ(hour->text(), c.typed) << "typed as it is";
    LoseFocus(hour);
    EXPECT_EQ(hour->text(), c.shown) << c.typed;
  }
  // The up-down steps within the day.
  hour->setText("23");
  // At the top of the range the up button must hold at 23 and not wrap round to 0. The down button
  // then gives 22, which shows that the control does respond to clicks.
  QTest::mouseClick(Find<QWidget>(dlg, "1092.up"), Qt::LeftButton);
  EXPECT_EQ(hour->text(), "23");
  QTest::mouseClick(Find<QWidget>(dlg, "1092.down"), Qt::LeftButton);
  EXPECT_EQ(hour->text(), "22");
  // Return in the edit corrects before OK takes the hour.
  Type(hour, "30");
  QTest::keyClick(hour, Qt::Key_Return);
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  EXPECT_EQ(dlg.Values().LogUTCHour, 23);
}

TEST_F(AppSettingsDlgTest, RefusalsKeepTheDialogOpen) {
  // A plain file gives a path that exists but is no folder, which must be told apart from a path
  // that does not exist.
  const fs::path file = dir / "a file";
  testing_support::WriteFile(file, "");
  // Each row breaks one thing only: the first has a good folder with a fractional hour, the others
  // a good hour with a bad folder. /proc exists as a folder, but new files cannot be created in it
  // even by root, so that row does not depend on the user running the tests.
  const struct {
    std::string folder, hour, message;
  } cases[] = {
      {dir.path().string(), "1.5", "Please enter an integer."},
      {"", "3", "No log folder selected!\nPlease select the folder for the system log."},
      {(dir / "missing").string(), "3",
       "The log folder does not exist:\n" + (dir / "missing").string() +
           "\nPlease select an existing folder."},
      {file.string(), "3",
       "The log folder is not a folder:\n" + file.string() + "\nPlease select a folder."},
      {"/proc", "3",
       "Corvane cannot write to the log folder:\n/proc\nPlease select a folder that Corvane may "
       "write to."},
  };
  for (const auto& c : cases) {
    // A scope for each row starts with an empty record, so the count of one prompt below belongs
    // to this row alone.
    PromptScope scope;
    CAppSettingsDlg dlg(false);
    dlg.SetValues(Values(c.folder));
    // setText() puts the hour in without the key filter, so the check made by accept() is what has
    // to catch it.
    Find<QLineEdit>(dlg, "1232")->setText(QString::fromStdString(c.hour));
    dlg.show();
    dlg.accept();
    EXPECT_EQ(scope.Last(), c.message) << c.folder;
    EXPECT_TRUE(dlg.isVisible()) << c.folder;
    // Zero is also the code of a rejected dialog, so this line alone would not prove a refusal;
    // together with the visibility check it shows that the dialog has not ended.
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(scope.prompt->Questions().size(), 1u);
    EXPECT_EQ(scope.prompt->Questions()[0].caption, "Corvane");
  }
}

TEST_F(AppSettingsDlgTest, SuperDebugWarnsEachTimeItIsChosen) {
  CAppSettingsDlg dlg(false);
  dlg.SetValues(Values(dir.path().string()));
  dlg.show();
  auto* level = Find<QComboBox>(dlg, "1257");
  level->setFocus();
  // From "Normal", the first of three entries, two steps down reach "+ Super Debug", one up leaves
  // it, and one down chooses it again. That makes two choices of it and two moves to the middle
  // entry.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down})
    QTest::keyClick(level, key);
  EXPECT_EQ(level->currentText(), "+ Super Debug") << "the selection stays";
  const auto asked = prompts.prompt->Questions();
  ASSERT_EQ(asked.size(), 2u) << "once per choice of \"+ Super Debug\", never for the others";
  for (const auto& q : asked) {
    EXPECT_EQ(q.text,
              "WARNING: Only enable \"+ Super Debug\" logging when instructed to do so by Velmar "
              "Verizireda technical support. This mode will create very large log files that "
              "could impact system performance.");
    EXPECT_EQ(q.caption, "Warning");
    // The flags are compared as a whole: the message has an OK button only, so it informs and
    // offers no way to decline the level.
    EXPECT_EQ(q.flags, platform::MB_OK | platform::MB_ICONWARNING);
  }
  // Set by the caller, the level warns nobody.
  APP_SETTINGS_EDIT v = Values(dir.path().string());
  v.LogLevelName = "+ Super Debug";
  dlg.SetValues(v);
  // The count is still the two warnings from the keyboard part, so filling the dialog from stored
  // settings added none.
  EXPECT_EQ(prompts.prompt->Questions().size(), 2u);
}

TEST_F(AppSettingsDlgTest, CrashControlsFollowTheRestartBox) {
  CAppSettingsDlg dlg(false);
  APP_SETTINGS_EDIT v = Values(dir.path().string());
  // The box starts ticked so that the dependent controls begin enabled and the click below has
  // something to switch off.
  v.AutoRestartOnCrash = true;
  v.AutoStartSchedule = true;
  v.SendCrashReport = "Do not send";
  dlg.SetValues(v);
  dlg.show();
  auto* restart = Find<QCheckBox>(dlg, "1225");
  auto dependents = {Find<QWidget>(dlg, "1226"), Find<QWidget>(dlg, "1227"),
                     Find<QWidget>(dlg, "1081")};
  for (QWidget* w : dependents) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  // A check box reacts only over its indicator and text, and the default click position is the
  // centre of the widget, which can lie beyond a short text. Six pixels from the left edge hits
  // the indicator.
  QTest::mouseClick(restart, Qt::LeftButton, {}, QPoint(6, restart->height() / 2));
  for (QWidget* w : dependents) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  Screenshot(dlg, "app_settings_no_restart");
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  // Disabled, still exchanged.
  const auto out = dlg.Values();
  EXPECT_FALSE(out.AutoRestartOnCrash);
  // Disabling a control must not clear its value: the user gets the earlier choices back on
  // ticking the restart box again.
  EXPECT_TRUE(out.AutoStartSchedule);
  EXPECT_EQ(out.SendCrashReport, "Do not send");
}

TEST_F(AppSettingsDlgTest, BrowseButtonFillsTheFolder) {
  CAppSettingsDlg dlg(false);
  dlg.SetValues(Values("/start/here"));
  QString askedFrom;
  // The replacement chooser keeps a real folder dialog from opening and records the folder it was
  // offered as a starting point. It holds references to locals, which outlive the click.
  dlg.LogFolderEdit()->SetChooser([&](QWidget*, const QString& current) {
    askedFrom = current;
    return QString::fromStdString(dir.path().string());
  });
  dlg.show();
  QTest::mouseClick(dlg.LogFolderEdit()->Button(), Qt::LeftButton);
  EXPECT_EQ(askedFrom, "/start/here");
  // Values() reads the controls while the dialog is still open. No OK is involved, so the starting
  // folder above need not exist.
  EXPECT_EQ(dlg.Values().SysLogPath, dir.path().string());
  // Cancelling the chooser keeps the folder.
  dlg.LogFolderEdit()->SetChooser([](QWidget*, const QString&) { return QString(); });
  QTest::mouseClick(dlg.LogFolderEdit()->Button(), Qt::LeftButton);
  EXPECT_EQ(dlg.Values().SysLogPath, dir.path().string());
}

class AppSettingsCommandTest : public ::testing::Test {
 protected:
  // TearDown() runs before the members are destroyed, so the global main log is cleared while the
  // application object still exists.
  void TearDown() override { CLogFile::SetMainLog(nullptr); }
  // Declared before the application object, so it is set up first and torn down last; the
  // application lives entirely inside it.
  testing_support::ScopedEnvironment env;
  CCorvaneAppCore app;
};

TEST_F(AppSettingsCommandTest, CancelChangesNothingAndOkApplies) {
  // Both folders must exist, since OK refuses a log folder that does not.
  fs::create_directories(env.root() / "logs");
  fs::create_directories(env.root() / "other");
  app.Settings().SysLogPath = (env.root() / "logs").string();
  app.Settings().ContactName = "Before";
  // Makes the calibration check box available, which the second run ticks to change the mode.
  app.Settings().CalibFlag = true;
  // The command's lines are debug lines.
  app.Settings().LoggingLevel = 3;

  AppSettingsOutcome outcome = Playing(
      [](QDialog& dlg) {
        Find<QLineEdit>(dlg, "1231")->setText("Changed");
        // The button named "2" is Cancel and "1" is OK in these dialogs. The edit is changed first
        // so that a command storing values despite Cancel would be noticed.
        QTest::mouseClick(Find<QPushButton>(dlg, "2"), Qt::LeftButton);
      },
      [&] { return RunAppSettings(nullptr, app); });
  EXPECT_FALSE(outcome.Accepted);
  EXPECT_EQ(app.Settings().ContactName, "Before");
  // Getting the fallback text back proves that nothing was written to the stored settings, beyond
  // the values in memory being unchanged.
  EXPECT_EQ(env.settings().GetString("Settings", "ContactName", "unset"), "unset");

  const std::string other = (env.root() / "other").string();
  outcome = Playing(
      [&other](QDialog& dlg) {
        Find<QLineEdit>(dlg, "1231")->setText("After");
        // Moving the log folder in the same run makes the application switch logs while the
        // command is still writing its own lines.
        Find<CFolderBrowseEdit>(dlg, "1087")->setText(QString::fromStdString(other));
        Find<QCheckBox>(dlg, "1172")->setChecked(true);
        QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
      },
      [&] { return RunAppSettings(nullptr, app); });
  EXPECT_TRUE(outcome.Accepted);
  EXPECT_TRUE(outcome.CalibrationModeChanged);
  EXPECT_TRUE(app.IsCalibrationMode());
  EXPECT_EQ(app.Settings().ContactName, "After");
  EXPECT_EQ(env.settings().GetString("Settings", "ContactName", ""), "After");
  ASSERT_NE(app.GetLog(), nullptr);
  // Lines still buffered would be absent from the file read next.
  app.GetLog()->Flush();
  const std::string lines = testing_support::ReadFile(app.GetLog()->GetLogFilePath());
  EXPECT_NE(lines.find("CMainFrame::OnAppSettings() Finished editing application settings"),
            std::string::npos)
      << "the last line goes to the new log";
}

// ---- Output settings ----------------------------------------------------

DATA_OUTPUT_SETTINGS Output() {
  DATA_OUTPUT_SETTINGS s;
  s.ImageRootPath = "/data/images";
  s.EnablePNG = 1;
  s.EnableTIFF = 0;
  s.DataSavePeriod = "Day";
  return s;
}

TEST(OutputSettingsDlg, ImageDialogNeedsAFormat) {
  PromptScope prompts;
  // The argument matters here as zero or non-zero: with 0 only the notice is shown in place of the
  // image controls.
  CImageOutputSettingsDlg dlg(1);
  dlg.SetSettings(Output());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Image Output Settings");
  EXPECT_FALSE(Find<QCheckBox>(dlg, "1044")->isVisible()) << "FITS is never offered";
  EXPECT_FALSE(dlg.Notice()->isVisible());
  Screenshot(dlg, "image_output_settings");
  auto* png = Find<QCheckBox>(dlg, "1042");
  QTest::mouseClick(png, Qt::LeftButton, {}, QPoint(6, png->height() / 2));
  ASSERT_FALSE(png->isChecked());
  QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
  EXPECT_EQ(prompts.Last(),
            "No image file format selected!\nPlease select at least one image format.");
  EXPECT_TRUE(dlg.isVisible());
  // A FITS switch from the project is a format, though it is not shown.
  DATA_OUTPUT_SETTINGS fitsOnly = Output();
  fitsOnly.EnablePNG = 0;
  fitsOnly.EnableFITS = 1;
  // The image dialog accepts an empty root folder, unlike the data dialog, so the FITS switch
  // alone decides this OK.
  fitsOnly.ImageRootPath = "";
  dlg.SetSettings(fitsOnly);
  QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Settings().EnableFITS, 1);
}

TEST(OutputSettingsDlg, DataDialogNeedsARootFolder) {
  PromptScope prompts;
  CDataOutputSettingsDlg dlg(4);
  DATA_OUTPUT_SETTINGS s = Output();
  s.ImageRootPath = "";
  dlg.SetSettings(s);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Data Output Settings");
  EXPECT_EQ(Find<QComboBox>(dlg, "1312")->currentText(), "Day");
  Screenshot(dlg, "data_output_settings");
  // Changed before the refused OK, so the final check also shows that a refusal keeps what the
  // user has already entered.
  Find<QComboBox>(dlg, "1312")->setCurrentText("Minute");
  QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
  EXPECT_EQ(prompts.Last(), "No data file path selected!");
  EXPECT_TRUE(dlg.isVisible());
  // The test creates no such folder: this dialog asks for a path that is not empty, without
  // requiring it to exist.
  Type(dlg.RootFolderEdit()->Edit(), "/data/counts");
  QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
  ASSERT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Settings().ImageRootPath, "/data/counts");
  EXPECT_EQ(dlg.Settings().DataSavePeriod, "Minute");
}

TEST(OutputSettingsDlg, WithoutAnInstrumentOnlyTheNoticeShows) {
  PromptScope prompts;
  CImageOutputSettingsDlg image(0);
  image.SetSettings(Output());
  CDataOutputSettingsDlg data(0);
  data.SetSettings(Output());
  image.show();
  data.show();
  // The casts give both elements one type, which the braced list needs.
  for (QDialog* dlg : {static_cast<QDialog*>(&image), static_cast<QDialog*>(&data)}) {
    EXPECT_TRUE(Find<QGroupBox>(*dlg, "1244")->isVisible());
    EXPECT_TRUE(Find<QLabel>(*dlg, "1247")->isVisible());
    EXPECT_EQ(Find<QLabel>(*dlg, "1247")->text(), "Please Configure Instrument Settings First");
    EXPECT_FALSE(Find<QLabel>(*dlg, "1245")->isVisible());
    EXPECT_FALSE(Find<CFolderBrowseEdit>(*dlg, "1091")->isVisible());
  }
  EXPECT_FALSE(Find<QCheckBox>(image, "1042")->isVisible());
  EXPECT_FALSE(Find<QCheckBox>(image, "1043")->isVisible());
  EXPECT_FALSE(Find<QLabel>(image, "1246")->isVisible());
  EXPECT_TRUE(Find<QComboBox>(data, "1312")->isVisible()) << "the period stays";
  EXPECT_TRUE(Find<QLabel>(data, "1313")->isVisible());
  Screenshot(image, "image_output_settings_no_instrument");
  Screenshot(data, "data_output_settings_no_instrument");
  // Hidden values still go back as they came.
  data.accept();
  ASSERT_EQ(data.result(), QDialog::Accepted);
  EXPECT_EQ(data.Settings().ImageRootPath, "/data/images");
}

TEST(OutputSettingsDlg, CommandStoresOnOkOnly) {
  testing_support::ScopedEnvironment env;
  PromptScope prompts;
  CCorvaneAppCore app;
  CCorvaneDoc doc{app};
  doc.m_dataOutputSettings = Output();
  // Clears the flag after the set-up, so that a modified document later can only be the work of
  // the command.
  doc.SetModifiedFlag(false);

  EXPECT_FALSE(Playing(
      [](QDialog& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Image Output Settings");
        Find<QCheckBox>(dlg, "1043")->setChecked(true);
        QTest::mouseClick(Find<QPushButton>(dlg, "2"), Qt::LeftButton);
      },
      [&] { return RunDataOutputSettings(nullptr, doc, DISPLAY_IMAGE, nullptr); }));
  // The box was ticked before Cancel, so a 0 here shows that the dialog worked on a copy of the
  // settings.
  EXPECT_EQ(doc.m_dataOutputSettings.EnableTIFF, 0);
  EXPECT_EQ(doc.m_dataOutputSettings.ValidSettings, 0);
  EXPECT_FALSE(doc.IsModified());

  EXPECT_TRUE(Playing(
      [](QDialog& dlg) {
        Find<QCheckBox>(dlg, "1043")->setChecked(true);
        dlg.findChild<CFolderBrowseEdit*>("1091")->setText("/data/new");
        QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
      },
      [&] { return RunDataOutputSettings(nullptr, doc, DISPLAY_IMAGE, nullptr); }));
  EXPECT_EQ(doc.m_dataOutputSettings.EnableTIFF, 1);
  EXPECT_EQ(doc.m_dataOutputSettings.ImageRootPath, "/data/new");
  // The settings become valid only through an accepted dialog; the cancelled run above left this
  // at 0.
  EXPECT_EQ(doc.m_dataOutputSettings.ValidSettings, 1);
  EXPECT_TRUE(doc.IsModified());

  doc.SetModifiedFlag(false);
  EXPECT_TRUE(Playing(
      [](QDialog& dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Data Output Settings");
        Find<QComboBox>(dlg, "1312")->setCurrentText("Minute");
        QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
      },
      [&] { return RunDataOutputSettings(nullptr, doc, DISPLAY_DATA, nullptr); }));
  EXPECT_EQ(doc.m_dataOutputSettings.DataSavePeriod, "Minute");
  EXPECT_TRUE(doc.IsModified());

  // Any other display mode opens nothing and marks nothing.
  doc.SetModifiedFlag(false);
  // Called without Playing(), because that helper expects exactly one dialog and this mode must
  // open none.
  EXPECT_FALSE(RunDataOutputSettings(nullptr, doc, 2, nullptr));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(prompts.Texts().empty());
}

// ---- Set-point prompt ------------------------------------------------------

TEST(TempSetpointPromptDlg, RefusesOutsideItsBoundsWithoutWrapping) {
  // Bounds are in hundredths of a degree: -2000 to 3500 is -20 to 35. 35.01 gives 3501, one step
  // too many. The last two would slip through if cut to 16 bits: 66000 - 65536 = 464, and -65536
  // becomes 0, both within the bounds.
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {{"35", true}, {"35.01", false}, {"-20", true}, {"660", false}, {"-655.36", false}};
  for (const auto& c : cases) {
    PromptScope prompts;
    // The locale is fixed so that the decimal point in the typed values works the same on every
    // machine.
    CTempSetpointPromptDlg dlg(-2000, 3500, nullptr,
                               QLocale(QLocale::English, QLocale::UnitedStates));
    dlg.show();
    Type(dlg.Edit(), c.typed);
    QTest::mouseClick(Find<QPushButton>(dlg, "1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.typed;
    if (c.accepted) {
      EXPECT_EQ(dlg.SetpointText(), c.typed);
    } else {
      EXPECT_EQ(prompts.Last(),
                "Value is out of range.\nSetpoint must be between -20\u00B0C and 35\u00B0C.")
          << c.typed;
      EXPECT_TRUE(dlg.isVisible());
    }
  }
}

TEST(TempSetpointPromptDlg, DefaultBoundsAcceptOnlyZeroAndTheUsersSeparatorCounts) {
  PromptScope prompts;
  // Without arguments both bounds are 0, so only a text that rounds to 0 hundredths passes: 0.005
  // is half a step and rounds to 1, while 0.004 is 0.4 of a step and rounds to 0.
  CTempSetpointPromptDlg zero;
  zero.show();
  zero.Edit()->setText("0.005");
  zero.accept();
  EXPECT_EQ(prompts.Last(),
            "Value is out of range.\nSetpoint must be between 0\u00B0C and 0\u00B0C.");
  zero.Edit()->setText("0.004");
  zero.accept();
  EXPECT_EQ(zero.result(), QDialog::Accepted);
  EXPECT_EQ(zero.Setpoint(), 0);

  CTempSetpointPromptDlg german(-2000, 3500, nullptr, QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(german.windowTitle(), "Enter a new temperature setpoint");
  german.show();
  Type(german.Edit(), "-12.5");  // the point typed is the locale's comma, not dropped
  EXPECT_EQ(german.Edit()->text(), "-12,5");
  german.Edit()->clear();
  Type(german.Edit(), "-12,5");
  german.accept();
  ASSERT_EQ(german.result(), QDialog::Accepted) << prompts.Last();
  // The comma is read by the dialog's own locale: -12,5 degrees is -1250 hundredths.
  EXPECT_EQ(german.Setpoint(), -1250);
  Screenshot(german, "temp_setpoint_prompt");
}

}  // namespace

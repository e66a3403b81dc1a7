// The ribbon in the main window: categories shown by mode, the enable and
// check rules reaching the buttons, keytips, and the commands opening their
// dialogs (answered by the test's dialog runner) and applying the result.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "KitTestSupport.h"
#include "MainFrameHarness.h"
#include "app/CameraDrivers.h"
#include "app/CorvaneAppCore.h"
#include "app/FrameScheduler.h"
#include "app/project/CorvaneDoc.h"
#include "appbase/log/LogFile.h"
#include "cameras/CameraVendorsKit.h"
#include "cameras/base/CameraBase.h"
#include "cameras/zwo/ZWOCam.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "hardware/dialogs/InstrumentSettingsDlg.h"
#include "hardware/filters/dialogs/FilterDialogs.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "photometry/calibration/dialogs/CalibrationCollectionDlg.h"
#include "photometry/calibration/dialogs/CalibrationHardwareDlg.h"
#include "photometry/calibration/dialogs/CalibrationJobDlgs.h"
#include "photometry/counter/FakeTallyport.h"
#include "photometry/counter/Photometer.h"
#include "photometry/counter/PhotometerData.h"
#include "photometry/dialogs/PellorVFTabDlg.h"
#include "platform/Settings.h"
#include "scheduler/dialogs/AcquisitionDlgs.h"
#include "scheduler/dialogs/ManualAcquisitionDlg.h"
#include "support/TestSupport.h"
#include "ui/MainFrame.h"
#include "ui/frame/FrameCommands.h"
#include "ui/ribbon/RibbonBar.h"
#include "ui/view/ViewCommands.h"

namespace {

using namespace view;

using main_frame_test::DialogScript;

// A window with a project and a log that writes debug lines.
class RibbonFrame : public ::testing::Test, public main_frame_test::MainFrameHarness {
 protected:
  void SetUp() override {
    Open(3);
    doc.m_filterList.AddFilter(630.0, "RED", "");
    doc.m_filterList.AddFilter(500.0, "GREEN", "");
    doc.m_bFiltersValid = 1;
    doc.m_acquisitionList.AddImagerAcquisition("SKY", "RED", 0, 1000, 1, 1, "", -1);
    doc.m_acquisitionList.AddImagerAcquisition("LEAF", "GREEN", 0, 1000, 1, 1, "", -1);
    doc.m_schedule.AddItem("SKY", 0);
    doc.m_schedule.AddItem("LEAF", 30);
    doc.SetModifiedFlag(false);
  }
  void TearDown() override { Close(); }
  // A valid instrument of the model, not connected.
  std::shared_ptr<CInstrumentBase> UseInstrument(int model, int cameraType = 0) {
    auto instrument = std::make_shared<CDevicelessInstrument>(log);
    _INSTRUMENT_SETTINGS s;
    s.Model = model;
    s.Type = 1;
    s.NumberOfFilters = 6;
    s.ValidSettings = 1;
    instrument->SetInstrumentSettings(s);
    if (cameraType) instrument->SetCameraType(cameraType);
    EXPECT_EQ(instrument->GetCameraType(), cameraType);
    theInstrument.Set(instrument);
    return instrument;
  }
};

TEST_F(RibbonFrame, CategoriesFollowCalibrationDisplayModeAndDebugWithPictures) {
  frame->resize(1024, 712);
  frame->show();
  CRibbonBar* ribbon = frame->Ribbon();
  EXPECT_EQ(frame->RibbonCategories(), (QStringList{"Home", "Setup", "Image Display"}));
  EXPECT_EQ(ribbon->ActiveCategory(), "Home");
  struct Row {
    bool calibration;
    int display;
    bool debug;
    QStringList shown;
  };
  const Row rows[] = {
      {true, DISPLAY_IMAGE, false, {"Home", "Calibration Setup", "Image Display"}},
      {false, DISPLAY_DATA, false, {"Home", "Setup", "Data Display"}},
      {false, DISPLAY_IMAGE, true, {"Home", "Setup", "Image Display", "Debugging"}},
      {true, DISPLAY_DATA, true, {"Home", "Calibration Setup", "Data Display", "Debugging"}},
      {false, DISPLAY_IMAGE, false, {"Home", "Setup", "Image Display"}},
  };
  for (const Row& r : rows) {
    app.Settings().CalibrationMode = r.calibration;
    app.Settings().DebugFlag = r.debug;
    frame->SetDisplayMode(r.display);
    frame->UpdateRibbonCategories();
    EXPECT_EQ(frame->RibbonCategories(), r.shown);
  }
  // A picture of every category.
  for (const ribbon::Category& c : ribbon->Definition().categories) {
    const QString name = QString::fromStdString(c.name);
    ribbon->SetCategoryVisible(name, true);
    ribbon->SetActiveCategory(name);
    EXPECT_EQ(ribbon->ActiveCategory(), name);
    EXPECT_TRUE(WaitUntil([&] { return ribbon->CategoryPage(name)->isVisible(); })) << c.name;
    kit_test::SaveScreenshot(ribbon->grab().toImage(),
                             "ribbon_" + name.toLower().replace(' ', '_'));
  }
  kit_test::SaveScreenshot(frame->grab().toImage(), "main_window_ribbon");
}

// On a shown window, a category that becomes visible when the display
// mode switches gets room on the tab row: every visible tab lies inside the
// tab bar and a click on it opens its category.
TEST_F(RibbonFrame, TabsShownBySwitchingModesAreDrawnAndClickable) {
  frame->resize(1024, 712);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 5000)) << "the window was never shown";
  CRibbonBar* ribbon = frame->Ribbon();
  auto* tabs = ribbon->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  struct Row {
    bool calibration;
    int display;
    bool debug;
  };
  const Row rows[] = {
      {false, DISPLAY_DATA, false}, {false, DISPLAY_IMAGE, false}, {false, DISPLAY_DATA, true},
      {true, DISPLAY_IMAGE, false}, {true, DISPLAY_DATA, true},    {false, DISPLAY_DATA, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "calibration " << r.calibration << ", display " << r.display
                                    << ", debug " << r.debug);
    app.Settings().CalibrationMode = r.calibration;
    app.Settings().DebugFlag = r.debug;
    frame->SetDisplayMode(r.display);
    frame->UpdateRibbonCategories();
    QApplication::processEvents();
    const QStringList shown = frame->RibbonCategories();
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& name : shown) {
      int i = 0;
      while (i < tabs->count() && tabs->tabText(i) != name) ++i;
      ASSERT_LT(i, tabs->count()) << name.toStdString();
      const QRect rect = tabs->tabRect(i);
      EXPECT_FALSE(rect.isEmpty()) << name.toStdString();
      EXPECT_TRUE(tabs->rect().contains(rect)) << name.toStdString() << " at " << rect.x() << ".."
                                               << rect.right() << " in a bar of " << tabs->width();
      QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, rect.center());
      EXPECT_EQ(ribbon->ActiveCategory(), name);
    }
  }
  kit_test::SaveScreenshot(frame->grab().toImage(), "main_window_ribbon_data_display");
}

TEST_F(RibbonFrame, ButtonsFollowTheRules) {
  CRibbonBar* ribbon = frame->Ribbon();
  QToolButton* run = ribbon->Button("Home", ID_RUN);
  QToolButton* connect = ribbon->Button("Home", ID_CONNECT);
  QToolButton* disconnect = ribbon->Button("Home", ID_DISCONNECT);
  QToolButton* filters = ribbon->Button("Setup", ID_FILTER_SETUP);
  QToolButton* calFilters = ribbon->Button("Calibration Setup", ID_FILTER_SETUP);
  ASSERT_TRUE(run && connect && disconnect && filters && calFilters);
  EXPECT_EQ(run->text(), "Run");
  EXPECT_EQ(run->toolTip(), "Schedule Acquisition\nStart a schedule based acquisition.");
  // No instrument: nothing to connect; disconnected shows checked.
  frame->UpdateCommandStates();
  EXPECT_FALSE(connect->isEnabled());
  EXPECT_TRUE(disconnect->isChecked());
  EXPECT_FALSE(connect->isChecked());
  EXPECT_FALSE(filters->isEnabled());

  UseInstrument(1);
  frame->UpdateCommandStates();
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_TRUE(filters->isEnabled());
  EXPECT_TRUE(calFilters->isEnabled());  // one action behind both buttons
  EXPECT_FALSE(run->isEnabled());        // no data output, site or schedule yet
  doc.m_dataOutputSettings.ValidSettings = 1;
  doc.m_bSiteParametersValid = 1;
  CSiteParameters site;
  site.SetParameters("S", "I", 52.5, -1.25, 30, 1013, 5, -12, 5, 50, FALSE, TRUE);
  doc.m_siteParameters = site;
  doc.m_bScheduleSettingsValid = 1;
  frame->UpdateCommandStates();
  EXPECT_TRUE(run->isEnabled());

  // While a run goes on: the project, the instrument and the manual
  // configurations wait; the recent-file list too.
  app.SetSystemState(STATE_RUNNING);
  frame->UpdateCommandStates();
  for (int id : {ID_RUN, ID_CONNECT, ID_FILTER_SETUP, ID_EDIT_ACQUISITION, ID_EDIT_CONTINUOUS,
                 ID_PRE_SCHEDULE_CONFIGURATION, ID_FILE_OPEN, ID_TEST})
    EXPECT_FALSE(frame->CommandAction(id)->isEnabled()) << id;
  EXPECT_FALSE(ribbon->RecentMenu()->isEnabled());
  EXPECT_TRUE(frame->CommandAction(ID_APP_EXIT)->isEnabled());
  EXPECT_TRUE(frame->CommandAction(ID_BUTTON1)->isEnabled());
  app.SetSystemState(STATE_STOPPED);
  EXPECT_TRUE(frame->CommandAction(ID_EDIT_ACQUISITION)->isEnabled());
}

TEST_F(RibbonFrame, ApplicationSettingsSwitchToCalibrationSetup) {
  app.Settings().CalibFlag = true;  // started with "calib"
  app.Settings().SysLogPath = env.root().string();
  frame->UpdateRibbonCategories();
  CRibbonBar* ribbon = frame->Ribbon();
  EXPECT_EQ(frame->View()->TimerInterval(1095), 5000);
  DialogScript script([](QDialog& d) {
    auto* box = d.findChild<QCheckBox*>("1172");
    EXPECT_NE(box, nullptr);
    if (!box) return int(QDialog::Rejected);
    box->setChecked(true);
    d.accept();
    return d.result();
  });
  frame->CommandAction(ID_APPLICATION_SETTINGS)->trigger();
  ASSERT_EQ(script.Count(), 1);
  EXPECT_TRUE(app.IsCalibrationMode());
  EXPECT_FALSE(ribbon->IsCategoryVisible("Setup"));
  EXPECT_TRUE(ribbon->IsCategoryVisible("Calibration Setup"));
  EXPECT_EQ(ribbon->ActiveCategory(), "Calibration Setup");
  // The view's calibration polls run: the ammeter timer is fast now.
  EXPECT_EQ(frame->View()->TimerInterval(1095), 500);
}

TEST_F(RibbonFrame, DataOutputOpensTheDialogOfTheDisplayMode) {
  QStringList titles;
  DialogScript script([&](QDialog& d) {
    titles << d.windowTitle();
    return int(QDialog::Rejected);
  });
  frame->CommandAction(ID_DATA_OUTPUT)->trigger();
  frame->SetDisplayMode(DISPLAY_DATA);
  frame->CommandAction(ID_DATA_OUTPUT)->trigger();
  EXPECT_EQ(titles, (QStringList{"Image Output Settings", "Data Output Settings"}));
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(RibbonFrame, OverrideStaysOnAndGoodAndBadStayOff) {
  QAction* override = frame->CommandAction(ID_OVERRIDE);
  override->trigger();
  override->trigger();
  EXPECT_TRUE(app.GetEphemerisOverride());
  // The override is never reported on, so Good and Bad cannot be reached.
  EXPECT_FALSE(frame->CommandAction(ID_GOOD)->isEnabled());
  frame->CommandAction(ID_GOOD)->trigger();
  EXPECT_EQ(app.GetEphemerisOverrideState(), 0);
  EXPECT_FALSE(override->isChecked());
}

TEST_F(RibbonFrame, FirstRunAcquireAsksForTheConfigurationUntilOk) {
  UseInstrument(0);  // a model without a run mode: nothing starts
  doc.m_dataOutputSettings.ValidSettings = 1;
  CSiteParameters site;
  site.SetParameters("S", "I", 52.5, -1.25, 30, 1013, 5, -12, 5, 50, FALSE, TRUE);
  doc.m_siteParameters = site;
  int answer = QDialog::Rejected;
  bool manual = false;
  DialogScript script([&](QDialog& d) {
    manual = dynamic_cast<CManualAcquisitionDlg*>(&d) != nullptr;
    return answer;
  });
  QAction* acquire = frame->CommandAction(ID_RUN_ACQUIRE);
  ASSERT_TRUE(acquire->isEnabled());
  acquire->trigger();
  EXPECT_EQ(script.Count(), 1);
  EXPECT_TRUE(manual);
  EXPECT_FALSE(frame->Commands().AcquireConfigured());
  EXPECT_EQ(LogText().find("OnHomeStartacquire() User has started"), std::string::npos);
  acquire->trigger();  // cancelled: asks again
  EXPECT_EQ(script.Count(), 2);
  answer = QDialog::Accepted;
  acquire->trigger();
  EXPECT_EQ(script.Count(), 3);
  EXPECT_TRUE(frame->Commands().AcquireConfigured());
  EXPECT_FALSE(frame->Commands().ContinuousConfigured());
  const std::string text = LogText();
  EXPECT_NE(text.find("CMainFrame::OnHomeStartacquire() User has started an acquire mode "
                      "acquisition."),
            std::string::npos);
  EXPECT_NE(text.find("CMainFrm::OnHomeStartacquire() No case for current instrument type."),
            std::string::npos);
  EXPECT_EQ(frame->Scheduler()->GetConnectionState(), 0);
  frame->CommandAction(ID_RUN_ACQUIRE)->trigger();  // configured: no dialog
  EXPECT_EQ(script.Count(), 3);
}

TEST_F(RibbonFrame, EditConfigurationGivesTheCameraItsSettingsBack) {
  auto instrument = UseInstrument(1, 9);
  auto camera = instrument->GetCamera();
  ASSERT_NE(camera, nullptr);
  _ZWO_SETTINGS mine;
  mine.Gain = 120;
  camera->SetSettings(std::make_shared<_ZWO_SETTINGS>(mine));
  for (int answer : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
    DialogScript script([&](QDialog&) {
      // The dialog may apply its values to the live camera while it is open.
      _ZWO_SETTINGS live;
      live.Gain = 400;
      camera->SetSettings(std::make_shared<_ZWO_SETTINGS>(live));
      return answer;
    });
    frame->CommandAction(ID_EDIT_ACQUISITION)->trigger();
    EXPECT_EQ(script.Count(), 1);
    auto now = std::dynamic_pointer_cast<_ZWO_SETTINGS>(instrument->GetCamera()->GetSettings());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Gain, 120) << answer;
  }
  EXPECT_TRUE(frame->Commands().AcquireConfigured());
}

TEST_F(RibbonFrame, CancelClosesOnlyACameraTheDialogOpened) {
  auto instrument = UseInstrument(1, 9);
  auto camera = instrument->GetCamera();
  _ZWO_SETTINGS first;
  first.CameraId = 0;  // the simulated library's first camera
  camera->SetSettings(std::make_shared<_ZWO_SETTINGS>(first));
  DialogScript script([&](QDialog&) {
    if (!camera->IsCameraOpen()) camera->OpenCamera();  // the dialog shows the camera's page
    EXPECT_TRUE(camera->IsCameraOpen());
    return int(QDialog::Rejected);
  });
  frame->CommandAction(ID_EDIT_ACQUISITION)->trigger();
  ASSERT_EQ(script.Count(), 1);
  EXPECT_FALSE(camera->IsCameraOpen());
  ASSERT_TRUE(camera->OpenCamera());
  frame->CommandAction(ID_EDIT_CONTINUOUS)->trigger();
  EXPECT_TRUE(camera->IsCameraOpen());  // it was open before: it stays open
  camera->CloseCamera();
}

TEST_F(RibbonFrame, FilterSetupWarningDeclinedChangesNothing) {
  UseInstrument(1);
  ASSERT_EQ(frame->View()->ThumbnailCount(), 0);
  frame->SetFilterCount(2);
  frame->CreateDisplayControls();
  auto deleteGreen = [](QDialog& d) {
    auto* dlg = dynamic_cast<CFilterSetupDlg*>(&d);
    EXPECT_NE(dlg, nullptr);
    if (!dlg) return int(QDialog::Rejected);
    dlg->List()->setCurrentItem(dlg->List()->topLevelItem(1));
    dlg->OnDeleteFilter();
    return int(QDialog::Accepted);
  };
  {
    DialogScript script(deleteGreen);
    env.prompt().QueueAnswer(platform::IDCANCEL);
    frame->CommandAction(ID_FILTER_SETUP)->trigger();
    ASSERT_EQ(script.Count(), 1);
  }
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text,
            "Acquisition and schedule configuration may be affected by these changes. Do you "
            "wish to continue?");
  EXPECT_EQ(env.prompt().Questions()[0].flags, platform::MB_OKCANCEL);
  EXPECT_EQ(doc.m_filterList.GetCount(), 2);
  EXPECT_EQ(doc.m_acquisitionList.GetCount(), 2);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(frame->View()->ThumbnailCount(), 2);

  {
    DialogScript script(deleteGreen);
    env.prompt().QueueAnswer(platform::IDOK);
    frame->CommandAction(ID_FILTER_SETUP)->trigger();
  }
  EXPECT_EQ(doc.m_filterList.GetFilterLabels(), (std::vector<std::string>{"RED"}));
  EXPECT_EQ(doc.m_acquisitionList.GetCount(), 1);
  EXPECT_EQ(doc.m_schedule.Items(), (std::vector<SCHEDULE_ITEM>{{"SKY", 0}}));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(frame->View()->ThumbnailCount(), 1);
  const std::string text = LogText();
  for (const char* line : {"CMainFrame::OnSettingsFilter() User editing filter configuration",
                           "CMainFrame::OnSettingsFilter() User pressed okay from filter "
                           "configuration",
                           "CMainFrame::OnSettingsFilter() User finished editing filter "
                           "configuration"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(RibbonFrame, AcquisitionSetupWarningDeclinedChangesNothing) {
  UseInstrument(1);
  auto dropLeaf = [](QDialog& d) {
    auto* dlg = dynamic_cast<CAcquisitionSetupDlg*>(&d);
    EXPECT_NE(dlg, nullptr);
    if (!dlg) return int(QDialog::Rejected);
    CAcquisitionList list = dlg->GetList();
    list.RemoveAcquisition(1);
    dlg->SetList(list);
    return int(QDialog::Accepted);
  };
  {
    DialogScript script(dropLeaf);
    env.prompt().QueueAnswer(platform::IDCANCEL);
    frame->CommandAction(ID_ACQUISITION_SETUP)->trigger();
    ASSERT_EQ(script.Count(), 1);
  }
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text,
            "Schedule configuration may be affected by these changes. Do you wish to continue?");
  EXPECT_EQ(env.prompt().Questions()[0].flags, platform::MB_OKCANCEL);
  EXPECT_EQ(doc.m_acquisitionList.GetCount(), 2);
  EXPECT_EQ(doc.m_schedule.GetCount(), 2);
  EXPECT_FALSE(doc.IsModified());
  {
    DialogScript script(dropLeaf);
    env.prompt().QueueAnswer(platform::IDOK);
    frame->CommandAction(ID_ACQUISITION_SETUP)->trigger();
  }
  EXPECT_EQ(doc.m_acquisitionList.GetCount(), 1);
  EXPECT_EQ(doc.m_schedule.Items(), (std::vector<SCHEDULE_ITEM>{{"SKY", 0}}));
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(RibbonFrame, InstrumentSettingsCancelPutsTheCameraBack) {
  auto instrument = UseInstrument(1, 9);
  _ZWO_SETTINGS mine;
  mine.Gain = 77;
  instrument->GetCamera()->SetSettings(std::make_shared<_ZWO_SETTINGS>(mine));
  DialogScript script([&](QDialog& d) {
    EXPECT_NE(dynamic_cast<CInstrumentSettingsDlg*>(&d), nullptr);
    instrument->SetCameraType(1);  // the dialog switched cameras
    return int(QDialog::Rejected);
  });
  frame->CommandAction(ID_INSTRUMENT_SETTINGS)->trigger();
  ASSERT_EQ(script.Count(), 1);
  EXPECT_EQ(theInstrument.Get(), instrument);
  EXPECT_EQ(instrument->GetCameraType(), 9);
  auto now = std::dynamic_pointer_cast<_ZWO_SETTINGS>(instrument->GetCamera()->GetSettings());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->Gain, 77);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_NE(LogText().find("CMainFrame::OnSettingsInstrument() User pressed cancel from "
                           "instrument settings."),
            std::string::npos);
}

TEST_F(RibbonFrame, InstrumentSettingsOkRecreatesTheInstrumentAndSwitchesTheDisplays) {
  auto old = UseInstrument(1, 9);
  std::weak_ptr<CInstrumentBase> gone = old;
  old.reset();
  DialogScript script([&](QDialog& d) {
    auto* dlg = dynamic_cast<CInstrumentSettingsDlg*>(&d);
    EXPECT_NE(dlg, nullptr);
    if (!dlg) return int(QDialog::Rejected);
    _INSTRUMENT_SETTINGS s = dlg->GetInstrumentSettings();
    EXPECT_EQ(s.Model, 1);  // loaded from the instrument
    s.Model = 2;            // a photometer now
    dlg->SetInstrumentSettings(s);
    return int(QDialog::Accepted);
  });
  frame->CommandAction(ID_INSTRUMENT_SETTINGS)->trigger();
  ASSERT_EQ(script.Count(), 1);
  EXPECT_TRUE(gone.expired());  // the old instrument was deleted
  auto fresh = theInstrument.Get();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetModel(), 2);
  EXPECT_EQ(frame->View()->GetDisplayMode(), DISPLAY_DATA);
  EXPECT_EQ(frame->RibbonCategories(), (QStringList{"Home", "Setup", "Data Display"}));
  EXPECT_TRUE(doc.IsModified());
  // The camera type stayed: the manual settings are left as they were.
  EXPECT_EQ(doc.GetAcquireSettings().CameraType, 0);
}

TEST_F(RibbonFrame, CalibrationHardwareAndCollectionKeepTheirChoices) {
  app.Settings().CalibrationMode = true;
  app.Settings().PSRamp = 12;
  const std::string runFile = (env.root() / "a.crvrun").string();
  testing_support::WriteFile(runFile, "not parsed, but there\n");
  app.Settings().InputFilePath = runFile;
  frame->UpdateRibbonCategories();
  int seen = 0;
  const std::string out = (env.root() / "out").string();
  DialogScript script([&](QDialog& d) {
    if (dynamic_cast<CCalibrationHardwareDlg*>(&d)) ++seen;
    if (auto* c = dynamic_cast<CCalibrationCollectionDlg*>(&d)) {
      ++seen;
      EXPECT_EQ(c->List()->count(), 1);
      c->OutputRoot()->setText(QString::fromStdString(out));
      c->ErrorLog()->setText(QString::fromStdString(out + "-errors"));
      c->accept();
      return c->result();
    }
    return int(QDialog::Accepted);
  });
  frame->CommandAction(ID_CALIBRATION_HARDWARE)->trigger();
  frame->CommandAction(ID_CALIBRATION_ACQUISITION_SETUP)->trigger();
  EXPECT_EQ(seen, 2);
  // OK wrote the section "Calibration" of the settings store.
  EXPECT_EQ(env.settings().GetInt("Calibration", "PSRamp", -1), 12);
  EXPECT_EQ(env.settings().GetString("Calibration", "InputFilePath", ""), runFile);
  EXPECT_EQ(env.settings().GetString("Calibration", "OutputRootPath", ""), out);
  EXPECT_EQ(app.Settings().ErrorLogPath, out + "-errors");
}

TEST_F(RibbonFrame, RunInCalibrationModeOpensTheStartDialogOnly) {
  app.Settings().CalibrationMode = true;
  bool start = false;
  DialogScript script([&](QDialog& d) {
    start = dynamic_cast<CStartingCalibrationDlg*>(&d) != nullptr;
    return int(QDialog::Rejected);
  });
  // Even without an instrument; the dialog starts the calibrate mode itself.
  frame->Commands().OnHomeStart();
  EXPECT_EQ(script.Count(), 1);
  EXPECT_TRUE(start);
  EXPECT_EQ(LogText().find("User has started a schedule mode acquisition."), std::string::npos);
}

TEST_F(RibbonFrame, SphereCharacterizationIsForImagersOnly) {
  for (int model : {2, 3, 0}) {
    UseInstrument(model);
    frame->CommandAction(ID_IS_CHARACTERIZATION)->trigger();
  }
  EXPECT_EQ(LogText().find("OnIsCharacterization()"), std::string::npos);
  EXPECT_EQ(frame->Scheduler()->GetConnectionState(), 0);
}

// Run from the keyboard: Alt+H opens Home, S runs.
TEST_F(RibbonFrame, KeytipsFromTheKeyboard) {
  UseInstrument(0);  // no run mode: the command only logs
  doc.m_dataOutputSettings.ValidSettings = 1;
  CSiteParameters site;
  site.SetParameters("S", "I", 52.5, -1.25, 30, 1013, 5, -12, 5, 50, FALSE, TRUE);
  doc.m_siteParameters = site;
  doc.m_bScheduleSettingsValid = 1;
  frame->show();
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), 5000)) << "the window never became active";
  frame->UpdateCommandStates();
  CRibbonBar* ribbon = frame->Ribbon();
  QTest::keyClick(frame.get(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(ribbon->ActiveCategory(), "Setup");
  QTest::keyClick(frame.get(), Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(ribbon->ActiveCategory(), "Home");
  ASSERT_TRUE(ribbon->KeytipsActive());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S);
  EXPECT_FALSE(ribbon->KeytipsActive());
  EXPECT_EQ(ribbon->ActiveCategory(), "Home");
  const std::string text = LogText();
  EXPECT_NE(text.find("CMainFrame::OnHomeStart() User has started a schedule mode acquisition."),
            std::string::npos);
  EXPECT_NE(text.find("CMainFrm::OnHomeStart() No case for current instrument type."),
            std::string::npos);
}

TEST_F(RibbonFrame, InstrumentSettingsWithAnotherCameraTypeCopiesItsRecord) {
  auto instrument = UseInstrument(1, 1);  // an Atik camera
  DialogScript script([&](QDialog&) {
    instrument->SetCameraType(9);  // the operator chose a ZWO camera
    _ZWO_SETTINGS zwo;
    zwo.Gain = 55;
    instrument->GetCamera()->SetSettings(std::make_shared<_ZWO_SETTINGS>(zwo));
    return int(QDialog::Accepted);
  });
  frame->CommandAction(ID_INSTRUMENT_SETTINGS)->trigger();
  ASSERT_EQ(script.Count(), 1);
  ASSERT_EQ(theInstrument.Get()->GetCameraType(), 9);
  for (const CManualSettings& manual : {doc.GetAcquireSettings(), doc.GetContinuousSettings()}) {
    EXPECT_EQ(manual.CameraType, 9);
    auto* zwo = dynamic_cast<const _ZWO_SETTINGS*>(manual.GetRecord(9));
    ASSERT_NE(zwo, nullptr);
    EXPECT_EQ(zwo->Gain, 55);
  }
  // The new instrument's camera has the settings chosen in the dialog.
  auto now =
      std::dynamic_pointer_cast<_ZWO_SETTINGS>(theInstrument.Get()->GetCamera()->GetSettings());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->Gain, 55);
  EXPECT_EQ(frame->View()->GetDisplayMode(), DISPLAY_IMAGE);
}

// The Pellor-VF page of Instrument Settings reads the identity of the
// program's counting unit.
TEST_F(RibbonFrame, InstrumentSettingsShowTheCountingUnitsIdentity) {
  UseInstrument(MODEL_PELLOR_VF);
  auto tally = std::make_shared<CFakeTallyport>(1);
  tally->SetIdentity(7);
  CPhotometer::Parts parts;
  parts.library = tally;
  frame->Scheduler()->Host().UsePhotometer(std::make_shared<CPhotometer>(std::move(parts)));
  QString identity;
  DialogScript script([&](QDialog& d) {
    d.show();  // the dialog fills its pages when it opens
    for (auto* page : d.findChildren<CPellorVFTabDlg*>())
      if (auto* edit = page->findChild<QLineEdit*>("1231")) identity = edit->text();
    return int(QDialog::Rejected);
  });
  frame->CommandAction(ID_INSTRUMENT_SETTINGS)->trigger();
  ASSERT_EQ(script.Count(), 1);
  EXPECT_EQ(identity, "7");
}

TEST_F(RibbonFrame, SiteAndScheduleCommandsApplyTheirDialogs) {
  UseInstrument(1);
  QStringList seen;
  DialogScript script([&](QDialog& d) {
    seen << d.metaObject()->className();
    return int(QDialog::Accepted);
  });
  frame->CommandAction(ID_SITE_SETUP)->trigger();
  EXPECT_EQ(doc.m_bSiteParametersValid, 1);
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(false);
  frame->CommandAction(ID_PRE_SCHEDULE_CONFIGURATION)->trigger();
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.m_bScheduleSettingsValid, 0);  // only the main schedule sets it
  frame->CommandAction(ID_SCHEDULE_CONFIGURATION)->trigger();
  EXPECT_EQ(doc.m_bScheduleSettingsValid, 1);
  EXPECT_EQ(doc.m_schedule.GetCount(), 2);
  EXPECT_EQ(doc.m_schedule.GetName(), kScheduleName);
  EXPECT_EQ(seen, (QStringList{"CSiteParametersDlg", "CScheduleDlg", "CScheduleDlg"}));
  const std::string text = LogText();
  for (const char* line :
       {"CMainFrame::OnSiteconfig() User pressed okay from site configuration",
        "CMainFrame::OnSiteconfig() Finished editing site parameters",
        "CMainFrame::OnSettingsPreSchedule() User editing pre-schedule settings.",
        "CMainFrame::OnSettingsPreSchedule() Finished editing pre-schedule settings.",
        "CMainFrame::OnSettingsSchedule() User pressed okay from schedule settings."})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(RibbonFrame, CtrlAltDMakesTheCrashReport) {
  int reports = 0;
  app.SetReportOnDemand([&] { ++reports; });
  QAction* report = nullptr;
  for (QAction* a : frame->actions())
    if (a->shortcut() == QKeySequence("Ctrl+Alt+D")) report = a;
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->shortcutContext(), Qt::ApplicationShortcut);
  report->trigger();
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(app.IsManualTrigger());
}

// The display commands reach the view, and its state comes back as the
// buttons' checks.
TEST_F(RibbonFrame, DisplayCommandsReachTheViewAndShowItsState) {
  frame->SetDisplayMode(DISPLAY_DATA);
  frame->SetFilterCount(1);
  frame->CreateDisplayControls();
  frame->UpdateRibbonCategories();
  QToolButton* autoScale = frame->Ribbon()->Button("Data Display", ID_DATA_AUTOSCALEY);
  ASSERT_NE(autoScale, nullptr);
  frame->UpdateCommandStates();
  EXPECT_FALSE(autoScale->isEnabled());  // nothing to scale yet
  auto block = std::make_unique<PHOTOMETER_DATA>();
  block->FilterNumber = 0;
  for (uint32_t c : {10u, 20u, 15u}) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 27;
    t.wSecond = static_cast<WORD>(c);
    block->Stamps.push_back(t);
    block->Counts.push_back(c);
  }
  frame->View()->OnPhotometerData(std::move(block), true);
  ASSERT_TRUE(frame->View()->DataMain()->HasData());
  const bool before = frame->View()->DataMain()->GetAutoScale();
  frame->UpdateCommandStates();
  EXPECT_TRUE(autoScale->isEnabled());
  EXPECT_EQ(autoScale->isChecked(), before);
  autoScale->click();
  EXPECT_EQ(frame->View()->DataMain()->GetAutoScale(), !before);
  frame->UpdateCommandStates();
  EXPECT_EQ(autoScale->isChecked(), !before);
  // The image commands are not reachable in this mode: their category is hidden.
  EXPECT_FALSE(frame->Ribbon()->IsCategoryVisible("Image Display"));
}

// A small ribbon of its own for the keyboard.
TEST(RibbonBar, KeytipsOpenCategoriesAndRunCommands) {
  auto def = ribbon::ParseDefinition(
      "<ribbon><commands><command id='1' label='One' keytip='O'/>"
      "<command id='2' label='Two' keytip='T'/></commands>"
      "<category name='First' keytip='F' show='always'><panel title='P'><button id='1'/>"
      "</panel></category>"
      "<category name='Second' keytip='S' show='debug'><panel title='Q'><button id='2'/>"
      "</panel></category></ribbon>");
  ASSERT_TRUE(def);
  CRibbonBar bar(*def);
  int ones = 0, twos = 0;
  QObject::connect(bar.Action(1), &QAction::triggered, [&] { ++ones; });
  QObject::connect(bar.Action(2), &QAction::triggered, [&] { ++twos; });
  bar.SetCategoryVisible("Second", false);
  bar.OnCategoryKeytip("S");  // hidden: nothing
  EXPECT_FALSE(bar.KeytipsActive());
  EXPECT_EQ(bar.ActiveCategory(), "First");
  bar.OnCategoryKeytip("f");
  EXPECT_TRUE(bar.KeytipsActive());
  EXPECT_FALSE(bar.OnCommandKeytip("T"));  // not in this category; the keytips end
  EXPECT_FALSE(bar.KeytipsActive());
  bar.OnCategoryKeytip("F");
  EXPECT_TRUE(bar.OnCommandKeytip("o"));
  EXPECT_EQ(ones, 1);
  bar.SetCategoryVisible("Second", true);
  bar.OnCategoryKeytip("S");
  EXPECT_EQ(bar.ActiveCategory(), "Second");
  bar.Action(2)->setEnabled(false);
  EXPECT_FALSE(bar.OnCommandKeytip("T"));  // a disabled command does not run
  EXPECT_EQ(twos, 0);
  EXPECT_FALSE(bar.OnCommandKeytip("O"));  // keytips only right after the category
  EXPECT_EQ(ones, 1);
}

TEST(RibbonBar, RecentListFollowsItsCommandAndItsEntries) {
  CRibbonBar bar(CRibbonBar::LoadResource());
  ASSERT_NE(bar.RecentMenu(), nullptr);
  EXPECT_EQ(bar.RecentMenu()->title(), "Recent Documents");
  EXPECT_EQ(bar.RecentMenu()->minimumWidth(), 300);
  int opened = -1;
  bar.SetRecentFiles({}, [&](int i) { opened = i; });
  EXPECT_FALSE(bar.RecentMenu()->isEnabled());
  bar.SetRecentFiles({"/p/a.crv", "/p/b.crv"}, [&](int i) { opened = i; });
  EXPECT_TRUE(bar.RecentMenu()->isEnabled());
  ASSERT_EQ(bar.RecentMenu()->actions().size(), 2);
  EXPECT_EQ(bar.RecentMenu()->actions()[1]->text(), "&2 /p/b.crv");
  bar.RecentMenu()->actions()[1]->trigger();
  EXPECT_EQ(opened, 1);
  bar.Action(ID_FILE_MRU_FILE1)->setEnabled(false);
  bar.UpdateRecentEnabled();
  EXPECT_FALSE(bar.RecentMenu()->isEnabled());
  // The application menu lists the file commands by their menu labels.
  QStringList texts;
  for (QAction* a : bar.ApplicationMenu()->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts,
            (QStringList{"&New", "&Open...", "&Save", "Save &As...", "Recent Documents", "E&xit"}));
  EXPECT_EQ(bar.QuickAccessButtons().size(), 3u);
  EXPECT_EQ(bar.Button("Home", ID_FILE_SAVE)->text(), "Save Project");
}

}  // namespace

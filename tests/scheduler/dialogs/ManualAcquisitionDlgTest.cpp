// The manual acquisition dialog on the offscreen platform: what Save
// stores for cameras and photometers, the file-name edit, the root path,
// the attenuator radios and the continuous settings' greyed controls.
#include "cameras/CameraVendorsKit.h"
#include "scheduler/dialogs/ManualAcquisitionDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "DialogTestSupport.h"
#include "cameras/andor/dialogs/AndorTabDlg.h"
#include "cameras/atik/dialogs/AtikTabDlg.h"
#include "cameras/base/FakeCamera.h"
#include "cameras/picam/dialogs/PicamTabDlg.h"
#include "cameras/pvcam/dialogs/PvcamTabDlg.h"
#include "cameras/zwo/dialogs/ZwoTabDlg.h"
#include "hardware/instrument/CameraDriverRegistry.h"
#include "hardware/instrument/DevicelessInstrument.h"
#include "support/TestSupport.h"
#include "ui/CameraSettingsPages.h"

namespace {

using dialog_test::Find;

// Builds the manual acquisition dialog from a settings record and a context, changes its controls,
// calls accept() in place of a click on Save and compares GetSettings with what was entered. A
// refused Save shows as a recorded prompt and a result other than Accepted. Each test holds its
// own PromptScope, declared before its dialogs so that it outlives them. Two tests also pass in
// camera pages: one the standard set with fake cameras behind the instrument, the other a single
// page that records the idle call.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A camera with a filter wheel and no calibration rig. The stored number 12 is used when the
// settings bring none of their own: "sky_%04a" then previews as "sky_0012.png".
MANUAL_DIALOG_CONTEXT Imager() {
  MANUAL_DIALOG_CONTEXT c;
  c.Acquisition.HasInstrument = true;
  c.Acquisition.Model = 1;
  c.Acquisition.HasFilterWheel = true;
  c.Acquisition.Filters = {"OI", "NA"};
  c.Acquisition.BinningMask = 1 | 2;
  c.VAMaxSteps = 54500;
  c.StoredAcquisitionNumber = 12;
  return c;
}

TEST(ManualAcquisitionDlg, SaveStoresTheCameraValues) {
  dialog_test::PromptScope prompts;
  CManualSettings s(0);
  s.Acquisition.Filter = "NA";
  s.Acquisition.Exposure = 2500;
  s.Acquisition.Binning = 2;
  s.FilenameTemplate = "sky_%04a";
  CManualAcquisitionDlg dlg(s, false, Imager(), nullptr);
  dlg.show();
  EXPECT_EQ(Find<QComboBox>(dlg, "1211")->currentText(), "NA");
  EXPECT_EQ(Find<QSpinBox>(dlg, "1051")->value(), 2500);
  EXPECT_EQ(Find<QComboBox>(dlg, "1053")->currentText(), "2x2");
  EXPECT_EQ(Find<QLineEdit>(dlg, "1221")->text(), "sky_0012.png");
  EXPECT_FALSE(Find<QWidget>(dlg, "1224")->isVisible()) << "no rig outside calibration";
  dialog_test::Screenshot(dlg, "manual_acquisition_imager");
  auto* exposure = Find<QSpinBox>(dlg, "1051");
  exposure->setValue(5000000);
  // The spin box limits the value as it is set, so no signal has to be sent by hand here.
  EXPECT_EQ(exposure->value(), 3600000);
  Find<QComboBox>(dlg, "1054")->setCurrentIndex(2);
  // Given without a final slash, which Save adds.
  Find<QLineEdit>(dlg, "1118")->setText("/data/night");
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  const auto& out = dlg.GetSettings();
  EXPECT_EQ(out.Acquisition.Exposure, 3600000);
  EXPECT_EQ(out.Acquisition.Binning, 2);
  EXPECT_EQ(out.ShutterMode, SHUTTER_DISABLED_CLOSED);
  EXPECT_EQ(out.RootPath, "/data/night/");
  EXPECT_EQ(out.ISLampOn, FALSE);
  // The pattern itself is stored, not the name previewed from it, so the number can still be
  // filled in for later files.
  EXPECT_EQ(out.FilenameTemplate, "sky_%04a");
}

// A camera of the kind, without its vendor's driver behind it: each page
// then leaves its controls as they are.
class KindCamera : public CFakeCamera {
 public:
  KindCamera(int type) : CFakeCamera(nullptr), m_type(type) {}
  int GetCameraType() override { return m_type; }

 private:
  int m_type;
};

// Section 1 shows the page of the instrument's camera kind, locked, in the
// strip whose tabs stay hidden; Save takes that page's record.
TEST(ManualAcquisitionDlg, TheCameraKindsPageIsShownLocked) {
  dialog_test::PromptScope prompts;
  struct Case {
    int type;
    // Tells whether the shown widget is the right page. The Atik, ZWO and Andor pages are the
    // tab's widget itself, while the PICam and PVCAM pages sit inside it and have to be searched
    // for.
    std::function<bool(QWidget*)> isPage;
  } cases[] = {
      {CAMERA_ATIK, [](QWidget* w) { return dynamic_cast<CAtikTabDlg*>(w) != nullptr; }},
      {CAMERA_ZWO, [](QWidget* w) { return dynamic_cast<CZwoTabDlg*>(w) != nullptr; }},
      {CAMERA_IKON, [](QWidget* w) { return dynamic_cast<CIkonTabDlg*>(w) != nullptr; }},
      {CAMERA_IXON, [](QWidget* w) { return dynamic_cast<CIxonTabDlg*>(w) != nullptr; }},
      {CAMERA_PICAM, [](QWidget* w) { return w->findChild<CPicamTabDlg*>() != nullptr; }},
      {CAMERA_QIMAGING, [](QWidget* w) { return w->findChild<CPvcam64TabDlg*>() != nullptr; }},
  };
  auto instrument = std::make_shared<CDevicelessInstrument>(nullptr);
  _INSTRUMENT_SETTINGS settings;
  settings.Model = 1;
  instrument->SetInstrumentSettings(settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The driver has to be registered while SetCameraType runs, since that call gets the camera
    // from it. It is removed straight afterwards, so the global registry holds nothing over for
    // the next case or test. The type is copied into the factory, which then does not depend on
    // the loop variable.
    RegisterCameraDriver(c.type, [type = c.type](std::shared_ptr<CLogFile>) {
      return std::make_shared<KindCamera>(type);
    });
    instrument->SetCameraType(c.type);
    UnregisterCameraDriver(c.type);
    auto context = Imager();
    context.Acquisition.CameraType = c.type;
    CManualSettings s(0);
    s.CameraType = c.type;
    CManualAcquisitionDlg dlg(s, false, context, nullptr, nullptr, StandardCameraPages(),
                              [instrument] { return instrument; });
    dlg.show();
    auto* tabs = dlg.findChild<QTabWidget*>("1140");
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->findChild<QTabBar*>()->isVisible());
    EXPECT_TRUE(c.isPage(tabs->currentWidget()));
    // Every page in the strip has to be locked, not just the one shown.
    for (int tab = 0; tab < tabs->count(); ++tab) {
      auto* page = dynamic_cast<CCameraTabDlg*>(tabs->widget(tab));
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(page->IsCameraSelectionLocked()) << tab;
    }
    // Building and showing the dialog must not switch the instrument to another camera kind.
    EXPECT_EQ(instrument->GetCameraType(), c.type) << "the camera is kept";
  }
}

TEST(ManualAcquisitionDlg, RefusalsKeepTheDialogOpen) {
  dialog_test::PromptScope prompts;
  CManualAcquisitionDlg dlg(CManualSettings(0), false, Imager(), nullptr);
  dlg.show();
  // These settings have no file name either, yet the prompt is about the path: the root path is
  // checked before the name.
  Find<QLineEdit>(dlg, "1118")->setText("/data/night/frame.png");
  dlg.accept();
  EXPECT_EQ(prompts.Last(), "Root path must be a directory not a file!");
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  auto noBinning = Imager();
  // An empty mask offers no binning, so there is nothing selected to save.
  noBinning.Acquisition.BinningMask = 0;
  CManualAcquisitionDlg empty(CManualSettings(0), false, noBinning, nullptr);
  empty.show();
  empty.accept();
  EXPECT_EQ(prompts.Last(), "Error saving binning!");
  EXPECT_NE(empty.result(), QDialog::Accepted);

  // The default settings have no file name: a series would be written as
  // ".png" and ".tif" in the working folder.
  CManualAcquisitionDlg unnamed(CManualSettings(0), false, Imager(), nullptr);
  unnamed.show();
  unnamed.accept();
  EXPECT_EQ(prompts.Last(), "No file name entered!\nPlease enter a file name.");
  EXPECT_NE(unnamed.result(), QDialog::Accepted);
  // The same dialog goes on after the refusal, and the name was all it lacked: the second accept
  // succeeds.
  QTest::keyClicks(Find<QLineEdit>(unnamed, "1074"), "sky%a");
  unnamed.accept();
  EXPECT_EQ(unnamed.result(), QDialog::Accepted) << prompts.Last();
}

TEST(ManualAcquisitionDlg, FileNameEditReplacesCharactersAndResetsTheNumber) {
  dialog_test::PromptScope prompts;
  CManualSettings s(0);
  // A number in the settings goes before the context's stored 12.
  s.AcquisitionNumber = 7;
  CManualAcquisitionDlg dlg(s, false, Imager(), nullptr);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  auto* number = Find<QSpinBox>(dlg, "1214");
  EXPECT_EQ(number->value(), 7);
  auto* name = Find<QLineEdit>(dlg, "1074");
  name->setFocus();
  // The Tab key below must take the focus away from this edit, so the edit has to have it first.
  // Focus arrives through the event loop, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return name->hasFocus(); }, 2000)) << "no focus";
  QTest::keyClicks(name, "sky:night");
  // Leaving the edit finishes the entry: the colon is replaced, the person is told, and the number
  // goes from 7 to 0 for the new name. The preview carries no number, as the name has no
  // placeholder.
  QTest::keyClick(name, Qt::Key_Tab);
  EXPECT_EQ(name->text(), "sky_night");
  EXPECT_EQ(prompts.Last(), "Invalid characters replaced with '_'");
  EXPECT_EQ(number->value(), 0);
  EXPECT_EQ(Find<QLineEdit>(dlg, "1221")->text(), "sky_night.png");
}

TEST(ManualAcquisitionDlg, ContinuousGreysFileSavingButStoresIt) {
  dialog_test::PromptScope prompts;
  CManualSettings s(1);
  CManualAcquisitionDlg dlg(s, true, Imager(), nullptr);
  dlg.show();
  for (const char* id : {"1052", "1118", "1074", "1214", "1172"})
    EXPECT_FALSE(Find<QWidget>(dlg, id)->isEnabled()) << id;
  // Disabling a control stops the person's input but not calls from code, so the values can still
  // be set here. Save must read greyed controls too.
  Find<QLineEdit>(dlg, "1074")->setText("focus");
  Find<QSpinBox>(dlg, "1052")->setValue(9);
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  EXPECT_EQ(dlg.GetSettings().FilenameTemplate, "focus");
  EXPECT_EQ(dlg.GetSettings().Acquisition.NumExposures, 9);
  EXPECT_EQ(dlg.GetSettings().Kind, 1);
}

TEST(ManualAcquisitionDlg, CalibrationRigAndTheExactFieldOfView) {
  testing_support::TempDir dir;
  const std::string zlc = (dir.path() / "lens.cal").string();
  // The unnamed stream is closed at the end of the statement, so the file is complete when the
  // dialog reads it.
  std::ofstream(zlc) << "10.0 100\n12.34 300\n45.0 900\n";
  dialog_test::PromptScope prompts;
  MANUAL_DIALOG_CONTEXT c;
  c.Acquisition.HasInstrument = true;
  c.Acquisition.Model = 2;
  c.Acquisition.ZlcFile = zlc;
  c.Acquisition.CalibrationMode = true;
  c.SphereLightSource = true;
  c.VAMaxSteps = 54500;
  CManualSettings s(0);
  s.Acquisition.GateTime = 6;  // "1 ms", below the usual choices
  s.Acquisition.NumGates = 100;
  // Equal to VAMaxSteps, which is how the dialog recognises the fully closed position and checks
  // that radio instead of the custom one.
  s.LBSPosition = 54500;
  s.FilenameTemplate = "counts%a";
  CManualAcquisitionDlg dlg(s, false, c, nullptr);
  dlg.show();
  EXPECT_TRUE(Find<QRadioButton>(dlg, "1179")->isChecked()) << "Full Close";
  EXPECT_FALSE(Find<QWidget>(dlg, "1085")->isEnabled());
  EXPECT_EQ(Find<QComboBox>(dlg, "1053")->currentText(), "1 ms");
  auto* fov = Find<QComboBox>(dlg, "1055");
  EXPECT_EQ(fov->count(), 3);
  fov->setCurrentIndex(1);
  dialog_test::Screenshot(dlg, "manual_acquisition_pellor_vf_calibration");
  // The custom choice releases the position edit, which was greyed while a fixed position was
  // selected.
  Find<QRadioButton>(dlg, "1180")->setChecked(true);
  EXPECT_TRUE(Find<QWidget>(dlg, "1085")->isEnabled());
  Find<QSpinBox>(dlg, "1085")->setValue(1200);
  Find<QRadioButton>(dlg, "1224")->setChecked(true);
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  const auto& out = dlg.GetSettings();
  // The exact value from the file's second row, not the rounded text of the box.
  EXPECT_DOUBLE_EQ(out.Acquisition.FoV, 12.34);
  EXPECT_EQ(out.Acquisition.GateTime, 6);
  EXPECT_EQ(out.Acquisition.NumGates, 100u);
  EXPECT_EQ(out.LBSPosition, 1200);
  EXPECT_EQ(out.ISLampOn, TRUE);

  // Reopened, the custom position and the exact field of view come back.
  CManualAcquisitionDlg again(out, false, c, nullptr);
  // 1200 is not the fully closed 54500, so the dialog has to select the custom radio and put the
  // number into its edit.
  EXPECT_TRUE(Find<QRadioButton>(again, "1180")->isChecked());
  EXPECT_EQ(Find<QSpinBox>(again, "1085")->value(), 1200);
  EXPECT_EQ(Find<QComboBox>(again, "1055")->currentIndex(), 1);
}

// The attenuator position's range comes from "VAMaxSteps"; without it the
// person is told at once and the range is 0 to 0.
TEST(ManualAcquisitionDlg, TheAttenuatorRangeIsTheCalibratedMaximum) {
  const struct {
    int maxSteps;
    std::vector<std::string> boxes;
    int high;
  } cases[] = {
      {54500, {}, 54500},
      {-1, {"Error getting VA max steps! Please run calibration hardware configuration."}, 0},
  };
  for (const auto& c : cases) {
    // A new scope for each case, so that Texts() holds only what this dialog asked.
    dialog_test::PromptScope prompts;
    MANUAL_DIALOG_CONTEXT context = Imager();
    context.Acquisition.CalibrationMode = true;
    context.SphereLightSource = true;
    context.VAMaxSteps = c.maxSteps;
    CManualAcquisitionDlg dlg(CManualSettings(0), false, context, nullptr);
    // Compared before show(): the message has to come from the constructor, and a valid maximum
    // must bring none.
    EXPECT_EQ(prompts.Texts(), c.boxes) << c.maxSteps;
    for (const auto& q : prompts.prompt->Questions()) EXPECT_EQ(q.flags, unsigned{platform::MB_OK});
    auto* position = Find<QSpinBox>(dlg, "1085");
    EXPECT_EQ(position->minimum(), 0);
    // With 54500 the range is 0 to 54500; the -1 must not get through as a maximum below the
    // minimum.
    EXPECT_EQ(position->maximum(), c.high) << c.maxSteps;
  }
}

// A page that notes the idle passes it is given.
class IdlePage : public CCameraDefaultTabDlg {
 public:
  using CCameraDefaultTabDlg::CCameraDefaultTabDlg;
  // Only notes the call, without the base class's own work, so the flag shows just that the dialog
  // passed its idle call on.
  void OnKickIdle() override { idle = true; }
  bool idle = false;
};

// The dialog's idle pass reaches the shown camera page, so that the page
// updates its controls too.
TEST(ManualAcquisitionDlg, TheShownCameraPageGetsTheIdlePass) {
  dialog_test::PromptScope prompts;
  IdlePage* page = nullptr;
  // The factory keeps a pointer to the page it makes, which is how the test reaches it later. The
  // page gets the parent it is given, so the test must not delete it.
  const std::vector<CAMERA_PAGE_ENTRY> pages = {
      {7, [&page](QWidget* parent) { return page = new IdlePage(parent); }}};
  MANUAL_DIALOG_CONTEXT context = Imager();
  context.Acquisition.CameraType = CAMERA_ATIK;
  // The instrument getter returns null, so the page has to be made without any instrument.
  CManualAcquisitionDlg dlg(CManualSettings(0), false, context, nullptr, nullptr, pages,
                            [] { return std::shared_ptr<CInstrumentBase>(); });
  ASSERT_NE(page, nullptr);
  dlg.show();
  // Event loops that wait, so that the dialog goes idle.
  for (int i = 0; i < 500 && !page->idle; ++i) {
    QEventLoop loop;
    // Ends the loop below, which would otherwise wait without limit.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_TRUE(page->idle);
}

}  // namespace

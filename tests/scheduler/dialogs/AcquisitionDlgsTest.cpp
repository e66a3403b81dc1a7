// The acquisition dialogs on the offscreen platform: the setup list, the
// camera and photometer add/edit dialogs with their checks, the stored
// gate time and the exact field of view kept through an edit.
#include "cameras/CameraVendorsKit.h"
#include "scheduler/dialogs/AcquisitionDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <fstream>

#include "DialogTestSupport.h"
#include "support/TestSupport.h"
#include "ui/controls/Edits.h"

namespace {

using dialog_test::Find;

// Drives the acquisition dialogs from code as a person would by hand and checks what they show,
// refuse and store. A context struct describes the instrument, and controls are found by their
// numeric object names. The setup dialog takes a list through SetList, and its OnEdit hands the
// edit dialog to the m_runDialog hook, where a test checks it, accepts it and returns its result.
// GetList then shows what was kept. Refusals are read as texts from a PromptScope. The variable
// here exists for its initializer, which registers the Qt environment with GoogleTest before the
// first test runs.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

ACQUISITION_DIALOG_CONTEXT Camera(int cameraType) {
  ACQUISITION_DIALOG_CONTEXT c;
  c.HasInstrument = true;
  c.Model = 1;
  c.CameraType = cameraType;
  c.Filters = {"OI", "DARK"};
  c.BinningMask = 1 | 2 | 4;
  // Type 9 gets numbers, whose larger one caps the gain edit: 450 typed becomes 300. Other types
  // get names to pick from in a box.
  c.CCDGains = cameraType == 9 ? std::vector<std::string>{"0", "300"}
                               : std::vector<std::string>{"Low", "High"};
  c.CCDGainDefault = "High";
  return c;
}

// GoogleTest builds a new fixture for each test, so a test may change ctx without affecting the
// next one. The members are built in the order they are declared, before the constructor's body
// writes the file.
class PhotometerDlgs : public ::testing::Test {
 protected:
  PhotometerDlgs() {
    // The unnamed stream closes at the end of this statement, so the rows are on disk before a
    // dialog reads them. 12.34 has more decimals than the dialogs show, which lets a test tell the
    // exact value from its text.
    std::ofstream(zlc) << "10.0 100\n12.34 300\n45.0 900\n";
    ctx.HasInstrument = true;
    ctx.Model = 2;
    ctx.Filters = {"OI", "NA"};
    ctx.DefaultFoV = 45.0;
    ctx.ZlcFile = zlc;
  }
  testing_support::TempDir dir;
  // Needs dir, which therefore has to stay declared above it.
  std::string zlc = (dir.path() / "lens.cal").string();
  ACQUISITION_DIALOG_CONTEXT ctx;
  dialog_test::PromptScope prompts;
};

QStringList Items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

TEST_F(PhotometerDlgs, EditKeepsTheStoredGateTimeAndTheExactFieldOfView) {
  CAcquisitionList list;
  list.AddPhotometerAcquisition("FAST", "OI", 0, 6, 40, 12.34);  // "1 ms"
  // -1.0 means no field of view of its own: the list shows the context's 45.0 for this row, while
  // the stored value stays -1.0.
  list.AddPhotometerAcquisition("SLOW", "NA", 1, 15, 10, -1.0);
  CAcquisitionSetupDlg setup(ctx, nullptr);
  setup.SetList(list);
  setup.show();
  auto* view = setup.ListView();
  ASSERT_EQ(view->columnCount(), 6);
  EXPECT_EQ(view->horizontalHeaderItem(5)->text(), "FoV");
  EXPECT_EQ(view->item(1, 5)->text(), QString::fromUtf8("45.0\xC2\xB0")) << "the default";
  dialog_test::Screenshot(setup, "acquisition_setup_pellor_vf");

  // Proves that the hook ran; otherwise the checks inside it could be skipped and the test still
  // pass.
  bool shown = false;
  setup.m_runDialog = [&](QDialog& d) {
    d.show();
    shown = true;
    EXPECT_EQ(d.windowTitle(), "Edit an Existing Acquisition");
    auto* gate = Find<QComboBox>(d, "1242");
    EXPECT_EQ(gate->currentText(), "1 ms");
    // The stored gate time has to be among the choices, or OK without a change would replace it.
    EXPECT_EQ(Items(gate).front(), "1 ms");
    EXPECT_EQ(Items(gate).back(), "10 s");
    auto* fov = Find<QComboBox>(d, "1055");
    // The text is rounded to one decimal. Reading it back would give 12.3, so the 12.34 expected
    // after OK cannot come from the text.
    EXPECT_EQ(fov->currentText(), QString::fromUtf8("12.3\xC2\xB0"));
    EXPECT_TRUE(fov->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(d, "1042")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(d, "1240")->text(), "40");
    dialog_test::Screenshot(d, "acquisition_pellor_vf_edit");
    // Accepted with nothing touched, so any difference in the list afterwards would come from the
    // dialog itself.
    d.accept();
    return d.result();
  };
  view->selectRow(0);
  setup.OnEdit();
  ASSERT_TRUE(shown);
  const auto& edited = setup.GetList();
  ASSERT_EQ(edited.GetCount(), 2);
  EXPECT_EQ(edited.GetGateTimeText(0), "1 ms");
  EXPECT_DOUBLE_EQ(edited.GetFoV(0), 12.34);
  EXPECT_EQ(edited.GetLabel(0), "FAST");
  EXPECT_EQ(view->currentRow(), 0);

  // Without an own field of view: the default shown, the box clear, and
  // none kept after OK.
  setup.m_runDialog = [&](QDialog& d) {
    d.show();
    EXPECT_FALSE(Find<QCheckBox>(d, "1042")->isChecked());
    EXPECT_EQ(Find<QComboBox>(d, "1055")->currentText(), QString::fromUtf8("45.0\xC2\xB0"));
    EXPECT_FALSE(Find<QComboBox>(d, "1055")->isEnabled());
    d.accept();
    return d.result();
  };
  view->selectRow(1);
  setup.OnEdit();
  // Storing the displayed 45.0 instead would turn the default into a value of the acquisition's
  // own.
  EXPECT_DOUBLE_EQ(setup.GetList().GetFoV(1), -1.0);
}

TEST_F(PhotometerDlgs, AddChecksAndStoresWhatWasChosen) {
  CAddPellorVFAcquisitionDlg dlg(ctx, nullptr);
  dlg.m_otherLabels = {"SKY_TEST_1"};
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Add a New Acquisition");
  EXPECT_EQ(Find<QLineEdit>(dlg, "1240")->text(), "1");
  EXPECT_EQ(Find<QComboBox>(dlg, "1242")->currentText(), "10 ms");
  EXPECT_EQ(Find<QComboBox>(dlg, "1055")->currentText(), QString::fromUtf8("45.0\xC2\xB0"));
  auto* label = Find<QLineEdit>(dlg, "1056");
  // Sent as key presses, so the text passes through the edit's own handling of typing, which turns
  // it into capitals.
  QTest::keyClicks(label, "sky test 1");
  EXPECT_EQ(label->text(), "SKY TEST 1");
  // Spaces become underscores before the label is compared: "SKY TEST 1" turns into "SKY_TEST_1"
  // and only then matches the other label.
  dlg.accept();
  EXPECT_EQ(label->text(), "SKY_TEST_1");
  EXPECT_EQ(prompts.Last(),
            "Acquisition label already exists. Please use a unique acquisition label.");
  label->setText("NEW");
  auto* gates = Find<QLineEdit>(dlg, "1240");
  gates->setText("0");
  dlg.accept();
  EXPECT_EQ(prompts.Last(), "Please enter a number of gates between 1 and 50000.");
  gates->setText("120");
  // The word override is reserved only in certain places of a declaration, so it is a valid
  // variable name here.
  auto* override = Find<QCheckBox>(dlg, "1042");
  override->setChecked(true);
  auto* fov = Find<QComboBox>(dlg, "1055");
  EXPECT_TRUE(fov->isEnabled());
  // The second row of the calibration file, 12.34.
  fov->setCurrentIndex(1);
  Find<QComboBox>(dlg, "1242")->setCurrentIndex(3);  // 100 ms
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  CAcquisitionList list;
  // With -1 the values become a new entry instead of replacing one; in this empty list it is entry
  // 0, read below.
  EXPECT_EQ(ApplyPhotometerAcquisition(list, -1, dlg.m_values), 0);
  EXPECT_EQ(list.GetGateTimeText(0), "100 ms");
  EXPECT_EQ(list.GetNumGates(0), 120u);
  EXPECT_DOUBLE_EQ(list.GetFoV(0), 12.34);
}

TEST_F(PhotometerDlgs, PellorAndCalibrationModeLockTheirControls) {
  ctx.Model = 3;
  CAddPellorVFAcquisitionDlg pellor(ctx, nullptr);
  pellor.show();
  EXPECT_FALSE(Find<QCheckBox>(pellor, "1042")->isEnabled());
  EXPECT_EQ(Find<QComboBox>(pellor, "1055")->count(), 0);
  // Back to model 2, so that the locks checked next come from the calibration mode and not from
  // model 3.
  ctx.Model = 2;
  ctx.CalibrationMode = true;
  CAddPellorVFAcquisitionDlg calib(ctx, nullptr);
  calib.show();
  for (const char* id : {"1242", "1240", "1241", "1055", "1042"})
    EXPECT_FALSE(Find<QWidget>(calib, id)->isEnabled()) << id;
  EXPECT_TRUE(Find<QWidget>(calib, "1056")->isEnabled());
  EXPECT_TRUE(Find<QWidget>(calib, "1211")->isEnabled());
}

TEST(CameraAcquisitionDlg, ChecksEditsAndGainControls) {
  dialog_test::PromptScope prompts;
  CAddAcquisitionDlg dlg(Camera(3), nullptr);
  dlg.m_otherLabels = {"SKY"};
  dlg.show();
  EXPECT_EQ(Items(Find<QComboBox>(dlg, "1053")), (QStringList{"1x1", "2x2", "4x4"}));
  EXPECT_EQ(Find<QComboBox>(dlg, "1054")->currentText(), "High") << "the camera's default";
  EXPECT_EQ(Find<QLineEdit>(dlg, "1051")->text(), "1000");
  auto* exposure = Find<QLineEdit>(dlg, "1051");
  exposure->setFocus();
  exposure->setText("0");
  // setText does not emit this signal, which normally follows Enter or a loss of focus. The limits
  // are applied on it: 0 becomes 1 and 700000 becomes 600000.
  emit exposure->editingFinished();
  EXPECT_EQ(exposure->text(), "1");
  exposure->setText("700000");
  emit exposure->editingFinished();
  EXPECT_EQ(exposure->text(), "600000");
  dialog_test::Screenshot(dlg, "acquisition_camera_add");
  auto* label = Find<QLineEdit>(dlg, "1056");
  label->setText("SKY");
  dlg.accept();
  EXPECT_EQ(prompts.Last(),
            "Acquisition label already exists. Please use a unique acquisition label.");
  label->setText("");
  dlg.accept();
  EXPECT_EQ(prompts.Last(), "Please enter a label for this acquisition.");
  label->setText("A B");
  exposure->setText("");
  // The label is handled before the exposure, so it already reads "A_B" although this accept is
  // refused.
  dlg.accept();
  EXPECT_EQ(prompts.Last(), "Please enter a valid exposure length.");
  EXPECT_EQ(label->text(), "A_B");
  exposure->setText("250");
  Find<QComboBox>(dlg, "1053")->setCurrentIndex(2);
  dlg.accept();
  ASSERT_EQ(dlg.result(), QDialog::Accepted) << prompts.Last();
  EXPECT_EQ(dlg.m_texts.Label, "A_B");
  EXPECT_EQ(dlg.m_texts.Binning, "4x4");
  EXPECT_EQ(dlg.m_texts.CCDGain, "High");

  // ZWO: a gain edit limited to the camera's range, stored as the CCD gain.
  CAddAcquisitionDlg zwo(Camera(9), nullptr);
  zwo.show();
  EXPECT_FALSE(Find<QWidget>(zwo, "1054")->isVisible());
  auto* gain = Find<QLineEdit>(zwo, "1074");
  EXPECT_TRUE(gain->isVisible());
  EXPECT_EQ(Find<QLabel>(zwo, "1238")->text(), "Gain:");
  gain->setText("450");
  emit gain->editingFinished();
  EXPECT_EQ(gain->text(), "300");
  Find<QLineEdit>(zwo, "1056")->setText("Z");
  zwo.accept();
  ASSERT_EQ(zwo.result(), QDialog::Accepted) << prompts.Last();
  EXPECT_EQ(zwo.m_texts.CCDGain, "300");

  // Atik: no gain control at all.
  CAddAcquisitionDlg atik(Camera(1), nullptr);
  // A child of a window that was not shown is never visible, so without this call the checks below
  // would pass whatever the dialog did.
  atik.show();
  for (const char* id : {"1054", "1074", "1238", "1052"})
    EXPECT_FALSE(Find<QWidget>(atik, id)->isVisible()) << id;
}

TEST(AcquisitionSetupDlg, StoredBinningNotOfferedIsRefused) {
  dialog_test::PromptScope prompts;
  auto ctx = Camera(3);
  // Only 1x1 is offered, so the stored 8 matches no item and the box starts with no selection.
  ctx.BinningMask = 1;
  CAcquisitionList list;
  list.AddImagerAcquisition("SKY", "OI", 0, 100, 1, 8, "Low", -1);
  CAcquisitionSetupDlg setup(ctx, nullptr);
  setup.SetList(list);
  setup.show();
  EXPECT_EQ(setup.ListView()->columnCount(), 8);
  setup.m_runDialog = [&](QDialog& d) {
    d.show();
    EXPECT_EQ(Find<QComboBox>(d, "1053")->currentIndex(), -1);
    d.accept();
    EXPECT_EQ(prompts.Last(), "Please select a binning.");
    // The refused accept left the result at Rejected, so OnEdit must drop the edit.
    return d.result();
  };
  setup.ListView()->selectRow(0);
  setup.OnEdit();
  EXPECT_EQ(setup.GetList().GetBinningText(0), "8x8") << "cancelled, unchanged";
}

// Every column title is shown whole, in whatever font the header has.
TEST(AcquisitionSetupDlg, ColumnTitlesAreNotCut) {
  // One type for each table layout: 6 columns for type 1 and 8 for type 3.
  for (int camera : {1, 3}) {
    SCOPED_TRACE(camera);
    CAcquisitionSetupDlg setup(Camera(camera), nullptr);
    setup.show();
    auto* view = setup.ListView();
    const QFontMetrics metrics = view->horizontalHeader()->fontMetrics();
    for (int c = 0; c < view->columnCount(); ++c) {
      const QString title = view->horizontalHeaderItem(c)->text();
      // A title 60 pixels wide needs a column of at least 68.
      EXPECT_GE(view->columnWidth(c), metrics.horizontalAdvance(title) + 8) << title.toStdString();
    }
    if (camera == 3) dialog_test::Screenshot(setup, "acquisition_setup_camera");
  }
}

// The order goes from A B C to B A C by the one move that has room, then to B A when C is deleted.
// Moves past either end change nothing.
TEST(AcquisitionSetupDlg, DeleteAndMoves) {
  CAcquisitionList list;
  for (const char* l : {"A", "B", "C"}) list.AddImagerAcquisition(l, "OI", 0, 100, 1, 1, "", -1);
  CAcquisitionSetupDlg setup(Camera(1), nullptr);
  setup.SetList(list);
  setup.show();
  auto* view = setup.ListView();
  EXPECT_EQ(view->columnCount(), 6) << "an Atik has no gain columns";
  view->selectRow(0);
  setup.OnMoveUp();
  EXPECT_EQ(view->currentRow(), 0);
  EXPECT_EQ(setup.GetList().GetLabel(0), "A");
  setup.OnMoveDown();
  EXPECT_EQ(setup.GetList().GetLabel(1), "A");
  EXPECT_EQ(view->currentRow(), 1);
  view->selectRow(2);
  setup.OnMoveDown();
  EXPECT_EQ(view->currentRow(), 2);
  // The last row goes, so the selection has to fall back to the new last row, 1, which holds "A".
  setup.OnDelete();
  EXPECT_EQ(setup.GetList().GetCount(), 2);
  EXPECT_EQ(view->rowCount(), 2);
  EXPECT_EQ(view->currentRow(), 1);
  EXPECT_EQ(view->item(1, 0)->text(), "A");
}

}  // namespace

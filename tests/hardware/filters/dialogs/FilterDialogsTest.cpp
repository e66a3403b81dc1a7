// "Filter Setup" and the filter dialog driven through their widgets.
#include "hardware/filters/dialogs/FilterDialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "support/TestSupport.h"
#include "ui/controls/Edits.h"
#include "ui/qt/KitTestSupport.h"

namespace {

// Registered during static initialisation, so gtest sets the environment up before the first test
// builds a widget. gtest owns the object.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Answers the filter dialog with a script instead of a modal run.
class ScriptedSetupDlg : public CFilterSetupDlg {
 public:
  using CFilterSetupDlg::CFilterSetupDlg;
  // Left empty it counts as Cancel. Calling an empty std::function would throw, so
  // RunFilterDialog() tests it first.
  std::function<bool(CAddFilterDlg&)> answer;
  // Counts the runs of the filter dialog, to show when a command stopped before opening one.
  int opened = 0;

 protected:
  // The dialog arrives with its caption and fields set for adding or editing, so a script can
  // check them before it types. Returning true makes the setup take the entry over.
  bool RunFilterDialog(CAddFilterDlg& dialog) override {
    ++opened;
    return answer && answer(dialog);
  }
};

CFilterList Filters(int n) {
  CFilterList list;
  for (int i = 0; i < n; ++i) list.AddFilter(500.0 + i, "F" + std::to_string(i + 1), "");
  return list;
}

TEST(FilterDialogTest, LabelIsUpperCasedAsTypedAndRepeatsAreRefused) {
  testing_support::ScopedEnvironment env;
  CAddFilterDlg dlg;
  dlg.SetMode(kExistingFilterMode);
  dlg.SetTakenLabels({"RED_630"});
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Edit an Existing Filter");
  QTest::keyClicks(dlg.WavelengthEdit(), "630.5");
  // Upper-casing happens while typing, the underscore comes at OK, so the space is still there.
  QTest::keyClicks(dlg.LabelEdit(), "red 630");
  EXPECT_EQ(dlg.LabelEdit()->text(), "RED 630");
  kit_test::SaveScreenshot(dlg.grab().toImage(), "filter_edit");
  // OK rewrites the label as RED_630 and finds that taken; compared as typed, RED 630 would not
  // have matched. The dialog keeps the rewritten text, and the same entry passes once the label is
  // free.
  dlg.accept();
  EXPECT_EQ(dlg.LabelEdit()->text(), "RED_630");
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text,
            "Filter label already exists. Please use a unique filter label.");
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  dlg.SetTakenLabels({});
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Entry().label, "RED_630");
  EXPECT_DOUBLE_EQ(ParseWavelength(dlg.Entry().wavelength), 630.5);
}

TEST(FilterSetupDlgTest, CommandsEditTheCopyAndOkChecksThePositions) {
  testing_support::ScopedEnvironment env;
  const CFilterList original = Filters(2);
  // Two filters on three positions leave room for one, so the second Add below is refused.
  ScriptedSetupDlg dlg(original, 3);
  dlg.show();
  ASSERT_EQ(dlg.List()->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.Selected(), 0);
  // Column 1 holds the label and column 2 the wavelength, here 500 + 1.
  EXPECT_EQ(dlg.List()->topLevelItem(1)->text(2), "501.0");

  dlg.answer = [](CAddFilterDlg& d) {
    EXPECT_EQ(d.windowTitle(), "Add a New Filter");
    QTest::keyClicks(d.WavelengthEdit(), "777");
    QTest::keyClicks(d.LabelEdit(), "new one");
    d.accept();
    return d.result() == QDialog::Accepted;
  };
  // The script runs inside the click, so the list and the selection are up to date when it
  // returns.
  QTest::mouseClick(dlg.Button("Add Filter"), Qt::LeftButton);
  ASSERT_EQ(dlg.List()->topLevelItemCount(), 3);
  EXPECT_EQ(dlg.Selected(), 2);
  EXPECT_EQ(dlg.List()->topLevelItem(2)->text(1), "NEW_ONE");
  kit_test::SaveScreenshot(dlg.grab().toImage(), "filter_setup");

  // The wheel is full: the message, and no dialog.
  QTest::mouseClick(dlg.Button("Add Filter"), Qt::LeftButton);
  EXPECT_EQ(dlg.opened, 1);
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text,
            "Can not add another filter! The maximum number of filters is 3.");

  QTest::mouseClick(dlg.Button("Move Up"), Qt::LeftButton);
  // The selection follows the moved filter from 2 to 1, and the edits and the deletion below act
  // on that row.
  EXPECT_EQ(dlg.Selected(), 1);
  EXPECT_EQ(dlg.GetFilterList().GetFilterLabel(1), "NEW_ONE");

  // Editing keeps the place; Cancel of the edit changes nothing.
  dlg.answer = [](CAddFilterDlg& d) {
    EXPECT_EQ(d.LabelEdit()->text(), "NEW_ONE");
    d.LabelEdit()->setText("SEVEN");
    d.accept();
    return true;
  };
  QTest::mouseClick(dlg.Button("Edit Filter"), Qt::LeftButton);
  EXPECT_EQ(dlg.GetFilterList().GetFilterLabel(1), "SEVEN");
  EXPECT_EQ(dlg.Selected(), 1);
  dlg.answer = [](CAddFilterDlg&) { return false; };
  QTest::mouseClick(dlg.Button("Edit Filter"), Qt::LeftButton);
  EXPECT_EQ(dlg.GetFilterList().GetFilterLabel(1), "SEVEN");

  QTest::mouseClick(dlg.Button("Delete Filter"), Qt::LeftButton);
  EXPECT_EQ(dlg.GetFilterList().GetCount(), 2);
  // F1 and F2 remain. Index 1 is still inside the list, so it stays selected, now on F2.
  EXPECT_EQ(dlg.Selected(), 1);
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The caller's list is a copy the dialog never touched.
  EXPECT_EQ(original.GetFilterLabels(), (std::vector<std::string>{"F1", "F2"}));
}

TEST(FilterSetupDlgTest, OkRefusesMoreFiltersThanPositionsAndEmptyListDoesNothing) {
  testing_support::ScopedEnvironment env;
  ScriptedSetupDlg dlg(Filters(5), 4);
  dlg.show();
  dlg.accept();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(env.prompt().Questions().size(), 1u);
  EXPECT_EQ(env.prompt().Questions()[0].text,
            "Too many filters configured!\nA maximum of 4 filters are allowed.");

  ScriptedSetupDlg empty(CFilterList(), 4);
  empty.show();
  EXPECT_EQ(empty.Selected(), -1);
  // The handlers are called directly, so they have to cope with selection -1 themselves, whatever
  // state the buttons are in.
  empty.OnEditFilter();
  empty.OnDeleteFilter();
  empty.OnMoveDown();
  EXPECT_EQ(empty.opened, 0);
  EXPECT_EQ(empty.GetFilterList().GetCount(), 0);
}

}  // namespace

// The settings-page machinery on the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "DialogTestSupport.h"
#include "devicemanager/dialogs/TabCtrlDlg.h"

namespace {

// Checks a CSettingTabCtrl inside a plain dialog, using pages that count the calls they receive,
// so a test can tell which page was reached and how often. The fixture builds the dialog, the
// control and an OK button; AddPages then fills the page records, creates the tabs, selects the
// first and shows it, in that order. Fixture and records share ownership of the pages, which the
// two lifetime tests turn to their use. Registering the Qt environment from a static initializer
// gets it in before the tests run, and GoogleTest takes ownership of it.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A page that records what it was asked and whether it was visible then.
class ProbePage : public CTabCtrlDlg {
 public:
  explicit ProbePage(unsigned id) : CTabCtrlDlg(id) {}
  void EnableControls(BOOL enable) override { enables.push_back(enable); }
  BOOL ValidateAndSaveSelections() override {
    ++validations;
    return answer;
  }
  void RefreshControls() override {
    ++refreshes;
    visibleAtRefresh = isVisible();
  }
  void OnKickIdle() override { ++idles; }
  // Null until OnInitDialog has run; the page owns the box as its parent.
  QCheckBox* box = nullptr;
  std::vector<BOOL> enables;
  int validations = 0, refreshes = 0, idles = 0, inits = 0;
  // Starts as true so that the test for a hidden reload fails when no reload came at all.
  bool visibleAtRefresh = true;
  // A test sets this to FALSE to see a page's refusal come back through the control.
  BOOL answer = TRUE;

 protected:
  BOOL OnInitDialog() override {
    ++inits;
    box = new QCheckBox("Option", this);
    (new QVBoxLayout(this))->addWidget(box);
    return TRUE;
  }
};

// Lets the event loop wait (and so go idle) until the condition holds.
template <class Condition>
bool WaitUntilIdle(Condition condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // Gives up after ten seconds, so an update that never comes fails the test instead of hanging
    // it.
    if (timer.elapsed() > 10000) return false;
    QEventLoop loop;
    // The timer wakes the loop after 10 ms; until then it may block, which a mere processEvents
    // would not let it do.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class TabHost : public ::testing::Test {
 protected:
  TabHost() {
    dialog.resize(500, 400);
    // The control and the button are children of the dialog, which deletes them, so the fixture
    // keeps plain pointers.
    tabs = new CSettingTabCtrl(&dialog);
    tabs->setGeometry(20, 30, 400, 300);
    ok = new QPushButton("OK", &dialog);
    // As the default button, OK is what Enter triggers from another control of the dialog.
    ok->setDefault(true);
    ok->move(420, 360);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  }
  void AddPages(int n) {
    for (int i = 0; i < n; ++i) {
      auto page = MakeTabPage<ProbePage>(500 + i);
      pages.push_back(page);
      SETTING_TAB_PAGE record;
      record.index = i;
      record.templateId = 500 + i;
      record.title = "Page " + std::to_string(i);
      record.page = page;
      tabs->Pages().push_back(record);
    }
    // The records must be complete by now, since the tabs are made from them.
    tabs->CreateTabs();
    tabs->SetCurSel(0);
    tabs->ShowSelectedTab();
  }

  QDialog dialog;
  CSettingTabCtrl* tabs;
  QPushButton* ok;
  std::vector<std::shared_ptr<ProbePage>> pages;
};

TEST_F(TabHost, PagesAreChildrenOfTheDialogPlacedOverTheDisplayArea) {
  AddPages(3);
  dialog.show();
  ASSERT_EQ(tabs->GetItemCount(), 3);
  for (auto& p : pages) {
    EXPECT_EQ(p->parentWidget(), &dialog);
    EXPECT_EQ(p->inits, 1);
    // The page's position is worked out from its address in the vector, so the third page is
    // expected to have id 502.
    EXPECT_EQ(p->TemplateId(), static_cast<unsigned>(500 + (&p - &pages[0])));
  }
  const QRect area = tabs->DisplayArea();
  // The area is in the dialog's coordinates, not the control's, because the pages are siblings of
  // the control: its left edge is the control's own x of 20.
  EXPECT_EQ(area.left(), 20);
  EXPECT_GT(area.top(), 30);  // below the tabs
  // QRect's bottom is the last row inside it, so y 30 and height 300 give 329.
  EXPECT_EQ(area.bottom(), 30 + 300 - 1);
  EXPECT_EQ(pages[0]->geometry(), area);
  EXPECT_TRUE(pages[0]->isVisible());
  EXPECT_FALSE(pages[1]->isVisible());

  // Switching: the new page is reloaded before it shows; the old one hides.
  const int before = pages[2]->refreshes;
  tabs->SetCurSel(2);
  tabs->ShowSelectedTab();
  EXPECT_EQ(pages[2]->refreshes, before + 1);
  EXPECT_FALSE(pages[2]->visibleAtRefresh);
  EXPECT_TRUE(pages[2]->isVisible());
  EXPECT_FALSE(pages[0]->isVisible());
  EXPECT_EQ(tabs->GetCurrentIndex(), 2);
  dm_test::SaveScreenshot(dialog, "setting_tab_ctrl");

  // Resizing keeps the page over the area, without reloading what the user
  // has not stored yet.
  const int refreshes = pages[2]->refreshes;
  tabs->setGeometry(10, 10, 460, 340);
  EXPECT_EQ(pages[2]->geometry(), tabs->DisplayArea());
  EXPECT_EQ(pages[2]->refreshes, refreshes);
  EXPECT_FALSE(pages[0]->isVisible());

  // The forwarders reach the selected page only.
  tabs->EnableCurrentTab(FALSE);
  tabs->RefreshCurrentTab();
  tabs->KickIdle();
  pages[2]->answer = FALSE;
  // A control without pages answers FALSE too, so the validation count below is what proves the
  // page was asked.
  EXPECT_EQ(tabs->ValidateAndSaveSelections(), FALSE);
  EXPECT_EQ(pages[2]->enables, std::vector<BOOL>{FALSE});
  EXPECT_EQ(pages[2]->idles, 1);
  EXPECT_EQ(pages[2]->validations, 1);
  EXPECT_TRUE(pages[0]->enables.empty());
  EXPECT_EQ(pages[0]->idles, 0);
}

TEST_F(TabHost, TheSelectedPageGetsIdleUpdatesWhileTheDialogIsShown) {
  AddPages(2);
  QEventLoop loop;
  // One short turn of the event loop while the dialog is still hidden.
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(pages[0]->idles, 0);  // not shown yet
  dialog.show();
  ASSERT_TRUE(WaitUntilIdle([&] { return pages[0]->idles > 0; })) << "no idle update came";
  EXPECT_EQ(pages[1]->idles, 0);
}

TEST_F(TabHost, NoRecordsAndAnUnknownSelectionDoNothing) {
  tabs->ShowSelectedTab();
  tabs->RefreshCurrentTab();
  tabs->EnableCurrentTab(TRUE);
  tabs->KickIdle();
  EXPECT_EQ(tabs->ValidateAndSaveSelections(), FALSE);
  tabs->resize(300, 200);
  EXPECT_EQ(tabs->GetCurrentIndex(), -1);

  AddPages(2);
  dialog.show();
  // Only tabs 0 and 1 exist.
  tabs->SetCurSel(5);  // no such tab: the selection stays
  tabs->ShowSelectedTab();
  EXPECT_TRUE(pages[0]->isVisible());
}

TEST_F(TabHost, DeleteAllTabsRemovesTabsAndPages) {
  AddPages(2);
  // QPointer turns null when the widget is destroyed, so it can watch the page without keeping it
  // alive.
  QPointer<QWidget> first(pages[0].get());
  pages.clear();  // the records are now the only owners
  tabs->DeleteAllTabs();
  EXPECT_EQ(tabs->GetItemCount(), 0);
  EXPECT_TRUE(tabs->Pages().empty());
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(tabs->ValidateAndSaveSelections(), FALSE);
}

TEST_F(TabHost, APageHeldElsewhereGoesWithItsDialogOnce) {
  auto dialog2 = std::make_unique<QDialog>();
  auto* tabs2 = new CSettingTabCtrl(dialog2.get());
  auto page = MakeTabPage<ProbePage>(1);
  tabs2->Pages().push_back({0, {}, 1, "Only", page});
  tabs2->CreateTabs();
  QPointer<QWidget> window(page.get());
  // Now only the local pointer shares the page, while the dialog is still its Qt parent and
  // deletes it as a child.
  tabs2->Pages().clear();  // as if the dialog forgot to drop its records
  dialog2.reset();
  EXPECT_TRUE(window.isNull());
  page.reset();  // went with its parent: must not be deleted twice (asan)
}

TEST_F(TabHost, EnterAndEscapeInAPageReachTheDialog) {
  AddPages(1);
  dialog.show();
  QCheckBox* box = pages[0]->box;
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); })) << "Enter did not reach OK";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Zero is also QDialog::Rejected, so it is the dialog closing that shows Escape arrived; the
  // result below rules out an accept.
  dialog.setResult(0);
  dialog.show();
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); })) << "Escape did not cancel";
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace

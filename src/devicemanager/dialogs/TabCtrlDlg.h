#pragma once
// The settings-page machinery: CTabCtrlDlg, the base of every page, and
// CSettingTabCtrl, a tab control that owns the pages, creates them, places
// the selected one over its display area and forwards the page operations
// to it. The pages are children of the owning dialog, not of the tab
// control, so the owner may hide the tab strip and choose pages itself.
// UI thread only.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "appbase/util/UuidUtil.h"

class QDialog;
class QTabBar;

class CTabCtrlDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CTabCtrlDlg(unsigned templateId, QWidget* parent = nullptr);
  ~CTabCtrlDlg() override;

  // Makes the page's window: a hidden child of `parent` with its controls,
  // built from the given template.
  void Create(unsigned templateId, QWidget* parent);
  bool IsCreated() const { return m_created; }
  unsigned TemplateId() const { return m_templateId; }

  // Enables or disables the page's input controls.
  virtual void EnableControls(BOOL enable) = 0;
  // Checks the controls; when they are valid stores them in the model and
  // answers TRUE, otherwise tells the user what is wrong and answers FALSE.
  virtual BOOL ValidateAndSaveSelections() = 0;
  // Loads the model into the controls.
  virtual void RefreshControls() = 0;
  // The owning dialog has nothing else to do (idle updates).
  virtual void OnKickIdle() {}

  // 16 point "Segoe UI" (a sans-serif face where it is missing).
  const QFont& PageFont() const { return m_font; }

 protected:
  // Builds the controls once the window exists.
  virtual BOOL OnInitDialog() { return TRUE; }
  // Enter and Escape typed in the page go on to the owning dialog, which
  // turns them into its default button and its Cancel.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  unsigned m_templateId;
  bool m_created = false;
  QFont m_font;
};

// A page held by shared pointers: it goes with its last owner, or with its
// parent window if that goes first.
template <class Page, class... Args>
std::shared_ptr<Page> MakeTabPage(Args&&... args) {
  Page* page = new Page(std::forward<Args>(args)...);
  QPointer<QWidget> window(page);
  return std::shared_ptr<Page>(page, [window](Page*) { delete window.data(); });
}

struct SETTING_TAB_PAGE {
  int index = 0;  // position of the page's tab
  UUID key{};     // the page's identity for its owner; null for none
  unsigned templateId = 0;
  std::string title;  // tab text
  std::shared_ptr<CTabCtrlDlg> page;
};

class CSettingTabCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CSettingTabCtrl(QWidget* parent = nullptr);
  ~CSettingTabCtrl() override;

  // Filled before CreateTabs, in tab order.
  std::vector<SETTING_TAB_PAGE>& Pages() { return m_pages; }
  const std::vector<SETTING_TAB_PAGE>& Pages() const { return m_pages; }

  // Creates each page's window as a child of this control's parent and
  // inserts its tab.
  void CreateTabs();
  // Takes the tab selection as the current index and shows its page over
  // the display area, reloaded from the model; the others are hidden.
  void ShowSelectedTab();
  // Removes all tabs and records; pages owned only by them go.
  void DeleteAllTabs();
  // The three operations on the page of the current index; nothing (and
  // FALSE) when the index names no record.
  void RefreshCurrentTab();
  void EnableCurrentTab(BOOL enable);
  BOOL ValidateAndSaveSelections();
  // Idle update of the selected page; also whenever the event loop is about
  // to wait while the control's window is shown.
  void KickIdle();

  // The tab selection (-1 for none); setting it does not show the page.
  int GetCurSel() const;
  void SetCurSel(int index);
  int GetCurrentIndex() const { return m_nCurrentIndex; }
  int GetItemCount() const;
  // The area below the tabs, in the parent's coordinates. A hidden control
  // shows no tabs, so its whole area is the display area.
  QRect DisplayArea() const;
  // The page of the current index; null when it names no record.
  CTabCtrlDlg* CurrentPage() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Moves every page to the display area; only the selected one is shown.
  void PlacePages(bool refresh);

  QTabBar* m_bar;
  std::vector<SETTING_TAB_PAGE> m_pages;
  int m_nCurrentIndex = 0;
};

// Runs a dialog modally: QDialog::exec unless tests put in their own runner.
int RunDialogModal(QDialog& dialog);
using ModalDialogRunner = std::function<int(QDialog&)>;
// Answers the runner that was in place; an empty runner means exec.
ModalDialogRunner SetModalDialogRunner(ModalDialogRunner runner);

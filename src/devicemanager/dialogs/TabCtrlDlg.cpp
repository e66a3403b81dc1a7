/*
 * Shows one page out of several in a common area, with a tab bar's current index choosing the
 * record in m_pages. Pages are siblings of the tab control, not its children, so it places, raises
 * and hides them by hand and they can be seen while it is hidden. A subclass fills the records,
 * then calls CreateTabs and ShowSelectedTab in that order. Changes made in code block the bar's
 * signals, whereas a user's click reaches ShowSelectedTab through currentChanged. Modal dialogs
 * run through a replaceable runner.
 */
#include "devicemanager/dialogs/TabCtrlDlg.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {

ModalDialogRunner& Runner() {
  static ModalDialogRunner runner;
  return runner;
}

}  // namespace

int RunDialogModal(QDialog& dialog) {
  if (Runner()) return Runner()(dialog);
  return dialog.exec();
}

// Returns the previous runner so that the caller can put it back; an empty one makes
// RunDialogModal use exec() again.
ModalDialogRunner SetModalDialogRunner(ModalDialogRunner runner) {
  ModalDialogRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

CTabCtrlDlg::CTabCtrlDlg(unsigned templateId, QWidget* parent)
    : QWidget(parent), m_templateId(templateId), m_font("Segoe UI") {
  m_font.setStyleHint(QFont::SansSerif);
  m_font.setPointSize(16);
}

CTabCtrlDlg::~CTabCtrlDlg() = default;

void CTabCtrlDlg::Create(unsigned templateId, QWidget* parent) {
  m_templateId = templateId;
  setParent(parent);
  // An explicit hide keeps the page from appearing along with its parent; PlacePages decides when
  // it shows.
  hide();
  // A second call may change the id and parent but does not build the controls again.
  if (m_created) return;
  m_created = true;
  OnInitDialog();
}

void CTabCtrlDlg::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) && parentWidget()) {
    // Posted, not sent, so this handler has returned before the dialog acts on the key and perhaps
    // closes. The event queue takes ownership of the new event, and accepting the old one stops
    // the parent from getting the key twice.
    QCoreApplication::postEvent(
        parentWidget(), new QKeyEvent(QEvent::KeyPress, key, event->modifiers(), event->text()));
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

CSettingTabCtrl::CSettingTabCtrl(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
  m_bar->setDrawBase(false);
  // A hidden control keeps its place, so the pages keep their area.
  QSizePolicy policy = sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  setSizePolicy(policy);
  connect(m_bar, &QTabBar::currentChanged, this, [this] { ShowSelectedTab(); });
  // The event loop is about to wait: the owning dialog is idle.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (window()->isVisible()) KickIdle();
    });
}

CSettingTabCtrl::~CSettingTabCtrl() {
  DeleteAllTabs();
}

void CSettingTabCtrl::CreateTabs() {
  // The first inserted tab becomes current, which would otherwise show a page before the rest are
  // created.
  QSignalBlocker block(m_bar);
  for (auto& record : m_pages) {
    if (record.page) record.page->Create(record.templateId, parentWidget());
    m_bar->insertTab(record.index, QString::fromStdString(record.title));
  }
  m_bar->resize(width(), m_bar->sizeHint().height());
}

void CSettingTabCtrl::ShowSelectedTab() {
  m_nCurrentIndex = GetCurSel();
  if (m_nCurrentIndex < 0 || m_nCurrentIndex >= static_cast<int>(m_pages.size())) return;
  // Hidden first, so the controls are refilled out of sight before PlacePages shows the page
  // again.
  if (auto& page = m_pages[m_nCurrentIndex].page) page->hide();
  PlacePages(true);
}

// With refresh false the controls keep what the user has typed; with true they are reloaded before
// the page is shown.
void CSettingTabCtrl::PlacePages(bool refresh) {
  if (m_nCurrentIndex < 0 || m_nCurrentIndex >= static_cast<int>(m_pages.size())) return;
  const QRect area = DisplayArea();
  for (auto& record : m_pages) {
    if (!record.page) continue;
    record.page->setGeometry(area);
    record.page->raise();
    if (&record != &m_pages[m_nCurrentIndex]) record.page->hide();
  }
  auto& selected = m_pages[m_nCurrentIndex].page;
  if (!selected) return;
  if (refresh) selected->RefreshControls();
  selected->show();
}

void CSettingTabCtrl::DeleteAllTabs() {
  {
    // Each removal can change the current tab, and the signal would show pages that are about to
    // go.
    QSignalBlocker block(m_bar);
    while (m_bar->count() > 0) m_bar->removeTab(0);
  }
  // m_nCurrentIndex keeps its old value, but the range checks reject it while there are no
  // records.
  m_pages.clear();
}

CTabCtrlDlg* CSettingTabCtrl::CurrentPage() const {
  if (m_nCurrentIndex < 0 || m_nCurrentIndex >= static_cast<int>(m_pages.size())) return nullptr;
  return m_pages[m_nCurrentIndex].page.get();
}

void CSettingTabCtrl::RefreshCurrentTab() {
  if (auto* page = CurrentPage()) page->RefreshControls();
}

void CSettingTabCtrl::EnableCurrentTab(BOOL enable) {
  if (auto* page = CurrentPage()) page->EnableControls(enable);
}

BOOL CSettingTabCtrl::ValidateAndSaveSelections() {
  auto* page = CurrentPage();
  return page ? page->ValidateAndSaveSelections() : FALSE;
}

void CSettingTabCtrl::KickIdle() {
  if (auto* page = CurrentPage()) page->OnKickIdle();
}

int CSettingTabCtrl::GetCurSel() const {
  return m_bar->currentIndex();
}

// Moves only the bar; the caller follows with ShowSelectedTab to change the page.
void CSettingTabCtrl::SetCurSel(int index) {
  QSignalBlocker block(m_bar);
  m_bar->setCurrentIndex(index);
}

int CSettingTabCtrl::GetItemCount() const {
  return m_bar->count();
}

// Gives the page area in the parent's coordinates, as the pages are its children. A visible 400 by
// 300 control with a bar 24 high leaves 400 by 276 below the bar; a hidden one gives its whole
// rectangle.
QRect CSettingTabCtrl::DisplayArea() const {
  QRect area = rect();
  if (!isHidden() && m_bar->count() > 0) area.setTop(m_bar->sizeHint().height());
  if (!parentWidget()) return area;
  return QRect(mapTo(parentWidget(), area.topLeft()), area.size());
}

void CSettingTabCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_bar->resize(width(), m_bar->sizeHint().height());
  // Only moved: what the user has not stored yet stays in the controls.
  PlacePages(false);
}

void CSettingTabCtrl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The pages do not move along with a sibling, so they are placed again.
  PlacePages(false);
}

void CSettingTabCtrl::paintEvent(QPaintEvent*) {
  if (m_bar->count() == 0) return;
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  // The frame starts one pixel above the bar's lower edge so that the two join.
  frame.rect = rect().adjusted(0, m_bar->sizeHint().height() - 1, 0, 0);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

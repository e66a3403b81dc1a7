#include "ui/ribbon/RibbonBar.h"

#include <QAction>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// The resource lives in a static library: it is registered on first use.
static void InitRibbonResource() {
  Q_INIT_RESOURCE(ribbon);
}

namespace {

constexpr int kRows = 3;

QToolButton* MakeButton(QAction* action, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setDefaultAction(action);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

ribbon::Definition CRibbonBar::LoadResource(std::string* error) {
  InitRibbonResource();
  QFile file(":/ribbon/ribbon.xml");
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = "the ribbon resource is missing";
    return {};
  }
  const QByteArray bytes = file.readAll();
  auto def = ribbon::ParseDefinition(std::string(bytes.constData(), bytes.size()), error);
  return def ? *def : ribbon::Definition{};
}

CRibbonBar::CRibbonBar(ribbon::Definition definition, QWidget* parent)
    : QWidget(parent), m_def(std::move(definition)) {
  setObjectName("ribbon");
  setAttribute(Qt::WA_StyledBackground, true);
  setFocusPolicy(Qt::ClickFocus);
  setStyleSheet(
      "#ribbon { background: #3b3b3b; }"
      "#ribbon QToolButton { color: #f0f0f0; padding: 2px 6px; }"
      "#ribbon QToolButton#appButton { background: #2b5797; color: white; padding: 4px 14px; }"
      // The bare style paints a hovered button pale, under light text.
      "#ribbon QToolButton:hover { background: #56606c; color: white; }"
      "#ribbon QToolButton:pressed { background: #46505c; color: white; }"
      "#ribbon QToolButton#appButton:hover { background: #3a6bb0; }"
      "#ribbon QToolButton:disabled { color: #8a8a8a; }"
      "#ribbon QToolButton:checked { background: #6b7f99; }"
      "#ribbon QToolButton:checked:disabled { background: #4a5566; }"
      "#ribbon QToolButton:checked:hover { background: #7b90ab; }"
      "#ribbon QLabel { color: #c8c8c8; }"
      "#ribbon QTabBar::tab { color: #f0f0f0; background: #2c2c2c; padding: 4px 12px; }"
      "#ribbon QTabBar::tab:selected { background: #555555; }"
      "#ribbon QFrame#ribbonPanel { border: 1px solid #5a5a5a; border-radius: 3px; }");

  for (const auto& [id, c] : m_def.commands) {
    auto* a = new QAction(Q(c.menuLabel.empty() ? c.label : c.menuLabel), this);
    a->setIconText(Q(c.label));
    a->setToolTip(Q(ribbon::TooltipText(c)));
    a->setCheckable(c.checkable);
    a->setData(id);
    if (!c.shortcut.empty()) {
      a->setShortcut(QKeySequence(Q(c.shortcut)));
      a->setShortcutContext(Qt::WindowShortcut);
      addAction(a);
    }
    m_actions[id] = a;
  }

  auto* top = new QHBoxLayout;
  top->setContentsMargins(2, 2, 2, 0);
  top->setSpacing(2);
  m_appButton = new QToolButton(this);
  m_appButton->setObjectName("appButton");
  m_appButton->setText(Q(m_def.appButtonLabel));
  m_appButton->setPopupMode(QToolButton::InstantPopup);
  m_appMenu = new QMenu(m_appButton);
  for (const ribbon::MenuItem& item : m_def.applicationMenu) {
    if (item.recentList) {
      m_appMenu->addSeparator();
      m_recentMenu = m_appMenu->addMenu(Q(item.label));
      m_recentMenu->setMinimumWidth(item.width);
      m_appMenu->addSeparator();
    } else {
      m_appMenu->addAction(Action(item.id));
    }
  }
  m_appButton->setMenu(m_appMenu);
  top->addWidget(m_appButton);
  for (const ribbon::QuickAccessItem& item : m_def.quickAccess) {
    if (!item.visible) continue;
    // The quick-access row shows pictures, its tooltips the commands.
    Action(item.id)->setIcon(style()->standardIcon(item.id == 57600 ? QStyle::SP_FileIcon
                                                   : item.id == 57601
                                                       ? QStyle::SP_DialogOpenButton
                                                       : QStyle::SP_DialogSaveButton));
    auto* b = MakeButton(Action(item.id), this);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_quickAccess.push_back(b);
    top->addWidget(b);
  }
  m_tabs = new QTabBar(this);
  m_tabs->setDrawBase(false);
  m_tabs->setUsesScrollButtons(false);
  m_tabs->setExpanding(false);
  m_tabs->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  m_tabs->setFocusPolicy(Qt::TabFocus);
  top->addWidget(m_tabs);
  top->addStretch(1);
  if (QAction* about = Action(m_def.aboutId)) {
    m_aboutButton = MakeButton(about, this);
    top->addWidget(m_aboutButton);
  }

  m_pages = new QStackedWidget(this);
  for (const ribbon::Category& c : m_def.categories) {
    m_tabs->addTab(Q(c.name));
    m_pages->addWidget(BuildPage(c));
  }
  connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 2);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(m_pages);

  // Keytips: Alt and the letter of the application button, of a category or
  // of the About button.
  auto altKey = [this](const std::string& keytip, std::function<void()> run) {
    if (keytip.empty()) return;
    auto* s = new QShortcut(QKeySequence(Q("Alt+" + keytip)), this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, run);
  };
  altKey(m_def.appButtonKeytip, [this] { m_appButton->showMenu(); });
  if (const ribbon::Command* about = m_def.FindCommand(m_def.aboutId))
    altKey(about->keytip, [this] { Action(m_def.aboutId)->trigger(); });
  for (const ribbon::Category& c : m_def.categories) {
    const QString keytip = Q(c.keytip);
    altKey(c.keytip, [this, keytip] { OnCategoryKeytip(keytip); });
  }
}

QWidget* CRibbonBar::BuildPage(const ribbon::Category& category) {
  auto* page = new QWidget;
  page->setObjectName(Q(category.name));
  auto* panels = new QHBoxLayout(page);
  panels->setContentsMargins(4, 4, 4, 4);
  panels->setSpacing(6);
  std::map<int, QToolButton*> buttons;
  for (const ribbon::Panel& p : category.panels) {
    auto* panel = new QFrame(page);
    panel->setObjectName("ribbonPanel");
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(4, 4, 4, 2);
    box->setSpacing(2);
    // Buttons stand in columns of three, as small ribbon buttons do; a
    // separator starts a new column.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    int row = 0, column = 0;
    for (const ribbon::PanelItem& item : p.items) {
      if (item.IsSeparator()) {
        if (row > 0) ++column;
        auto* sep = new QFrame(panel);
        sep->setFrameShape(QFrame::VLine);
        grid->addWidget(sep, 0, column++, kRows, 1);
        row = 0;
        continue;
      }
      QToolButton* b = MakeButton(Action(item.id), panel);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      grid->addWidget(b, row, column);
      buttons[item.id] = b;
      if (++row == kRows) {
        row = 0;
        ++column;
      }
    }
    box->addLayout(grid);
    box->addStretch(1);
    auto* title = new QLabel(Q(p.title), panel);
    title->setAlignment(Qt::AlignHCenter);
    box->addWidget(title);
    panels->addWidget(panel);
  }
  panels->addStretch(1);
  m_buttons.push_back(std::move(buttons));
  return page;
}

QAction* CRibbonBar::Action(int id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

std::vector<int> CRibbonBar::CommandIds() const {
  std::vector<int> ids;
  for (const auto& [id, a] : m_actions) ids.push_back(id);
  return ids;
}

int CRibbonBar::CategoryIndex(const QString& name) const {
  for (int i = 0; i < m_tabs->count(); ++i)
    if (m_tabs->tabText(i) == name) return i;
  return -1;
}

void CRibbonBar::SetCategoryVisible(const QString& name, bool visible) {
  const int i = CategoryIndex(name);
  if (i < 0 || m_tabs->isTabVisible(i) == visible) return;
  m_tabs->setTabVisible(i, visible);
  // Qt lays the tabs out again but does not tell the row that the bar's
  // size hint changed: the bar kept its old width, and a tab shown beyond it
  // was neither drawn nor clickable.
  m_tabs->updateGeometry();
}

bool CRibbonBar::IsCategoryVisible(const QString& name) const {
  const int i = CategoryIndex(name);
  return i >= 0 && m_tabs->isTabVisible(i);
}

QStringList CRibbonBar::VisibleCategories() const {
  QStringList names;
  for (int i = 0; i < m_tabs->count(); ++i)
    if (m_tabs->isTabVisible(i)) names << m_tabs->tabText(i);
  return names;
}

void CRibbonBar::SetActiveCategory(const QString& name) {
  const int i = CategoryIndex(name);
  if (i >= 0 && m_tabs->isTabVisible(i)) m_tabs->setCurrentIndex(i);
}

QString CRibbonBar::ActiveCategory() const {
  return m_tabs->currentIndex() < 0 ? QString() : m_tabs->tabText(m_tabs->currentIndex());
}

QWidget* CRibbonBar::CategoryPage(const QString& name) const {
  const int i = CategoryIndex(name);
  return i < 0 ? nullptr : m_pages->widget(i);
}

QToolButton* CRibbonBar::Button(const QString& category, int id) const {
  const int i = CategoryIndex(category);
  if (i < 0) return nullptr;
  auto it = m_buttons[i].find(id);
  return it == m_buttons[i].end() ? nullptr : it->second;
}

void CRibbonBar::SetRecentFiles(const QStringList& paths, std::function<void(int)> open) {
  if (!m_recentMenu) return;
  m_recentMenu->clear();
  for (int i = 0; i < paths.size(); ++i)
    m_recentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(paths[i]), this,
                            [open, i] { open(i); });
  m_recentCount = static_cast<int>(paths.size());
  UpdateRecentEnabled();
}

void CRibbonBar::UpdateRecentEnabled() {
  if (!m_recentMenu) return;
  bool allowed = true;
  for (const ribbon::MenuItem& item : m_def.applicationMenu)
    if (item.recentList)
      if (QAction* a = Action(item.id)) allowed = a->isEnabled();
  m_recentMenu->setEnabled(allowed && m_recentCount > 0);
}

void CRibbonBar::OnCategoryKeytip(const QString& keytip) {
  for (const ribbon::Category& c : m_def.categories) {
    if (Q(c.keytip).compare(keytip, Qt::CaseInsensitive) != 0) continue;
    const int i = CategoryIndex(Q(c.name));
    if (i < 0 || !m_tabs->isTabVisible(i)) continue;
    m_tabs->setCurrentIndex(i);
    m_keytipsActive = true;
    setFocus(Qt::ShortcutFocusReason);
    return;
  }
}

bool CRibbonBar::OnCommandKeytip(const QString& key) {
  if (!m_keytipsActive) return false;
  m_keytipsActive = false;
  const int i = m_tabs->currentIndex();
  if (i < 0 || i >= static_cast<int>(m_def.categories.size())) return false;
  for (const ribbon::Panel& p : m_def.categories[i].panels)
    for (const ribbon::PanelItem& item : p.items) {
      const ribbon::Command* c = item.IsSeparator() ? nullptr : m_def.FindCommand(item.id);
      if (!c || c->keytip.empty() || Q(c->keytip).compare(key, Qt::CaseInsensitive) != 0) continue;
      QAction* a = Action(item.id);
      if (!a->isEnabled()) return false;
      a->trigger();
      return true;
    }
  return false;
}

void CRibbonBar::keyPressEvent(QKeyEvent* event) {
  if (m_keytipsActive) {
    if (event->key() != Qt::Key_Escape && !event->text().isEmpty()) OnCommandKeytip(event->text());
    m_keytipsActive = false;
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CRibbonBar::focusOutEvent(QFocusEvent* event) {
  m_keytipsActive = false;
  QWidget::focusOutEvent(event);
}

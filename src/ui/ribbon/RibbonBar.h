#pragma once
// The ribbon widget over Qt: the application button with its menu and the
// recent-file list, the quick-access buttons, the category tabs with the
// About button on their row, and a page of panels of tool buttons per
// category. One QAction per command id; the buttons, menu entries and
// quick-access buttons of a command share it. Keyboard: Alt with a
// category's keytip opens that category, and the next key that is a
// command's keytip there runs the command; Alt+F opens the application menu.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "ui/ribbon/RibbonDefinition.h"

class QAction;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

class CRibbonBar : public QWidget {
  Q_OBJECT
 public:
  explicit CRibbonBar(ribbon::Definition definition, QWidget* parent = nullptr);
  // The program's ribbon resource; an empty ribbon when it cannot be read.
  static ribbon::Definition LoadResource(std::string* error = nullptr);

  const ribbon::Definition& Definition() const { return m_def; }
  // The command's action; null for an id the ribbon does not list.
  QAction* Action(int id) const;
  std::vector<int> CommandIds() const;

  // Categories by name, as UpdateRibbonCategories and the settings
  // commands switch them.
  void SetCategoryVisible(const QString& name, bool visible);
  bool IsCategoryVisible(const QString& name) const;
  QStringList VisibleCategories() const;
  void SetActiveCategory(const QString& name);
  QString ActiveCategory() const;
  // The category's page, for pictures of it.
  QWidget* CategoryPage(const QString& name) const;
  // The tool button of a command in a category; null when it has none.
  QToolButton* Button(const QString& category, int id) const;
  QToolButton* AppButton() const { return m_appButton; }
  QToolButton* AboutButton() const { return m_aboutButton; }
  const std::vector<QToolButton*>& QuickAccessButtons() const { return m_quickAccess; }
  QMenu* ApplicationMenu() const { return m_appMenu; }
  QMenu* RecentMenu() const { return m_recentMenu; }

  // The recent-file list: entries "&1 path" ...; `open` gets the index.
  void SetRecentFiles(const QStringList& paths, std::function<void(int)> open);
  // The list follows its command's enabled state and is off while empty.
  void UpdateRecentEnabled();

  // Keyboard access (the shortcuts call these).
  void OnCategoryKeytip(const QString& keytip);
  // A key while a category's keytips are active; true when it ran a command.
  bool OnCommandKeytip(const QString& key);
  bool KeytipsActive() const { return m_keytipsActive; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int CategoryIndex(const QString& name) const;
  QWidget* BuildPage(const ribbon::Category& category);

  ribbon::Definition m_def;
  std::map<int, QAction*> m_actions;
  QTabBar* m_tabs;
  QStackedWidget* m_pages;
  QToolButton* m_appButton = nullptr;
  QToolButton* m_aboutButton = nullptr;
  QMenu* m_appMenu = nullptr;
  QMenu* m_recentMenu = nullptr;
  std::vector<QToolButton*> m_quickAccess;
  // Per category index: command id -> its button.
  std::vector<std::map<int, QToolButton*>> m_buttons;
  int m_recentCount = 0;
  bool m_keytipsActive = false;
};

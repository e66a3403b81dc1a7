#pragma once
// The ribbon as data: the commands with their ids, labels, tooltips and
// keytips, the application menu, the quick-access row, the About button and
// the categories with their panels, read from the ribbon resource. Plain
// C++; the widget builds itself from it.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ribbon {

struct Command {
  int id = 0;
  std::string symbol;
  std::string label;        // on the ribbon
  std::string menuLabel;    // in the application menu ("&Save"); empty: the label
  std::string keytip;       // empty: none
  std::string description;  // tooltip, first line of the string table's text
  std::string title;        // tooltip title, after the line feed
  std::string shortcut;     // e.g. "Ctrl+N"
  bool checkable = false;
};

// An element of a panel: a button of a command, or a separator (id 0).
struct PanelItem {
  int id = 0;
  bool IsSeparator() const { return id == 0; }
};

struct Panel {
  std::string title;
  std::vector<PanelItem> items;
};

// When a category is shown.
enum class Visibility { Always, Normal, Calibration, Image, Data, Debug };

struct Category {
  std::string name;
  std::string keytip;
  Visibility show = Visibility::Always;
  std::vector<Panel> panels;
};

struct MenuItem {
  int id = 0;
  bool recentList = false;  // the recent-file list
  std::string label;        // the list's title
  int width = 0;            // the list's width
};

struct QuickAccessItem {
  int id = 0;
  bool visible = true;
};

struct Definition {
  std::map<int, Command> commands;
  std::string appButtonLabel;
  std::string appButtonKeytip;
  std::vector<MenuItem> applicationMenu;
  std::vector<QuickAccessItem> quickAccess;
  int aboutId = 0;
  std::vector<Category> categories;

  const Command* FindCommand(int id) const;
  const Category* FindCategory(const std::string& name) const;
};

// Parses the resource text; nullopt with `error` set when it is not a
// ribbon or an element refers to a command it does not list.
std::optional<Definition> ParseDefinition(const std::string& xml, std::string* error = nullptr);

// What the category visibility reads.
struct VisibilityInputs {
  bool calibrationMode = false;
  int displayMode = 0;  // 0 image, 1 data
  bool debug = false;
};
// Shown or hidden; nullopt for a category that is left as it is ("Home").
std::optional<bool> IsCategoryShown(Visibility show, const VisibilityInputs& in);

// The tooltip text of a command: the title, a line feed and the
// description; the label alone when the string table has no text for it.
std::string TooltipText(const Command& command);

}  // namespace ribbon

/*
 * Turns the XML text of the ribbon into a Definition and answers small questions about it.
 * ParseDefinition reads the commands first, because the menu, the quick-access row, the About
 * button and the category buttons are then checked against them. The first broken rule ends the
 * parse with a message and nullopt, so a caller gets a whole definition or none. IsCategoryShown
 * and TooltipText work on their arguments alone and keep no state.
 */
#include "ui/ribbon/RibbonDefinition.h"

#include <pugixml.hpp>

namespace ribbon {

// The pointer leads into the map of this Definition: it stays good while the entry lives, and a
// copy of the Definition has entries of its own.
const Command* Definition::FindCommand(int id) const {
  auto it = commands.find(id);
  return it == commands.end() ? nullptr : &it->second;
}

const Category* Definition::FindCategory(const std::string& name) const {
  for (const Category& c : categories)
    if (c.name == name) return &c;
  return nullptr;
}

namespace {

// Missing text counts as "always". The match is exact, so "Image" with a capital gives nullopt,
// which ParseDefinition turns into an error.
std::optional<Visibility> ParseVisibility(const std::string& text) {
  static const std::map<std::string, Visibility> names = {{"always", Visibility::Always},
                                                          {"normal", Visibility::Normal},
                                                          {"calibration", Visibility::Calibration},
                                                          {"image", Visibility::Image},
                                                          {"data", Visibility::Data},
                                                          {"debug", Visibility::Debug}};
  auto it = names.find(text.empty() ? "always" : text);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Returns false so that a check can report and fail in one expression; a caller that passed no
// string gets the result without the text.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

std::optional<Definition> ParseDefinition(const std::string& xml, std::string* error) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) {
    Fail(error, "the ribbon resource is not XML");
    return std::nullopt;
  }
  pugi::xml_node root = doc.child("ribbon");
  if (!root) {
    Fail(error, "the ribbon resource has no ribbon element");
    return std::nullopt;
  }
  Definition def;
  for (pugi::xml_node n : root.child("commands").children("command")) {
    Command c;
    c.id = n.attribute("id").as_int();
    c.symbol = n.attribute("symbol").as_string();
    c.label = n.attribute("label").as_string();
    c.menuLabel = n.attribute("menu").as_string();
    c.keytip = n.attribute("keytip").as_string();
    c.description = n.attribute("description").as_string();
    c.title = n.attribute("title").as_string();
    c.shortcut = n.attribute("shortcut").as_string();
    c.checkable = n.attribute("checkable").as_bool();
    // as_int gives 0 for a missing or unreadable number, and 0 already stands for a separator and
    // for no About button, so ids start at 1. emplace keeps the first entry: a second command 100
    // ends the parse with "...: 100".
    if (c.id <= 0 || !def.commands.emplace(c.id, c).second) {
      Fail(error, "command id missing or listed twice: " + std::to_string(c.id));
      return std::nullopt;
    }
  }
  auto known = [&](int id, const char* where) {
    if (def.FindCommand(id)) return true;
    return Fail(error, std::string(where) + " refers to unknown command " + std::to_string(id));
  };

  pugi::xml_node app = root.child("applicationButton");
  def.appButtonLabel = app.attribute("label").as_string();
  def.appButtonKeytip = app.attribute("keytip").as_string();
  // An element of whatever name becomes a menu item; "recent" merely sets the flag. The recent
  // list needs a listed command too.
  for (pugi::xml_node n : app.children()) {
    MenuItem item;
    item.id = n.attribute("id").as_int();
    item.recentList = std::string(n.name()) == "recent";
    item.label = n.attribute("label").as_string();
    item.width = n.attribute("width").as_int();
    if (!known(item.id, "the application menu")) return std::nullopt;
    def.applicationMenu.push_back(item);
  }
  for (pugi::xml_node n : root.child("quickAccess").children("item")) {
    QuickAccessItem item{n.attribute("id").as_int(), n.attribute("visible").as_bool(true)};
    // A hidden entry names a framework command this program does not offer.
    if (item.visible && !known(item.id, "the quick-access row")) return std::nullopt;
    // Hidden entries are kept with an id that was not checked, so a reader must test visible
    // before it relies on FindCommand.
    def.quickAccess.push_back(item);
  }
  def.aboutId = root.child("about").attribute("id").as_int();
  // Without an about element the id is 0, which means no button and skips the check.
  if (def.aboutId && !known(def.aboutId, "the About button")) return std::nullopt;

  for (pugi::xml_node n : root.children("category")) {
    Category cat;
    cat.name = n.attribute("name").as_string();
    cat.keytip = n.attribute("keytip").as_string();
    auto show = ParseVisibility(n.attribute("show").as_string());
    if (!show) {
      Fail(error, "category " + cat.name + " has an unknown visibility");
      return std::nullopt;
    }
    cat.show = *show;
    for (pugi::xml_node p : n.children("panel")) {
      Panel panel;
      panel.title = p.attribute("title").as_string();
      for (pugi::xml_node b : p.children()) {
        const std::string kind = b.name();
        if (kind == "separator") {
          // The empty item has id 0 and is thereby a separator. A button cannot be mistaken for
          // one, as no command has id 0. Elements of other names are passed over.
          panel.items.push_back({});
        } else if (kind == "button") {
          const int id = b.attribute("id").as_int();
          if (!known(id, ("category " + cat.name).c_str())) return std::nullopt;
          panel.items.push_back({id});
        }
      }
      cat.panels.push_back(std::move(panel));
    }
    def.categories.push_back(std::move(cat));
  }
  return def;
}

// With calibrationMode true and displayMode 1, Calibration and Data give true, Normal and Image
// give false. Always takes the default branch: nullopt tells the caller to leave the category
// alone, which differs from hiding it.
std::optional<bool> IsCategoryShown(Visibility show, const VisibilityInputs& in) {
  switch (show) {
    case Visibility::Normal:
      return !in.calibrationMode;
    case Visibility::Calibration:
      return in.calibrationMode;
    case Visibility::Image:
      return in.displayMode == 0;
    case Visibility::Data:
      return in.displayMode == 1;
    case Visibility::Debug:
      return in.debug;
    default:
      return std::nullopt;
  }
}

std::string TooltipText(const Command& command) {
  if (command.title.empty() && command.description.empty()) return command.label;
  return command.title + "\n" + command.description;
}

}  // namespace ribbon

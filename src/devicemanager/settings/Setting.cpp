/*
 * Stores a tree of named, typed values as XML and reads it back, one element per setting. In both
 * directions a setting gets its element from BeginElement, and a collection passes its own element
 * down as the parent of its children, so the XML nests as the tree does. Storing fills an element
 * and then appends it to the parent; reading takes the element out and overwrites just the fields
 * that have text. The tree must be built, with its children and enum options, before it is read,
 * because reading creates neither.
 */
#include "devicemanager/settings/Setting.h"

#include <strings.h>

#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlText.h"
#include "devicemanager/settings/SettingExceptions.h"

namespace Settings {

namespace {

// The text of a value child; false when it is absent or empty (the field
// then stays as it was).
bool ReadText(XmlNode& element, const char* name, std::string& text) {
  auto child = element.GetChild(name, FALSE);
  if (child->IsNull() || !child->GetText(text)) return false;
  return !text.empty();
}

void ReadInt(XmlNode& element, const char* name, int& field) {
  std::string text;
  if (ReadText(element, name, text)) field = xml_text::ParseInt(text);
}

// Letter case is ignored, so "True" and "TRUE" both set the field. Other text, such as "1" or
// "yes", matches neither word and leaves the field as it was.
void ReadBool(XmlNode& element, const char* name, bool& field) {
  std::string text;
  if (!ReadText(element, name, text)) return;
  if (strcasecmp(text.c_str(), "true") == 0)
    field = true;
  else if (strcasecmp(text.c_str(), "false") == 0)
    field = false;
}

void WriteText(XmlNode& element, const char* name, const std::string& text) {
  element.AddChild(name)->SetValue(text);
}

}  // namespace

const char* GetTypeName(int type) {
  switch (type) {
    case BOOLEAN:
      return "BOOLEAN";
    case INTEGER:
      return "INTEGER";
    case DOUBLE:
      return "DOUBLE";
    case STRING:
      return "STRING";
    case ENUM:
      return "ENUM";
    case COLLECTION:
      return "COLLECTION";
    default:
      return "UNKNOWN";
  }
}

// When storing, the new element is in no tree until the caller appends it, so each SerializeXML
// has to end with AppendChild. When reading, the element is detached, so a second read from the
// same parent no longer finds it.
std::unique_ptr<XmlNode> Setting::BeginElement(XmlDocument& doc, XmlNode& parent,
                                               bool storing) const {
  if (storing) return doc.CreateElement(m_name, "", "");
  return parent.GetChild(m_name, TRUE)->Detach();
}

// ---------------------------------------------------------------------------

BoolSetting::BoolSetting(std::string name, std::string description)
    : Setting(std::move(name), std::move(description), BOOLEAN) {}

BoolSetting::BoolSetting(std::string name, std::string description, bool value, bool defaultValue)
    : Setting(std::move(name), std::move(description), BOOLEAN),
      m_value(value),
      m_defaultValue(defaultValue) {}

void BoolSetting::SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) {
  auto element = BeginElement(doc, parent, storing);
  if (storing) {
    WriteText(*element, "value", xml_text::FormatBool(m_value));
    WriteText(*element, "defaultValue", xml_text::FormatBool(m_defaultValue));
    parent.AppendChild(*element);
  } else {
    ReadBool(*element, "value", m_value);
    ReadBool(*element, "defaultValue", m_defaultValue);
  }
}

SettingPtr BoolSetting::Clone() const {
  return std::make_shared<BoolSetting>(*this);
}

// ---------------------------------------------------------------------------

IntSetting::IntSetting(std::string name, std::string description)
    : Setting(std::move(name), std::move(description), INTEGER) {}

IntSetting::IntSetting(std::string name, std::string description, int value, int defaultValue)
    : Setting(std::move(name), std::move(description), INTEGER),
      m_value(value),
      m_defaultValue(defaultValue) {}

// Value, default and bounds are taken unchecked; only SetValue compares with the bounds.
IntSetting::IntSetting(std::string name, std::string description, int value, int defaultValue,
                       int minValue, int maxValue)
    : Setting(std::move(name), std::move(description), INTEGER),
      m_value(value),
      m_defaultValue(defaultValue),
      m_minValue(minValue),
      m_maxValue(maxValue) {}

void IntSetting::SetValue(int value) {
  if (value > m_maxValue || value < m_minValue)
    throw Exceptions::IntOutOfRangeException(value, m_minValue, m_maxValue);
  m_value = value;
}

void IntSetting::SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) {
  auto element = BeginElement(doc, parent, storing);
  if (storing) {
    WriteText(*element, "value", xml_text::FormatInt(m_value));
    WriteText(*element, "defaultValue", xml_text::FormatInt(m_defaultValue));
    // An unlimited bound is left out of the XML. On reading, a missing bound keeps the object's
    // present one: an object built with minimum 0 still has minimum 0 after reading an element
    // without minValue.
    if (m_minValue != kNoMinimum) WriteText(*element, "minValue", xml_text::FormatInt(m_minValue));
    if (m_maxValue != kNoMaximum) WriteText(*element, "maxValue", xml_text::FormatInt(m_maxValue));
    parent.AppendChild(*element);
  } else {
    // No range check: a file's value is taken as it stands.
    ReadInt(*element, "value", m_value);
    ReadInt(*element, "defaultValue", m_defaultValue);
    ReadInt(*element, "minValue", m_minValue);
    ReadInt(*element, "maxValue", m_maxValue);
  }
}

SettingPtr IntSetting::Clone() const {
  return std::make_shared<IntSetting>(*this);
}

// ---------------------------------------------------------------------------

EnumSetting::EnumSetting(std::string name, std::string description)
    : Setting(std::move(name), std::move(description), ENUM) {}

EnumSetting::EnumSetting(std::string name, std::string description, int index, int defaultIndex,
                         Values values)
    : Setting(std::move(name), std::move(description), ENUM),
      m_index(index),
      m_defaultIndex(defaultIndex),
      m_values(std::move(values)) {}

void EnumSetting::SetIndex(int index) {
  if (!HasIndex(index)) throw Exceptions::InvalidIndexException(index, m_values);
  m_index = index;
}

// The index need not be an option: the short constructor starts it at -1 with no options, and the
// long one stores its argument unchecked.
std::string EnumSetting::GetValue() const {
  auto it = m_values.find(m_index);
  if (it == m_values.end()) throw Exceptions::InvalidIndexException(m_index, m_values);
  return it->second;
}

std::string EnumSetting::GetDefaultValue() const {
  auto it = m_values.find(m_defaultIndex);
  if (it == m_values.end()) throw Exceptions::InvalidIndexException(m_defaultIndex, m_values);
  return it->second;
}

int EnumSetting::FindIndex(const std::string& text) const {
  // The map runs in ascending index order, so with 0 = "A", 1 = "B" and 2 = "B" the text "B" gives
  // 1.
  for (const auto& [index, option] : m_values)
    if (option == text) return index;
  throw Exceptions::InvalidValueException(text, m_values);
}

void EnumSetting::SetValue(const std::string& text) {
  m_index = FindIndex(text);
}

void EnumSetting::SetDefaultValue(const std::string& text) {
  m_defaultIndex = FindIndex(text);
}

void EnumSetting::SetValues(Values values, int index, int defaultIndex) {
  m_values = std::move(values);
  // SetIndex checks against m_values, so the new options have to be in place first. When it
  // throws, m_defaultIndex keeps its old number.
  SetIndex(index);
  m_defaultIndex = defaultIndex;
}

// Neither the options nor the default index is written; both must already be in the object that
// reads.
void EnumSetting::SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) {
  auto element = BeginElement(doc, parent, storing);
  if (storing) {
    WriteText(*element, "index", xml_text::FormatInt(m_index));
    auto it = m_values.find(m_index);
    // An index without an option is still written, with an empty text, so storing does not throw
    // as GetValue would.
    WriteText(*element, "value", it == m_values.end() ? std::string() : it->second);
    parent.AppendChild(*element);
  } else {
    // Only the index counts; the option text is for people reading the file.
    std::string text;
    if (ReadText(*element, "index", text)) {
      int index = xml_text::ParseInt(text);
      // With options 0 and 1 and default 0, a stored 7 becomes 0. The default itself is not
      // checked here, so m_index can still end up outside the options.
      m_index = HasIndex(index) ? index : m_defaultIndex;
    }
  }
}

SettingPtr EnumSetting::Clone() const {
  return std::make_shared<EnumSetting>(*this);
}

// ---------------------------------------------------------------------------

CollectionSetting::CollectionSetting(std::string name, std::string description)
    : Setting(std::move(name), std::move(description), COLLECTION) {}

void CollectionSetting::AddSetting(SettingPtr setting) {
  if (!setting) return;
  // std::move is only a cast here; the pointer is emptied inside the assignment, after GetName has
  // supplied the key.
  m_children[setting->GetName()] = std::move(setting);
}

SettingPtr CollectionSetting::GetSetting(const std::string& name) const {
  auto it = m_children.find(name);
  if (it == m_children.end()) throw Exceptions::SettingNotFoundException(name);
  return it->second;
}

std::shared_ptr<BoolSetting> CollectionSetting::GetBoolSetting(const std::string& name) const {
  return std::dynamic_pointer_cast<BoolSetting>(GetSetting(name));
}

std::shared_ptr<EnumSetting> CollectionSetting::GetEnumSetting(const std::string& name) const {
  return std::dynamic_pointer_cast<EnumSetting>(GetSetting(name));
}

std::shared_ptr<IntSetting> CollectionSetting::GetIntSetting(const std::string& name) const {
  return std::dynamic_pointer_cast<IntSetting>(GetSetting(name));
}

void CollectionSetting::SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) {
  auto element = BeginElement(doc, parent, storing);
  // Only children already in m_children are read; an element in the XML without a matching child
  // is ignored.
  for (auto& [name, child] : m_children) child->SerializeXML(doc, *element, storing);
  if (storing) parent.AppendChild(*element);
}

SettingPtr CollectionSetting::Clone() const {
  // Copying *this would copy the map of shared pointers, and both collections would then change
  // the same children. Cloning each child also reaches through nested collections.
  auto copy = std::make_shared<CollectionSetting>(GetName(), GetDescription());
  for (const auto& [name, child] : m_children) copy->AddSetting(child->Clone());
  return copy;
}

}  // namespace Settings

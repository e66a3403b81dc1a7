#pragma once
// Typed settings of the device manager's devices: booleans, bounded
// integers, enumerations with fixed option texts and collections of further
// settings by name. Every setting writes itself into the project file and
// reads itself back, and makes independent deep copies of itself.
//
// Settings are always held by shared pointers. A collection hands out its
// very children, so a change through a lookup changes the tree; only Clone
// makes new objects. Settings hold no locks: they are changed from the user
// interface while the system is stopped.
#include <climits>
#include <map>
#include <memory>
#include <string>

class XmlDocument;
class XmlNode;

namespace Settings {

enum SettingType : int {
  BOOLEAN = 0,
  INTEGER = 1,
  DOUBLE = 2,  // code and name only
  STRING = 3,  // code and name only
  ENUM = 4,
  COLLECTION = 5,
};

// "BOOLEAN", "INTEGER", "DOUBLE", "STRING", "ENUM", "COLLECTION", else "UNKNOWN".
const char* GetTypeName(int type);

class SettingInterface {
 public:
  virtual ~SettingInterface() = default;
  virtual std::string GetName() const = 0;
  virtual std::string GetDescription() const = 0;
  virtual SettingType GetType() const = 0;
  // `parent` is the element that holds the setting's element. Storing: a new
  // element named after the setting is appended to it. Reading: the
  // setting's element is taken out of it and its values read; an absent or
  // empty value keeps the field. Reading never throws.
  virtual void SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) = 0;
  virtual std::shared_ptr<SettingInterface> Clone() const = 0;
};

using SettingPtr = std::shared_ptr<SettingInterface>;

class Setting : public SettingInterface {
 public:
  std::string GetName() const override { return m_name; }
  std::string GetDescription() const override { return m_description; }
  SettingType GetType() const override { return m_type; }

 protected:
  Setting(std::string name, std::string description, SettingType type)
      : m_name(std::move(name)), m_description(std::move(description)), m_type(type) {}
  // The setting's own element: a new one to fill (storing) or the one read
  // and taken out of `parent`.
  std::unique_ptr<XmlNode> BeginElement(XmlDocument& doc, XmlNode& parent, bool storing) const;

 private:
  std::string m_name;
  std::string m_description;
  SettingType m_type;
};

class BoolSetting : public Setting {
 public:
  BoolSetting(std::string name, std::string description);
  BoolSetting(std::string name, std::string description, bool value, bool defaultValue);

  bool GetValue() const { return m_value; }
  void SetValue(bool value) { m_value = value; }
  bool GetDefaultValue() const { return m_defaultValue; }
  void SetDefaultValue(bool value) { m_defaultValue = value; }

  void SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) override;
  SettingPtr Clone() const override;

 private:
  bool m_value = false;
  bool m_defaultValue = false;
};

class IntSetting : public Setting {
 public:
  static constexpr int kNoMinimum = INT_MIN;
  static constexpr int kNoMaximum = INT_MAX;

  IntSetting(std::string name, std::string description);
  IntSetting(std::string name, std::string description, int value, int defaultValue);
  IntSetting(std::string name, std::string description, int value, int defaultValue, int minValue,
             int maxValue);

  int GetValue() const { return m_value; }
  // Both bounds inclusive; outside them throws IntOutOfRangeException and
  // keeps the value.
  void SetValue(int value);
  int GetDefaultValue() const { return m_defaultValue; }
  void SetDefaultValue(int value) { m_defaultValue = value; }
  int GetMinValue() const { return m_minValue; }
  void SetMinValue(int value) { m_minValue = value; }
  int GetMaxValue() const { return m_maxValue; }
  void SetMaxValue(int value) { m_maxValue = value; }

  void SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) override;
  SettingPtr Clone() const override;

 private:
  int m_value = 0;
  int m_defaultValue = 0;
  int m_minValue = kNoMinimum;
  int m_maxValue = kNoMaximum;
};

class EnumSetting : public Setting {
 public:
  using Values = std::map<int, std::string>;

  EnumSetting(std::string name, std::string description);
  EnumSetting(std::string name, std::string description, int index, int defaultIndex,
              Values values);

  int GetIndex() const { return m_index; }
  // Throws InvalidIndexException when the index is no option.
  void SetIndex(int index);
  int GetDefaultIndex() const { return m_defaultIndex; }
  void SetDefaultIndex(int index) { m_defaultIndex = index; }
  // The option text of the index; InvalidIndexException when it is no option.
  std::string GetValue() const;
  std::string GetDefaultValue() const;
  // The first option (ascending index) whose text equals `text` exactly;
  // none throws InvalidValueException.
  void SetValue(const std::string& text);
  void SetDefaultValue(const std::string& text);
  Values GetValues() const { return m_values; }
  // Replaces the options, then takes the index (checked: the new options
  // stay even when it throws) and the default (unchecked).
  void SetValues(Values values, int index, int defaultIndex);
  bool HasIndex(int index) const { return m_values.count(index) != 0; }

  void SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) override;
  SettingPtr Clone() const override;

 private:
  int FindIndex(const std::string& text) const;

  int m_index = -1;
  int m_defaultIndex = -1;
  Values m_values;
};

class CollectionSetting : public Setting {
 public:
  using Children = std::map<std::string, SettingPtr>;  // byte-wise order of names

  CollectionSetting(std::string name, std::string description);

  // Files the setting under its own name, replacing a child of that name.
  void AddSetting(SettingPtr setting);
  // Throws SettingNotFoundException when there is no child of that name.
  SettingPtr GetSetting(const std::string& name) const;
  // Null when the child is of another kind; the not-found exception passes.
  std::shared_ptr<BoolSetting> GetBoolSetting(const std::string& name) const;
  std::shared_ptr<EnumSetting> GetEnumSetting(const std::string& name) const;
  std::shared_ptr<IntSetting> GetIntSetting(const std::string& name) const;
  void RemoveSetting(const std::string& name) { m_children.erase(name); }
  void Clear() { m_children.clear(); }
  const Children& GetChildren() const { return m_children; }

  void SerializeXML(XmlDocument& doc, XmlNode& parent, bool storing) override;
  // A plain collection of the same name holding clones of the children.
  SettingPtr Clone() const override;

 private:
  Children m_children;
};

}  // namespace Settings

#pragma once
// Short forms for the section readers and writers of the project file: one
// child element of a section, read with its default or written.
#include <memory>
#include <string>

#include "appbase/xml/XmlDocument.h"

namespace xmlvalues {

// The child of that local name, created as last child when missing.
inline std::unique_ptr<XmlNode> Child(XmlNode& parent, const std::string& name) {
  return parent.GetChild(name, true);
}

inline void SetText(XmlNode& parent, const std::string& name, const std::string& text) {
  Child(parent, name)->SetValue(text);
}
inline void SetInt(XmlNode& parent, const std::string& name, int value) {
  Child(parent, name)->SetValue(value, false);
}
// "TRUE" for 1, "FALSE" for anything else.
inline void SetFlag(XmlNode& parent, const std::string& name, int value) {
  Child(parent, name)->SetValue(value, true);
}
inline void SetDouble(XmlNode& parent, const std::string& name, double value) {
  Child(parent, name)->SetValue(value);
}

// A missing or empty value reads as the default, which is written back into
// the element it was read from.
inline std::string GetText(XmlNode& parent, const std::string& name, const std::string& def) {
  return Child(parent, name)->GetValue(def);
}
inline int GetInt(XmlNode& parent, const std::string& name, int def) {
  return Child(parent, name)->GetValue(def);
}
inline double GetDouble(XmlNode& parent, const std::string& name, double def) {
  return Child(parent, name)->GetValue(def);
}

}  // namespace xmlvalues

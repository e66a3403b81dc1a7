#pragma once
// A section of the project file whose owner is not part of this build: it is
// copied out of the loaded file and written back unchanged, so no project
// loses data on its way through.
#include <optional>
#include <string>
#include <vector>

class XmlDocument;
class XmlNode;

struct CKeptElement {
  std::string name;
  std::string text;  // only for an element without child elements
  std::vector<CKeptElement> children;
};

class CKeptSection {
 public:
  explicit CKeptSection(std::string name) : m_name(std::move(name)) {}
  // Takes the root's child of that name out of the loaded document; without
  // one, the section is absent and is not written.
  void Load(XmlDocument& doc);
  void Save(XmlDocument& doc) const;
  void Clear() { m_element.reset(); }
  const std::string& Name() const { return m_name; }
  const std::optional<CKeptElement>& Element() const { return m_element; }

 private:
  std::string m_name;
  std::optional<CKeptElement> m_element;
};

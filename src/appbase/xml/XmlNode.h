#pragma once
// One node of an XML document. No operation throws: a failure gives FALSE,
// an empty text, the default or a null node. Nodes keep their document's
// storage alive, so a detached node stays usable after the document closes.
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <utility>

#include "appbase/util/Types.h"
#include "appbase/xml/XmlStore.h"

class XmlNodeList;

class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(xml_detail::StorePtr store, pugi::xml_node node)
      : m_store(std::move(store)), m_node(node) {}

  BOOL IsNull() const { return m_node ? FALSE : TRUE; }
  void Assign(const XmlNode& other) { *this = other; }
  void Assign(std::unique_ptr<XmlNode> other) {
    if (other)
      *this = std::move(*other);
    else
      *this = XmlNode();
  }

  // The first child element with this local name, whatever its prefix;
  // with `create`, a new last child of that name when there is none.
  std::unique_ptr<XmlNode> GetChild(const std::string& name, BOOL create = TRUE);
  std::unique_ptr<XmlNode> AddChild(const std::string& name);
  std::unique_ptr<XmlNodeList> GetChildElements();
  BOOL HasChildElements();
  std::unique_ptr<XmlNodeList> SelectNodes(const std::string& xpath);
  std::unique_ptr<XmlNode> SelectSingleNode(const std::string& xpath);
  void AppendChild(XmlNode& child);
  void AppendChild(const std::unique_ptr<XmlNode>& child);
  // Removes the node from its parent; it stays usable.
  std::unique_ptr<XmlNode> Detach();
  std::unique_ptr<XmlNode> GetParent();
  std::string GetNodeName();
  std::string GetXml();
  std::string GetInnerXml();
  BOOL GetText(std::string& text);
  BOOL SetText(const std::string& text);

  // Typed reads; an empty value is replaced by the default (see the text
  // forms in XmlText.h).
  std::string GetValue();
  std::string GetValue(const std::string& def);
  std::string GetValue(const char* def) { return GetValue(std::string(def ? def : "")); }
  int GetValue(int def);
  unsigned int GetValue(unsigned int def);
  long GetValue(long def);
  unsigned long GetValue(unsigned long def);
  float GetValue(float def);
  double GetValue(double def);
  long long GetValue(long long def);
  bool GetValue(bool def);

  // With asFlag TRUE the value is written "TRUE" (exactly 1) or "FALSE".
  BOOL SetValue(int value, BOOL asFlag = FALSE);
  BOOL SetValue(unsigned int value);
  BOOL SetValue(long value);
  BOOL SetValue(unsigned long value);
  BOOL SetValue(float value);
  BOOL SetValue(double value);
  BOOL SetValue(long long value);
  BOOL SetValue(bool value);
  BOOL SetValue(const std::string& value);
  BOOL SetValue(const char* value) { return SetValue(std::string(value ? value : "")); }

  std::pair<int, std::string> GetIndexValuePair(const std::pair<int, std::string>& def);
  std::pair<int, double> GetIndexValuePair(const std::pair<int, double>& def);
  BOOL SetIndexValuePair(const std::pair<int, std::string>& pair);
  BOOL SetIndexValuePair(const std::pair<int, double>& pair);

  // Attributes: missing or empty gives the default, nothing is written back.
  BOOL GetAttribute(const std::string& name, std::string& value);
  std::string GetAttribute(const std::string& name, const char* def);
  int GetAttribute(const std::string& name, int def);
  long GetAttribute(const std::string& name, long def);
  unsigned long GetAttribute(const std::string& name, unsigned long def);
  float GetAttribute(const std::string& name, float def);
  double GetAttribute(const std::string& name, double def);
  long long GetAttribute(const std::string& name, long long def);
  bool GetAttribute(const std::string& name, bool def);

  BOOL SetAttribute(const std::string& name, const std::string& value,
                    const std::string& prefix = "", const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, const char* value, const std::string& prefix = "",
                    const std::string& namespaceUri = "") {
    return SetAttribute(name, std::string(value ? value : ""), prefix, namespaceUri);
  }
  BOOL SetAttribute(const std::string& name, int value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, long value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, unsigned long value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, float value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, double value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, long long value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL SetAttribute(const std::string& name, bool value, const std::string& prefix = "",
                    const std::string& namespaceUri = "");
  BOOL RemoveAttribute(const std::string& name);
  BOOL RemoveChildren();

  // For the layer itself.
  const pugi::xml_node& Handle() const { return m_node; }
  const xml_detail::StorePtr& Store() const { return m_store; }

 private:
  template <typename T>
  T ReadTyped(T def);
  template <typename T>
  T ReadAttribute(const std::string& name, T def);
  BOOL SetAttributeText(const std::string& name, const std::string& value,
                        const std::string& prefix, const std::string& namespaceUri);

  xml_detail::StorePtr m_store;
  pugi::xml_node m_node;
};

/*
 * Reads, changes and queries single nodes of a pugixml tree, with typed access to their text and
 * attributes. An XmlNode pairs a store with a node handle, and failed lookups give a null XmlNode,
 * not a null pointer, so calls can be chained. Detached nodes and removed child elements move
 * under the store's holder, which child walks, GetParent and queries from inside the tree leave
 * out. Typed text reads write their default into an empty element, while attribute reads change
 * nothing. The typed setters format the value and end in SetText or SetAttributeText.
 */
#include "appbase/xml/XmlNode.h"

#include <strings.h>

#include <cstring>

#include "appbase/xml/XmlNodeList.h"
#include "appbase/xml/XmlText.h"

using namespace xml_text;

namespace {

// Cuts at the first colon: "p:Item" gives "Item", and a name without a prefix comes back whole.
std::string LocalName(const char* qualified) {
  const char* colon = std::strchr(qualified, ':');
  return colon ? std::string(colon + 1) : std::string(qualified);
}

std::string QualifiedName(const std::string& name, const std::string& prefix) {
  return prefix.empty() ? name : prefix + ":" + name;
}

// The text of every text and CDATA node below `top`, in document order,
// walked without recursion: a deep tree must not exhaust the stack.
void CollectText(const pugi::xml_node& top, std::string& out) {
  pugi::xml_node n = top.first_child();
  while (n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      out += n.value();
    } else if (n.type() == pugi::node_element && n.first_child()) {
      // Only elements are entered, so comments and processing instructions add nothing:
      // <a>x<b>y</b>z</a> gives "xyz".
      n = n.first_child();
      continue;
    }
    while (n != top && !n.next_sibling()) n = n.parent();
    if (n == top) break;
    n = n.next_sibling();
  }
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// The climb starts at the node itself, so the holder counts as being inside.
bool InHolder(const xml_detail::XmlStore& store, pugi::xml_node node) {
  for (; node; node = node.parent())
    if (store.IsHolder(node)) return true;
  return false;
}

// Moves a node under its store's holder, out of the document's tree.
void MoveToHolder(xml_detail::XmlStore& store, const pugi::xml_node& node) {
  // The document node and the holder cannot be moved under the holder, so they are left where they
  // are.
  if (!node || node.type() == pugi::node_document || store.IsHolder(node)) return;
  // A direct child of the holder is already detached; one deeper in a detached subtree still moves
  // up and becomes separate from it.
  if (node.parent() == store.holder) return;
  // append_move relinks the same node instead of copying it, so handles that callers have to it or
  // to nodes below it stay valid.
  store.Holder().append_move(node);
}

}  // namespace

std::unique_ptr<XmlNode> XmlNode::GetChild(const std::string& name, BOOL create) {
  if (!m_node) return std::make_unique<XmlNode>();
  // The first element with this local name wins whatever its prefix, so "Index" also finds
  // <p:Index>.
  for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && !m_store->IsHolder(c) && LocalName(c.name()) == name)
      return std::make_unique<XmlNode>(m_store, c);
  // A new child gets the plain name, without a prefix or a namespace declaration. On a null node
  // even `create` gives a null node, as tested above.
  if (!create) return std::make_unique<XmlNode>();
  return AddChild(name);
}

std::unique_ptr<XmlNode> XmlNode::AddChild(const std::string& name) {
  if (!m_node || name.empty()) return std::make_unique<XmlNode>();
  pugi::xml_node c = m_node.append_child(pugi::node_element);
  if (!c) return std::make_unique<XmlNode>();
  c.set_name(name.c_str());
  return std::make_unique<XmlNode>(m_store, c);
}

std::unique_ptr<XmlNodeList> XmlNode::GetChildElements() {
  if (!m_node) return std::make_unique<XmlNodeList>();
  // The handles are gathered now, so children added later do not appear in the list.
  std::vector<pugi::xml_node> nodes;
  for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && !m_store->IsHolder(c)) nodes.push_back(c);
  return std::make_unique<XmlNodeList>(m_store, std::move(nodes));
}

BOOL XmlNode::HasChildElements() {
  if (!m_node) return FALSE;
  for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && !m_store->IsHolder(c)) return TRUE;
  return FALSE;
}

std::unique_ptr<XmlNodeList> XmlNode::SelectNodes(const std::string& xpath) {
  if (!m_node) return std::make_unique<XmlNodeList>();
  try {
    // pugixml throws on a query it cannot parse; the catch below turns this into an empty list,
    // since no operation may throw.
    pugi::xpath_node_set set = m_node.select_nodes(xpath.c_str());
    // Detached nodes are outside the document unless the query starts there.
    bool fromDetached = InHolder(*m_store, m_node);
    std::vector<pugi::xml_node> nodes;
    // An attribute result has no node, so a query such as "@id" gives an empty list.
    for (const auto& n : set)
      if (n.node() && (fromDetached || !InHolder(*m_store, n.node()))) nodes.push_back(n.node());
    return std::make_unique<XmlNodeList>(m_store, std::move(nodes));
  } catch (...) {
    return std::make_unique<XmlNodeList>();
  }
}

std::unique_ptr<XmlNode> XmlNode::SelectSingleNode(const std::string& xpath) {
  // Runs the full query and takes its first entry; no match or a bad query gives a null node,
  // because GetItem checks the range.
  auto list = SelectNodes(xpath);
  return list->GetItem(0);
}

void XmlNode::AppendChild(XmlNode& child) {
  // Null nodes and appending a node to itself are ignored without any report to the caller.
  if (!m_node || !child.m_node || child.m_node == m_node) return;
  if (child.m_store == m_store) {
    // The node keeps its identity, so `child` stays valid. If it was already a child of this node,
    // it moves to the end.
    m_node.append_move(child.m_node);  // refused when child is an ancestor
    return;
  }
  // From another document: copy it over and point the child at the copy;
  // the original leaves its tree, and nodes inside it stay valid there.
  pugi::xml_node copy = m_node.append_copy(child.m_node);
  if (!copy) return;
  MoveToHolder(*child.m_store, child.m_node);
  // Replaced only now, because the move above needs the original's own store and node.
  child.m_store = m_store;
  child.m_node = copy;
}

void XmlNode::AppendChild(const std::unique_ptr<XmlNode>& child) {
  if (child) AppendChild(*child);
}

std::unique_ptr<XmlNode> XmlNode::Detach() {
  if (m_node) MoveToHolder(*m_store, m_node);
  // The result is a second handle to the same node, so this object remains usable as well.
  return std::make_unique<XmlNode>(*this);
}

std::unique_ptr<XmlNode> XmlNode::GetParent() {
  if (!m_node) return std::make_unique<XmlNode>();
  pugi::xml_node parent = m_node.parent();
  // A node directly under the holder counts as having no parent, which keeps the holder hidden.
  // The parent of the root element is the document node.
  if (!parent || m_store->IsHolder(parent)) return std::make_unique<XmlNode>();
  return std::make_unique<XmlNode>(m_store, parent);
}

std::string XmlNode::GetNodeName() {
  if (!m_node) return std::string();
  if (m_node.type() == pugi::node_document) return "#document";
  if (m_node.type() == pugi::node_pcdata) return "#text";
  // Other kinds use pugixml's own name, which is empty for CDATA and comments.
  return m_node.name();
}

std::string XmlNode::GetXml() {
  if (!m_node) return std::string();
  StringWriter w;
  // A document is printed child by child so that the holder and its detached nodes can be left
  // out.
  if (m_node.type() == pugi::node_document) {
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
      if (!m_store->IsHolder(c)) c.print(w, "", pugi::format_raw, pugi::encoding_utf8);
  } else {
    m_node.print(w, "", pugi::format_raw, pugi::encoding_utf8);
  }
  return w.text;
}

std::string XmlNode::GetInnerXml() {
  std::string xml = GetXml();
  // Takes what lies between the first ">" and the last "<": <a><b/>t</a> gives <b/>t. For <a/> the
  // last "<" is at position 0, so the test fails and the whole text is returned.
  size_t gt = xml.find('>');
  size_t lt = xml.rfind('<');
  if (gt != std::string::npos && lt != std::string::npos && gt > 0 && lt > 0 && gt < lt)
    return xml.substr(gt + 1, lt - gt - 1);
  return xml;
}

BOOL XmlNode::GetText(std::string& text) {
  // FALSE means a null node and leaves `text` as it was. An element without text gives TRUE and an
  // empty string.
  if (!m_node) return FALSE;
  text.clear();
  if (m_node.type() == pugi::node_pcdata || m_node.type() == pugi::node_cdata)
    text = m_node.value();
  else
    CollectText(m_node, text);
  return TRUE;
}

BOOL XmlNode::SetText(const std::string& text) {
  if (!m_node || (m_node.type() != pugi::node_element)) return FALSE;
  // All content goes, not just text: child elements leave the tree too, so setting text on a
  // container empties it.
  if (!RemoveChildren()) return FALSE;
  // An empty text leaves the element without children instead of adding an empty text node.
  if (text.empty()) return TRUE;
  pugi::xml_node t = m_node.append_child(pugi::node_pcdata);
  return t && t.set_value(text.c_str()) ? TRUE : FALSE;
}

// Typed values ------------------------------------------------------------

namespace {
// These overloads let the templates and setters below pick the text form from the value's type
// alone.
std::string Format(int v) {
  return FormatInt(v);
}
std::string Format(unsigned int v) {
  return FormatUnsigned(v);
}
std::string Format(long v) {
  return FormatInt(v);
}
std::string Format(unsigned long v) {
  return FormatUnsigned(v);
}
std::string Format(float v) {
  return FormatFloat(v);
}
std::string Format(double v) {
  return FormatDouble(v);
}
std::string Format(long long v) {
  return FormatInt(v);
}

// There is no general definition, so a type without its own specialization fails to build. The
// type is named at the call because it cannot be deduced from the string.
template <typename T>
T Parse(const std::string& s);
template <>
int Parse<int>(const std::string& s) {
  return ParseInt(s);
}
template <>
unsigned int Parse<unsigned int>(const std::string& s) {
  return ParseUnsigned(s);
}
template <>
long Parse<long>(const std::string& s) {
  return ParseLong(s);
}
template <>
unsigned long Parse<unsigned long>(const std::string& s) {
  return ParseUnsignedLong(s);
}
template <>
float Parse<float>(const std::string& s) {
  // Parsed at double precision, then narrowed.
  return static_cast<float>(ParseDouble(s));
}
template <>
double Parse<double>(const std::string& s) {
  return ParseDouble(s);
}
template <>
long long Parse<long long>(const std::string& s) {
  return ParseInt64(s);
}
}  // namespace

// Shared path of the numeric GetValue overloads. Text that is present is parsed and never
// replaced, even if it is not a number; only an empty or null node takes the default.
template <typename T>
T XmlNode::ReadTyped(T def) {
  std::string text;
  if (!GetText(text)) text.clear();
  if (!text.empty()) return Parse<T>(text);
  // The default is written and then read back from its own text, so this first call returns the
  // same value as later calls that find the text in the node. On a null node SetText does nothing,
  // but the default still comes back.
  std::string written = Format(def);
  SetText(written);
  return Parse<T>(written);
}

std::string XmlNode::GetValue() {
  std::string text;
  GetText(text);
  return text;
}

std::string XmlNode::GetValue(const std::string& def) {
  std::string text;
  // An empty text counts as missing, so a stored empty string is replaced by the default.
  if (GetText(text) && !text.empty()) return text;
  SetText(def);
  return def;
}

int XmlNode::GetValue(int def) {
  return ReadTyped(def);
}
unsigned int XmlNode::GetValue(unsigned int def) {
  return ReadTyped(def);
}
long XmlNode::GetValue(long def) {
  return ReadTyped(def);
}
unsigned long XmlNode::GetValue(unsigned long def) {
  return ReadTyped(def);
}
float XmlNode::GetValue(float def) {
  return ReadTyped(def);
}
double XmlNode::GetValue(double def) {
  return ReadTyped(def);
}
long long XmlNode::GetValue(long long def) {
  return ReadTyped(def);
}

bool XmlNode::GetValue(bool def) {
  std::string text;
  GetText(text);
  if (strcasecmp(text.c_str(), "true") == 0) return true;
  if (strcasecmp(text.c_str(), "false") == 0) return false;
  // Unlike the numeric reads, any text other than the two words is overwritten with the default,
  // so an element holding "1" loses it.
  SetText(FormatBool(def));
  return def;
}

BOOL XmlNode::SetValue(int value, BOOL asFlag) {
  return SetText(asFlag ? FormatFlag(value) : FormatInt(value));
}
BOOL XmlNode::SetValue(unsigned int value) {
  return SetText(Format(value));
}
BOOL XmlNode::SetValue(long value) {
  return SetText(Format(value));
}
BOOL XmlNode::SetValue(unsigned long value) {
  return SetText(Format(value));
}
BOOL XmlNode::SetValue(float value) {
  return SetText(Format(value));
}
BOOL XmlNode::SetValue(double value) {
  return SetText(Format(value));
}
BOOL XmlNode::SetValue(long long value) {
  return SetText(Format(value));
}
BOOL XmlNode::SetValue(bool value) {
  return SetText(FormatBool(value));
}
BOOL XmlNode::SetValue(const std::string& value) {
  return SetText(value);
}

std::pair<int, std::string> XmlNode::GetIndexValuePair(const std::pair<int, std::string>& def) {
  // Missing children are created and filled with the defaults, Index before Value, so this read
  // can change the document. On a null node both lookups are null and the defaults come back.
  int index = GetChild("Index", TRUE)->GetValue(def.first);
  std::string value = GetChild("Value", TRUE)->GetValue(def.second);
  return {index, value};
}

std::pair<int, double> XmlNode::GetIndexValuePair(const std::pair<int, double>& def) {
  int index = GetChild("Index", TRUE)->GetValue(def.first);
  double value = GetChild("Value", TRUE)->GetValue(def.second);
  return {index, value};
}

BOOL XmlNode::SetIndexValuePair(const std::pair<int, std::string>& pair) {
  // Stops at the first failure, so Value is not touched when Index cannot be written, as on a null
  // node.
  if (!GetChild("Index", TRUE)->SetValue(pair.first)) return FALSE;
  return GetChild("Value", TRUE)->SetValue(pair.second);
}

BOOL XmlNode::SetIndexValuePair(const std::pair<int, double>& pair) {
  if (!GetChild("Index", TRUE)->SetValue(pair.first)) return FALSE;
  return GetChild("Value", TRUE)->SetValue(pair.second);
}

// Attributes --------------------------------------------------------------

BOOL XmlNode::GetAttribute(const std::string& name, std::string& value) {
  // Cleared before the checks, so a failure leaves an empty value, unlike GetText on a null node.
  value.clear();
  if (!m_node || m_node.type() != pugi::node_element) return FALSE;
  pugi::xml_attribute a = m_node.attribute(name.c_str());
  // An attribute that is present but empty passes this test and gives TRUE with an empty value.
  if (!a) return FALSE;
  value = a.value();
  return TRUE;
}

std::string XmlNode::GetAttribute(const std::string& name, const char* def) {
  std::string value;
  // Missing and empty are treated alike here, and a null default becomes an empty string.
  if (GetAttribute(name, value) && !value.empty()) return value;
  return def ? def : "";
}

template <typename T>
T XmlNode::ReadAttribute(const std::string& name, T def) {
  std::string value;
  // The default goes through the same text form as a stored value, so both get the same rounding.
  // Nothing is written to the node, in contrast to ReadTyped.
  if (!GetAttribute(name, value) || value.empty()) value = Format(def);
  return Parse<T>(value);
}

int XmlNode::GetAttribute(const std::string& name, int def) {
  return ReadAttribute(name, def);
}
long XmlNode::GetAttribute(const std::string& name, long def) {
  return ReadAttribute(name, def);
}
unsigned long XmlNode::GetAttribute(const std::string& name, unsigned long def) {
  return ReadAttribute(name, def);
}
float XmlNode::GetAttribute(const std::string& name, float def) {
  return ReadAttribute(name, def);
}
double XmlNode::GetAttribute(const std::string& name, double def) {
  return ReadAttribute(name, def);
}
long long XmlNode::GetAttribute(const std::string& name, long long def) {
  return ReadAttribute(name, def);
}
bool XmlNode::GetAttribute(const std::string& name, bool def) {
  std::string value;
  GetAttribute(name, value);
  // Only the exact texts "1" and "0", which SetAttribute writes for a bool, are recognised; "true"
  // gives the default.
  if (value == "1") return true;
  if (value == "0") return false;
  return def;
}

BOOL XmlNode::SetAttributeText(const std::string& name, const std::string& value,
                               const std::string& prefix, const std::string& namespaceUri) {
  if (!m_node || m_node.type() != pugi::node_element || name.empty()) return FALSE;
  std::string qualified = QualifiedName(name, prefix);
  // Looks for the qualified name first, so setting an attribute again replaces its value and adds
  // no duplicate.
  pugi::xml_attribute a = m_node.attribute(qualified.c_str());
  if (!a) a = m_node.append_attribute(qualified.c_str());
  if (!a || !a.set_value(value.c_str())) return FALSE;
  // Name "type" with prefix "p" and URI "u" gives p:type and also xmlns:p="u" on this element. A
  // declaration of that prefix already on the element stays, even with another URI; ancestors are
  // not searched.
  if (!prefix.empty() && !namespaceUri.empty()) {
    std::string decl = "xmlns:" + prefix;
    if (!m_node.attribute(decl.c_str()))
      m_node.append_attribute(decl.c_str()) = namespaceUri.c_str();
  }
  return TRUE;
}

BOOL XmlNode::SetAttribute(const std::string& name, const std::string& value,
                           const std::string& prefix, const std::string& namespaceUri) {
  return SetAttributeText(name, value, prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, int value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, Format(value), prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, long value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, Format(value), prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, unsigned long value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, Format(value), prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, float value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, Format(value), prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, double value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, Format(value), prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, long long value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, Format(value), prefix, namespaceUri);
}
BOOL XmlNode::SetAttribute(const std::string& name, bool value, const std::string& prefix,
                           const std::string& namespaceUri) {
  return SetAttributeText(name, value ? "1" : "0", prefix, namespaceUri);
}

BOOL XmlNode::RemoveAttribute(const std::string& name) {
  if (!m_node || m_node.type() != pugi::node_element) return FALSE;
  // FALSE also when the element has no attribute of that name.
  return m_node.remove_attribute(name.c_str()) ? TRUE : FALSE;
}

BOOL XmlNode::RemoveChildren() {
  if (!m_node) return FALSE;
  // Nodes that a caller may still hold are kept alive under the holder.
  pugi::xml_node last = m_node.last_child();
  while (last) {
    // Fetched before the node is moved or removed, because afterwards its siblings are no longer
    // those of this parent.
    pugi::xml_node previous = last.previous_sibling();
    if (m_store->IsHolder(last)) {
      // stays: it holds the detached nodes
    } else if (last.type() == pugi::node_element) {
      // Elements keep their subtree and go to the holder; text, comments and other kinds are
      // deleted by the next branch.
      MoveToHolder(*m_store, last);
    } else if (!m_node.remove_child(last)) {
      return FALSE;
    }
    last = previous;
  }
  return TRUE;
}

// Lists -------------------------------------------------------------------

std::unique_ptr<XmlNode> XmlNodeList::GetItem(int index) const {
  // A default-built list has no vector and behaves as empty. In a list of 3, indexes -1 and 3 both
  // give a null node.
  if (!m_nodes || index < 0 || index >= static_cast<int>(m_nodes->size()))
    return std::make_unique<XmlNode>();
  return std::make_unique<XmlNode>(m_store, (*m_nodes)[static_cast<size_t>(index)]);
}

// Compares the full name with its prefix, unlike GetChild: "Item" does not find <p:Item>. The
// first match wins, and no match gives a null node.
std::unique_ptr<XmlNode> XmlNodeList::FindByName(const std::string& name) const {
  if (m_nodes)
    for (const auto& n : *m_nodes)
      if (name == n.name()) return std::make_unique<XmlNode>(m_store, n);
  return std::make_unique<XmlNode>();
}

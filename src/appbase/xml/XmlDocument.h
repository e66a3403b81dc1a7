#pragma once
// An XML document on pugixml: created, loaded (UTF-8 or UTF-16 in either
// byte order) and saved indented in UTF-16 LE with a byte-order mark. No
// operation throws; failures give FALSE, an empty text or a null node.
#include <map>
#include <memory>
#include <string>

#include "appbase/util/Types.h"
#include "appbase/xml/XmlNode.h"
#include "appbase/xml/XmlNodeList.h"

// Deepest nesting of nodes that Load and LoadXml accept. No real file comes
// near it; code that walks a tree by recursion relies on it, so that no
// file can exhaust the stack.
inline constexpr size_t kMaxXmlDepth = 256;

class XmlDocument {
 public:
  XmlDocument() = default;
  ~XmlDocument() { Close(); }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  BOOL Create(const std::string& rootName, const std::string& prefix = "",
              const std::string& namespaceUri = "");
  // FALSE for a missing file, a parse error or nesting deeper than
  // kMaxXmlDepth; GetLoadError then says which.
  BOOL Load(const std::string& path);
  BOOL LoadXml(const std::string& text);
  const std::string& GetLoadError() const { return m_loadError; }
  // Unindented, in the encoding the declaration names (UTF-8 otherwise).
  BOOL Save(const std::string& path = "");
  // Indented, with a declaration naming the encoding: "UTF-16" (LE with a
  // byte-order mark) or "UTF-8". Any other encoding writes nothing.
  BOOL SaveFormatted(const std::string& path = "", const std::string& encoding = "UTF-16");
  void Close();

  std::unique_ptr<XmlNode> CreateElement(const std::string& localName,
                                         const std::string& prefix = "",
                                         const std::string& namespaceUri = "");
  std::unique_ptr<XmlNode> GetDocumentElement();
  std::unique_ptr<XmlNodeList> SelectNodes(const std::string& xpath);
  std::unique_ptr<XmlNode> SelectSingleNode(const std::string& xpath);
  void AddNamespace(const std::string& prefix, const std::string& namespaceUri);
  const std::string& GetSelectionNamespaces() const { return m_selectionNamespaces; }

  static std::string Base64Encode(const BYTE* bytes, size_t count);
  // With no buffer, only `count` is set; with one, it is zeroed over `count`
  // bytes and filled.
  static BOOL Base64Decode(const std::string& text, BYTE* buffer, size_t& count);

  const std::string& GetPath() const { return m_path; }
  // The parser in use (60 once a document exists, as MSXML 6.0 would give).
  int GetVersion() const { return m_version; }
  static BOOL FileExists(const std::string& path);
  // Replaces the file with `bytes` through a temporary file in the same
  // folder; any failed write, flush, sync or close leaves the old file and
  // gives FALSE.
  static BOOL WriteStreamToFile(const std::string& bytes, const std::string& path);

 private:
  BOOL CreateDomInstance();
  BOOL Parsed(const pugi::xml_parse_result& result);
  std::string Serialize(bool indent, const std::string& encodingName, bool utf16);

  xml_detail::StorePtr m_store;
  std::string m_path;
  int m_version = 0;
  std::map<std::string, std::string> m_namespaces;
  std::string m_selectionNamespaces;
  std::string m_loadError;
};

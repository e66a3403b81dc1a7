/*
 * Builds, parses and writes XML documents kept in a pugixml tree inside a shared store. Create,
 * Load and LoadXml go through CreateDomInstance, which drops the old state and starts a fresh
 * store; both loads then hand pugixml's result to Parsed, which records the error and empties the
 * tree on failure. Nodes given to callers are built with the same store pointer. Both saves turn
 * the tree into bytes with Serialize, which leaves out the holder of detached nodes, and then
 * replace the file through WriteStreamToFile.
 */
#include "appbase/xml/XmlDocument.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/FileUtil.h"

namespace {

// pugixml may deliver its output in several pieces, so each write appends.
struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// UTF-8 to UTF-16 LE; a malformed sequence becomes U+FFFD.
std::string Utf8ToUtf16Le(const std::string& in) {
  std::string out;
  // Two output bytes per input byte are enough: ASCII grows from 1 to 2, while a four-byte
  // sequence stays at 4 as a surrogate pair.
  out.reserve(in.size() * 2 + 2);
  auto put = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      put(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input is malformed, and this test keeps the loop below
    // from reading past it.
    bool ok = i + len <= in.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(in[i + k]);
      if ((cc & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped on failure, so the bytes after it are tried afresh: E2 41
    // gives U+FFFD and then "A".
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      put(0xFFFD);
      ++i;
      continue;
    }
    // Code points above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
    // D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  return out;
}

std::string QualifiedName(const std::string& name, const std::string& prefix) {
  return prefix.empty() ? name : prefix + ":" + name;
}

pugi::xml_node MakeElement(pugi::xml_node parent, const std::string& localName,
                           const std::string& prefix, const std::string& namespaceUri) {
  if (localName.empty()) return pugi::xml_node();
  pugi::xml_node e = parent.append_child(pugi::node_element);
  if (!e) return e;
  e.set_name(QualifiedName(localName, prefix).c_str());
  // The element declares its own namespace: prefix "p" with URI "u" adds xmlns:p="u", and no
  // prefix adds xmlns="u".
  if (!namespaceUri.empty())
    e.append_attribute((prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix).c_str()) =
        namespaceUri.c_str();
  return e;
}

// Depth of the deepest node below `top`, walked without recursion.
size_t NestingDepth(const pugi::xml_node& top) {
  size_t depth = 0, deepest = 0;
  pugi::xml_node n = top.first_child();
  if (n) depth = deepest = 1;
  while (n) {
    if (pugi::xml_node child = n.first_child()) {
      n = child;
      deepest = std::max(deepest, ++depth);
      continue;
    }
    // Climbs to the nearest ancestor with a next sibling, taking one off the depth per level. For
    // a document holding a with b inside, the depth goes 1, 2, 1, 0 and the result is 2.
    while (n && n != top && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (!n || n == top) break;
    n = n.next_sibling();
  }
  return deepest;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

BOOL XmlDocument::CreateDomInstance() {
  Close();
  m_store = std::make_shared<xml_detail::XmlStore>();
  m_version = 60;
  return TRUE;
}

// The load error is left alone here, so GetLoadError still answers after Close; the loads clear it
// themselves.
void XmlDocument::Close() {
  m_namespaces.clear();
  m_selectionNamespaces.clear();
  m_path.clear();
  m_version = 0;
  m_store.reset();
}

BOOL XmlDocument::Create(const std::string& rootName, const std::string& prefix,
                         const std::string& namespaceUri) {
  if (!CreateDomInstance()) return FALSE;
  pugi::xml_node decl = m_store->doc.append_child(pugi::node_declaration);
  if (!decl) return FALSE;
  decl.set_name("xml");
  decl.append_attribute("version") = "1.0";
  return MakeElement(m_store->doc, rootName, prefix, namespaceUri) ? TRUE : FALSE;
}

BOOL XmlDocument::Load(const std::string& path) {
  m_loadError.clear();
  // A missing file returns before CreateDomInstance, so the document already open stays as it was.
  // A parse failure, by contrast, has already replaced it.
  if (!FileExists(path)) {
    m_loadError = "File not found.";
    return FALSE;
  }
  if (!CreateDomInstance()) return FALSE;
  // Must follow CreateDomInstance, whose Close clears the path.
  m_path = path;
  // The declaration is kept because Save reads its encoding. A DOCTYPE does not enter the tree and
  // so is not written back, and text made only of white space is dropped too.
  return Parsed(m_store->doc.load_file(path.c_str(), pugi::parse_full & ~pugi::parse_doctype,
                                       pugi::encoding_auto));
}

BOOL XmlDocument::LoadXml(const std::string& text) {
  m_loadError.clear();
  if (!CreateDomInstance()) return FALSE;
  return Parsed(m_store->doc.load_buffer(
      text.data(), text.size(), pugi::parse_full & ~pugi::parse_doctype, pugi::encoding_auto));
}

BOOL XmlDocument::Parsed(const pugi::xml_parse_result& result) {
  if (!result) {
    m_loadError =
        std::string(result.description()) + " at offset " + std::to_string(result.offset) + ".";
    // pugixml keeps the nodes it read before the error; the reset stops a partial tree from being
    // used.
    m_store->doc.reset();
    return FALSE;
  }
  if (NestingDepth(m_store->doc) > kMaxXmlDepth) {
    m_loadError = "Elements nested more than " + std::to_string(kMaxXmlDepth) + " deep.";
    m_store->doc.reset();
    return FALSE;
  }
  return TRUE;
}

std::string XmlDocument::Serialize(bool indent, const std::string& encodingName, bool utf16) {
  StringWriter w;
  unsigned flags = indent ? pugi::format_indent : pugi::format_raw;
  const char* lineEnd = indent ? "\n" : "";
  if (indent) {
    // The declaration names the encoding the bytes are in.
    w.text = "<?xml version=\"1.0\" encoding=\"" + encodingName + "\"?>" + lineEnd;
  }
  // The text is built as UTF-8 for both encodings and converted once at the end.
  for (pugi::xml_node c = m_store->doc.first_child(); c; c = c.next_sibling()) {
    if (m_store->IsHolder(c)) continue;
    // The stored declaration may name another encoding, so the one written above takes its place.
    if (indent && c.type() == pugi::node_declaration) continue;
    c.print(w, "\t", flags, pugi::encoding_utf8);
  }
  std::string text;
  if (indent) {
    // CR LF line ends, as the files written on Windows have.
    text.reserve(w.text.size() + w.text.size() / 16);
    for (char ch : w.text) {
      // Line feeds inside text nodes gain a CR as well; the parser folds CR LF back to LF on
      // loading.
      if (ch == '\n') text += '\r';
      text += ch;
    }
  } else {
    text = std::move(w.text);
  }
  if (!utf16) return text;
  return std::string("\xFF\xFE", 2) + Utf8ToUtf16Le(text);
}

BOOL XmlDocument::Save(const std::string& path) {
  if (!m_store) return FALSE;
  const std::string& target = path.empty() ? m_path : path;
  if (target.empty()) return FALSE;
  bool utf16 = false;
  // Only the first six characters count, so "UTF-16LE" also selects UTF-16. The output is
  // little-endian even if the file was read as big-endian.
  for (pugi::xml_node c = m_store->doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_declaration)
      utf16 = strncasecmp(c.attribute("encoding").value(), "UTF-16", 6) == 0;
  if (!WriteStreamToFile(Serialize(false, "", utf16), target)) return FALSE;
  // The new path is remembered only after a successful write, so a failed save keeps the old
  // target.
  if (!path.empty()) m_path = path;
  return TRUE;
}

BOOL XmlDocument::SaveFormatted(const std::string& path, const std::string& encoding) {
  if (!m_store) return FALSE;
  bool utf16;
  // The name is compared without regard to case but goes into the declaration as passed: "utf-8"
  // gives encoding="utf-8".
  if (strcasecmp(encoding.c_str(), "UTF-16") == 0)
    utf16 = true;
  else if (strcasecmp(encoding.c_str(), "UTF-8") == 0)
    utf16 = false;
  else
    return FALSE;
  const std::string& target = path.empty() ? m_path : path;
  if (target.empty()) return FALSE;
  if (!WriteStreamToFile(Serialize(true, encoding, utf16), target)) return FALSE;
  if (!path.empty()) m_path = path;
  return TRUE;
}

std::unique_ptr<XmlNode> XmlDocument::CreateElement(const std::string& localName,
                                                    const std::string& prefix,
                                                    const std::string& namespaceUri) {
  if (!m_store) return std::make_unique<XmlNode>();
  // The new element starts under the holder, so it has a home in this store but is not saved until
  // AppendChild moves it into the tree.
  pugi::xml_node e = MakeElement(m_store->Holder(), localName, prefix, namespaceUri);
  if (!e) return std::make_unique<XmlNode>();
  return std::make_unique<XmlNode>(m_store, e);
}

std::unique_ptr<XmlNode> XmlDocument::GetDocumentElement() {
  if (!m_store) return std::make_unique<XmlNode>();
  pugi::xml_node root = m_store->Root();
  if (!root) return std::make_unique<XmlNode>();
  return std::make_unique<XmlNode>(m_store, root);
}

std::unique_ptr<XmlNodeList> XmlDocument::SelectNodes(const std::string& xpath) {
  auto root = GetDocumentElement();
  if (root->IsNull()) return std::make_unique<XmlNodeList>();
  // The query starts at the root element, so a plain name finds the root's children, not the root
  // itself.
  return root->SelectNodes(xpath);
}

std::unique_ptr<XmlNode> XmlDocument::SelectSingleNode(const std::string& xpath) {
  auto root = GetDocumentElement();
  if (root->IsNull()) return std::make_unique<XmlNode>();
  return root->SelectSingleNode(xpath);
}

void XmlDocument::AddNamespace(const std::string& prefix, const std::string& namespaceUri) {
  m_namespaces[prefix] = namespaceUri;
  // Rebuilt from the map, so a repeated prefix replaces its URI instead of appearing twice, and
  // the entries come out sorted by prefix.
  m_selectionNamespaces.clear();
  for (const auto& [p, uri] : m_namespaces)
    m_selectionNamespaces += "xmlns:" + p + "='" + uri + "' ";
}

std::string XmlDocument::Base64Encode(const BYTE* bytes, size_t count) {
  if (!bytes && count) return std::string();
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((count + 2) / 3 * 4);
  for (size_t i = 0; i < count; i += 3) {
    // Missing bytes of the last group count as zero and their characters become "=": 4D 61 gives v
    // = 0x4D6100 and the text "TWE=".
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < count) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < count) v |= bytes[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < count ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < count ? kBase64[v & 63] : '=';
  }
  return out;
}

BOOL XmlDocument::Base64Decode(const std::string& text, BYTE* buffer, size_t& count) {
  std::string decoded;
  uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    if (ch == '=') {
      padding = true;
      continue;
    }
    // strchr would also match the terminating NUL of the alphabet, so a zero character is ruled
    // out first.
    const char* p = ch ? std::strchr(kBase64, ch) : nullptr;
    if (!p || padding) return FALSE;  // no data after the padding
    acc = (acc << 6) | static_cast<uint32_t>(p - kBase64);
    bits += 6;
    // A byte is taken as soon as eight bits are waiting. For "TWE=", T and W make 12 bits and give
    // 4D, E brings the remaining 4 to 10 and gives 61, and the last 2 bits are dropped.
    if (bits >= 8) {
      bits -= 8;
      decoded += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (!buffer) {
    count = decoded.size();
    return TRUE;
  }
  // On entry `count` is the buffer's size, on return the full decoded size. With room for 3 and 5
  // bytes decoded, 3 are copied and `count` becomes 5, which tells the caller that the data was
  // cut. Bad input returns earlier and leaves both untouched.
  std::memset(buffer, 0, count);
  size_t n = decoded.size() < count ? decoded.size() : count;
  std::memcpy(buffer, decoded.data(), n);
  count = decoded.size();
  return TRUE;
}

BOOL XmlDocument::FileExists(const std::string& path) {
  if (path.empty()) return FALSE;
  // Opening the file tests access too, so one that this process may not read counts as missing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  ::close(fd);
  return TRUE;
}

BOOL XmlDocument::WriteStreamToFile(const std::string& bytes, const std::string& path) {
  if (path.empty()) return FALSE;
  return platform::WriteFileAtomically(path, bytes) ? TRUE : FALSE;
}

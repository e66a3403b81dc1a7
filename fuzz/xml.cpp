// The XML layer over any document: load, walk every element (breadth
// first, without recursion) with the typed reads, select and serialise.
#include <deque>
#include <memory>

#include "FuzzSupport.h"
#include "appbase/xml/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!doc.LoadXml(fuzz::Text(data, size))) return 0;
  std::deque<std::unique_ptr<XmlNode>> pending;
  pending.push_back(doc.GetDocumentElement());
  size_t visited = 0;
  while (!pending.empty() && visited < 10000) {
    std::unique_ptr<XmlNode> node = std::move(pending.front());
    pending.pop_front();
    ++visited;
    std::string text;
    node->GetText(text);
    node->GetNodeName();
    node->GetValue(0);
    node->GetValue(0.0);
    node->GetValue(false);
    node->GetValue(static_cast<long long>(0));
    node->GetAttribute("name", "");
    node->GetAttribute("value", 0);
    std::string decodedText = node->GetValue("");
    size_t count = 0;
    if (XmlDocument::Base64Decode(decodedText, nullptr, count) && count < 4096) {
      std::vector<BYTE> bytes(count + 1);
      XmlDocument::Base64Decode(decodedText, bytes.data(), count);
    }
    auto children = node->GetChildElements();
    for (int i = 0; i < children->GetLength(); ++i) pending.push_back(children->GetItem(i));
  }
  doc.SelectNodes("//Filter");
  doc.SelectSingleNode("/Settings/Version");
  doc.GetDocumentElement()->GetXml();
  return 0;
}

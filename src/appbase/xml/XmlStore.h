#pragma once
// Internal: the storage a document and all of its nodes share. Elements that
// are detached or not yet inserted live under a hidden holder in the same
// pugixml document, so that every node handle stays valid as long as any
// XmlDocument, XmlNode or XmlNodeList refers to the store.
#include <pugixml.hpp>

#include <memory>

namespace xml_detail {

struct XmlStore {
  pugi::xml_document doc;
  pugi::xml_node holder;  // a child of the document node, never saved

  pugi::xml_node Holder() {
    if (!holder) holder = doc.append_child(pugi::node_element);
    return holder;
  }
  bool IsHolder(const pugi::xml_node& n) const { return holder && n == holder; }
  // The document's root element: its first element that is not the holder.
  pugi::xml_node Root() const {
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element && n != holder) return n;
    return pugi::xml_node();
  }
};

using StorePtr = std::shared_ptr<XmlStore>;

}  // namespace xml_detail

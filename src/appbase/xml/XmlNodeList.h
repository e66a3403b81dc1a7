#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appbase/xml/XmlNode.h"

class XmlNodeList {
 public:
  XmlNodeList() = default;  // holds nothing
  XmlNodeList(xml_detail::StorePtr store, std::vector<pugi::xml_node> nodes)
      : m_store(std::move(store)), m_nodes(std::move(nodes)) {}

  void Assign(std::unique_ptr<XmlNodeList> other) {
    if (other)
      *this = std::move(*other);
    else
      *this = XmlNodeList();
  }
  // Number of nodes; -1 when the list holds nothing.
  int GetLength() const { return m_nodes ? static_cast<int>(m_nodes->size()) : -1; }
  std::unique_ptr<XmlNode> GetItem(int index) const;
  std::unique_ptr<XmlNode> FindByName(const std::string& name) const;

 private:
  xml_detail::StorePtr m_store;
  std::optional<std::vector<pugi::xml_node>> m_nodes;
};

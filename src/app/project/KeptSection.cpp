/*
 * Carries a project section from load to save as a tree of names and texts held outside any XML
 * document. Load fills the tree, and Save builds fresh nodes from it in the document being
 * written.
 */
#include "app/project/KeptSection.h"

#include "appbase/xml/XmlDocument.h"

namespace {

CKeptElement Copy(XmlNode& node) {
  CKeptElement e;
  e.name = node.GetNodeName();
  if (node.HasChildElements()) {
    auto children = node.GetChildElements();
    for (int i = 0; i < children->GetLength(); ++i) {
      auto child = children->GetItem(i);
      e.children.push_back(Copy(*child));
    }
  } else {
    node.GetText(e.text);
  }
  return e;
}

std::unique_ptr<XmlNode> Build(XmlDocument& doc, const CKeptElement& e) {
  auto node = doc.CreateElement(e.name, "", "");
  // An element with neither children nor text becomes an empty element.
  if (e.children.empty()) {
    if (!e.text.empty()) node->SetText(e.text);
  } else {
    for (const auto& c : e.children) {
      auto child = Build(doc, c);
      node->AppendChild(*child);
    }
  }
  return node;
}

}  // namespace

void CKeptSection::Load(XmlDocument& doc) {
  // Cleared first, so a document without this section does not keep the one from an earlier load.
  m_element.reset();
  auto root = doc.GetDocumentElement();
  auto node = root->GetChild(m_name, false);
  if (node->IsNull()) return;
  m_element = Copy(*node);
}

void CKeptSection::Save(XmlDocument& doc) const {
  if (!m_element) return;
  auto root = doc.GetDocumentElement();
  auto node = Build(doc, *m_element);
  root->AppendChild(*node);
}

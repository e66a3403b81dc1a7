// The "Filters" element of the project file.
#include "hardware/filters/FilterList.h"
#include "hardware/instrument/XmlValues.h"

using namespace xmlvalues;

// Saving and loading share this method so that the element names stay together. Loading replaces
// the whole list, and the filters take the order of the elements in the document, not the number
// in their names.
void CFilterList::SerializeXML(XmlDocument& doc, bool save, int* valid) {
  auto root = doc.GetDocumentElement();
  if (save) {
    auto filters = doc.CreateElement("Filters", "", "");
    for (int i = 0; i < GetCount(); ++i) {
      auto filter = doc.CreateElement("Filter" + std::to_string(i + 1), "", "");
      SetText(*filter, "Label", m_filters[i].Label);
      SetText(*filter, "Description", m_filters[i].Description);
      SetDouble(*filter, "Wavelength", m_filters[i].Wavelength);
      filters->AppendChild(*filter);
    }
    root->AppendChild(*filters);
    // A null valid is saved as 0.
    SetFlag(*filters, "ValidSettings", valid ? *valid : 0);
    return;
  }
  RemoveAllFilters();
  auto filters = Child(*root, "Filters");
  filters->Detach();
  auto children = filters->GetChildElements();
  for (int i = 0; i < children->GetLength(); ++i) {
    auto filter = children->GetItem(i);
    // Only elements whose name begins with "Filter" become entries; other children are passed
    // over.
    if (filter->GetNodeName().rfind("Filter", 0) != 0) continue;
    std::string description = GetText(*filter, "Description", "");
    std::string label = GetText(*filter, "Label", "");
    double wavelength = GetDouble(*filter, "Wavelength", 0.0);
    AddFilter(wavelength, label, description);
  }
  int flag = GetInt(*filters, "ValidSettings", 0);
  // A nonzero number is normalised to 1, and the caller may pass null to ignore the flag.
  if (valid) *valid = flag != 0 ? 1 : 0;
}

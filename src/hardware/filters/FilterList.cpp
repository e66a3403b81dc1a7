/*
 * Keeps the filters in one vector and edits it by index, with the bounds checks needed to take an
 * index straight from a list selection. The overloads that take the wavelength as text convert it
 * with ParseWavelength and hand over to the numeric ones, so the vector holds numbers only. The
 * editing calls answer an index for the caller to select next, which must replace the old one
 * because inserting, removing and moving shift the entries.
 */
#include "hardware/filters/FilterList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

double ParseWavelength(const std::string& text) {
  char* end = nullptr;
  // strtod leaves end at the start when it reads no number. Text after a number is ignored, so
  // "532.5nm" gives 532.5.
  double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? 0.0 : value;
}

int CFilterList::AddFilter(double wavelength, const std::string& label,
                           const std::string& description) {
  m_filters.push_back({wavelength, label, description});
  return GetCount() - 1;
}

int CFilterList::AddFilter(const std::string& wavelength, const std::string& label,
                           const std::string& description) {
  return AddFilter(ParseWavelength(wavelength), label, description);
}

int CFilterList::InsertFilter(int index, double wavelength, const std::string& label,
                              const std::string& description) {
  // An index outside the list is pulled to the nearer end: with 4 filters, -3 becomes 0 and 9
  // becomes 4, which appends. The answer is the index really used.
  index = std::clamp(index, 0, GetCount());
  m_filters.insert(m_filters.begin() + index, _FILTER{wavelength, label, description});
  return index;
}

int CFilterList::InsertFilter(int index, const std::string& wavelength, const std::string& label,
                              const std::string& description) {
  return InsertFilter(index, ParseWavelength(wavelength), label, description);
}

int CFilterList::RemoveFilter(int index) {
  if (Inside(index)) m_filters.erase(m_filters.begin() + index);
  // The count is already the reduced one here. Removing index 3 of 4 answers 2, removing index 1
  // answers 1.
  return index < GetCount() ? index : GetCount() - 1;
}

int CFilterList::MoveFilterUp(int index) {
  // The first filter cannot go further up, so it stays and 0 is answered.
  if (!Inside(index) || index == 0) return std::max(index, 0);
  std::swap(m_filters[index], m_filters[index - 1]);
  return index - 1;
}

int CFilterList::MoveFilterDown(int index) {
  if (!Inside(index) || index == GetCount() - 1) return GetCount() - 1;
  std::swap(m_filters[index], m_filters[index + 1]);
  return index + 1;
}

std::string CFilterList::GetFilterLabel(int index) const {
  return Inside(index) ? m_filters[index].Label : std::string();
}

std::string CFilterList::GetFilterDescription(int index) const {
  return Inside(index) ? m_filters[index].Description : std::string();
}

double CFilterList::GetFilterWavelength(int index) const {
  return Inside(index) ? m_filters[index].Wavelength : 0.0;
}

std::string CFilterList::GetFilterWavelengthText(int index) const {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", GetFilterWavelength(index));
  return text;
}

std::vector<std::string> CFilterList::GetFilterLabels() const {
  std::vector<std::string> labels;
  for (const auto& f : m_filters) labels.push_back(f.Label);
  return labels;
}

int CFilterList::FindFilter(const std::string& label) const {
  // The comparison is by exact bytes, so case matters, and the lowest index wins when a label is
  // repeated.
  for (int i = 0; i < GetCount(); ++i)
    if (m_filters[i].Label == label) return i;
  return -1;
}

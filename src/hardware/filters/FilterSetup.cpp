/*
 * Makes the decisions behind the filter dialogs on a private copy of the filter list, so that the
 * caller's list stays untouched until it takes Filters(). A command checks the selection, changes
 * the copy through CFilterList and answers the index to select. Adding goes through CanAdd first,
 * because Add itself does not look at the limit. Texts from the entry dialog pass CheckFilterEntry
 * before they reach Add or ApplyEdit.
 */
#include "hardware/filters/FilterSetup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

std::string Format(const char* format, int value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Cuts to at most `count` characters without splitting a UTF-8 sequence.
std::string CutCharacters(const std::string& text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of a character is
    // counted. Cutting "aéb" to 2 stops at the "b" and keeps three bytes, with both bytes of "é".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

CFilterSetup::CFilterSetup(const CFilterList& filters, int positions)
    : m_filters(filters), m_positions(positions) {}

std::vector<std::array<std::string, 3>> CFilterSetup::Rows() const {
  std::vector<std::array<std::string, 3>> rows;
  for (int i = 0; i < m_filters.GetCount(); ++i)
    rows.push_back(
        {std::to_string(i + 1), m_filters.GetFilterLabel(i), m_filters.GetFilterWavelengthText(i)});
  return rows;
}

bool CFilterSetup::CanAdd(std::string& refusal) const {
  refusal.clear();
  // The refusal stays empty here, which lets the dialog do nothing instead of showing a message.
  if (m_positions == kNoInstrument) return false;
  // With 6 positions a fifth or sixth filter is still accepted, and a seventh is refused.
  if (m_filters.GetCount() >= m_positions) {
    refusal =
        Format("Can not add another filter! The maximum number of filters is %d.", m_positions);
    return false;
  }
  return true;
}

int CFilterSetup::Add(const FILTER_ENTRY& entry) {
  return m_filters.AddFilter(entry.wavelength, entry.label, entry.description);
}

bool CFilterSetup::BeginEdit(int selected, FILTER_ENTRY& entry,
                             std::vector<std::string>& others) const {
  if (!Selected(selected)) return false;
  entry = {m_filters.GetFilterWavelengthText(selected), m_filters.GetFilterLabel(selected),
           m_filters.GetFilterDescription(selected)};
  others = m_filters.GetFilterLabels();
  // The filter's own label is taken out by position, so keeping it during an edit does not count
  // as a duplicate.
  others.erase(others.begin() + selected);
  return true;
}

int CFilterSetup::ApplyEdit(int selected, const FILTER_ENTRY& entry) {
  if (!Selected(selected)) return selected;
  // The new entry goes in before the old one, which moves the old one to at + 1. Editing index 2
  // inserts at 2 and then removes 3, so the other filters keep their places.
  const int at = m_filters.InsertFilter(selected, entry.wavelength, entry.label, entry.description);
  m_filters.RemoveFilter(at + 1);
  return at;
}

int CFilterSetup::Delete(int selected) {
  return Selected(selected) ? m_filters.RemoveFilter(selected) : selected;
}

int CFilterSetup::MoveUp(int selected) {
  return Selected(selected) ? m_filters.MoveFilterUp(selected) : selected;
}

int CFilterSetup::MoveDown(int selected) {
  // The check keeps -1 as -1; MoveFilterDown would answer the last index for it and select a
  // filter the user had not chosen.
  return Selected(selected) ? m_filters.MoveFilterDown(selected) : selected;
}

std::string CFilterSetup::CheckOk() const {
  // The list handed to the constructor may already exceed the positions, which CanAdd cannot
  // prevent. A count equal to the positions passes.
  if (m_positions != kNoInstrument && m_positions < m_filters.GetCount())
    return Format("Too many filters configured!\nA maximum of %d filters are allowed.",
                  m_positions);
  return {};
}

std::string FilterDialogCaption(const std::string& mode) {
  if (mode == kNewFilterMode) return "Add a New Filter";
  if (mode == kExistingFilterMode) return "Edit an Existing Filter";
  return "Add a New Filter";
}

std::string TypedFilterLabel(const std::string& text) {
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return CutCharacters(upper, kFilterLabelLength);
}

FILTER_ENTRY CheckFilterEntry(const FILTER_ENTRY& typed, const std::vector<std::string>& taken,
                              std::string& refusal) {
  FILTER_ENTRY entry = typed;
  entry.label = CutCharacters(entry.label, kFilterLabelLength);
  entry.description = CutCharacters(entry.description, kFilterDescriptionLength);
  // The spaces are replaced before the duplicate check, so "RED 1" is refused when "RED_1" is
  // taken. One byte replaces one byte, so the length limit still holds.
  std::replace(entry.label.begin(), entry.label.end(), ' ', '_');
  refusal.clear();
  if (std::find(taken.begin(), taken.end(), entry.label) != taken.end())
    refusal = "Filter label already exists. Please use a unique filter label.";
  // The adjusted entry is returned even when refused, so that the dialog can show the label in its
  // final form.
  return entry;
}

#pragma once
// What "Filter Setup" and "Add/Edit Filter" decide, without widgets: the
// rows of the list, which filter is selected after each command, the limits
// of the instrument's filter positions and the label rules.
#include <array>
#include <string>
#include <vector>

#include "hardware/filters/FilterList.h"

inline constexpr int kNoInstrument = -1;
inline constexpr int kFilterLabelLength = 32;
inline constexpr int kFilterDescriptionLength = 128;
inline constexpr const char* kNewFilterMode = "New Filter Settings";
inline constexpr const char* kExistingFilterMode = "Existing Filter Settings";

// What the filter dialog starts from and what it hands back.
struct FILTER_ENTRY {
  std::string wavelength;  // text, "%.1f" for an existing filter
  std::string label;
  std::string description;
};

// Edits a copy of the project's filters for an instrument with `positions`
// filter positions (kNoInstrument when there is none). Every command takes
// the selected index (-1 for none) and answers the index to select next.
class CFilterSetup {
 public:
  CFilterSetup(const CFilterList& filters, int positions);

  const CFilterList& Filters() const { return m_filters; }
  // "#" (1-based), label and "%.1f" wavelength of each filter.
  std::vector<std::array<std::string, 3>> Rows() const;

  // "Add Filter": false when nothing may be added (no instrument, or
  // `refusal` set to the message when the wheel is full).
  bool CanAdd(std::string& refusal) const;
  // Labels a new filter must not repeat.
  std::vector<std::string> LabelsForNew() const { return m_filters.GetFilterLabels(); }
  int Add(const FILTER_ENTRY& entry);

  // "Edit Filter": false without a selection; otherwise the filter's texts
  // and every label but its own.
  bool BeginEdit(int selected, FILTER_ENTRY& entry, std::vector<std::string>& others) const;
  // Replaces the filter at `selected` in its place.
  int ApplyEdit(int selected, const FILTER_ENTRY& entry);

  int Delete(int selected);
  int MoveUp(int selected);
  int MoveDown(int selected);

  // OK's check: the refusal text when the wheel has fewer positions than
  // there are filters, empty otherwise.
  std::string CheckOk() const;

 private:
  bool Selected(int index) const { return index >= 0 && index < m_filters.GetCount(); }
  CFilterList m_filters;
  int m_positions;
};

// The caption of the filter dialog for its mode.
std::string FilterDialogCaption(const std::string& mode);
// The label as the field keeps it: upper case, at most kFilterLabelLength.
std::string TypedFilterLabel(const std::string& text);

// OK of the filter dialog: the label and description cut to their lengths,
// spaces in the label turned into "_"; `refusal` set when the label repeats
// one of `taken` exactly. Returns the entry to hand back.
FILTER_ENTRY CheckFilterEntry(const FILTER_ENTRY& typed, const std::vector<std::string>& taken,
                              std::string& refusal);

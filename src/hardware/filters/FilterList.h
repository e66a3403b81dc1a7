#pragma once
// The project's filters in wheel order (index 0 is wheel position 1); the
// acquisitions and schedules refer to a filter by its label.
#include <string>
#include <vector>

class XmlDocument;

struct _FILTER {
  double Wavelength = 0.0;  // nm
  std::string Label;
  std::string Description;
};

class CFilterList {
 public:
  CFilterList() = default;
  CFilterList(const CFilterList& other) = default;
  CFilterList& operator=(const CFilterList& other) = default;

  int AddFilter(double wavelength, const std::string& label, const std::string& description);
  // The wavelength as text; 0.0 when it is not a decimal number.
  int AddFilter(const std::string& wavelength, const std::string& label,
                const std::string& description);
  // Inserts before the filter at `index` (at the end when index is the count).
  int InsertFilter(int index, const std::string& wavelength, const std::string& label,
                   const std::string& description);
  int InsertFilter(int index, double wavelength, const std::string& label,
                   const std::string& description);
  // The index to select next: the same while it is inside the shorter list,
  // else the new last index (-1 for an empty list).
  int RemoveFilter(int index);
  void RemoveAllFilters() { m_filters.clear(); }
  int MoveFilterUp(int index);
  int MoveFilterDown(int index);

  int GetCount() const { return static_cast<int>(m_filters.size()); }
  // Getters expect an index inside the list; outside they answer empty values.
  std::string GetFilterLabel(int index) const;
  std::string GetFilterDescription(int index) const;
  double GetFilterWavelength(int index) const;
  std::string GetFilterWavelengthText(int index) const;  // "%.1f"
  std::vector<std::string> GetFilterLabels() const;
  // Index of the first filter with exactly this label, -1 when none.
  int FindFilter(const std::string& label) const;

  // The "Filters" element; `valid` is the project's filters-valid flag.
  void SerializeXML(XmlDocument& doc, bool save, int* valid);

 private:
  bool Inside(int index) const { return index >= 0 && index < GetCount(); }
  std::vector<_FILTER> m_filters;
};

// A decimal number, or 0.0 when the text does not begin with one.
double ParseWavelength(const std::string& text);

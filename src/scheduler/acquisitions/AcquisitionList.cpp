/*
 * Keeps the ordered list of named acquisitions in one vector, edits it by position, looks entries
 * up by label and moves it to and from the project's XML. Dialog texts are turned into numbers by
 * shared helpers before an entry is stored, and the text getters turn the numbers back. Reads by
 * index pass through one bounds-checked accessor that answers a default record outside the list.
 * The instrument model is not stored here: the copy, the exposure calculation and the XML code
 * receive it per call and choose the camera or gate fields by it. Positions and pointers hold only
 * until the list is next changed.
 */
#include "scheduler/acquisitions/AcquisitionList.h"

#include <algorithm>
#include <cstdlib>

#include "appbase/log/LogFile.h"
#include "appbase/util/NumberText.h"
#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlNodeList.h"
#include "hardware/instrument/XmlValues.h"
#include "photometry/GateTimes.h"

using namespace xmlvalues;

namespace {

// The record that At() hands out by reference for an index outside the list. It has static
// lifetime, so that reference stays valid, and its values are the member initialisers of
// ACQUISITION.
const ACQUISITION kDefaults{};

struct BinningName {
  const char* text;
  int factor;
};
// The one table behind both conversions and the validity check, so a factor added here is accepted
// by all three.
constexpr BinningName kBinnings[] = {{"1x1", 1}, {"2x2", 2},    {"4x4", 4},
                                     {"8x8", 8}, {"16x16", 16}, {"32x32", 32}};

// The C library's reading of a decimal integer: leading blanks, a sign and
// the digits that follow; 0 when there are none.
int DecimalText(const std::string& text) {
  // Reading stops at the first character that is not a digit: " 250 ms" gives 250, and "abc" or an
  // empty text gives 0. No range is applied here.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Fills only the fields common to both instrument groups. The rest keep their initialisers, which
// the callers rely on for the group they do not set.
ACQUISITION Named(const std::string& label, const std::string& filter, int dark) {
  ACQUISITION a;
  a.Label = label;
  a.Filter = filter;
  a.DarkFrame = dark;
  return a;
}

// Together with CopyPhotometerFields this decides what survives CopyForModel. A field added to
// ACQUISITION must be added to the matching function, or the dialog's copy silently returns to its
// default.
void CopyImagerFields(ACQUISITION& to, const ACQUISITION& from) {
  to.Exposure = from.Exposure;
  to.NumExposures = from.NumExposures;
  to.Binning = from.Binning;
  to.CCDGain = from.CCDGain;
  to.EMGain = from.EMGain;
}

void CopyPhotometerFields(ACQUISITION& to, const ACQUISITION& from) {
  to.GateTime = from.GateTime;
  to.NumGates = from.NumGates;
  to.FoV = from.FoV;
}

}  // namespace

bool IsImagerModel(int model) {
  return model == 1 || model == 4 || model == 5;
}

bool IsPhotometerModel(int model) {
  return model == 2 || model == 3;
}

// The match is exact: "2X2" or "2 x 2" gives 0, which BinningFactorToText then shows as "NULL".
int BinningTextToFactor(const std::string& text) {
  for (const auto& b : kBinnings)
    if (text == b.text) return b.factor;
  return 0;
}

std::string BinningFactorToText(int factor) {
  for (const auto& b : kBinnings)
    if (factor == b.factor) return b.text;
  return "NULL";
}

bool IsValidBinningFactor(int factor) {
  // "NULL" serves as the marker for a factor outside the table, so no table entry may use that
  // text.
  return BinningFactorToText(factor) != "NULL";
}

CAcquisitionList CAcquisitionList::CopyForModel(const CAcquisitionList& other, int model,
                                                CLogFile* log) {
  CAcquisitionList copy;
  bool imager = IsImagerModel(model), photometer = IsPhotometerModel(model);
  // The warning is held back for an empty list, where there is nothing to copy.
  if (!imager && !photometer) {
    if (log && other.GetCount() > 0)
      log->LogWarning(
          "CAcquisitionList::CAcquisitionList() No case for current instrument type; the "
          "acquisitions are copied whole.");
    copy = other;
    return copy;
  }
  for (const auto& a : other.m_entries) {
    // Starting from a fresh record rather than a copy of the entry is what resets the other group.
    // For model 2, an entry with an exposure of 500 ms arrives in the copy with 0.
    ACQUISITION c = Named(a.Label, a.Filter, a.DarkFrame);
    if (imager)
      CopyImagerFields(c, a);
    else
      CopyPhotometerFields(c, a);
    copy.m_entries.push_back(c);
  }
  return copy;
}

// The returned reference points into the vector when the index is valid, so adding or removing
// entries can leave it dangling.
const ACQUISITION& CAcquisitionList::At(int index) const {
  if (index < 0 || index >= GetCount()) return kDefaults;
  return m_entries[index];
}

int CAcquisitionList::Insert(int index, ACQUISITION a) {
  // This test also keeps an empty list from forming an iterator past its end, since any index then
  // takes the branch that inserts at the start.
  if (index < 0 || index >= GetCount()) {
    m_entries.insert(m_entries.begin(), std::move(a));
  } else {
    m_entries.insert(m_entries.begin() + index, std::move(a));
  }
  return index;
}

// Leaves CCDGain to the callers, because it stays text and needs no conversion.
void CAcquisitionList::ImagerFromTexts(ACQUISITION& a, const std::string& exposure,
                                       const std::string& number, const std::string& binning,
                                       const std::string& emGain) {
  a.Exposure = DecimalText(exposure);
  a.NumExposures = DecimalText(number);
  a.Binning = BinningTextToFactor(binning);
  // An empty text means no EM gain and becomes -1, which a save leaves out. A typed "0" is a real
  // gain of 0 and is written.
  a.EMGain = emGain.empty() ? -1 : DecimalText(emGain);
}

void CAcquisitionList::PhotometerFromTexts(ACQUISITION& a, const std::string& gateTime,
                                           const std::string& numGates, const std::string& fov) {
  // The record comes from Named() with gate index 12, and that is what remains when the text is
  // not found.
  GateIndexFromText(gateTime, a.GateTime);
  a.NumGates = static_cast<unsigned int>(std::strtoul(numGates.c_str(), nullptr, 10));
  a.FoV = number_text::ParseLeadingNumber(fov);
}

int CAcquisitionList::AddImagerAcquisition(const std::string& label, const std::string& filter,
                                           int dark, const std::string& exposure,
                                           const std::string& number, const std::string& binning,
                                           const std::string& ccdGain, const std::string& emGain) {
  ACQUISITION a = Named(label, filter, dark);
  a.CCDGain = ccdGain;
  ImagerFromTexts(a, exposure, number, binning, emGain);
  m_entries.push_back(a);
  return GetCount() - 1;
}

// Takes values that are already numeric and stores them unchecked. A binning of 3 is kept as 3 and
// shown as "NULL".
int CAcquisitionList::AddImagerAcquisition(const std::string& label, const std::string& filter,
                                           int dark, int exposure, int number, int binning,
                                           const std::string& ccdGain, int emGain) {
  ACQUISITION a = Named(label, filter, dark);
  a.Exposure = exposure;
  a.NumExposures = number;
  a.Binning = binning;
  a.CCDGain = ccdGain;
  a.EMGain = emGain;
  m_entries.push_back(a);
  return GetCount() - 1;
}

int CAcquisitionList::AddPhotometerAcquisition(const std::string& label, const std::string& filter,
                                               int dark, const std::string& gateTime,
                                               const std::string& numGates,
                                               const std::string& fov) {
  ACQUISITION a = Named(label, filter, dark);
  PhotometerFromTexts(a, gateTime, numGates, fov);
  m_entries.push_back(a);
  return GetCount() - 1;
}

// The gate time here is the table index, not a duration: 12 stands for "100 ms".
int CAcquisitionList::AddPhotometerAcquisition(const std::string& label, const std::string& filter,
                                               int dark, int gateTime, unsigned int numGates,
                                               double fov) {
  ACQUISITION a = Named(label, filter, dark);
  a.GateTime = gateTime;
  a.NumGates = numGates;
  a.FoV = fov;
  m_entries.push_back(a);
  return GetCount() - 1;
}

int CAcquisitionList::InsertImagerAcquisition(int index, const std::string& label,
                                              const std::string& filter, int dark,
                                              const std::string& exposure,
                                              const std::string& number, const std::string& binning,
                                              const std::string& ccdGain,
                                              const std::string& emGain) {
  ACQUISITION a = Named(label, filter, dark);
  a.CCDGain = ccdGain;
  ImagerFromTexts(a, exposure, number, binning, emGain);
  return Insert(index, a);
}

int CAcquisitionList::InsertPhotometerAcquisition(int index, const std::string& label,
                                                  const std::string& filter, int dark,
                                                  const std::string& gateTime,
                                                  const std::string& numGates,
                                                  const std::string& fov) {
  ACQUISITION a = Named(label, filter, dark);
  PhotometerFromTexts(a, gateTime, numGates, fov);
  return Insert(index, a);
}

int CAcquisitionList::RemoveAcquisition(int index) {
  if (index >= 0 && index < GetCount()) m_entries.erase(m_entries.begin() + index);
  // The count is read after the erase. Removing index 2 of three entries leaves two and returns 1;
  // removing the only entry returns -1, so nothing is selected.
  return index < GetCount() ? index : GetCount() - 1;
}

BOOL CAcquisitionList::RemoveByFilter(const std::string& filter) {
  // The filter name is compared exactly, with case. The remaining entries keep their order but may
  // move to lower indexes.
  auto n = std::erase_if(m_entries, [&](const ACQUISITION& a) { return a.Filter == filter; });
  return n > 0 ? TRUE : FALSE;
}

// Returns the entry's new position so that a selection can follow it; an index outside the list
// comes back unchanged.
int CAcquisitionList::MoveUp(int index) {
  if (index == 0) return 0;
  if (index < 0 || index >= GetCount()) return index;
  std::swap(m_entries[index], m_entries[index - 1]);
  return index - 1;
}

int CAcquisitionList::MoveDown(int index) {
  // The unsigned comparison covers two cases in a list that has entries: the last entry cannot
  // move further, and a negative index becomes a very large number. With three entries, 2 and -1
  // both return 2 and nothing is swapped.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(GetCount() - 1)) return GetCount() - 1;
  std::swap(m_entries[index], m_entries[index + 1]);
  return index + 1;
}

const ACQUISITION* CAcquisitionList::FindAcquisition(const std::string& label) const {
  for (const auto& a : m_entries)
    if (a.Label == label) return &a;
  return nullptr;
}

BOOL CAcquisitionList::GetAcquisition(const std::string& label, ACQUISITION& out, CLogFile* log,
                                      const char* caller) const {
  // `out` is written only on success, so on FALSE it still holds whatever the caller had in it.
  if (const ACQUISITION* a = FindAcquisition(label)) {
    out = *a;
    return TRUE;
  }
  if (log)
    log->LogError("%s Acquisition \"%s\" is not in the acquisition list.", caller, label.c_str());
  return FALSE;
}

int CAcquisitionList::FindLabelIndex(const std::string& label) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_entries[i].Label == label) return i;
  return -1;
}

std::string CAcquisitionList::GetAcquisitionFilter(const std::string& label) const {
  const ACQUISITION* a = FindAcquisition(label);
  return a ? a->Filter : std::string();
}

unsigned int CAcquisitionList::GetExposure(int index, int model, CLogFile* log) const {
  const ACQUISITION& a = At(index);
  if (IsImagerModel(model)) return static_cast<unsigned int>(a.Exposure);
  // Dividing before multiplying keeps the product within 32 bits: 10 s with 50000 gates is 10000 *
  // 50000 = 500000000 ms, while the same product in microseconds would overflow. Any part of a
  // gate below a whole millisecond is dropped first.
  if (IsPhotometerModel(model)) return GateMicrosecondsFromIndex(a.GateTime) / 1000u * a.NumGates;
  if (log) log->LogError("CAcquisitionList::GetExposure() No case for current instrument type.");
  return 0;
}

std::string CAcquisitionList::GetDarkFrameText(int index) const {
  return At(index).DarkFrame != 0 ? "TRUE" : "FALSE";
}

std::string CAcquisitionList::GetExposureText(int index) const {
  return std::to_string(At(index).Exposure);
}

std::string CAcquisitionList::GetNumExposuresText(int index) const {
  return std::to_string(At(index).NumExposures);
}

std::string CAcquisitionList::GetEMGainText(int index) const {
  return std::to_string(At(index).EMGain);
}

std::string CAcquisitionList::GetGateTimeText(int index) const {
  return GateTimeText(At(index).GateTime);
}

std::string CAcquisitionList::GetNumGatesText(int index) const {
  return std::to_string(At(index).NumGates);
}

std::string CAcquisitionList::GetFoVText(int index) const {
  // The two escaped bytes are the degree sign in UTF-8, so the text does not depend on the source
  // file's encoding. A stored -1 appears as "-1.0°"; the default field of view is not substituted
  // here.
  return number_text::FormatFixed(At(index).FoV, 1) + "\xC2\xB0";
}

// One function does both directions, so the element names and the choice of field group must agree
// between the two halves. With a known model only that model's group is written or read.
void CAcquisitionList::SerializeXML(XmlDocument& doc, BOOL save, int* valid, int model,
                                    CLogFile* log) {
  auto root = doc.GetDocumentElement();
  const bool imager = IsImagerModel(model), photometer = IsPhotometerModel(model);
  const bool known = imager || photometer;
  // A save with no entries has nothing to warn about. A load warns regardless, because the entries
  // have not been read yet.
  if (!known && log && (save ? GetCount() > 0 : true))
    log->LogWarning(
        "CAcquisitionList::SerializeXML() No case for current instrument type; the acquisitions "
        "are kept whole.");
  if (save) {
    auto section = doc.CreateElement("Acquisitions", "", "");
    for (int i = 0; i < GetCount(); ++i) {
      const ACQUISITION& a = m_entries[i];
      // Elements are numbered from 1 by position, and the label is stored as a child, so a label
      // need not be a legal XML name.
      auto e = doc.CreateElement("Acquisition" + std::to_string(i + 1), "", "");
      SetText(*e, "Label", a.Label);
      SetText(*e, "Filter", a.Filter);
      SetFlag(*e, "DarkFrame", a.DarkFrame);
      if (imager || !known) {
        SetInt(*e, "Exposure", a.Exposure);
        SetInt(*e, "NumExposures", a.NumExposures);
        SetInt(*e, "Binning", a.Binning);
        SetText(*e, "CCDGain", a.CCDGain);
        if (a.EMGain >= 0) SetInt(*e, "EMGain", a.EMGain);
      }
      if (photometer || !known) {
        SetText(*e, "GateTime", GateTimeText(a.GateTime));
        Child(*e, "NumGates")->SetValue(static_cast<unsigned long>(a.NumGates));
        // A field of view that is zero or negative is left out, and its absence loads as -1.0.
        if (a.FoV > 0) SetDouble(*e, "FoV", a.FoV);
      }
      section->AppendChild(*e);
    }
    root->AppendChild(*section);
    // Written after the entries so that it stays the last child; a null `valid` is written as 0.
    SetFlag(*section, "ValidSettings", valid ? *valid : 0);
    return;
  }

  // A load replaces the list instead of adding to it.
  RemoveAll();
  auto section = Child(*root, "Acquisitions");
  auto children = section->GetChildElements();
  for (int i = 0; children && i < children->GetLength(); ++i) {
    auto e = children->GetItem(i);
    // Tests for a name beginning with "Acquisition", which passes over "ValidSettings" in the same
    // section. The number after the prefix is not read: order comes from the document.
    if (e->GetNodeName().rfind("Acquisition", 0) != 0) continue;
    // A fresh record on each pass, so the group that is not read holds defaults and nothing
    // carries over from the previous entry.
    ACQUISITION a;
    a.Label = GetText(*e, "Label", "");
    a.Filter = GetText(*e, "Filter", "");
    a.DarkFrame = GetInt(*e, "DarkFrame", 0);
    if (imager || !known) {
      a.EMGain = GetInt(*e, "EMGain", -1);
      a.CCDGain = GetText(*e, "CCDGain", "");
      a.Binning = GetInt(*e, "Binning", 1);
      a.NumExposures = GetInt(*e, "NumExposures", 1);
      a.Exposure = GetInt(*e, "Exposure", 0);
    }
    if (photometer || !known) {
      // A missing gate time is replaced by the text of index 12, the same default as in
      // ACQUISITION.
      std::string gate = GetText(*e, "GateTime", GateTimeText(12));
      GateIndexFromText(gate, a.GateTime);
      a.FoV = GetDouble(*e, "FoV", -1.0);
      a.NumGates = Child(*e, "NumGates")->GetValue(1u);
    }
    // Kept as it stands (shown as "NULL") so that a save keeps it and its
    // schedule items still name it; the run refuses it.
    if (imager && !IsValidBinningFactor(a.Binning) && log)
      log->LogWarning(
          "CAcquisitionList::SerializeXML() Acquisition \"%s\" has the binning factor %d, "
          "which is not valid; it cannot be run until its binning is chosen.",
          a.Label.c_str(), a.Binning);
    m_entries.push_back(a);
  }
  int v = GetInt(*section, "ValidSettings", 0);
  if (valid) *valid = v;
}

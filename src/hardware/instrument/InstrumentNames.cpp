/*
 * Translates between the indices, keys and display texts of the instrument settings, and between
 * camera keys, names and type ids. The instrument tables are constant arrays, each wrapped once in
 * a NameTable, and macros generate the public functions over them. The camera table starts with
 * the fixed rows and can grow, so its readers go through ReadCameraRows under a shared lock, while
 * registration and removal take the exclusive one. Lookups scan in row order, and one that finds
 * nothing returns false and leaves its output untouched.
 */
#include "hardware/instrument/InstrumentNames.h"

#include <strings.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <shared_mutex>

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::vector<std::string> NonEmptyStrings(const char* const* texts, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i)
    if (texts[i] && *texts[i]) out.emplace_back(texts[i]);
  return out;
}

bool NameTable::KeyToIndex(const std::string& key, int& index) const {
  for (size_t i = 0; i < m_pairs.size(); ++i)
    if (EqualsNoCase(key, m_pairs[i].key)) {
      index = static_cast<int>(i);
      return true;
    }
  return false;
}

// An empty name matches the first pair without a display text: in kType it gives index 0 and true,
// while in kShutterControllerVersion, where each pair has a text, it gives false.
bool NameTable::NameToIndex(const std::string& name, int& index) const {
  for (size_t i = 0; i < m_pairs.size(); ++i)
    if (EqualsNoCase(name, m_pairs[i].name)) {
      index = static_cast<int>(i);
      return true;
    }
  return false;
}

bool NameTable::IndexToKey(int index, std::string& key) const {
  if (index < 0 || index >= Size()) return false;
  key = m_pairs[index].key;
  return true;
}

bool NameTable::IndexToName(int index, std::string& name) const {
  if (index < 0 || index >= Size()) return false;
  name = m_pairs[index].name;
  return true;
}

// Pairs without a text are left out, so a position in this list is not an index: for kType,
// position 0 is "Single Position", whose index is 1. Go back from a chosen text with NameToIndex.
std::vector<std::string> NameTable::Names() const {
  std::vector<std::string> out;
  for (const auto& p : m_pairs)
    if (*p.name) out.emplace_back(p.name);
  return out;
}

namespace {

// The position of a row is its index and has to agree with the enum in the header, as "kestle" at
// 4 does with MODEL_KESTLE. A row put in the middle would change the meaning of the indices after
// it.
const NamePair kModel[] = {{"unknown", ""},
                           {"halden", "Halden Imager"},
                           {"pellor-vf", "Pellor-VF Photometer"},
                           {"pellor", "Pellor Photometer"},
                           {"kestle", "Kestle Imager"},
                           {"orrin", "Orrin Spectrograph"}};
const NamePair kType[] = {
    {"unknown", ""}, {"single", "Single Position"}, {"multi", "Multi-Position"}};
const NamePair kFilterWheelVersion[] = {
    {"none", ""}, {"legacy", "Legacy (pre-2009)"}, {"standard", "Standard"}, {"kestle", "Kestle"}};
const NamePair kShutterControllerVersion[] = {
    {"none", "None"},
    {"shutterbox", "Legacy Shutter Controller (pre-2009)"},
    {"shutterbox26", "Shutter Controller v2.6 (2011-2014)"},
    {"shutterbox30", "Shutter Controller v3.0"}};
const NamePair kTemperatureMode[] = {
    {"none", ""}, {"heat", "Heating"}, {"heat+cool", "Heating & Cooling"}};
const NamePair kTempController[] = {{"none", "None"},
                                    {"CNI32", "Omega CNi32 Series"},
                                    {"16DCB030", "Athena Legacy 16 Series"},
                                    {"velmar", "Velmar Temp Controller"}};
const NamePair kShutter[] = {{"none", ""}, {"standard", ""}, {"CS65", ""}, {"feedback", ""}};
const NamePair kMotor[] = {{"none", ""}, {"23165D", ""}, {"2316D", ""}, {"2315D", ""}};
const NamePair kProcessingIntelligence[] = {
    {"none", ""}, {"SMv5.0.4.31", ""}, {"SMv5.0.4.42", ""}, {"SMv4.95", ""}, {"PIC16F690", ""}};

struct CameraRow {
  std::string key;
  std::string name;
  int type;
};
// The rows the project and calibration files know, by key and by index; a
// camera kind registered beside them is added after them. Plain texts: the
// table may be built during another file's static start-up.
struct FixedCameraRow {
  const char* key;
  const char* name;
  int type;
};
// Several keys may share one type: "pixis", "proem" and "nirvana" all load as CAMERA_PICAM. Their
// empty names keep them out of the list of choices.
constexpr FixedCameraRow kFixedCameraTypes[] = {
    {"none", "None", CAMERA_NONE},
    {"atik", "Atik", CAMERA_ATIK},
    {"ikon", "Andor iKon", CAMERA_IKON},
    {"ixon", "Andor iXon", CAMERA_IXON},
    {"princeton", "Princeton Instruments", CAMERA_PICAM},
    {"pixis", "", CAMERA_PICAM},
    {"proem", "", CAMERA_PICAM},
    {"nirvana", "", CAMERA_PICAM},
    {"qimaging", "QImaging", CAMERA_QIMAGING},
    {"zwo", "ZWO ASI", CAMERA_ZWO}};
// The boundary between fixed and added rows: indices 0 to 9 are permanent, and those from 10 on
// can be removed again.
constexpr size_t kFixedCameraRows = std::size(kFixedCameraTypes);

struct CameraTable {
  std::shared_mutex lock;
  std::vector<CameraRow> rows;
  CameraTable() {
    for (const auto& row : kFixedCameraTypes) rows.push_back({row.key, row.name, row.type});
  }
};

// Built on the first call, so a registration during another file's static start-up already finds
// the fixed rows in place.
CameraTable& Cameras() {
  static CameraTable table;
  return table;
}

// Runs `read` on the rows under the table's read lock.
template <class Read>
auto ReadCameraRows(Read read) {
  // The lock is held while `read` runs, so `read` must not call anything that locks this table
  // again. It should hand back copies, because a pointer into the rows may dangle once a writer
  // gets in.
  auto& t = Cameras();
  std::shared_lock guard(t.lock);
  return read(static_cast<const std::vector<CameraRow>&>(t.rows));
}

// Built on first use and never changed, so any thread may read them.
template <const auto& Pairs>
const NameTable& Table() {
  // One static per array, since the array itself is the template argument.
  static const NameTable table(Pairs);
  return table;
}

}  // namespace

// For tables that have keys but no display texts. `pairs` must name the array itself, not a
// pointer to it, because it becomes a template argument.
#define CORVANE_DEFINE_KEYS(prefix, pairs)                      \
  bool prefix##KeyToIndex(const std::string& key, int& index) { \
    return Table<pairs>().KeyToIndex(key, index);               \
  }                                                             \
  bool prefix##IndexToKey(int index, std::string& key) {        \
    return Table<pairs>().IndexToKey(index, key);               \
  }
#define CORVANE_DEFINE_TABLE(prefix, pairs)                       \
  CORVANE_DEFINE_KEYS(prefix, pairs)                              \
  bool prefix##NameToIndex(const std::string& name, int& index) { \
    return Table<pairs>().NameToIndex(name, index);               \
  }                                                               \
  bool prefix##IndexToName(int index, std::string& name) {        \
    return Table<pairs>().IndexToName(index, name);               \
  }                                                               \
  std::vector<std::string> Get##prefix##Names() {                 \
    return Table<pairs>().Names();                                \
  }

CORVANE_DEFINE_TABLE(InstrumentModel, kModel)
CORVANE_DEFINE_TABLE(InstrumentType, kType)
CORVANE_DEFINE_TABLE(FilterWheelVersion, kFilterWheelVersion)
CORVANE_DEFINE_TABLE(ShutterControllerVersion, kShutterControllerVersion)
CORVANE_DEFINE_TABLE(TemperatureMode, kTemperatureMode)
CORVANE_DEFINE_TABLE(TempController, kTempController)
CORVANE_DEFINE_KEYS(Shutter, kShutter)
CORVANE_DEFINE_KEYS(Motor, kMotor)
CORVANE_DEFINE_KEYS(ProcessingIntelligence, kProcessingIntelligence)

bool RegisterCameraTypeName(const std::string& key, const std::string& name, int type) {
  if (key.empty() || type == CAMERA_NONE) return false;
  auto& t = Cameras();
  std::unique_lock guard(t.lock);
  bool known = false;
  // The whole table is checked before anything is added, so a conflict in a late row still refuses
  // the new one. With the fixed rows, "ATIK" as type 1 returns true and adds nothing, while "atik"
  // as type 12 returns false.
  for (const auto& row : t.rows) {
    const bool sameKey = EqualsNoCase(key, row.key);
    const bool sameName = !name.empty() && EqualsNoCase(name, row.name);
    if ((sameKey || sameName) && row.type != type) return false;
    known |= sameKey;
  }
  if (!known) t.rows.push_back({key, name, type});
  return true;
}

void UnregisterCameraTypeName(int type) {
  auto& t = Cameras();
  std::unique_lock guard(t.lock);
  // The search starts behind the fixed rows, so even type 4 leaves "princeton" in place. Added
  // rows behind a removed one move down, which changes their indices.
  const auto added = t.rows.begin() + kFixedCameraRows;
  t.rows.erase(
      std::remove_if(added, t.rows.end(), [&](const CameraRow& row) { return row.type == type; }),
      t.rows.end());
}

namespace {

bool CameraRowText(int index, std::string CameraRow::*field, std::string& text) {
  return ReadCameraRows([&](const std::vector<CameraRow>& rows) {
    if (index < 0 || index >= static_cast<int>(rows.size())) return false;
    text = rows[index].*field;
    return true;
  });
}

// The index and type of the first row whose `field` is `text` (any case).
struct FoundCameraRow {
  // A negative index is the sign of a miss. The type cannot serve for that, because the row "none"
  // is a real match with type CAMERA_NONE.
  int index = -1;
  int type = CAMERA_NONE;
};
FoundCameraRow FindCameraRow(std::string CameraRow::*field, const std::string& text) {
  return ReadCameraRows([&](const std::vector<CameraRow>& rows) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (EqualsNoCase(text, rows[i].*field))
        return FoundCameraRow{static_cast<int>(i), rows[i].type};
    return FoundCameraRow{};
  });
}

bool CameraRowType(std::string CameraRow::*field, const std::string& text, int& type) {
  const FoundCameraRow found = FindCameraRow(field, text);
  if (found.index < 0) return false;
  type = found.type;
  return true;
}

}  // namespace

bool CameraTypeIndexToName(int index, std::string& name) {
  return CameraRowText(index, &CameraRow::name, name);
}

bool CameraTypeIndexToKey(int index, std::string& key) {
  return CameraRowText(index, &CameraRow::key, key);
}

bool CameraTypeNameToType(const std::string& name, int& type) {
  // The extra Princeton keys have no display name; an empty choice must not
  // select a Princeton camera through them.
  if (name.empty()) return false;
  return CameraRowType(&CameraRow::name, name, type);
}

bool CameraTypeKeyToType(const std::string& key, int& type) {
  return CameraRowType(&CameraRow::key, key, type);
}

// Gives the row, not the driver's type: "pixis" has index 5 here but type 4 from
// CameraTypeKeyToType.
bool CameraTypeKeyToIndex(const std::string& key, int& index) {
  const FoundCameraRow found = FindCameraRow(&CameraRow::key, key);
  if (found.index < 0) return false;
  index = found.index;
  return true;
}

// Rows without a name are skipped, so positions differ from table indices: "QImaging" is at 5 in
// this list but at index 8 in the table. Use CameraTypeNameToType on the chosen text.
std::vector<std::string> GetCameraTypeNames() {
  return ReadCameraRows([&](const std::vector<CameraRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
      if (!row.name.empty()) out.emplace_back(row.name);
    return out;
  });
}

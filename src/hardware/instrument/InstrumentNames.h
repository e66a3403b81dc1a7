#pragma once
// The fixed name tables of the instrument settings record: the index is what
// the record holds, the key what the project file stores, the display text
// what the dialogs show. Keys and texts match without regard to case.
#include <string>
#include <vector>

// Model indices: 1, 4 and 5 are imagers or the spectrograph, 2 and 3 photometers.
enum InstrumentModel {
  MODEL_UNKNOWN = 0,
  MODEL_HALDEN,
  MODEL_PELLOR_VF,
  MODEL_PELLOR,
  MODEL_KESTLE,
  MODEL_ORRIN
};
enum InstrumentType { TYPE_UNKNOWN = 0, TYPE_SINGLE, TYPE_MULTI };
enum FilterWheelVersion { FW_NONE = 0, FW_LEGACY, FW_STANDARD, FW_KESTLE };
enum ShutterControllerVersion { SC_NONE = 0, SC_SHUTTERBOX, SC_SHUTTERBOX26, SC_SHUTTERBOX30 };
enum TemperatureMode { TEMPMODE_NONE = 0, TEMPMODE_HEAT, TEMPMODE_HEAT_COOL };
enum TempControllerKind { TC_NONE = 0, TC_CNI32, TC_ATHENA16, TC_VELMAR };

struct NamePair {
  const char* key;
  const char* name;  // empty: the pair is never shown
};

// One table; the free functions below are its public face.
class NameTable {
 public:
  template <size_t N>
  explicit NameTable(const NamePair (&pairs)[N]) : m_pairs(pairs, pairs + N) {}
  bool KeyToIndex(const std::string& key, int& index) const;
  bool NameToIndex(const std::string& name, int& index) const;
  bool IndexToKey(int index, std::string& key) const;
  bool IndexToName(int index, std::string& name) const;
  std::vector<std::string> Names() const;
  int Size() const { return static_cast<int>(m_pairs.size()); }

 private:
  std::vector<NamePair> m_pairs;
};

bool EqualsNoCase(const std::string& a, const std::string& b);
// The non-empty texts among the first n, in order.
std::vector<std::string> NonEmptyStrings(const char* const* texts, int n);

#define CORVANE_NAME_TABLE_KEYS(prefix)                        \
  bool prefix##KeyToIndex(const std::string& key, int& index); \
  bool prefix##IndexToKey(int index, std::string& key);
#define CORVANE_NAME_TABLE(prefix)                               \
  CORVANE_NAME_TABLE_KEYS(prefix)                                \
  bool prefix##NameToIndex(const std::string& name, int& index); \
  bool prefix##IndexToName(int index, std::string& name);        \
  std::vector<std::string> Get##prefix##Names();

CORVANE_NAME_TABLE(InstrumentModel)
CORVANE_NAME_TABLE(InstrumentType)
CORVANE_NAME_TABLE(FilterWheelVersion)
CORVANE_NAME_TABLE(ShutterControllerVersion)
CORVANE_NAME_TABLE(TemperatureMode)
CORVANE_NAME_TABLE(TempController)
CORVANE_NAME_TABLE_KEYS(Shutter)
CORVANE_NAME_TABLE_KEYS(Motor)
CORVANE_NAME_TABLE_KEYS(ProcessingIntelligence)

// Camera type ids of the drivers.
enum CameraTypeId {
  CAMERA_NONE = 0,
  CAMERA_ATIK = 1,
  CAMERA_IKON = 2,
  CAMERA_IXON = 3,
  CAMERA_PICAM = 4,
  CAMERA_QIMAGING = 8,
  CAMERA_ZWO = 9,
};

// The camera type table: rows of key ("CameraType" in the project file),
// display name and type id; the ten the files know, then a row for each
// camera kind registered beside them (RegisterCameraTypeName, which the
// camera kinds' records call).
bool CameraTypeIndexToName(int index, std::string& name);
bool CameraTypeIndexToKey(int index, std::string& key);
bool CameraTypeNameToType(const std::string& name, int& type);
bool CameraTypeKeyToType(const std::string& key, int& type);
bool CameraTypeKeyToIndex(const std::string& key, int& index);
std::vector<std::string> GetCameraTypeNames();
// Adds the row of a kind the table does not know; true also when the key is
// there for the type already. False for an empty key, type 0, or a key or
// name another type has.
bool RegisterCameraTypeName(const std::string& key, const std::string& name, int type);
// Takes out the added row of the type (the ten rows stay).
void UnregisterCameraTypeName(int type);

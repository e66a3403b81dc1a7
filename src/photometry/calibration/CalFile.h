#pragma once
// The calibration configuration file (".cal"): one configuration of a
// calibration run, read into the record of the instrument family. Every
// key is checked and every problem becomes one message, in key order, so
// one pass reports all that is wrong with a file.
#include <memory>
#include <string>
#include <vector>

#include "hardware/filters/FilterList.h"
#include "photometry/calibration/CalTextFile.h"
#include "photometry/calibration/CalibrationStruct.h"

class CInstrumentBase;

// The read-out queries of a PICam camera that the checks of the
// "princeton" keys ask.
class IPicamQueries {
 public:
  virtual ~IPicamQueries() = default;
  // Empty when the camera has no such mode / quality / gain.
  virtual std::string GetReadoutControlModeString(int mode) = 0;
  virtual std::string GetAdcQualityString(int quality) = 0;
  // -1 when no speed of that quality matches.
  virtual int GetAdcSpeedIndex(int quality, int speedKHz) = 0;
  virtual std::string GetAdcAnalogGainString(int quality, int speedIndex, int gainIndex) = 0;
};

// What the configuration readers ask of the rest of the program.
class ICalFileContext {
 public:
  virtual ~ICalFileContext() = default;
  // The camera type id of the configured instrument's camera; false when
  // there is no instrument or it has no camera.
  virtual bool GetConfiguredCameraType(int& type) = 0;
  // The zoom-lens calibration file of the instrument settings.
  virtual std::string GetZlcFilePath() = 0;
  // Index of the project filter with exactly this label; -1 when none.
  virtual int FindFilter(const std::string& label) = 0;
  // The configured camera's PICam queries; null when it offers none.
  virtual IPicamQueries* GetPicamQueries() = 0;
};

// The context of the running program: an instrument (may be null), a copy
// of the project's filter list and the PICam queries (by default those of
// the instrument's PICam driver).
class CInstrumentCalFileContext final : public ICalFileContext {
 public:
  CInstrumentCalFileContext(std::shared_ptr<CInstrumentBase> instrument, CFilterList filters,
                            std::shared_ptr<IPicamQueries> picam = nullptr);
  bool GetConfiguredCameraType(int& type) override;
  std::string GetZlcFilePath() override;
  int FindFilter(const std::string& label) override;
  IPicamQueries* GetPicamQueries() override { return m_picam.get(); }

 private:
  std::shared_ptr<CInstrumentBase> m_instrument;
  CFilterList m_filters;
  std::shared_ptr<IPicamQueries> m_picam;
};

class CCalFile : public CCalTextFile {
 public:
  explicit CCalFile(ICalFileContext& context) : m_context(context) {}

  // Every key line of the open file; a key already in the map stays.
  void ReadKeys(CalKeyMap& keys) const { CollectKeys(keys); }
  // The value of `key` (empty first); when absent, "Key "<key>" not
  // found." is appended and FALSE returned.
  static BOOL FindKey(const CalKeyMap& keys, const std::string& key, std::string& value,
                      std::vector<std::string>* messages);

  // Models 1, 4 and 5.
  BOOL ParseImager(_CRVCAL_HALDEN_STRUCT& record, std::vector<std::string>* messages);
  // Model 3.
  BOOL ParsePhotometer(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                       std::vector<std::string>* messages);
  // Model 2: as the photometer, and the field of view must be one of the
  // zoom lens's calibrated ones.
  BOOL ParseZoomPhotometer(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                           std::vector<std::string>* messages);

 private:
  BOOL ParsePhotometerKeys(_CRVCAL_PELLORVF_PHOTOMETER_STRUCT& record,
                           std::vector<std::string>* messages, bool zoom);

  ICalFileContext& m_context;
};

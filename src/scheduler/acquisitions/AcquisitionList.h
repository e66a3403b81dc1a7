#pragma once
// The project's named acquisitions. Schedules, the schedule editor and the
// manual and calibration modes refer to one by its label; lookups compare
// exactly, with case, and take the first match.
//
// Which fields mean something depends on the instrument model: the imagers
// and the spectrograph (models 1, 4, 5) use the camera fields, the
// photometers (2, 3) the gate fields. Operations that depend on it take
// the model as an argument (the caller reads it from the instrument).
//
// Not thread-safe: changed on the UI thread only, while no mode runs.
#include <string>
#include <vector>

#include "appbase/util/Types.h"

class CLogFile;
class XmlDocument;

struct ACQUISITION {
  std::string Label;
  std::string Filter;
  int DarkFrame = 0;
  int Exposure = 0;  // ms
  int NumExposures = 1;
  int Binning = 1;  // 1, 2, 4, 8, 16 or 32
  std::string CCDGain;
  int EMGain = -1;    // -1: none
  int GateTime = 12;  // gate-time index, 12 is "100 ms"
  unsigned int NumGates = 1;
  double FoV = -1.0;  // degrees; negative: the instrument's default
};

bool IsImagerModel(int model);      // 1, 4, 5
bool IsPhotometerModel(int model);  // 2, 3

// "1x1" = 1 ... "32x32" = 32; any other text 0.
int BinningTextToFactor(const std::string& text);
// The reverse; "NULL" for any other factor.
std::string BinningFactorToText(int factor);
bool IsValidBinningFactor(int factor);

class CAcquisitionList {
 public:
  CAcquisitionList() = default;
  // A whole copy, every field.
  CAcquisitionList(const CAcquisitionList&) = default;
  CAcquisitionList& operator=(const CAcquisitionList&) = default;
  virtual ~CAcquisitionList() = default;

  // The copy the acquisition dialog edits: the fields of the model's group,
  // the other group at its defaults. For a model that is not known every
  // field is kept, so that nothing is lost before the model is set.
  static CAcquisitionList CopyForModel(const CAcquisitionList& other, int model,
                                       CLogFile* log = nullptr);

  // From the dialog's texts; a binning text that is not one of "1x1" to
  // "32x32" gives the factor 0 (shown as "NULL"). The index of the new entry.
  int AddImagerAcquisition(const std::string& label, const std::string& filter, int dark,
                           const std::string& exposure, const std::string& number,
                           const std::string& binning, const std::string& ccdGain,
                           const std::string& emGain);
  int AddImagerAcquisition(const std::string& label, const std::string& filter, int dark,
                           int exposure, int number, int binning, const std::string& ccdGain,
                           int emGain);
  // The gate-time text is looked up without regard to case; a text not in
  // the table keeps index 12.
  int AddPhotometerAcquisition(const std::string& label, const std::string& filter, int dark,
                               const std::string& gateTime, const std::string& numGates,
                               const std::string& fov);
  int AddPhotometerAcquisition(const std::string& label, const std::string& filter, int dark,
                               int gateTime, unsigned int numGates, double fov);
  // Before the entry at `index`; at the start when index is not less than
  // the count. Returns index.
  int InsertImagerAcquisition(int index, const std::string& label, const std::string& filter,
                              int dark, const std::string& exposure, const std::string& number,
                              const std::string& binning, const std::string& ccdGain,
                              const std::string& emGain);
  int InsertPhotometerAcquisition(int index, const std::string& label, const std::string& filter,
                                  int dark, const std::string& gateTime,
                                  const std::string& numGates, const std::string& fov);

  // The index to select next: index while inside the list, else count - 1.
  int RemoveAcquisition(int index);
  void RemoveAll() { m_entries.clear(); }
  BOOL RemoveByFilter(const std::string& filter);
  int MoveUp(int index);
  int MoveDown(int index);

  int GetCount() const { return static_cast<int>(m_entries.size()); }
  // Null when no entry has the label; valid until the list changes.
  const ACQUISITION* FindAcquisition(const std::string& label) const;
  // A copy of the acquisition; FALSE with an error line ("<caller>
  // Acquisition "<label>" is not in the acquisition list.") when none has
  // the label, so that a caller never goes on with a null record.
  BOOL GetAcquisition(const std::string& label, ACQUISITION& out, CLogFile* log,
                      const char* caller) const;
  int FindLabelIndex(const std::string& label) const;
  std::string GetAcquisitionFilter(const std::string& label) const;
  // Milliseconds: the exposure for imagers; for photometers the gate time
  // in whole ms times the number of gates; 0 with an error line otherwise.
  unsigned int GetExposure(int index, int model, CLogFile* log = nullptr) const;

  // Getters by index; an index outside the list answers the defaults.
  std::string GetLabel(int index) const { return At(index).Label; }
  std::string GetFilter(int index) const { return At(index).Filter; }
  int GetDarkFrame(int index) const { return At(index).DarkFrame; }
  std::string GetDarkFrameText(int index) const;
  std::string GetExposureText(int index) const;
  int GetNumExposures(int index) const { return At(index).NumExposures; }
  std::string GetNumExposuresText(int index) const;
  std::string GetBinningText(int index) const { return BinningFactorToText(At(index).Binning); }
  std::string GetCCDGain(int index) const { return At(index).CCDGain; }
  int GetEMGain(int index) const { return At(index).EMGain; }
  std::string GetEMGainText(int index) const;
  int GetGateTime(int index) const { return At(index).GateTime; }
  std::string GetGateTimeText(int index) const;
  unsigned int GetNumGates(int index) const { return At(index).NumGates; }
  std::string GetNumGatesText(int index) const;
  double GetFoV(int index) const { return At(index).FoV; }
  std::string GetFoVText(int index) const;  // "%.1f°"
  const ACQUISITION& GetAt(int index) const { return At(index); }

  // The "Acquisitions" section; `valid` is the project's acquisitions-valid
  // flag, written as its last child "ValidSettings". With a model that is
  // not known the entries are kept whole on load and on save, with a
  // warning, so that no acquisition is lost; an imager entry whose binning
  // factor is not valid is refused with an error line.
  void SerializeXML(XmlDocument& doc, BOOL save, int* valid, int model, CLogFile* log = nullptr);

 private:
  const ACQUISITION& At(int index) const;
  int Insert(int index, ACQUISITION a);
  static void ImagerFromTexts(ACQUISITION& a, const std::string& exposure,
                              const std::string& number, const std::string& binning,
                              const std::string& emGain);
  static void PhotometerFromTexts(ACQUISITION& a, const std::string& gateTime,
                                  const std::string& numGates, const std::string& fov);

  std::vector<ACQUISITION> m_entries;
};

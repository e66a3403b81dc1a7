#pragma once
// The records of the calibration files: one calibration run file (".calcfg")
// and one calibration configuration (".cal") of either instrument family.
// A new record has empty texts and zero numbers; a parse writes only the
// fields whose keys it reads.
#include <string>
#include <vector>

#include "appbase/util/Types.h"

// Record kinds, set before a configuration is parsed.
inline constexpr int kCalRecordCamera = 1;    // models 1, 4 and 5
inline constexpr int kCalRecordPellorVF = 2;  // model 2
inline constexpr int kCalRecordPellor = 3;    // model 3

// One calibration configuration read from a ".cal" file; the kinds derive
// from it and are deleted through it.
struct _CRVCAL_BASE_STRUCT {
  _CRVCAL_BASE_STRUCT() = default;
  virtual ~_CRVCAL_BASE_STRUCT() = default;
  _CRVCAL_BASE_STRUCT(const _CRVCAL_BASE_STRUCT&) = default;
  _CRVCAL_BASE_STRUCT& operator=(const _CRVCAL_BASE_STRUCT&) = default;

  int InstrumentType = 0;
  std::string FilterLabel;
};

// A configuration of the camera instruments (Halden, Kestle, Orrin).
struct _CRVCAL_HALDEN_STRUCT : _CRVCAL_BASE_STRUCT {
  std::string Name;
  std::string OutputSubdir;
  std::string GainIdentifier;
  std::string ExposureIdentifier;
  std::string DarkIdentifier;
  std::string FrameIdentifier;
  std::string FovIdentifier;
  std::string StrIdentifier;
  std::string AsiLocIdentifier;
  std::string LbsIdentifier;
  std::string AddFilenameDescriptor;
  int ExposureFormat = 0;
  int LbsFormat = 0;
  int PosFormat = 0;
  int FrameFormat = 0;
  int BinningFactor = 0;
  std::string Fov;
  int ExpTime = 0;
  int ExposureMs = 0;
  int NumExp = 0;
  int LbsSetting = 0;
  std::string SerialNumber;
  int GainSetting = 0;
  int Pos = 0;
  int ShutterPos = 0;
  std::string DarkFilterLabel;
  int PreampGainIndex = 0;
  int EmGainIndex = 0;
  int ReadoutMode = 0;
  int ReadoutPort = 0;
  int ReadoutSpeed = 0;  // kHz
  double CcdTemperature = 0.0;
  int CameraTypeIndex = 0;
  BOOL LampPower = FALSE;
  int PbcSetting = 0;  // 0 on, 1 off
};

// A configuration of the photometers (Pellor-VF and Pellor).
struct _CRVCAL_PELLORVF_PHOTOMETER_STRUCT : _CRVCAL_BASE_STRUCT {
  std::string Name;
  std::string OutputSubdir;
  std::string ExposureIdentifier;
  std::string DarkIdentifier;
  std::string FovIdentifier;
  std::string StrIdentifier;
  std::string PhotometerLocIdentifier;
  std::string LbsIdentifier;
  std::string AddFilenameDescriptor;
  int ExposureFormat = 0;
  int LbsFormat = 0;
  int PosFormat = 0;
  int FovFormat = 0;
  std::string FovUnits;
  double Fov = 0.0;  // degrees
  int GateIndex = 0;
  int ExpTime = 0;
  int NumExp = 0;
  int LbsSetting = 0;
  std::string SerialNumber;
  int Pos = 0;
  int ShutterPos = 0;
  BOOL LampPower = FALSE;
  std::string RunFilePath;
};

// One calibration run file.
struct _CALIBRATION_RUN_INFO {
  std::string Root;
  std::string AbsOutSubdir;
  BOOL PowerdownPostCalib = FALSE;
  int DeviceType = 0;  // instrument model index
  std::vector<std::string> CalFiles;
};

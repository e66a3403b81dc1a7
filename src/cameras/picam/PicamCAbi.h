#pragma once
// The PICam library's C interface on 64-bit Linux, declared by us from the
// vendor's published headers (picam.h, picam_advanced.h and pil_platform.h
// of PICam 5.x): the native types, the records the library reads or writes,
// the acquisition callback and the type of every function the driver binds
// by name. The library fills and owns these records, so their layout must be
// the vendor's to the byte: the static_asserts below pin each size and
// offset. On Linux the calling convention is the platform's C convention
// (the vendor's PIL_CALL is empty there) and enumerations are 32-bit ints.
#include <cstddef>
#include <cstdint>

namespace picam {

// Native types of the library on Linux x86-64.
using piint = int;
using piflt = double;
using pibln = int;  // 0 false, anything else true
using pichar = char;
using pi64s = int64_t;  // the vendor's `long`
using PicamHandle = void*;

static_assert(sizeof(piint) == 4 && sizeof(pibln) == 4 && sizeof(piflt) == 8);
static_assert(sizeof(pi64s) == 8 && sizeof(PicamHandle) == 8);

constexpr int kPicamStringSize = 64;           // sensor name, serial number, firmware name
constexpr int kPicamFirmwareDetailSize = 256;  // firmware detail

// Model and computer interface are enumeration values.
struct PicamCameraID {
  piint model = 0;
  piint computer_interface = 0;
  pichar sensor_name[kPicamStringSize] = {};
  pichar serial_number[kPicamStringSize] = {};
};

struct PicamFirmwareDetail {
  pichar name[kPicamStringSize] = {};
  pichar detail[kPicamFirmwareDetailSize] = {};
};

// Constraint scope (1 independent, 2 dependent) and severity (1 error,
// 2 warning) lead every constraint record.
struct PicamRangeConstraint {
  piint scope = 1;
  piint severity = 1;
  pibln empty_set = 0;
  piflt minimum = 0.0;
  piflt maximum = 0.0;
  piflt increment = 0.0;
  const piflt* excluded_values_array = nullptr;
  piint excluded_values_count = 0;
  const piflt* outlying_values_array = nullptr;
  piint outlying_values_count = 0;
};

struct PicamCollectionConstraint {
  piint scope = 1;
  piint severity = 1;
  const piflt* values_array = nullptr;
  piint values_count = 0;
};

struct PicamRoisConstraint {
  piint scope = 1;
  piint severity = 1;
  pibln empty_set = 0;
  piint rules = 0;  // PicamRoisConstraintRulesMask
  piint maximum_roi_count = 1;
  PicamRangeConstraint x_constraint;
  PicamRangeConstraint width_constraint;
  const piint* x_binning_limits_array = nullptr;
  piint x_binning_limits_count = 0;
  PicamRangeConstraint y_constraint;
  PicamRangeConstraint height_constraint;
  const piint* y_binning_limits_array = nullptr;
  piint y_binning_limits_count = 0;
};

struct PicamRoi {
  piint x = 0;
  piint width = 0;
  piint x_binning = 1;
  piint y = 0;
  piint height = 0;
  piint y_binning = 1;
};

struct PicamRois {
  PicamRoi* roi_array = nullptr;
  piint roi_count = 0;
};

// What one acquisition-updated call reports: the first readout's address
// and how many readouts follow it, one readout stride apart.
struct PicamAvailableData {
  void* initial_readout = nullptr;
  pi64s readout_count = 0;
};

struct PicamAcquisitionStatus {
  pibln running = 0;
  piint errors = 0;  // PicamAcquisitionErrorsMask; 0 without errors
  piflt readout_rate = 0.0;
};

struct PicamAcquisitionBuffer {
  void* memory = nullptr;
  pi64s memory_size = 0;
};

// Called on a thread of the library; the answer is an error code.
using PicamAcquisitionUpdatedCallback = int (*)(PicamHandle device,
                                                const PicamAvailableData* available,
                                                const PicamAcquisitionStatus* status);

// --- the layouts of picam.h / picam_advanced.h (PICam 5.x, Linux x86-64)
static_assert(sizeof(PicamCameraID) == 136);
static_assert(offsetof(PicamCameraID, model) == 0);
static_assert(offsetof(PicamCameraID, computer_interface) == 4);
static_assert(offsetof(PicamCameraID, sensor_name) == 8);
static_assert(offsetof(PicamCameraID, serial_number) == 72);

static_assert(sizeof(PicamFirmwareDetail) == 320);
static_assert(offsetof(PicamFirmwareDetail, name) == 0);
static_assert(offsetof(PicamFirmwareDetail, detail) == 64);

static_assert(sizeof(PicamRangeConstraint) == 72);
static_assert(offsetof(PicamRangeConstraint, scope) == 0);
static_assert(offsetof(PicamRangeConstraint, severity) == 4);
static_assert(offsetof(PicamRangeConstraint, empty_set) == 8);
static_assert(offsetof(PicamRangeConstraint, minimum) == 16);
static_assert(offsetof(PicamRangeConstraint, maximum) == 24);
static_assert(offsetof(PicamRangeConstraint, increment) == 32);
static_assert(offsetof(PicamRangeConstraint, excluded_values_array) == 40);
static_assert(offsetof(PicamRangeConstraint, excluded_values_count) == 48);
static_assert(offsetof(PicamRangeConstraint, outlying_values_array) == 56);
static_assert(offsetof(PicamRangeConstraint, outlying_values_count) == 64);

static_assert(sizeof(PicamCollectionConstraint) == 24);
static_assert(offsetof(PicamCollectionConstraint, scope) == 0);
static_assert(offsetof(PicamCollectionConstraint, severity) == 4);
static_assert(offsetof(PicamCollectionConstraint, values_array) == 8);
static_assert(offsetof(PicamCollectionConstraint, values_count) == 16);

static_assert(sizeof(PicamRoisConstraint) == 344);
static_assert(offsetof(PicamRoisConstraint, empty_set) == 8);
static_assert(offsetof(PicamRoisConstraint, rules) == 12);
static_assert(offsetof(PicamRoisConstraint, maximum_roi_count) == 16);
static_assert(offsetof(PicamRoisConstraint, x_constraint) == 24);
static_assert(offsetof(PicamRoisConstraint, width_constraint) == 96);
static_assert(offsetof(PicamRoisConstraint, x_binning_limits_array) == 168);
static_assert(offsetof(PicamRoisConstraint, x_binning_limits_count) == 176);
static_assert(offsetof(PicamRoisConstraint, y_constraint) == 184);
static_assert(offsetof(PicamRoisConstraint, height_constraint) == 256);
static_assert(offsetof(PicamRoisConstraint, y_binning_limits_array) == 328);
static_assert(offsetof(PicamRoisConstraint, y_binning_limits_count) == 336);

static_assert(sizeof(PicamRoi) == 24);
static_assert(offsetof(PicamRoi, x) == 0);
static_assert(offsetof(PicamRoi, width) == 4);
static_assert(offsetof(PicamRoi, x_binning) == 8);
static_assert(offsetof(PicamRoi, y) == 12);
static_assert(offsetof(PicamRoi, height) == 16);
static_assert(offsetof(PicamRoi, y_binning) == 20);

static_assert(sizeof(PicamRois) == 16);
static_assert(offsetof(PicamRois, roi_array) == 0);
static_assert(offsetof(PicamRois, roi_count) == 8);

static_assert(sizeof(PicamAvailableData) == 16);
static_assert(offsetof(PicamAvailableData, initial_readout) == 0);
static_assert(offsetof(PicamAvailableData, readout_count) == 8);

static_assert(sizeof(PicamAcquisitionStatus) == 16);
static_assert(offsetof(PicamAcquisitionStatus, running) == 0);
static_assert(offsetof(PicamAcquisitionStatus, errors) == 4);
static_assert(offsetof(PicamAcquisitionStatus, readout_rate) == 8);

static_assert(sizeof(PicamAcquisitionBuffer) == 16);
static_assert(offsetof(PicamAcquisitionBuffer, memory) == 0);
static_assert(offsetof(PicamAcquisitionBuffer, memory_size) == 8);

// --- the exported functions the driver binds, by their C types. Every one
// answers a PicamError code.
namespace c_abi {
using InitializeLibrary = int (*)();
using UninitializeLibrary = int (*)();
using GetVersion = int (*)(piint*, piint*, piint*, piint*);
using GetAvailableCameraIDs = int (*)(const PicamCameraID**, piint*);
using DestroyCameraIDs = int (*)(const PicamCameraID*);
using OpenCamera = int (*)(const PicamCameraID*, PicamHandle*);
using CloseCamera = int (*)(PicamHandle);
using GetCameraDevice = int (*)(PicamHandle, PicamHandle*);
using SetUserState = int (*)(PicamHandle, void*);
using GetUserState = int (*)(PicamHandle, void**);
using GetFirmwareDetails = int (*)(const PicamCameraID*, const PicamFirmwareDetail**, piint*);
using DestroyFirmwareDetails = int (*)(const PicamFirmwareDetail*);
using ParameterFlag = int (*)(PicamHandle, piint, pibln*);  // exists, relevant
using ParameterEnum = int (*)(PicamHandle, piint, piint*);  // access, types
using GetIntegerValue = int (*)(PicamHandle, piint, piint*);
using GetFloatingPointValue = int (*)(PicamHandle, piint, piflt*);
using GetLargeIntegerValue = int (*)(PicamHandle, piint, pi64s*);
using GetRangeConstraint = int (*)(PicamHandle, piint, piint, const PicamRangeConstraint**);
using DestroyRangeConstraints = int (*)(const PicamRangeConstraint*);
using GetCollectionConstraint = int (*)(PicamHandle, piint, piint,
                                        const PicamCollectionConstraint**);
using DestroyCollectionConstraints = int (*)(const PicamCollectionConstraint*);
using GetRoisConstraint = int (*)(PicamHandle, piint, piint, const PicamRoisConstraint**);
using DestroyRoisConstraints = int (*)(const PicamRoisConstraint*);
using SetIntegerValue = int (*)(PicamHandle, piint, piint);
using SetFloatingPointValue = int (*)(PicamHandle, piint, piflt);
using SetLargeIntegerValue = int (*)(PicamHandle, piint, pi64s);
using SetRoisValue = int (*)(PicamHandle, piint, const PicamRois*);
using CommitParameters = int (*)(PicamHandle, const piint**, piint*);
using DestroyParameters = int (*)(const piint*);
using GetEnumerationString = int (*)(piint, piint, const pichar**);
using DestroyString = int (*)(const pichar*);
using AcquisitionUpdated = int (*)(PicamHandle, PicamAcquisitionUpdatedCallback);
using SetAcquisitionBuffer = int (*)(PicamHandle, const PicamAcquisitionBuffer*);
using Acquisition = int (*)(PicamHandle);  // start, stop
using IsAcquisitionRunning = int (*)(PicamHandle, pibln*);
}  // namespace c_abi

}  // namespace picam

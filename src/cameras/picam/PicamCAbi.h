#pragma once
// The PICam library's C interface on 64-bit Linux, declared by us from the
// vendor's published headers (picam.h, picam_advanced.h and pil_platform.h
// of PICam 5.x): the native types, the records the library reads or writes,
// the acquisition callback and every function the driver binds by name.
// The library fills and owns these records, so their layout must be the
// vendor's to the byte: the static_asserts below pin each size and offset.
// On Linux the calling convention is the platform's C convention (the
// vendor's PIL_CALL is empty there) and enumerations are 32-bit ints. The
// functions are listed once in PICAM_FUNCTIONS and declared from it in
// namespace picam::c with C linkage: the binding looks them up by name, the
// simulated library defines them.
#include <cstddef>
#include <cstdint>

#include "cameras/shared/VendorFunctions.h"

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

// --- the exported functions the driver calls, one row each
// (VendorFunctions.h):
//   X(id, method, symbol, return type, parameters, arguments, missing answer)
// Every function answers a PicamError code; one the library lacks answers
// PicamError_LibraryNotLoaded (ours). The rows are of three kinds:
// - X: the interface's call is the C function's;
// - X_CONVERTED: the interface's form differs from the C function's (the
//   library's 32-bit booleans as bool, its buffer record as memory and
//   size); the row gives the interface's form, the C form is declared
//   below, and the binding and the simulated library's export convert;
// - X_TEXT: the library's texts; the library object gives the text of our
//   own code, PicamError_LibraryNotLoaded, itself (PicamLibrary).
// Arrays, records and texts the library hands out are its own until given
// back to the matching Destroy function. Written parameter values take
// effect at Picam_CommitParameters, which hands out the codes of the
// rejected ones (null when none); reads of dependent values follow written
// values at once. Callbacks come on a thread of the library.
// clang-format off
#define PICAM_FUNCTIONS(X, X_CONVERTED, X_TEXT) \
  X(InitializeLibrary, Picam_InitializeLibrary, Picam_InitializeLibrary, int, (), (), PicamError_LibraryNotLoaded) \
  X(UninitializeLibrary, Picam_UninitializeLibrary, Picam_UninitializeLibrary, int, (), (), PicamError_LibraryNotLoaded) \
  X(GetVersion, Picam_GetVersion, Picam_GetVersion, int, (piint* major, piint* minor, piint* distribution, piint* released), (major, minor, distribution, released), PicamError_LibraryNotLoaded) \
  X(GetAvailableCameraIDs, Picam_GetAvailableCameraIDs, Picam_GetAvailableCameraIDs, int, (const PicamCameraID** ids, piint* count), (ids, count), PicamError_LibraryNotLoaded) \
  X(DestroyCameraIDs, Picam_DestroyCameraIDs, Picam_DestroyCameraIDs, int, (const PicamCameraID* ids), (ids), PicamError_LibraryNotLoaded) \
  X(OpenCamera, Picam_OpenCamera, Picam_OpenCamera, int, (const PicamCameraID* id, PicamHandle* camera), (id, camera), PicamError_LibraryNotLoaded) \
  X(CloseCamera, Picam_CloseCamera, Picam_CloseCamera, int, (PicamHandle camera), (camera), PicamError_LibraryNotLoaded) \
  X(GetCameraDevice, Picam_GetCameraDevice, PicamAdvanced_GetCameraDevice, int, (PicamHandle camera, PicamHandle* device), (camera, device), PicamError_LibraryNotLoaded) \
  X(SetUserState, Picam_SetUserState, PicamAdvanced_SetUserState, int, (PicamHandle device, void* state), (device, state), PicamError_LibraryNotLoaded) \
  X(GetUserState, Picam_GetUserState, PicamAdvanced_GetUserState, int, (PicamHandle device, void** state), (device, state), PicamError_LibraryNotLoaded) \
  X(GetFirmwareDetails, Picam_GetFirmwareDetails, Picam_GetFirmwareDetails, int, (const PicamCameraID* id, const PicamFirmwareDetail** details, piint* count), (id, details, count), PicamError_LibraryNotLoaded) \
  X(DestroyFirmwareDetails, Picam_DestroyFirmwareDetails, Picam_DestroyFirmwareDetails, int, (const PicamFirmwareDetail* details), (details), PicamError_LibraryNotLoaded) \
  X_CONVERTED(DoesParameterExist, Picam_DoesParameterExist, Picam_DoesParameterExist, int, (PicamHandle camera, piint parameter, bool* exists), (camera, parameter, exists), PicamError_LibraryNotLoaded) \
  X_CONVERTED(IsParameterRelevant, Picam_IsParameterRelevant, Picam_IsParameterRelevant, int, (PicamHandle camera, piint parameter, bool* relevant), (camera, parameter, relevant), PicamError_LibraryNotLoaded) \
  X(GetParameterValueAccess, Picam_GetParameterValueAccess, Picam_GetParameterValueAccess, int, (PicamHandle camera, piint parameter, piint* access), (camera, parameter, access), PicamError_LibraryNotLoaded) \
  X(GetParameterValueType, Picam_GetParameterValueType, Picam_GetParameterValueType, int, (PicamHandle camera, piint parameter, piint* type), (camera, parameter, type), PicamError_LibraryNotLoaded) \
  X(GetParameterEnumeratedType, Picam_GetParameterEnumeratedType, Picam_GetParameterEnumeratedType, int, (PicamHandle camera, piint parameter, piint* type), (camera, parameter, type), PicamError_LibraryNotLoaded) \
  X(GetParameterIntegerValue, Picam_GetParameterIntegerValue, Picam_GetParameterIntegerValue, int, (PicamHandle camera, piint parameter, piint* value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(GetParameterFloatingPointValue, Picam_GetParameterFloatingPointValue, Picam_GetParameterFloatingPointValue, int, (PicamHandle camera, piint parameter, piflt* value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(GetParameterLargeIntegerValue, Picam_GetParameterLargeIntegerValue, Picam_GetParameterLargeIntegerValue, int, (PicamHandle camera, piint parameter, pi64s* value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(GetParameterIntegerDefaultValue, Picam_GetParameterIntegerDefaultValue, Picam_GetParameterIntegerDefaultValue, int, (PicamHandle camera, piint parameter, piint* value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(GetParameterFloatingPointDefaultValue, Picam_GetParameterFloatingPointDefaultValue, Picam_GetParameterFloatingPointDefaultValue, int, (PicamHandle camera, piint parameter, piflt* value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(GetParameterRangeConstraint, Picam_GetParameterRangeConstraint, Picam_GetParameterRangeConstraint, int, (PicamHandle camera, piint parameter, piint category, const PicamRangeConstraint** constraint), (camera, parameter, category, constraint), PicamError_LibraryNotLoaded) \
  X(DestroyRangeConstraints, Picam_DestroyRangeConstraints, Picam_DestroyRangeConstraints, int, (const PicamRangeConstraint* constraint), (constraint), PicamError_LibraryNotLoaded) \
  X(GetParameterCollectionConstraint, Picam_GetParameterCollectionConstraint, Picam_GetParameterCollectionConstraint, int, (PicamHandle camera, piint parameter, piint category, const PicamCollectionConstraint** constraint), (camera, parameter, category, constraint), PicamError_LibraryNotLoaded) \
  X(DestroyCollectionConstraints, Picam_DestroyCollectionConstraints, Picam_DestroyCollectionConstraints, int, (const PicamCollectionConstraint* constraint), (constraint), PicamError_LibraryNotLoaded) \
  X(GetParameterRoisConstraint, Picam_GetParameterRoisConstraint, Picam_GetParameterRoisConstraint, int, (PicamHandle camera, piint parameter, piint category, const PicamRoisConstraint** constraint), (camera, parameter, category, constraint), PicamError_LibraryNotLoaded) \
  X(DestroyRoisConstraints, Picam_DestroyRoisConstraints, Picam_DestroyRoisConstraints, int, (const PicamRoisConstraint* constraint), (constraint), PicamError_LibraryNotLoaded) \
  X(SetParameterIntegerValue, Picam_SetParameterIntegerValue, Picam_SetParameterIntegerValue, int, (PicamHandle camera, piint parameter, piint value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(SetParameterFloatingPointValue, Picam_SetParameterFloatingPointValue, Picam_SetParameterFloatingPointValue, int, (PicamHandle camera, piint parameter, piflt value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(SetParameterLargeIntegerValue, Picam_SetParameterLargeIntegerValue, Picam_SetParameterLargeIntegerValue, int, (PicamHandle camera, piint parameter, pi64s value), (camera, parameter, value), PicamError_LibraryNotLoaded) \
  X(SetParameterRoisValue, Picam_SetParameterRoisValue, Picam_SetParameterRoisValue, int, (PicamHandle camera, piint parameter, const PicamRois* rois), (camera, parameter, rois), PicamError_LibraryNotLoaded) \
  X(CommitParameters, Picam_CommitParameters, Picam_CommitParameters, int, (PicamHandle camera, const piint** rejected, piint* count), (camera, rejected, count), PicamError_LibraryNotLoaded) \
  X(DestroyParameters, Picam_DestroyParameters, Picam_DestroyParameters, int, (const piint* parameters), (parameters), PicamError_LibraryNotLoaded) \
  X_TEXT(GetEnumerationString, Picam_GetEnumerationString, Picam_GetEnumerationString, int, (piint type, piint value, const pichar** text), (type, value, text), PicamError_LibraryNotLoaded) \
  X_TEXT(DestroyString, Picam_DestroyString, Picam_DestroyString, int, (const pichar* text), (text), PicamError_LibraryNotLoaded) \
  X(RegisterForAcquisitionUpdated, Picam_RegisterForAcquisitionUpdated, PicamAdvanced_RegisterForAcquisitionUpdated, int, (PicamHandle device, PicamAcquisitionUpdatedCallback callback), (device, callback), PicamError_LibraryNotLoaded) \
  X(UnregisterForAcquisitionUpdated, Picam_UnregisterForAcquisitionUpdated, PicamAdvanced_UnregisterForAcquisitionUpdated, int, (PicamHandle device, PicamAcquisitionUpdatedCallback callback), (device, callback), PicamError_LibraryNotLoaded) \
  X_CONVERTED(SetAcquisitionBuffer, Picam_SetAcquisitionBuffer, PicamAdvanced_SetAcquisitionBuffer, int, (PicamHandle device, void* memory, pi64s bytes), (device, memory, bytes), PicamError_LibraryNotLoaded) \
  X(StartAcquisition, Picam_StartAcquisition, Picam_StartAcquisition, int, (PicamHandle camera), (camera), PicamError_LibraryNotLoaded) \
  X(StopAcquisition, Picam_StopAcquisition, Picam_StopAcquisition, int, (PicamHandle camera), (camera), PicamError_LibraryNotLoaded) \
  X_CONVERTED(IsAcquisitionRunning, Picam_IsAcquisitionRunning, Picam_IsAcquisitionRunning, int, (PicamHandle camera, bool* running), (camera, running), PicamError_LibraryNotLoaded)
// clang-format on

// Every row alike, for what each kind has the same: the enum value and
// exported name, the interface, the simulated cameras.
#define PICAM_EVERY_FUNCTION(X) PICAM_FUNCTIONS(X, X, X)
// A kind of row that a use of the table writes by hand.
#define PICAM_FN_BY_HAND(id, method, symbol, R, params, args, missing)

namespace c {
extern "C" {
PICAM_FUNCTIONS(CAMERA_FN_C_DECLARATION, PICAM_FN_BY_HAND, CAMERA_FN_C_DECLARATION)

// The C form of the X_CONVERTED rows. No buffer record clears the
// library's buffer.
int Picam_DoesParameterExist(PicamHandle camera, piint parameter, pibln* exists);
int Picam_IsParameterRelevant(PicamHandle camera, piint parameter, pibln* relevant);
int PicamAdvanced_SetAcquisitionBuffer(PicamHandle device, const PicamAcquisitionBuffer* buffer);
int Picam_IsAcquisitionRunning(PicamHandle camera, pibln* running);
}
}  // namespace c

}  // namespace picam

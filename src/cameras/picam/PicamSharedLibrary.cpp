#include "cameras/picam/PicamSharedLibrary.h"

namespace picam {

namespace {
// A call into a function the library lacks.
constexpr int kMissing = PicamError_LibraryNotLoaded;
}  // namespace

PicamSharedLibrary::PicamSharedLibrary(std::shared_ptr<platform::SharedLibrary> library)
    : m_symbols(std::move(library), PicamFnName) {}

template <class F>
F PicamSharedLibrary::Fn(PicamFn fn) {
  return m_symbols.Get<F>(fn);
}

bool PicamSharedLibrary::HasFunction(std::string_view name) {
  return m_symbols.Has(name);
}

// The library answers its booleans as 32-bit integers.
int PicamSharedLibrary::Flag(PicamFn fn, PicamHandle camera, int parameter, bool* out) {
  auto f = Fn<c_abi::ParameterFlag>(fn);
  if (!f) return kMissing;
  pibln v = 0;
  const int err = f(camera, parameter, out ? &v : nullptr);
  if (err == PicamError_None && out) *out = v != 0;
  return err;
}

int PicamSharedLibrary::Picam_InitializeLibrary() {
  auto f = Fn<c_abi::InitializeLibrary>(PicamFn::InitializeLibrary);
  return f ? f() : kMissing;
}
int PicamSharedLibrary::Picam_UninitializeLibrary() {
  auto f = Fn<c_abi::UninitializeLibrary>(PicamFn::UninitializeLibrary);
  return f ? f() : kMissing;
}
int PicamSharedLibrary::Picam_GetVersion(int* major, int* minor, int* distribution, int* released) {
  auto f = Fn<c_abi::GetVersion>(PicamFn::GetVersion);
  return f ? f(major, minor, distribution, released) : kMissing;
}
int PicamSharedLibrary::Picam_GetAvailableCameraIDs(const PicamCameraID** ids, int* count) {
  auto f = Fn<c_abi::GetAvailableCameraIDs>(PicamFn::GetAvailableCameraIDs);
  return f ? f(ids, count) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyCameraIDs(const PicamCameraID* ids) {
  auto f = Fn<c_abi::DestroyCameraIDs>(PicamFn::DestroyCameraIDs);
  return f ? f(ids) : kMissing;
}
int PicamSharedLibrary::Picam_OpenCamera(const PicamCameraID* id, PicamHandle* camera) {
  auto f = Fn<c_abi::OpenCamera>(PicamFn::OpenCamera);
  return f ? f(id, camera) : kMissing;
}
int PicamSharedLibrary::Picam_CloseCamera(PicamHandle camera) {
  auto f = Fn<c_abi::CloseCamera>(PicamFn::CloseCamera);
  return f ? f(camera) : kMissing;
}
int PicamSharedLibrary::Picam_GetCameraDevice(PicamHandle camera, PicamHandle* device) {
  auto f = Fn<c_abi::GetCameraDevice>(PicamFn::GetCameraDevice);
  return f ? f(camera, device) : kMissing;
}
int PicamSharedLibrary::Picam_SetUserState(PicamHandle device, void* state) {
  auto f = Fn<c_abi::SetUserState>(PicamFn::SetUserState);
  return f ? f(device, state) : kMissing;
}
int PicamSharedLibrary::Picam_GetUserState(PicamHandle device, void** state) {
  auto f = Fn<c_abi::GetUserState>(PicamFn::GetUserState);
  return f ? f(device, state) : kMissing;
}
int PicamSharedLibrary::Picam_GetFirmwareDetails(const PicamCameraID* id,
                                                 const PicamFirmwareDetail** details, int* count) {
  auto f = Fn<c_abi::GetFirmwareDetails>(PicamFn::GetFirmwareDetails);
  return f ? f(id, details, count) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyFirmwareDetails(const PicamFirmwareDetail* details) {
  auto f = Fn<c_abi::DestroyFirmwareDetails>(PicamFn::DestroyFirmwareDetails);
  return f ? f(details) : kMissing;
}
int PicamSharedLibrary::Picam_DoesParameterExist(PicamHandle camera, int parameter, bool* exists) {
  return Flag(PicamFn::DoesParameterExist, camera, parameter, exists);
}
int PicamSharedLibrary::Picam_IsParameterRelevant(PicamHandle camera, int parameter,
                                                  bool* relevant) {
  return Flag(PicamFn::IsParameterRelevant, camera, parameter, relevant);
}
int PicamSharedLibrary::Picam_GetParameterValueAccess(PicamHandle camera, int parameter,
                                                      int* access) {
  auto f = Fn<c_abi::ParameterEnum>(PicamFn::GetParameterValueAccess);
  return f ? f(camera, parameter, access) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterValueType(PicamHandle camera, int parameter, int* type) {
  auto f = Fn<c_abi::ParameterEnum>(PicamFn::GetParameterValueType);
  return f ? f(camera, parameter, type) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterEnumeratedType(PicamHandle camera, int parameter,
                                                         int* type) {
  auto f = Fn<c_abi::ParameterEnum>(PicamFn::GetParameterEnumeratedType);
  return f ? f(camera, parameter, type) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterIntegerValue(PicamHandle camera, int parameter,
                                                       int* value) {
  auto f = Fn<c_abi::GetIntegerValue>(PicamFn::GetParameterIntegerValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                                             double* value) {
  auto f = Fn<c_abi::GetFloatingPointValue>(PicamFn::GetParameterFloatingPointValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                                            int64_t* value) {
  auto f = Fn<c_abi::GetLargeIntegerValue>(PicamFn::GetParameterLargeIntegerValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterIntegerDefaultValue(PicamHandle camera, int parameter,
                                                              int* value) {
  auto f = Fn<c_abi::GetIntegerValue>(PicamFn::GetParameterIntegerDefaultValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterFloatingPointDefaultValue(PicamHandle camera,
                                                                    int parameter, double* value) {
  auto f = Fn<c_abi::GetFloatingPointValue>(PicamFn::GetParameterFloatingPointDefaultValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterRangeConstraint(PicamHandle camera, int parameter,
                                                          int category,
                                                          const PicamRangeConstraint** constraint) {
  auto f = Fn<c_abi::GetRangeConstraint>(PicamFn::GetParameterRangeConstraint);
  return f ? f(camera, parameter, category, constraint) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyRangeConstraints(const PicamRangeConstraint* constraint) {
  auto f = Fn<c_abi::DestroyRangeConstraints>(PicamFn::DestroyRangeConstraints);
  return f ? f(constraint) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterCollectionConstraint(
    PicamHandle camera, int parameter, int category, const PicamCollectionConstraint** constraint) {
  auto f = Fn<c_abi::GetCollectionConstraint>(PicamFn::GetParameterCollectionConstraint);
  return f ? f(camera, parameter, category, constraint) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyCollectionConstraints(
    const PicamCollectionConstraint* constraint) {
  auto f = Fn<c_abi::DestroyCollectionConstraints>(PicamFn::DestroyCollectionConstraints);
  return f ? f(constraint) : kMissing;
}
int PicamSharedLibrary::Picam_GetParameterRoisConstraint(PicamHandle camera, int parameter,
                                                         int category,
                                                         const PicamRoisConstraint** constraint) {
  auto f = Fn<c_abi::GetRoisConstraint>(PicamFn::GetParameterRoisConstraint);
  return f ? f(camera, parameter, category, constraint) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyRoisConstraints(const PicamRoisConstraint* constraint) {
  auto f = Fn<c_abi::DestroyRoisConstraints>(PicamFn::DestroyRoisConstraints);
  return f ? f(constraint) : kMissing;
}
int PicamSharedLibrary::Picam_SetParameterIntegerValue(PicamHandle camera, int parameter,
                                                       int value) {
  auto f = Fn<c_abi::SetIntegerValue>(PicamFn::SetParameterIntegerValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_SetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                                             double value) {
  auto f = Fn<c_abi::SetFloatingPointValue>(PicamFn::SetParameterFloatingPointValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_SetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                                            int64_t value) {
  auto f = Fn<c_abi::SetLargeIntegerValue>(PicamFn::SetParameterLargeIntegerValue);
  return f ? f(camera, parameter, value) : kMissing;
}
int PicamSharedLibrary::Picam_SetParameterRoisValue(PicamHandle camera, int parameter,
                                                    const PicamRois* rois) {
  auto f = Fn<c_abi::SetRoisValue>(PicamFn::SetParameterRoisValue);
  return f ? f(camera, parameter, rois) : kMissing;
}
int PicamSharedLibrary::Picam_CommitParameters(PicamHandle camera, const int** rejected,
                                               int* count) {
  auto f = Fn<c_abi::CommitParameters>(PicamFn::CommitParameters);
  return f ? f(camera, rejected, count) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyParameters(const int* parameters) {
  auto f = Fn<c_abi::DestroyParameters>(PicamFn::DestroyParameters);
  return f ? f(parameters) : kMissing;
}
int PicamSharedLibrary::Picam_GetEnumerationString(int type, int value, const char** text) {
  auto f = Fn<c_abi::GetEnumerationString>(PicamFn::GetEnumerationString);
  return f ? f(type, value, text) : kMissing;
}
int PicamSharedLibrary::Picam_DestroyString(const char* text) {
  auto f = Fn<c_abi::DestroyString>(PicamFn::DestroyString);
  return f ? f(text) : kMissing;
}
int PicamSharedLibrary::Picam_RegisterForAcquisitionUpdated(
    PicamHandle device, PicamAcquisitionUpdatedCallback callback) {
  auto f = Fn<c_abi::AcquisitionUpdated>(PicamFn::RegisterForAcquisitionUpdated);
  return f ? f(device, callback) : kMissing;
}
int PicamSharedLibrary::Picam_UnregisterForAcquisitionUpdated(
    PicamHandle device, PicamAcquisitionUpdatedCallback callback) {
  auto f = Fn<c_abi::AcquisitionUpdated>(PicamFn::UnregisterForAcquisitionUpdated);
  return f ? f(device, callback) : kMissing;
}
int PicamSharedLibrary::Picam_SetAcquisitionBuffer(PicamHandle device, void* memory,
                                                   int64_t bytes) {
  auto f = Fn<c_abi::SetAcquisitionBuffer>(PicamFn::SetAcquisitionBuffer);
  if (!f) return kMissing;
  // No memory clears the library's buffer (a null record).
  PicamAcquisitionBuffer buffer{memory, bytes};
  return f(device, memory ? &buffer : nullptr);
}
int PicamSharedLibrary::Picam_StartAcquisition(PicamHandle camera) {
  auto f = Fn<c_abi::Acquisition>(PicamFn::StartAcquisition);
  return f ? f(camera) : kMissing;
}
int PicamSharedLibrary::Picam_StopAcquisition(PicamHandle camera) {
  auto f = Fn<c_abi::Acquisition>(PicamFn::StopAcquisition);
  return f ? f(camera) : kMissing;
}
int PicamSharedLibrary::Picam_IsAcquisitionRunning(PicamHandle camera, bool* running) {
  auto f = Fn<c_abi::IsAcquisitionRunning>(PicamFn::IsAcquisitionRunning);
  if (!f) return kMissing;
  pibln v = 0;
  const int err = f(camera, running ? &v : nullptr);
  if (err == PicamError_None && running) *running = v != 0;
  return err;
}

}  // namespace picam

#include "cameras/picam/PicamLibrary.h"

#include <atomic>
#include <iterator>

#include "cameras/picam/PicamSharedLibrary.h"

namespace picam {

const char* PicamFnName(PicamFn fn) {
  static constexpr const char* kNames[] = {
      "Picam_InitializeLibrary",
      "Picam_UninitializeLibrary",
      "Picam_GetVersion",
      "Picam_GetAvailableCameraIDs",
      "Picam_DestroyCameraIDs",
      "Picam_OpenCamera",
      "Picam_CloseCamera",
      "PicamAdvanced_GetCameraDevice",
      "PicamAdvanced_SetUserState",
      "PicamAdvanced_GetUserState",
      "Picam_GetFirmwareDetails",
      "Picam_DestroyFirmwareDetails",
      "Picam_DoesParameterExist",
      "Picam_IsParameterRelevant",
      "Picam_GetParameterValueAccess",
      "Picam_GetParameterValueType",
      "Picam_GetParameterEnumeratedType",
      "Picam_GetParameterIntegerValue",
      "Picam_GetParameterFloatingPointValue",
      "Picam_GetParameterLargeIntegerValue",
      "Picam_GetParameterIntegerDefaultValue",
      "Picam_GetParameterFloatingPointDefaultValue",
      "Picam_GetParameterRangeConstraint",
      "Picam_DestroyRangeConstraints",
      "Picam_GetParameterCollectionConstraint",
      "Picam_DestroyCollectionConstraints",
      "Picam_GetParameterRoisConstraint",
      "Picam_DestroyRoisConstraints",
      "Picam_SetParameterIntegerValue",
      "Picam_SetParameterFloatingPointValue",
      "Picam_SetParameterLargeIntegerValue",
      "Picam_SetParameterRoisValue",
      "Picam_CommitParameters",
      "Picam_DestroyParameters",
      "Picam_GetEnumerationString",
      "Picam_DestroyString",
      "PicamAdvanced_RegisterForAcquisitionUpdated",
      "PicamAdvanced_UnregisterForAcquisitionUpdated",
      "PicamAdvanced_SetAcquisitionBuffer",
      "Picam_StartAcquisition",
      "Picam_StopAcquisition",
      "Picam_IsAcquisitionRunning",
  };
  static_assert(std::size(kNames) == static_cast<size_t>(PicamFn::Count));
  auto i = static_cast<size_t>(fn);
  return i < std::size(kNames) ? kNames[i] : "";
}

namespace {
// The text of the code for a library or function that is not there; it is
// ours, so the library is not asked for it.
constexpr const char kNotLoadedText[] = "Library Not Loaded";
}  // namespace

std::shared_ptr<PicamApi> PicamLibraryTraits::Bind(
    std::shared_ptr<platform::SharedLibrary> library) {
  return std::make_shared<PicamSharedLibrary>(std::move(library));
}

PicamLibrary::PicamLibrary() = default;

bool PicamLibrary::IsAvailable() {
  if (std::atomic_load(&m_api)) return true;
  std::lock_guard lock(m_loadLock);
  if (!std::atomic_load(&m_api)) std::atomic_store(&m_api, PicamLoader::Load());
  return std::atomic_load(&m_api) != nullptr;
}

bool PicamLibrary::HasFunction(std::string_view name) {
  return IsAvailable() && std::atomic_load(&m_api)->HasFunction(name);
}

std::shared_ptr<PicamApi> PicamLibrary::Bind(PicamFn fn) {
  if (!IsAvailable()) return nullptr;
  auto api = std::atomic_load(&m_api);
  return m_bound.Has(*api, fn, PicamFnName(fn)) ? api : nullptr;
}

int PicamLibrary::Picam_InitializeLibrary() {
  if (auto api = Bind(PicamFn::InitializeLibrary)) return api->Picam_InitializeLibrary();
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_UninitializeLibrary() {
  if (auto api = Bind(PicamFn::UninitializeLibrary)) return api->Picam_UninitializeLibrary();
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetVersion(int* major, int* minor, int* distribution, int* released) {
  if (auto api = Bind(PicamFn::GetVersion))
    return api->Picam_GetVersion(major, minor, distribution, released);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetAvailableCameraIDs(const PicamCameraID** ids, int* count) {
  if (auto api = Bind(PicamFn::GetAvailableCameraIDs))
    return api->Picam_GetAvailableCameraIDs(ids, count);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyCameraIDs(const PicamCameraID* ids) {
  if (auto api = Bind(PicamFn::DestroyCameraIDs)) return api->Picam_DestroyCameraIDs(ids);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_OpenCamera(const PicamCameraID* id, PicamHandle* camera) {
  if (auto api = Bind(PicamFn::OpenCamera)) return api->Picam_OpenCamera(id, camera);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_CloseCamera(PicamHandle camera) {
  if (auto api = Bind(PicamFn::CloseCamera)) return api->Picam_CloseCamera(camera);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetCameraDevice(PicamHandle camera, PicamHandle* device) {
  if (auto api = Bind(PicamFn::GetCameraDevice)) return api->Picam_GetCameraDevice(camera, device);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_SetUserState(PicamHandle device, void* state) {
  if (auto api = Bind(PicamFn::SetUserState)) return api->Picam_SetUserState(device, state);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetUserState(PicamHandle device, void** state) {
  if (auto api = Bind(PicamFn::GetUserState)) return api->Picam_GetUserState(device, state);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetFirmwareDetails(const PicamCameraID* id,
                                           const PicamFirmwareDetail** details, int* count) {
  if (auto api = Bind(PicamFn::GetFirmwareDetails))
    return api->Picam_GetFirmwareDetails(id, details, count);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyFirmwareDetails(const PicamFirmwareDetail* details) {
  if (auto api = Bind(PicamFn::DestroyFirmwareDetails))
    return api->Picam_DestroyFirmwareDetails(details);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DoesParameterExist(PicamHandle camera, int parameter, bool* exists) {
  if (auto api = Bind(PicamFn::DoesParameterExist))
    return api->Picam_DoesParameterExist(camera, parameter, exists);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_IsParameterRelevant(PicamHandle camera, int parameter, bool* relevant) {
  if (auto api = Bind(PicamFn::IsParameterRelevant))
    return api->Picam_IsParameterRelevant(camera, parameter, relevant);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterValueAccess(PicamHandle camera, int parameter, int* access) {
  if (auto api = Bind(PicamFn::GetParameterValueAccess))
    return api->Picam_GetParameterValueAccess(camera, parameter, access);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterValueType(PicamHandle camera, int parameter, int* type) {
  if (auto api = Bind(PicamFn::GetParameterValueType))
    return api->Picam_GetParameterValueType(camera, parameter, type);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterEnumeratedType(PicamHandle camera, int parameter, int* type) {
  if (auto api = Bind(PicamFn::GetParameterEnumeratedType))
    return api->Picam_GetParameterEnumeratedType(camera, parameter, type);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterIntegerValue(PicamHandle camera, int parameter, int* value) {
  if (auto api = Bind(PicamFn::GetParameterIntegerValue))
    return api->Picam_GetParameterIntegerValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                                       double* value) {
  if (auto api = Bind(PicamFn::GetParameterFloatingPointValue))
    return api->Picam_GetParameterFloatingPointValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                                      int64_t* value) {
  if (auto api = Bind(PicamFn::GetParameterLargeIntegerValue))
    return api->Picam_GetParameterLargeIntegerValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterIntegerDefaultValue(PicamHandle camera, int parameter,
                                                        int* value) {
  if (auto api = Bind(PicamFn::GetParameterIntegerDefaultValue))
    return api->Picam_GetParameterIntegerDefaultValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterFloatingPointDefaultValue(PicamHandle camera, int parameter,
                                                              double* value) {
  if (auto api = Bind(PicamFn::GetParameterFloatingPointDefaultValue))
    return api->Picam_GetParameterFloatingPointDefaultValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterRangeConstraint(PicamHandle camera, int parameter, int category,
                                                    const PicamRangeConstraint** constraint) {
  if (auto api = Bind(PicamFn::GetParameterRangeConstraint))
    return api->Picam_GetParameterRangeConstraint(camera, parameter, category, constraint);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyRangeConstraints(const PicamRangeConstraint* constraint) {
  if (auto api = Bind(PicamFn::DestroyRangeConstraints))
    return api->Picam_DestroyRangeConstraints(constraint);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterCollectionConstraint(
    PicamHandle camera, int parameter, int category, const PicamCollectionConstraint** constraint) {
  if (auto api = Bind(PicamFn::GetParameterCollectionConstraint))
    return api->Picam_GetParameterCollectionConstraint(camera, parameter, category, constraint);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyCollectionConstraints(const PicamCollectionConstraint* constraint) {
  if (auto api = Bind(PicamFn::DestroyCollectionConstraints))
    return api->Picam_DestroyCollectionConstraints(constraint);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetParameterRoisConstraint(PicamHandle camera, int parameter, int category,
                                                   const PicamRoisConstraint** constraint) {
  if (auto api = Bind(PicamFn::GetParameterRoisConstraint))
    return api->Picam_GetParameterRoisConstraint(camera, parameter, category, constraint);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyRoisConstraints(const PicamRoisConstraint* constraint) {
  if (auto api = Bind(PicamFn::DestroyRoisConstraints))
    return api->Picam_DestroyRoisConstraints(constraint);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_SetParameterIntegerValue(PicamHandle camera, int parameter, int value) {
  if (auto api = Bind(PicamFn::SetParameterIntegerValue))
    return api->Picam_SetParameterIntegerValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_SetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                                       double value) {
  if (auto api = Bind(PicamFn::SetParameterFloatingPointValue))
    return api->Picam_SetParameterFloatingPointValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_SetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                                      int64_t value) {
  if (auto api = Bind(PicamFn::SetParameterLargeIntegerValue))
    return api->Picam_SetParameterLargeIntegerValue(camera, parameter, value);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_SetParameterRoisValue(PicamHandle camera, int parameter,
                                              const PicamRois* rois) {
  if (auto api = Bind(PicamFn::SetParameterRoisValue))
    return api->Picam_SetParameterRoisValue(camera, parameter, rois);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_CommitParameters(PicamHandle camera, const int** rejected, int* count) {
  if (auto api = Bind(PicamFn::CommitParameters))
    return api->Picam_CommitParameters(camera, rejected, count);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyParameters(const int* parameters) {
  if (auto api = Bind(PicamFn::DestroyParameters)) return api->Picam_DestroyParameters(parameters);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_GetEnumerationString(int type, int value, const char** text) {
  if (type == PicamEnumeratedType_Error && value == PicamError_LibraryNotLoaded && text) {
    *text = kNotLoadedText;
    return PicamError_None;
  }
  if (auto api = Bind(PicamFn::GetEnumerationString))
    return api->Picam_GetEnumerationString(type, value, text);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_DestroyString(const char* text) {
  if (text == kNotLoadedText) return PicamError_None;
  if (auto api = Bind(PicamFn::DestroyString)) return api->Picam_DestroyString(text);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_RegisterForAcquisitionUpdated(PicamHandle device,
                                                      PicamAcquisitionUpdatedCallback callback) {
  if (auto api = Bind(PicamFn::RegisterForAcquisitionUpdated))
    return api->Picam_RegisterForAcquisitionUpdated(device, callback);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_UnregisterForAcquisitionUpdated(PicamHandle device,
                                                        PicamAcquisitionUpdatedCallback callback) {
  if (auto api = Bind(PicamFn::UnregisterForAcquisitionUpdated))
    return api->Picam_UnregisterForAcquisitionUpdated(device, callback);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_SetAcquisitionBuffer(PicamHandle device, void* memory, int64_t bytes) {
  if (auto api = Bind(PicamFn::SetAcquisitionBuffer))
    return api->Picam_SetAcquisitionBuffer(device, memory, bytes);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_StartAcquisition(PicamHandle camera) {
  if (auto api = Bind(PicamFn::StartAcquisition)) return api->Picam_StartAcquisition(camera);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_StopAcquisition(PicamHandle camera) {
  if (auto api = Bind(PicamFn::StopAcquisition)) return api->Picam_StopAcquisition(camera);
  return PicamError_LibraryNotLoaded;
}
int PicamLibrary::Picam_IsAcquisitionRunning(PicamHandle camera, bool* running) {
  if (auto api = Bind(PicamFn::IsAcquisitionRunning))
    return api->Picam_IsAcquisitionRunning(camera, running);
  return PicamError_LibraryNotLoaded;
}

}  // namespace picam

#pragma once
// The PICam library as the driver calls it, and the loader that creates the
// process's library object.
#include <memory>
#include <mutex>
#include <string>

#include "cameras/picam/PicamApi.h"
#include "cameras/shared/LibraryLoader.h"
#include "platform/SharedLibrary.h"

namespace picam {

// The process's library object: the vendor's libpicam.so.0, or the file
// CORVANE_PICAM_LIBRARY names (the simulated cameras' library of the same
// shape, or a vendor SDK installed outside the loader's path); null when it
// cannot be loaded. There is no fall-back to the simulated cameras.
struct PicamLibraryTraits {
  using Api = PicamApi;
  static constexpr const char* kLibraryVariable = "CORVANE_PICAM_LIBRARY";
  // The soname the PICam SDK installs for Linux: its runtime folder holds
  // libpicam.so.0 next to libpicc, libpida and libpidi, which libpicam
  // loads itself.
  static constexpr const char* kDefaultFile = "libpicam.so.0";
  static std::shared_ptr<PicamApi> Bind(std::shared_ptr<platform::SharedLibrary> library);
};
using PicamLoader = CameraLibraryLoader<PicamLibraryTraits>;
using ScopedPicamLibrary = ScopedCameraLibrary<PicamLoader>;

// Loaded on the first call and kept; each function is looked up by name on
// its first call. When the library cannot be loaded or lacks a function, the
// call answers PicamError_LibraryNotLoaded (whose text this object gives),
// so the driver fails the operation with its error line and the program
// goes on. Thread-safe.
class PicamLibrary final : public PicamApi {
 public:
  PicamLibrary();
  // Loads the library unless it is loaded (a library that could not be
  // loaded is tried again: an SDK installed later is found); whether it is
  // there.
  bool IsAvailable();

  bool HasFunction(std::string_view name) override;
  int Picam_InitializeLibrary() override;
  int Picam_UninitializeLibrary() override;
  int Picam_GetVersion(int* major, int* minor, int* distribution, int* released) override;
  int Picam_GetAvailableCameraIDs(const PicamCameraID** ids, int* count) override;
  int Picam_DestroyCameraIDs(const PicamCameraID* ids) override;
  int Picam_OpenCamera(const PicamCameraID* id, PicamHandle* camera) override;
  int Picam_CloseCamera(PicamHandle camera) override;
  int Picam_GetCameraDevice(PicamHandle camera, PicamHandle* device) override;
  int Picam_SetUserState(PicamHandle device, void* state) override;
  int Picam_GetUserState(PicamHandle device, void** state) override;
  int Picam_GetFirmwareDetails(const PicamCameraID* id, const PicamFirmwareDetail** details,
                               int* count) override;
  int Picam_DestroyFirmwareDetails(const PicamFirmwareDetail* details) override;
  int Picam_DoesParameterExist(PicamHandle camera, int parameter, bool* exists) override;
  int Picam_IsParameterRelevant(PicamHandle camera, int parameter, bool* relevant) override;
  int Picam_GetParameterValueAccess(PicamHandle camera, int parameter, int* access) override;
  int Picam_GetParameterValueType(PicamHandle camera, int parameter, int* type) override;
  int Picam_GetParameterEnumeratedType(PicamHandle camera, int parameter, int* type) override;
  int Picam_GetParameterIntegerValue(PicamHandle camera, int parameter, int* value) override;
  int Picam_GetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                           double* value) override;
  int Picam_GetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                          int64_t* value) override;
  int Picam_GetParameterIntegerDefaultValue(PicamHandle camera, int parameter, int* value) override;
  int Picam_GetParameterFloatingPointDefaultValue(PicamHandle camera, int parameter,
                                                  double* value) override;
  int Picam_GetParameterRangeConstraint(PicamHandle camera, int parameter, int category,
                                        const PicamRangeConstraint** constraint) override;
  int Picam_DestroyRangeConstraints(const PicamRangeConstraint* constraint) override;
  int Picam_GetParameterCollectionConstraint(PicamHandle camera, int parameter, int category,
                                             const PicamCollectionConstraint** constraint) override;
  int Picam_DestroyCollectionConstraints(const PicamCollectionConstraint* constraint) override;
  int Picam_GetParameterRoisConstraint(PicamHandle camera, int parameter, int category,
                                       const PicamRoisConstraint** constraint) override;
  int Picam_DestroyRoisConstraints(const PicamRoisConstraint* constraint) override;
  int Picam_SetParameterIntegerValue(PicamHandle camera, int parameter, int value) override;
  int Picam_SetParameterFloatingPointValue(PicamHandle camera, int parameter,
                                           double value) override;
  int Picam_SetParameterLargeIntegerValue(PicamHandle camera, int parameter,
                                          int64_t value) override;
  int Picam_SetParameterRoisValue(PicamHandle camera, int parameter,
                                  const PicamRois* rois) override;
  int Picam_CommitParameters(PicamHandle camera, const int** rejected, int* count) override;
  int Picam_DestroyParameters(const int* parameters) override;
  int Picam_GetEnumerationString(int type, int value, const char** text) override;
  int Picam_DestroyString(const char* text) override;
  int Picam_RegisterForAcquisitionUpdated(PicamHandle device,
                                          PicamAcquisitionUpdatedCallback callback) override;
  int Picam_UnregisterForAcquisitionUpdated(PicamHandle device,
                                            PicamAcquisitionUpdatedCallback callback) override;
  int Picam_SetAcquisitionBuffer(PicamHandle device, void* memory, int64_t bytes) override;
  int Picam_StartAcquisition(PicamHandle camera) override;
  int Picam_StopAcquisition(PicamHandle camera) override;
  int Picam_IsAcquisitionRunning(PicamHandle camera, bool* running) override;

 private:
  std::shared_ptr<PicamApi> Bind(PicamFn fn);

  std::mutex m_loadLock;
  std::shared_ptr<PicamApi> m_api;
  BoundFunctions<PicamFn> m_bound;
};

}  // namespace picam

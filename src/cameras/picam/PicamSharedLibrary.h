#pragma once
// The vendor's PICam library (libpicam) bound at run time: the PICam
// interface over the C functions of PicamCAbi.h, each looked up by its
// exported name on its first call and its address kept until the library
// is released. A function the library lacks answers
// PicamError_LibraryNotLoaded. Thread-safe.
#include <memory>
#include <string>

#include "cameras/picam/PicamApi.h"
#include "cameras/shared/LibraryLoader.h"
#include "platform/SharedLibrary.h"

namespace picam {

class PicamSharedLibrary final : public PicamApi {
 public:
  explicit PicamSharedLibrary(std::shared_ptr<platform::SharedLibrary> library);
  // The file the loader mapped.
  std::string LoadedPath() const { return m_symbols.Library().LoadedPath(); }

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
  // The function's address, looked up on the first call; null when the
  // library lacks it.
  template <class F>
  F Fn(PicamFn fn);
  int Flag(PicamFn fn, PicamHandle camera, int parameter, bool* out);

  SymbolTable<PicamFn> m_symbols;
};

}  // namespace picam

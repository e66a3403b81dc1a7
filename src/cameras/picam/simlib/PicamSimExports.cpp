// The simulated PICam cameras as a library of the vendor's shape: the C
// functions of libpicam by their exported names and types (PicamCAbi.h),
// over one process-wide SimPicam with its default cameras. Corvane binds it
// exactly as it binds the vendor's library. CorvaneSim* are our own
// controls for tests.
#include <memory>

#include "cameras/picam/PicamCAbi.h"
#include "cameras/picam/SimPicam.h"
#include "platform/Clock.h"

#define PICAM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace picam;

namespace {

SimPicam& Sim() {
  static const std::shared_ptr<SimPicam> sim = SimPicam::CreateDefault();
  return *sim;
}

// Calls `call` with a bool and hands the answer out as the library's
// 32-bit boolean.
template <class Call>
int Flag(pibln* out, Call call) {
  bool value = false;
  const int err = call(out ? &value : nullptr);
  if (err == PicamError_None && out) *out = value ? 1 : 0;
  return err;
}

}  // namespace

// Runs the library's clock (cooling, exposures) `factor` times faster than
// real time.
PICAM_EXPORT void CorvaneSimSetClockFactor(double factor) {
  platform::SetClock(std::make_shared<platform::FastClock>(factor));
}

// The value of `parameter` that the camera `serial` holds from its last
// commit; 0 when there is none.
PICAM_EXPORT int CorvaneSimPicamCommittedValue(const char* serial, int parameter, double* value) {
  auto v = Sim().CommittedValue(serial ? serial : "", parameter);
  if (!v || !value) return 0;
  *value = *v;
  return 1;
}

PICAM_EXPORT int Picam_InitializeLibrary() {
  return Sim().Picam_InitializeLibrary();
}
PICAM_EXPORT int Picam_UninitializeLibrary() {
  return Sim().Picam_UninitializeLibrary();
}
PICAM_EXPORT int Picam_GetVersion(piint* major, piint* minor, piint* distribution,
                                  piint* released) {
  return Sim().Picam_GetVersion(major, minor, distribution, released);
}
PICAM_EXPORT int Picam_GetAvailableCameraIDs(const PicamCameraID** ids, piint* count) {
  return Sim().Picam_GetAvailableCameraIDs(ids, count);
}
PICAM_EXPORT int Picam_DestroyCameraIDs(const PicamCameraID* ids) {
  return Sim().Picam_DestroyCameraIDs(ids);
}
PICAM_EXPORT int Picam_OpenCamera(const PicamCameraID* id, PicamHandle* camera) {
  return Sim().Picam_OpenCamera(id, camera);
}
PICAM_EXPORT int Picam_CloseCamera(PicamHandle camera) {
  return Sim().Picam_CloseCamera(camera);
}
PICAM_EXPORT int PicamAdvanced_GetCameraDevice(PicamHandle camera, PicamHandle* device) {
  return Sim().Picam_GetCameraDevice(camera, device);
}
PICAM_EXPORT int PicamAdvanced_SetUserState(PicamHandle device, void* state) {
  return Sim().Picam_SetUserState(device, state);
}
PICAM_EXPORT int PicamAdvanced_GetUserState(PicamHandle device, void** state) {
  return Sim().Picam_GetUserState(device, state);
}
PICAM_EXPORT int Picam_GetFirmwareDetails(const PicamCameraID* id,
                                          const PicamFirmwareDetail** details, piint* count) {
  return Sim().Picam_GetFirmwareDetails(id, details, count);
}
PICAM_EXPORT int Picam_DestroyFirmwareDetails(const PicamFirmwareDetail* details) {
  return Sim().Picam_DestroyFirmwareDetails(details);
}
PICAM_EXPORT int Picam_DoesParameterExist(PicamHandle camera, piint parameter, pibln* exists) {
  return Flag(exists,
              [&](bool* v) { return Sim().Picam_DoesParameterExist(camera, parameter, v); });
}
PICAM_EXPORT int Picam_IsParameterRelevant(PicamHandle camera, piint parameter, pibln* relevant) {
  return Flag(relevant,
              [&](bool* v) { return Sim().Picam_IsParameterRelevant(camera, parameter, v); });
}
PICAM_EXPORT int Picam_GetParameterValueAccess(PicamHandle camera, piint parameter, piint* access) {
  return Sim().Picam_GetParameterValueAccess(camera, parameter, access);
}
PICAM_EXPORT int Picam_GetParameterValueType(PicamHandle camera, piint parameter, piint* type) {
  return Sim().Picam_GetParameterValueType(camera, parameter, type);
}
PICAM_EXPORT int Picam_GetParameterEnumeratedType(PicamHandle camera, piint parameter,
                                                  piint* type) {
  return Sim().Picam_GetParameterEnumeratedType(camera, parameter, type);
}
PICAM_EXPORT int Picam_GetParameterIntegerValue(PicamHandle camera, piint parameter, piint* value) {
  return Sim().Picam_GetParameterIntegerValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_GetParameterFloatingPointValue(PicamHandle camera, piint parameter,
                                                      piflt* value) {
  return Sim().Picam_GetParameterFloatingPointValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_GetParameterLargeIntegerValue(PicamHandle camera, piint parameter,
                                                     pi64s* value) {
  return Sim().Picam_GetParameterLargeIntegerValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_GetParameterIntegerDefaultValue(PicamHandle camera, piint parameter,
                                                       piint* value) {
  return Sim().Picam_GetParameterIntegerDefaultValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_GetParameterFloatingPointDefaultValue(PicamHandle camera, piint parameter,
                                                             piflt* value) {
  return Sim().Picam_GetParameterFloatingPointDefaultValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_GetParameterRangeConstraint(PicamHandle camera, piint parameter,
                                                   piint category,
                                                   const PicamRangeConstraint** constraint) {
  return Sim().Picam_GetParameterRangeConstraint(camera, parameter, category, constraint);
}
PICAM_EXPORT int Picam_DestroyRangeConstraints(const PicamRangeConstraint* constraint) {
  return Sim().Picam_DestroyRangeConstraints(constraint);
}
PICAM_EXPORT int Picam_GetParameterCollectionConstraint(
    PicamHandle camera, piint parameter, piint category,
    const PicamCollectionConstraint** constraint) {
  return Sim().Picam_GetParameterCollectionConstraint(camera, parameter, category, constraint);
}
PICAM_EXPORT int Picam_DestroyCollectionConstraints(const PicamCollectionConstraint* constraint) {
  return Sim().Picam_DestroyCollectionConstraints(constraint);
}
PICAM_EXPORT int Picam_GetParameterRoisConstraint(PicamHandle camera, piint parameter,
                                                  piint category,
                                                  const PicamRoisConstraint** constraint) {
  return Sim().Picam_GetParameterRoisConstraint(camera, parameter, category, constraint);
}
PICAM_EXPORT int Picam_DestroyRoisConstraints(const PicamRoisConstraint* constraint) {
  return Sim().Picam_DestroyRoisConstraints(constraint);
}
PICAM_EXPORT int Picam_SetParameterIntegerValue(PicamHandle camera, piint parameter, piint value) {
  return Sim().Picam_SetParameterIntegerValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_SetParameterFloatingPointValue(PicamHandle camera, piint parameter,
                                                      piflt value) {
  return Sim().Picam_SetParameterFloatingPointValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_SetParameterLargeIntegerValue(PicamHandle camera, piint parameter,
                                                     pi64s value) {
  return Sim().Picam_SetParameterLargeIntegerValue(camera, parameter, value);
}
PICAM_EXPORT int Picam_SetParameterRoisValue(PicamHandle camera, piint parameter,
                                             const PicamRois* rois) {
  return Sim().Picam_SetParameterRoisValue(camera, parameter, rois);
}
PICAM_EXPORT int Picam_CommitParameters(PicamHandle camera, const piint** rejected, piint* count) {
  return Sim().Picam_CommitParameters(camera, rejected, count);
}
PICAM_EXPORT int Picam_DestroyParameters(const piint* parameters) {
  return Sim().Picam_DestroyParameters(parameters);
}
PICAM_EXPORT int Picam_GetEnumerationString(piint type, piint value, const pichar** text) {
  return Sim().Picam_GetEnumerationString(type, value, text);
}
PICAM_EXPORT int Picam_DestroyString(const pichar* text) {
  return Sim().Picam_DestroyString(text);
}
PICAM_EXPORT int PicamAdvanced_RegisterForAcquisitionUpdated(
    PicamHandle device, PicamAcquisitionUpdatedCallback callback) {
  return Sim().Picam_RegisterForAcquisitionUpdated(device, callback);
}
PICAM_EXPORT int PicamAdvanced_UnregisterForAcquisitionUpdated(
    PicamHandle device, PicamAcquisitionUpdatedCallback callback) {
  return Sim().Picam_UnregisterForAcquisitionUpdated(device, callback);
}
PICAM_EXPORT int PicamAdvanced_SetAcquisitionBuffer(PicamHandle device,
                                                    const PicamAcquisitionBuffer* buffer) {
  return Sim().Picam_SetAcquisitionBuffer(device, buffer ? buffer->memory : nullptr,
                                          buffer ? buffer->memory_size : 0);
}
PICAM_EXPORT int Picam_StartAcquisition(PicamHandle camera) {
  return Sim().Picam_StartAcquisition(camera);
}
PICAM_EXPORT int Picam_StopAcquisition(PicamHandle camera) {
  return Sim().Picam_StopAcquisition(camera);
}
PICAM_EXPORT int Picam_IsAcquisitionRunning(PicamHandle camera, pibln* running) {
  return Flag(running, [&](bool* v) { return Sim().Picam_IsAcquisitionRunning(camera, v); });
}

#pragma once
// The camera drivers an instrument can create, keyed by camera type id
// (1 Atik, 2 Andor iKon, 3 Andor iXon, 4 Princeton Instruments, 8 QImaging,
// 9 ZWO ASI). Each driver registers itself once at start-up:
//
//   RegisterCameraDriver(CAMERA_ATIK, [](std::shared_ptr<CLogFile> log) {
//     return std::make_shared<CArtemisCam>(std::move(log));
//   });
//
// Static libraries drop unreferenced registrar objects, so registration is
// an explicit call: the program's start-up calls RegisterCameraDrivers()
// (src/app/CameraDrivers.cpp), which registers each camera kind's record
// (cameras/base/CameraVendor.h) and with it the kind's driver; tests
// register what they need themselves.
//
// The camera contract lives in a layer above the instrument, so the
// instrument reaches a driver's settings in the project file through one
// serialiser that the camera contract installs with SetCameraSerializer.
#include <functional>
#include <memory>

class CCameraBase;
class CLogFile;
class XmlDocument;
class XmlNode;

using CameraDriverFactory = std::function<std::shared_ptr<CCameraBase>(std::shared_ptr<CLogFile>)>;
// Reads (save false) or writes (save true) the driver's own settings in the
// project file's "CameraSettings" element.
using CameraSerializer = std::function<void(CCameraBase&, XmlDocument&, XmlNode&, bool save)>;

// Adds or replaces the driver of a type id; false for id 0 or an empty factory.
bool RegisterCameraDriver(int cameraType, CameraDriverFactory factory);
void UnregisterCameraDriver(int cameraType);
bool IsCameraDriverRegistered(int cameraType);
// A new driver of the type with its default settings, or null when no
// driver is registered for the id.
std::shared_ptr<CCameraBase> CreateCameraDriver(int cameraType, std::shared_ptr<CLogFile> log);

void SetCameraSerializer(CameraSerializer serializer);
// False when no serialiser is installed.
bool SerializeCameraSettings(CCameraBase& camera, XmlDocument& doc, XmlNode& element, bool save);

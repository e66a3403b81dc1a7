/*
 * Builds the table of camera kinds that the contract suite runs against, one Vendor record per
 * driver, with the expected values beside the callbacks that drive it. The callbacks take the
 * common CCameraBase and cast down where they need the concrete driver, so a record's names and
 * afterOpen fit only a driver from the same record's make. The two Andor records start from a
 * common base and add what differs. Members that a builder leaves out stay empty: prepare is set
 * for Atik alone and afterOpen for Picam alone, so both must be tested before they are called.
 */
#include "Vendors.h"

#include "cameras/andor/AndorCamera.h"
#include "cameras/andor/AndorLibrary.h"
#include "cameras/andor/AndorTestKit.h"
#include "cameras/atik/ArtemisCam.h"
#include "cameras/atik/ArtemisLibrary.h"
#include "cameras/picam/PicamBase.h"
#include "cameras/picam/PicamLibrary.h"
#include "cameras/pvcam/PvcamBase.h"
#include "cameras/pvcam/PvcamLibrary.h"
#include "cameras/zwo/AsiLibrary.h"
#include "cameras/zwo/ZWOCam.h"

namespace contract {

namespace {

// Copies the caller's record into a new shared one, so each driver has its own and the local in
// the make callback may go away. Settings is deduced from the argument; only Cam has to be named.
template <class Cam, class Settings>
std::unique_ptr<CCameraBase> Driver(std::shared_ptr<CLogFile> log, const Settings& s) {
  auto cam = std::make_unique<Cam>(std::move(log));
  cam->SetSettings(std::make_shared<Settings>(s));
  return cam;
}

// The Andor drivers list their cameras one index at a time.
template <class Cam>
std::vector<std::string> AndorNames(CCameraBase& base) {
  // The reference form of the cast throws std::bad_cast for another driver's camera instead of
  // giving null.
  auto& cam = dynamic_cast<Cam&>(base);
  std::vector<std::string> names;
  int count = 0;
  // A failed count gives an empty list, the same as a library without cameras.
  if (!cam.GetTotalNumCams(count)) return names;
  for (int i = 0; i < count; ++i) {
    std::string name;
    // An index whose name cannot be read is skipped, so the list may be shorter than count and
    // positions need not match indexes.
    if (cam.GetCameraName(i, name)) names.push_back(name);
  }
  return names;
}

// A 32 x 24 region at the sensor's corner: small frames save quickly.
IMAGE_AREA* SmallArea() {
  // Both ends are inclusive: 0 to 31 is 32 columns, 0 to 23 is 24 rows, the width and height set
  // in Andor(). The area is static because its address is handed out, and every caller shares this
  // one object.
  static IMAGE_AREA area{1, 0, 31, 0, 23};
  return &area;
}

Vendor Atik() {
  Vendor v{};
  v.name = "Atik";
  v.variable = atik::ArtemisLibraryTraits::kLibraryVariable;
  v.file = atik::ArtemisLibraryTraits::kDefaultFile;
  v.forget = [] { atik::ArtemisLoader::SetFactory(nullptr); };
  v.make = [](std::shared_ptr<CLogFile> log) {
    _ATIK_SETTINGS s;
    s.CameraName = "Atik Small";
    s.CameraId = 0;
    s.TargetTemp = -10.0;
    s.EnableCooler = TRUE;
    s.RotateAngle = 0;
    s.FlipHorizontal = FALSE;
    return Driver<CArtemisCam>(std::move(log), s);
  };
  // The default camera's frames are large; this one's save quickly.
  v.prepare = [](const sim_library::SimLibrary& sim) {
    // Index, name and size must agree with CameraId, CameraName, width and height in this record.
    // If the lookup gives null, the call is skipped and the library keeps its own cameras.
    if (auto set = sim.Fn<void (*)(int, const char*, int, int)>("CorvaneSimArtemisSetDevice"))
      set(0, "Atik Small", 32, 24);
  };
  v.camera = "Atik Small";
  v.cameraCount = 1;
  v.names = [](CCameraBase& cam) { return dynamic_cast<CArtemisCam&>(cam).GetCameraNames(); };
  v.initializeFirst = true;
  v.className = "CArtemisCam";
  v.setup = [](CCameraBase& cam, int ms, int count) {
    return cam.SetupExposureCont(ms, 1, "", 0, count, nullptr);
  };
  v.numberPixels = 32 * 24;
  v.width = 32;
  v.height = 24;
  v.clockFactor = 0;
  v.shortExposureMs = 20;
  v.stopAnswer = TRUE;
  v.stopEndsTheSeries = true;
  v.stopSetsAbort = false;
  v.missingFunction = "ArtemisDLLVersion";
  // Without the version function the DLL version reads -1, which cannot equal the API's 20, so the
  // driver already gives up in InitializeLibrary.
  v.failsWithout = Step::Initialize;
  v.missingLines = {"CArtemisCam::InitializeLibrary() Artemis API Version = 20",
                    "CArtemisCam::InitializeLibrary() Artemis DLL Version = -1",
                    "CArtemisCam::InitializeLibrary() Artemis API and DLL versions do not match."};
  return v;
}

Vendor Zwo() {
  Vendor v{};
  v.name = "Zwo";
  v.variable = zwo::AsiLibraryTraits::kLibraryVariable;
  v.file = zwo::AsiLibraryTraits::kDefaultFile;
  v.forget = [] { zwo::AsiLoader::SetFactory(nullptr); };
  v.make = [](std::shared_ptr<CLogFile> log) {
    _ZWO_SETTINGS s;
    s.CameraName = "ASI Sim 1600MM Cool";
    s.CameraId = 0;
    s.ImageFormat = zwo::ASI_IMG_RAW16;
    // The region's size must match width, height and numberPixels below; its corner lies off the
    // origin.
    s.RoiX = 8;
    s.RoiY = 4;
    s.RoiW = 32;
    s.RoiH = 24;
    s.TargetTemp = -10;
    s.EnableCooler = TRUE;
    return Driver<CZWOCam>(std::move(log), s);
  };
  v.camera = "ASI Sim 1600MM Cool";
  v.cameraCount = 2;
  v.names = [](CCameraBase& cam) { return dynamic_cast<CZWOCam&>(cam).GetCameraNames(); };
  v.initializeFirst = true;
  v.className = "CZWOCam";
  v.setup = [](CCameraBase& cam, int ms, int count) {
    return cam.SetupExposureCont(ms, 1, "100", 0, count, nullptr);
  };
  v.numberPixels = 32 * 24;  // its region of interest
  v.width = 32;
  v.height = 24;
  v.clockFactor = 0;
  v.shortExposureMs = 20;
  v.stopAnswer = TRUE;
  v.stopEndsTheSeries = true;
  v.stopSetsAbort = false;
  v.missingFunction = "ASISetStartPos";
  v.failsWithout = Step::Setup;
  // The error text comes from the driver's own function, so this expected line follows its
  // wording.
  v.missingLines = {"CZWOCam::SetupExposure() " +
                    CZWOCam::AsiErrorText(zwo::ASI_ERROR_GENERAL_ERROR)};
  return v;
}

// The two Andor drivers share the library and its loader.
Vendor Andor() {
  // Only a base for Ikon() and Ixon(): name, make, camera, cameraCount, names, className,
  // numberPixels and missingLines are still unset here.
  Vendor v{};
  v.variable = andor::AndorLibraryTraits::kLibraryVariable;
  v.file = andor::AndorLibraryTraits::kDefaultFile;
  v.forget = [] { andor::AndorLoader::SetFactory(nullptr); };
  v.initializeFirst = false;
  v.setup = [](CCameraBase& cam, int ms, int count) {
    // The explicit area is why width and height differ from the sensor: numberPixels counts the
    // whole chip, while a saved frame is only 32 x 24.
    return cam.SetupExposureCont(ms, 1, "1.0x", 0, count, SmallArea());
  };
  v.width = 32;
  v.height = 24;
  v.clockFactor = 0;
  v.shortExposureMs = 50;  // the library's ring of 16 images is read in time
  v.stopAnswer = FALSE;
  v.stopEndsTheSeries = false;
  v.stopSetsAbort = false;
  v.missingFunction = "SetFanMode";
  v.failsWithout = Step::Configure;
  return v;
}

Vendor Ikon() {
  Vendor v = Andor();
  v.name = "Ikon";
  v.make = [](std::shared_ptr<CLogFile> log) {
    // The Andor tests' record, for the simulated library's own iKon.
    _IKON_SETTINGS s = andor_test::IkonSettings();
    // Set after the test kit's values so that they win. The product of the two sizes, 1024 * 512,
    // must equal numberPixels.
    s.ParallelSize = 1024;
    s.SerialSize = 512;
    s.TempSetpoint = -10.0;
    s.EnableCooler = TRUE;
    return Driver<CIkonCam>(std::move(log), s);
  };
  // Both Andor records use the same simulated library, so each driver lists two cameras and the
  // record picks one: Cam0 here, Cam1 for Ixon.
  v.camera = "Cam0";
  v.cameraCount = 2;
  v.names = AndorNames<CIkonCam>;
  v.className = "CIkonCam";
  v.numberPixels = 1024 * 512;
  v.missingLines = {"CIkonCam::ConfigureCamera() SetFanMode(): DRV_GENERAL_ERRORS"};
  return v;
}

Vendor Ixon() {
  Vendor v = Andor();
  v.name = "Ixon";
  v.make = [](std::shared_ptr<CLogFile> log) {
    _IXON_SETTINGS s = andor_test::IxonSettings();
    s.ParallelSize = 512;
    s.SerialSize = 512;
    s.TempSetpoint = -10.0;
    s.EnableCooler = TRUE;
    return Driver<CIXonCam>(std::move(log), s);
  };
  v.camera = "Cam1";
  v.cameraCount = 2;
  v.names = AndorNames<CIXonCam>;
  v.className = "CIXonCam";
  v.numberPixels = 512 * 512;
  // Unlike the iKon's line, this one has a colon after ConfigureCamera(). The two texts must stay
  // different.
  v.missingLines = {"CIXonCam::ConfigureCamera(): SetFanMode(): DRV_GENERAL_ERRORS"};
  return v;
}

Vendor Picam() {
  Vendor v{};
  v.name = "Picam";
  v.variable = picam::PicamLibraryTraits::kLibraryVariable;
  v.file = picam::PicamLibraryTraits::kDefaultFile;
  v.forget = [] { picam::PicamLoader::SetFactory(nullptr); };
  v.make = [](std::shared_ptr<CLogFile> log) {
    _PICAM_SETTINGS s;
    s.CameraName = "Sim PIXIS 64 (s/n: SIM0001)";
    s.TempSetpoint = -20.0;
    return Driver<CPicamBase>(std::move(log), s);
  };
  v.camera = "Sim PIXIS 64 (s/n: SIM0001)";
  v.cameraCount = 2;
  v.names = [](CCameraBase& cam) { return dynamic_cast<CPicamBase&>(cam).GetCameraNames(FALSE); };
  v.initializeFirst = true;
  v.className = "CPicamBase";
  // A record without shutter and trigger modes is refused: the camera's
  // own defaults.
  v.afterOpen = [](CCameraBase& base) {
    auto& cam = dynamic_cast<CPicamBase&>(base);
    // The cast is unchecked; it holds because make installed a _PICAM_SETTINGS.
    auto s = std::static_pointer_cast<_PICAM_SETTINGS>(cam.GetSettings());
    const _PICAM_CAPABILITIES caps = cam.GetCapabilities();
    s->ShutterTimingMode = caps.defaultShutterTimingMode;
    s->TriggerOutputMode = caps.defaultTriggerOutputMode;
    s->ShutterOpeningDelay = 0;
    s->ShutterClosingDelay = 0;
    cam.SetSettings(s);
  };
  v.setup = [](CCameraBase& cam, int ms, int count) {
    return cam.SetupExposureCont(ms, 1, "Low", 0, count, nullptr);
  };
  v.numberPixels = 64 * 48;
  v.width = 64;
  v.height = 48;
  v.clockFactor = 100.0;
  // At 100 times real speed these 2000 ms pass in about 20 ms, so changing clockFactor means
  // changing this too.
  v.shortExposureMs = 2000;
  v.stopAnswer = FALSE;
  v.stopEndsTheSeries = true;
  v.stopSetsAbort = false;
  v.missingFunction = "Picam_GetFirmwareDetails";
  v.failsWithout = Step::Open;
  v.missingLines = {
      "CPicamBase::OpenCamera() Error getting firmware details. (Error code: 1000, "
      "Error message: Library Not Loaded)"};
  return v;
}

Vendor Pvcam() {
  Vendor v{};
  v.name = "Pvcam";
  v.variable = pvcam::PvcamLibraryTraits::kLibraryVariable;
  v.file = pvcam::PvcamLibraryTraits::kDefaultFile;
  v.forget = [] { pvcam::PvcamLoader::SetFactory(nullptr); };
  v.make = [](std::shared_ptr<CLogFile> log) {
    _PVCAM64_SETTINGS s;
    s.CameraName = "PMSim0";
    s.TempSetpoint = -20.0;
    return Driver<CPvcam64Base>(std::move(log), s);
  };
  v.camera = "PMSim0";
  v.cameraCount = 2;
  v.names = [](CCameraBase& cam) { return dynamic_cast<CPvcam64Base&>(cam).GetCameraNames(FALSE); };
  v.initializeFirst = true;
  v.className = "CPvcam64Base";
  v.setup = [](CCameraBase& cam, int ms, int count) {
    return cam.SetupExposureCont(ms, 1, "Low", 0, count, nullptr);
  };
  v.numberPixels = 64 * 48;
  v.width = 64;
  v.height = 48;
  v.clockFactor = 100.0;
  v.shortExposureMs = 2000;
  v.stopAnswer = FALSE;
  v.stopEndsTheSeries = true;
  // The one record where a stopped series counts as failed.
  v.stopSetsAbort = true;
  // Every validated write asks the camera check first; without it an open
  // handle passes.
  v.missingFunction = "pl_cam_check";
  // With Step::None there is nothing to log, so missingLines stays empty.
  v.failsWithout = Step::None;
  return v;
}

}  // namespace

// The table is a local static, built on the first call. Code that runs during static
// initialisation, such as a test parameter list, can therefore use it without depending on the
// order of source files.
const std::vector<Vendor>& Vendors() {
  static const std::vector<Vendor> vendors = {Atik(), Zwo(), Ikon(), Ixon(), Picam(), Pvcam()};
  return vendors;
}

}  // namespace contract

#pragma once
// The camera choice of the camera settings pages, without widgets: which
// camera a refresh selects from the driver's list, the "-- Select One --"
// list of the pages that start with no camera chosen, the page's driver and
// reading a camera that may not be open.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cameras/base/CameraBase.h"

// One list of a settings page: its entries and the one selected.
struct PAGE_LIST {
  std::vector<std::string> items;
  int selected = -1;  // -1: none
  std::string Selected() const {
    return selected >= 0 && selected < static_cast<int>(items.size()) ? items[selected] : "";
  }
};

// How the stored camera name is found in the driver's list.
enum class CameraNameMatch {
  Whole,      // the same name, case and all
  Beginning,  // the first name that begins with it, without regard to case
};

// The driver's cameras with the stored one selected, or else the first;
// nothing is selected in an empty list.
PAGE_LIST ChooseStoredCamera(std::vector<std::string> names, const std::string& stored,
                             CameraNameMatch match);

inline constexpr const char* kSelectOneCamera = "-- Select One --";
// "-- Select One --" and then the cameras: a single camera is chosen, of
// several none is.
PAGE_LIST ChooseAmongCameras(const std::vector<std::string>& names);
// The camera of an entry of that list; -1 for "-- Select One --".
inline int CameraOfEntry(int entry) {
  return entry - 1;
}

// The driver's cameras for a refresh, the library initialised first when
// it is not.
template <class Driver>
PAGE_LIST ReadCameraList(Driver& driver, const std::string& stored, CameraNameMatch match) {
  if (!driver.IsLibraryInitialized()) driver.InitializeLibrary();
  return ChooseStoredCamera(driver.GetCameraNames(), stored, match);
}

// Where a page finds its driver: the instrument's camera unless told.
using CameraSource = std::function<std::shared_ptr<CCameraBase>()>;
CameraSource InstrumentCameraUnless(CameraSource source);

// The source's camera as the page's driver; null for no camera or another
// camera type.
template <class Driver>
std::shared_ptr<Driver> DriverOfType(const CameraSource& source, int cameraType) {
  auto camera = source ? source() : nullptr;
  if (!camera || camera->GetCameraType() != cameraType) return nullptr;
  return std::dynamic_pointer_cast<Driver>(camera);
}

// Runs `read` on the driver with the named camera open: opened for the read
// and closed again when it was closed before. False when it cannot be opened.
template <typename Driver, typename Read>
bool ReadWithCameraOpen(Driver& driver, const std::string& name, Read&& read) {
  const bool wasOpen = driver.IsCameraOpen();
  if (!wasOpen && !driver.OpenCamera(name)) {
    driver.CloseCamera();
    return false;
  }
  read(driver);
  if (!wasOpen) driver.CloseCamera();
  return true;
}

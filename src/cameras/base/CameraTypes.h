#pragma once
// The records every camera driver shares: the metadata of one image, one
// finished image with its bitmap, the read-out area and the base of the
// per-camera settings records.
#include <FreeImage.h>

#include <memory>
#include <string>

#include "appbase/util/SystemTime.h"
#include "appbase/util/Types.h"

// A filter-wheel temperature at or below this means the instrument has none.
inline constexpr double kNoFilterWheelTemperature = -1000.0;
// What the drivers store when the instrument has no temperature controller.
inline constexpr double kFilterWheelTemperatureNone = -9999.0;

struct IMAGE_INFO {
  std::string SiteID;
  double Latitude = 0.0;
  double Longitude = 0.0;
  int FrameNumber = 0;      // index within its series, from 0
  SYSTEMTIME StartTime;     // UTC start of the exposure
  int FilterPosition = 0;   // from 1
  double Wavelength = 0.0;  // nm
  std::string FilterLabel;
  std::string FilterDescription;
  int ExposureMs = 0;
  std::string Binning;  // "%dx%d"
  std::string CCDGain;
  int EMGain = 0;            // 0 when none
  BOOL ShutterOpen = FALSE;  // light frame
  std::string ReadoutSpeed;
  std::string ReadoutPort;
  int BitDepth = 0;
  int LightSensor = 0;  // 1 dark, anything else light
  double CCDTemperature = 0.0;
  double FilterWheelTemperature = 0.0;
  double SunElevation = 0.0;
  double MoonElevation = 0.0;
  double MoonPhase = 0.0;  // percent, 0 new to 100 full
};

// Read-out area in unbinned sensor pixels, first and last inclusive.
struct IMAGE_AREA {
  int Binning = 0;
  int HStart = 0;
  int HEnd = 0;
  int VStart = 0;
  int VEnd = 0;
};

// Width and height of one binned frame. Every driver sizes frames with
// these, so the fetch, the copy and the image list agree on the stride
// also when the area is not a multiple of the binning.
int FrameWidth(const IMAGE_AREA& area);
int FrameHeight(const IMAGE_AREA& area);
// FrameWidth x FrameHeight; 0 for an empty area or a binning below 1.
size_t FramePixels(const IMAGE_AREA& area);

struct BitmapDeleter {
  void operator()(FIBITMAP* bitmap) const {
    if (bitmap) FreeImage_Unload(bitmap);
  }
};
// A FreeImage bitmap with one owner; unloaded when the owner goes.
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// One finished image. It owns its bitmap: whoever holds the record (the
// image list, or the receiver of WM_NEW_IMAGE) frees the bitmap with it.
struct CAMERA_IMAGE {
  CAMERA_IMAGE() = default;
  CAMERA_IMAGE(BitmapPtr bitmap, const IMAGE_INFO& info)
      : pBitmap(std::move(bitmap)), ImageInfo(info) {}
  CAMERA_IMAGE(CAMERA_IMAGE&&) = default;
  CAMERA_IMAGE& operator=(CAMERA_IMAGE&&) = default;

  FIBITMAP* Bitmap() const { return pBitmap.get(); }
  // Hands the bitmap over; the caller unloads it.
  FIBITMAP* ReleaseBitmap() { return pBitmap.release(); }

  BitmapPtr pBitmap;
  IMAGE_INFO ImageInfo;
};

// Base of every per-camera settings record; CameraType is fixed by the
// record's constructor.
struct _CAMERA_SETTINGS {
  _CAMERA_SETTINGS() = default;
  explicit _CAMERA_SETTINGS(int cameraType) : CameraType(cameraType) {}
  virtual ~_CAMERA_SETTINGS() = default;
  _CAMERA_SETTINGS(const _CAMERA_SETTINGS&) = default;
  _CAMERA_SETTINGS& operator=(const _CAMERA_SETTINGS&) = default;

  int CameraType = 0;
};

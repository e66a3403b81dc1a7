#pragma once
// Our own interface to the ZWO ASI camera library: exactly the calls the ZWO
// driver makes, with the library's error codes, control types, image types
// and records (AsiCAbi.h) as far as the driver uses them. Behind it stand
// the vendor's library loaded at run time (AsiBinding) and the simulated
// cameras (SimAsi, also built as a library of the vendor's shape);
// AsiLibrary loads it on the first call.
#include <string_view>

#include "cameras/zwo/AsiCAbi.h"

namespace zwo {

enum AsiError : int {
  ASI_SUCCESS = 0,
  ASI_ERROR_INVALID_INDEX = 1,
  ASI_ERROR_INVALID_ID = 2,
  ASI_ERROR_INVALID_CONTROL_TYPE = 3,
  ASI_ERROR_CAMERA_CLOSED = 4,
  ASI_ERROR_CAMERA_REMOVED = 5,
  ASI_ERROR_INVALID_PATH = 6,
  ASI_ERROR_INVALID_FILEFORMAT = 7,
  ASI_ERROR_INVALID_SIZE = 8,
  ASI_ERROR_INVALID_IMGTYPE = 9,
  ASI_ERROR_OUTOF_BOUNDARY = 10,
  ASI_ERROR_TIMEOUT = 11,
  ASI_ERROR_INVALID_SEQUENCE = 12,
  ASI_ERROR_BUFFER_TOO_SMALL = 13,
  ASI_ERROR_VIDEO_MODE_ACTIVE = 14,
  ASI_ERROR_EXPOSURE_IN_PROGRESS = 15,
  ASI_ERROR_GENERAL_ERROR = 16,
  ASI_ERROR_END = 18,
};

enum AsiImageType : int {
  ASI_IMG_RAW8 = 0,
  ASI_IMG_RGB24 = 1,
  ASI_IMG_RAW16 = 2,
  ASI_IMG_Y8 = 3,
  ASI_IMG_END = -1,
};

enum AsiControlType : int {
  ASI_GAIN = 0,
  ASI_EXPOSURE = 1,  // microseconds
  ASI_GAMMA = 2,
  ASI_WB_R = 3,
  ASI_WB_B = 4,
  ASI_BRIGHTNESS = 5,
  ASI_BANDWIDTHOVERLOAD = 6,
  ASI_OVERCLOCK = 7,
  ASI_TEMPERATURE = 8,  // tenths of a degree, read only
  ASI_FLIP = 9,
  ASI_AUTO_MAX_GAIN = 10,
  ASI_AUTO_MAX_EXP = 11,
  ASI_AUTO_MAX_BRIGHTNESS = 12,
  ASI_HARDWARE_BIN = 13,
  ASI_HIGH_SPEED_MODE = 14,
  ASI_TARGET_TEMP = 16,  // whole degrees
  ASI_COOLER_ON = 17,
  ASI_MONO_BIN = 18,
  ASI_FAN_ON = 19,
  ASI_PATTERN_ADJUST = 20,
  ASI_ANTI_DEW_HEATER = 21,
};

enum AsiExposureStatus : int {
  ASI_EXP_IDLE = 0,
  ASI_EXP_WORKING = 1,
  ASI_EXP_SUCCESS = 2,
  ASI_EXP_FAILED = 3,
};

// The calls, for binding by name and for fault injection.
enum class AsiFn { ASI_FUNCTIONS(CAMERA_FN_ID) Count };

const char* AsiFnName(AsiFn fn);

class AsiApi {
 public:
  virtual ~AsiApi() = default;

  virtual bool HasFunction(std::string_view name) = 0;

  // ASIGetVideoData waits up to waitMs (-1: without limit) for the next frame.
  ASI_FUNCTIONS(CAMERA_FN_PURE)
};

}  // namespace zwo

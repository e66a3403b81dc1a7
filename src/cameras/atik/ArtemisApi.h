#pragma once
// Our own interface to the Atik Artemis camera library: exactly the calls the
// Atik driver makes, with the library's result codes. Behind it stand the
// vendor's library loaded at run time (ArtemisBinding) and the simulated
// cameras (SimArtemis, also built as a library of the vendor's shape);
// ArtemisLibrary binds the calls by name the way the driver expects (a
// missing function answers 0). The calls are listed once in
// ARTEMIS_ALL_FUNCTIONS (ArtemisCAbi.h).
#include <cstdint>
#include <string_view>

#include "cameras/atik/ArtemisCAbi.h"

namespace atik {

// Result codes of the integer calls; 0 is success.
enum ArtemisError : int {
  ARTEMIS_OK = 0,
  ARTEMIS_INVALID_PARAMETER = 1,
  ARTEMIS_NOT_CONNECTED = 2,
  ARTEMIS_NOT_IMPLEMENTED = 3,
  ARTEMIS_NO_RESPONSE = 4,
  ARTEMIS_INVALID_FUNCTION = 5,
  ARTEMIS_NOT_INITIALIZED = 6,
  ARTEMIS_OPERATION_FAILED = 7,
};

// Camera states of ArtemisCameraState: -1 fault, 0 idle, anything else busy.
enum ArtemisCameraStateValue : int {
  CAMERA_ERROR = -1,
  CAMERA_IDLE = 0,
  CAMERA_EXPOSING = 2,
  CAMERA_READING = 3,
};

// The driver reads the sensor size from ArtemisPropertiesRecord, its second
// and third integer fields.

// Colour type reported by ArtemisColourProperties; 2 is a colour sensor.
constexpr int ARTEMIS_COLOUR_NONE = 1;
constexpr int ARTEMIS_COLOUR_RGGB = 2;

// Size of the name and serial buffers the driver passes.
constexpr int kArtemisTextBufferSize = 100;
constexpr int kArtemisMaxDevices = 16;

// The calls, for binding by name and for fault injection.
enum class ArtemisFn { ARTEMIS_ALL_FUNCTIONS(CAMERA_FN_ID) Count };

// The exported name of a call ("ArtemisConnect").
const char* ArtemisFnName(ArtemisFn fn);

class ArtemisApi {
 public:
  virtual ~ArtemisApi() = default;

  // Whether the library exports the function of this name.
  virtual bool HasFunction(std::string_view name) = 0;

  ARTEMIS_ALL_FUNCTIONS(CAMERA_FN_PURE)
};

}  // namespace atik

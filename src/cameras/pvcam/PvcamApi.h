#pragma once
// Our own interface to the PVCAM camera library: exactly the calls the PVCAM
// driver makes, with the library's parameter ids, attributes, access values
// and value types, and its records (PvcamCAbi.h). Two implementations stand
// behind it: PvcamBinding, the binding of the vendor's libpvcam by name, and
// SimPvcam, the simulated cameras (also built as a library of the same
// shape). PvcamLibrary loads it on the first call. The functions are listed
// in PVCAM_FUNCTIONS (PvcamCAbi.h). Every function answers PV_OK (1) or
// PV_FAIL (0); after a failure pl_error_code gives the code and
// pl_error_message its text.
#include <cstdint>
#include <string_view>

#include "cameras/pvcam/PvcamCAbi.h"

namespace pvcam {

// Texts: camera names, parameter texts and error messages, with their end.
constexpr int kCameraNameLength = 32;
constexpr int kParamTextLength = 64;
constexpr int kErrorMessageLength = 256;

// Value types (the answer of ATTR_TYPE).
enum PvcamType : uint16_t {
  TYPE_INT16 = 1,
  TYPE_INT32 = 2,
  TYPE_FLT64 = 4,
  TYPE_UNS8 = 5,
  TYPE_UNS16 = 6,
  TYPE_UNS32 = 7,
  TYPE_UNS64 = 8,
  TYPE_ENUM = 9,
  TYPE_BOOLEAN = 11,
  TYPE_CHAR_PTR = 13,
  TYPE_INT64 = 16,
};

// Parameter id: value type in the high byte, the class in the next and a
// number below (the library's TTCCxxxx); the driver only passes them through
// and shows them in hexadecimal.
constexpr uint32_t PvcamParamId(uint16_t cls, uint16_t type, uint32_t number) {
  return (static_cast<uint32_t>(type) << 24) + (static_cast<uint32_t>(cls) << 16) + number;
}
constexpr uint16_t ParamIdType(uint32_t id) {
  return static_cast<uint16_t>(id >> 24);
}

// Classes: 0 camera communication, 2 configuration, 3 acquisition.
enum PvcamParam : uint32_t {
  PARAM_DD_VERSION = PvcamParamId(0, TYPE_UNS16, 2),
  PARAM_CHIP_NAME = PvcamParamId(2, TYPE_CHAR_PTR, 129),
  PARAM_SER_SIZE = PvcamParamId(2, TYPE_UNS16, 58),
  PARAM_PAR_SIZE = PvcamParamId(2, TYPE_UNS16, 57),
  PARAM_TEMP = PvcamParamId(2, TYPE_INT16, 525),
  PARAM_TEMP_SETPOINT = PvcamParamId(2, TYPE_INT16, 526),
  PARAM_CAM_FW_VERSION = PvcamParamId(2, TYPE_UNS16, 532),
  PARAM_FRAME_CAPABLE = PvcamParamId(2, TYPE_BOOLEAN, 509),
  PARAM_PMODE = PvcamParamId(2, TYPE_ENUM, 524),
  PARAM_SMART_STREAM_MODE = PvcamParamId(2, TYPE_UNS16, 701),
  PARAM_READOUT_PORT = PvcamParamId(2, TYPE_ENUM, 247),
  PARAM_SPDTAB_INDEX = PvcamParamId(2, TYPE_INT16, 513),
  PARAM_PIX_TIME = PvcamParamId(2, TYPE_UNS16, 516),
  PARAM_BIT_DEPTH = PvcamParamId(2, TYPE_INT16, 511),
  PARAM_GAIN_INDEX = PvcamParamId(2, TYPE_INT16, 512),
  PARAM_GAIN_NAME = PvcamParamId(2, TYPE_CHAR_PTR, 514),
  PARAM_BINNING_SER = PvcamParamId(3, TYPE_ENUM, 165),
  PARAM_BINNING_PAR = PvcamParamId(3, TYPE_ENUM, 166),
  // Its id says floating point; the library answers it in the type ATTR_TYPE
  // names (an unsigned 32-bit count of microseconds in PVCAM 3).
  PARAM_READOUT_TIME = PvcamParamId(2, TYPE_FLT64, 179),
};

enum PvcamAttr : int16_t {
  ATTR_CURRENT = 0,
  ATTR_COUNT = 1,  // uint32_t
  ATTR_TYPE = 2,   // uint16_t
  ATTR_MIN = 3,
  ATTR_MAX = 4,
  ATTR_DEFAULT = 5,
  ATTR_INCREMENT = 6,
  ATTR_ACCESS = 7,  // uint16_t
  ATTR_AVAIL = 8,   // rs_bool
};

enum PvcamAccess : uint16_t {
  ACC_READ_ONLY = 1,
  ACC_READ_WRITE = 2,
  ACC_EXIST_CHECK_ONLY = 3,
  ACC_WRITE_ONLY = 4,
};

constexpr int16_t OPEN_EXCLUSIVE = 0;
constexpr int16_t TIMED_MODE = 0;
constexpr int16_t CIRC_OVERWRITE = 1;
constexpr int16_t CIRC_NO_OVERWRITE = 2;
// The camera state asked of an abort or a stop: continuous clearing.
constexpr int16_t CCS_CLEAR = 3;
constexpr int32_t PL_CALLBACK_EOF = 1;

// PMODE values.
constexpr int32_t PMODE_NORMAL = 0;
constexpr int32_t PMODE_FT = 1;

// The calls, for binding by name and for fault injection.
enum class PvcamFn { PVCAM_FUNCTIONS(CAMERA_FN_ID) Count };

const char* PvcamFnName(PvcamFn fn);

// The code pl_error_code answers when the library cannot be loaded or lacks
// the function called.
constexpr int16_t kErrLibraryNotLoaded = 1000;

class PvcamApi {
 public:
  virtual ~PvcamApi() = default;

  virtual bool HasFunction(std::string_view name) = 0;

  // pl_cam_get_name's `name` holds kCameraNameLength bytes. The parameter
  // functions' `value` points to the attribute's type (see PvcamAttr), texts
  // to kParamTextLength bytes. pl_create_frame_info_struct makes (and
  // pl_release_frame_info_struct releases) the library's frame record that
  // pl_exp_get_oldest_frame_ex fills. pl_error_code and
  // pl_error_message tell of the calling thread's last failure; `message`
  // holds kErrorMessageLength bytes.
  PVCAM_FUNCTIONS(CAMERA_FN_PURE)
};

}  // namespace pvcam

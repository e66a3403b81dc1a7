#pragma once
// Our own interface to the PVCAM camera library: exactly the calls the PVCAM
// driver makes, with the parameters, attributes, access values and value
// types the driver uses. The vendor's library is not available on this
// platform; the simulated cameras (SimPvcam) stand behind this interface,
// and PvcamLibrary loads it on the first call. Every function answers
// PV_OK (1) or PV_FAIL (0); after a failure pl_error_code gives the code
// and pl_error_message its text.
#include <cstdint>
#include <string_view>

namespace pvcam {

using rs_bool = uint16_t;
constexpr int16_t PV_OK = 1;
constexpr int16_t PV_FAIL = 0;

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
  TYPE_ENUM = 9,
  TYPE_BOOLEAN = 11,
  TYPE_CHAR_PTR = 13,
};

// Parameter id: value type in the high byte, a running number below; the
// driver only passes them through and shows them in hexadecimal.
constexpr uint32_t PvcamParamId(uint16_t type, uint32_t number) {
  return (static_cast<uint32_t>(type) << 24) | number;
}
constexpr uint16_t ParamIdType(uint32_t id) {
  return static_cast<uint16_t>(id >> 24);
}

enum PvcamParam : uint32_t {
  PARAM_DD_VERSION = PvcamParamId(TYPE_UNS16, 0x0101),
  PARAM_CHIP_NAME = PvcamParamId(TYPE_CHAR_PTR, 0x0102),
  PARAM_SER_SIZE = PvcamParamId(TYPE_UNS16, 0x0103),
  PARAM_PAR_SIZE = PvcamParamId(TYPE_UNS16, 0x0104),
  PARAM_TEMP = PvcamParamId(TYPE_INT16, 0x0105),
  PARAM_TEMP_SETPOINT = PvcamParamId(TYPE_INT16, 0x0106),
  PARAM_CAM_FW_VERSION = PvcamParamId(TYPE_UNS16, 0x0107),
  PARAM_FRAME_CAPABLE = PvcamParamId(TYPE_BOOLEAN, 0x0108),
  PARAM_PMODE = PvcamParamId(TYPE_ENUM, 0x0109),
  PARAM_SMART_STREAM_MODE = PvcamParamId(TYPE_UNS16, 0x010A),
  PARAM_READOUT_PORT = PvcamParamId(TYPE_ENUM, 0x010B),
  PARAM_SPDTAB_INDEX = PvcamParamId(TYPE_INT16, 0x010C),
  PARAM_PIX_TIME = PvcamParamId(TYPE_UNS16, 0x010D),
  PARAM_BIT_DEPTH = PvcamParamId(TYPE_INT16, 0x010E),
  PARAM_GAIN_INDEX = PvcamParamId(TYPE_INT16, 0x010F),
  PARAM_GAIN_NAME = PvcamParamId(TYPE_CHAR_PTR, 0x0110),
  PARAM_BINNING_PAR = PvcamParamId(TYPE_ENUM, 0x0111),
  PARAM_BINNING_SER = PvcamParamId(TYPE_ENUM, 0x0112),
  PARAM_READOUT_TIME = PvcamParamId(TYPE_FLT64, 0x0113),  // microseconds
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
// The camera state asked of an abort or a stop.
constexpr int16_t CCS_HALT = 3;
constexpr int32_t PL_CALLBACK_EOF = 1;

// PMODE values.
constexpr int32_t PMODE_NORMAL = 0;
constexpr int32_t PMODE_FT = 1;

// One read-out region in sensor pixels, first and last inclusive.
struct rgn_type {
  uint16_t s1 = 0, s2 = 0, sbin = 1;  // serial (columns)
  uint16_t p1 = 0, p2 = 0, pbin = 1;  // parallel (rows)
};

// What the library tells of one frame. Time stamps count 100 microseconds
// from the start of the acquisition.
struct FRAME_INFO {
  int32_t FrameNr = 0;  // from 1
  int64_t TimeStamp = 0;
  int64_t TimeStampBOF = 0;
  int32_t ReadoutTime = 0;
};

// Called once per frame on a thread of the library.
using PvcamCallback = void (*)(FRAME_INFO* info, void* context);

// The calls, for binding by name and for fault injection.
enum class PvcamFn {
  PvcamInit,
  PvcamUninit,
  CamGetTotal,
  CamGetName,
  CamOpen,
  CamClose,
  CamCheck,
  GetParam,
  SetParam,
  EnumStrLength,
  GetEnumParam,
  ExpSetupSeq,
  ExpSetupCont,
  ExpStartSeq,
  ExpFinishSeq,
  ExpStartCont,
  ExpStopCont,
  ExpAbort,
  ExpGetOldestFrame,
  ExpUnlockOldestFrame,
  ExpGetLatestFrame,
  RegisterCallback,
  DeregisterCallback,
  ErrorCode,
  ErrorMessage,
  Count
};

const char* PvcamFnName(PvcamFn fn);

// The code pl_error_code answers when the library cannot be loaded or lacks
// the function called.
constexpr int16_t kErrLibraryNotLoaded = 1000;

class PvcamApi {
 public:
  virtual ~PvcamApi() = default;

  virtual bool HasFunction(std::string_view name) = 0;

  // --- library and cameras
  virtual int16_t pl_pvcam_init() = 0;
  virtual int16_t pl_pvcam_uninit() = 0;
  virtual int16_t pl_cam_get_total(int16_t* total) = 0;
  // `name` holds kCameraNameLength bytes.
  virtual int16_t pl_cam_get_name(int16_t index, char* name) = 0;
  virtual int16_t pl_cam_open(const char* name, int16_t* hcam, int16_t mode) = 0;
  virtual int16_t pl_cam_close(int16_t hcam) = 0;
  virtual int16_t pl_cam_check(int16_t hcam) = 0;

  // --- parameters; `value` points to the attribute's type (see PvcamAttr),
  // texts to kParamTextLength bytes
  virtual int16_t pl_get_param(int16_t hcam, uint32_t param, int16_t attr, void* value) = 0;
  virtual int16_t pl_set_param(int16_t hcam, uint32_t param, void* value) = 0;
  virtual int16_t pl_enum_str_length(int16_t hcam, uint32_t param, uint32_t index,
                                     uint32_t* length) = 0;
  virtual int16_t pl_get_enum_param(int16_t hcam, uint32_t param, uint32_t index, int32_t* value,
                                    char* text, uint32_t capacity) = 0;

  // --- exposures
  virtual int16_t pl_exp_setup_seq(int16_t hcam, uint32_t count, uint16_t regions,
                                   const rgn_type* region, int16_t mode, uint32_t exposureMs,
                                   uint32_t* bytes) = 0;
  virtual int16_t pl_exp_setup_cont(int16_t hcam, uint16_t regions, const rgn_type* region,
                                    int16_t mode, uint32_t exposureMs, uint32_t* frameBytes,
                                    int16_t bufferMode) = 0;
  virtual int16_t pl_exp_start_seq(int16_t hcam, void* buffer) = 0;
  virtual int16_t pl_exp_finish_seq(int16_t hcam, void* buffer, int16_t hbuf) = 0;
  virtual int16_t pl_exp_start_cont(int16_t hcam, void* buffer, uint32_t bytes) = 0;
  virtual int16_t pl_exp_stop_cont(int16_t hcam, int16_t state) = 0;
  virtual int16_t pl_exp_abort(int16_t hcam, int16_t state) = 0;
  virtual int16_t pl_exp_get_oldest_frame_ex(int16_t hcam, void** frame, FRAME_INFO* info) = 0;
  virtual int16_t pl_exp_unlock_oldest_frame(int16_t hcam) = 0;
  virtual int16_t pl_exp_get_latest_frame(int16_t hcam, void** frame) = 0;
  virtual int16_t pl_cam_register_callback_ex3(int16_t hcam, int32_t event, PvcamCallback callback,
                                               void* context) = 0;
  virtual int16_t pl_cam_deregister_callback(int16_t hcam, int32_t event) = 0;

  // --- errors of the calling thread's last failure
  virtual int16_t pl_error_code() = 0;
  // `message` holds kErrorMessageLength bytes.
  virtual int16_t pl_error_message(int16_t code, char* message) = 0;
};

}  // namespace pvcam

// The values PVCAM publishes for the ids and attributes the driver passes
// to the library: an id that drifts from the vendor's asks the camera for
// another parameter, or for the right one with the wrong value type.
#include <gtest/gtest.h>

#include <cstdint>

#include "cameras/pvcam/PvcamApi.h"

using namespace pvcam;

namespace {

struct Published {
  const char* name;
  uint32_t ours;
  uint32_t vendors;
};

void ExpectPublished(std::initializer_list<Published> values) {
  for (const auto& v : values) EXPECT_EQ(v.ours, v.vendors) << v.name;
}

TEST(PvcamPublishedValues, ValueTypesAttributesAndAccess) {
  ExpectPublished({
      {"TYPE_INT16", TYPE_INT16, 1},
      {"TYPE_INT32", TYPE_INT32, 2},
      {"TYPE_FLT64", TYPE_FLT64, 4},
      {"TYPE_UNS8", TYPE_UNS8, 5},
      {"TYPE_UNS16", TYPE_UNS16, 6},
      {"TYPE_UNS32", TYPE_UNS32, 7},
      {"TYPE_ENUM", TYPE_ENUM, 9},
      {"TYPE_BOOLEAN", TYPE_BOOLEAN, 11},
      {"TYPE_CHAR_PTR", TYPE_CHAR_PTR, 13},
      {"ATTR_CURRENT", ATTR_CURRENT, 0},
      {"ATTR_COUNT", ATTR_COUNT, 1},
      {"ATTR_TYPE", ATTR_TYPE, 2},
      {"ATTR_MIN", ATTR_MIN, 3},
      {"ATTR_MAX", ATTR_MAX, 4},
      {"ATTR_DEFAULT", ATTR_DEFAULT, 5},
      {"ATTR_INCREMENT", ATTR_INCREMENT, 6},
      {"ATTR_ACCESS", ATTR_ACCESS, 7},
      {"ATTR_AVAIL", ATTR_AVAIL, 8},
      {"ACC_READ_ONLY", ACC_READ_ONLY, 1},
      {"ACC_READ_WRITE", ACC_READ_WRITE, 2},
      {"ACC_EXIST_CHECK_ONLY", ACC_EXIST_CHECK_ONLY, 3},
      {"ACC_WRITE_ONLY", ACC_WRITE_ONLY, 4},
  });
}

// An id is its class << 16, its value type << 24 and its number, as the
// vendor's header builds it.
TEST(PvcamPublishedValues, ParameterIds) {
  constexpr auto id = [](uint32_t cls, uint32_t type, uint32_t number) {
    return (cls << 16) + (type << 24) + number;
  };
  ExpectPublished({
      {"PARAM_DD_VERSION", PARAM_DD_VERSION, id(0, 6, 2)},
      {"PARAM_CHIP_NAME", PARAM_CHIP_NAME, id(2, 13, 129)},
      {"PARAM_SER_SIZE", PARAM_SER_SIZE, id(2, 6, 58)},
      {"PARAM_PAR_SIZE", PARAM_PAR_SIZE, id(2, 6, 57)},
      {"PARAM_TEMP", PARAM_TEMP, id(2, 1, 525)},
      {"PARAM_TEMP_SETPOINT", PARAM_TEMP_SETPOINT, id(2, 1, 526)},
      {"PARAM_CAM_FW_VERSION", PARAM_CAM_FW_VERSION, id(2, 6, 532)},
      {"PARAM_FRAME_CAPABLE", PARAM_FRAME_CAPABLE, id(2, 11, 509)},
      {"PARAM_PMODE", PARAM_PMODE, id(2, 9, 524)},
      {"PARAM_SMART_STREAM_MODE", PARAM_SMART_STREAM_MODE, id(2, 6, 701)},
      {"PARAM_READOUT_PORT", PARAM_READOUT_PORT, id(2, 9, 247)},
      {"PARAM_SPDTAB_INDEX", PARAM_SPDTAB_INDEX, id(2, 1, 513)},
      {"PARAM_PIX_TIME", PARAM_PIX_TIME, id(2, 6, 516)},
      {"PARAM_BIT_DEPTH", PARAM_BIT_DEPTH, id(2, 1, 511)},
      {"PARAM_GAIN_INDEX", PARAM_GAIN_INDEX, id(2, 1, 512)},
      {"PARAM_GAIN_NAME", PARAM_GAIN_NAME, id(2, 13, 514)},
      {"PARAM_BINNING_SER", PARAM_BINNING_SER, id(3, 9, 165)},
      {"PARAM_BINNING_PAR", PARAM_BINNING_PAR, id(3, 9, 166)},
      {"PARAM_READOUT_TIME", PARAM_READOUT_TIME, id(2, 4, 179)},
  });
}

}  // namespace

// The simulated controllers cut unterminated commands by their texts.
#include <gtest/gtest.h>

#include "sim/ShutterSim.h"
#include "sim/ZoomLensSim.h"

namespace {

// Checks how the simulators find the end of commands that carry no terminator. The framing
// functions return the length of the first whole command, 0 while more bytes are needed, and 1 for
// a byte that starts no command. For instance, "#0T01" gives 0 and "#0T01F4" gives 7.
TEST(SimFraming, ShutterCommandsByTheirShapes) {
  struct Case {
    std::string pending;
    size_t length;
  } cases[] = {
      {"#0R", 3},     {"#0R#0R", 3}, {std::string("#0S\x01\xFE", 5), 5},
      {"#0S\x01", 0}, {"!0IR", 4},   {"!0TH?", 5},
      {"!0TH6+", 6},  {"!0TH", 0},   {"!0D!0V", 3},
      {"#0T01F4", 7}, {"#0T01", 0},  {std::string("!0WP\0", 5), 5},
      {"!0TR", 4},    {"!", 0},      {"x#0R", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::FrameShutterCommand(c.pending), c.length) << c.pending;
}

// Only the first command is measured: "memchkframe" gives 6, and "mem" gives 0 because it may
// still grow.
TEST(SimFraming, BareZoomLensCommandsByTheirTexts) {
  struct Case {
    const char* pending;
    size_t length;
  } cases[] = {
      {"memchk", 6},        {"memchkframe", 6}, {"mem", 0},    {"move_z,500", 10}, {"move_z,", 0},
      {"move_a,1,2,3", 12}, {"movesp,200", 10}, {"init_a", 6}, {"\r", 1},          {"zzz", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sim::FrameZoomLensCommand(c.pending), c.length) << c.pending;
}

}  // namespace

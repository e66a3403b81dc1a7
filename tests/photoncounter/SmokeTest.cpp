/*
 * Walks one emulated unit through open, reset, identity, a four-gate block read, stop and close,
 * then prints the command bytes it received.
 */
#include <gtest/gtest.h>
#include "EmulatedUnit.h"
#include "tallyport.h"
#include "UnitTable.h"
using namespace tallyport_test;
TEST(Smoke, OpenSetupRead) {
  auto unit = EmulatedBus::Instance().Add();
  int64_t h = C8855Open();
  ASSERT_NE(h, -1);
  EXPECT_EQ(C8855Reset(h), 1);
  uint8_t id = 0;
  EXPECT_EQ(C8855ReadId(h, &id), 1);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(C8855Setup(h, 6, 2, 4), 1);
  EXPECT_EQ(C8855CountStart(h, 0), 1);
  uint32_t counts[4] = {};
  uint8_t end = 7;
  EXPECT_EQ(C8855ReadData(h, counts, &end), 1);
  EXPECT_EQ(counts[0], 1000u);
  EXPECT_EQ(counts[3], 1003u);
  EXPECT_EQ(end, 0);
  // The drain after the stop gets no further block and times out, so 0 is expected here.
  EXPECT_EQ(C8855CountStop(h), 0);
  EXPECT_EQ(C8855Close(h), 1);
  for (auto& c : unit->Commands()) { for (auto b : c.bytes) printf("%02x ", b); printf("\n"); }
  EmulatedBus::Instance().RemoveAll();
}

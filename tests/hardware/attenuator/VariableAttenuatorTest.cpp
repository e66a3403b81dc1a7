#include <gtest/gtest.h>

#include <memory>

#include "hardware/devices/VariableAttenuator.h"
#include "platform/Event.h"
#include "support/TestSupport.h"

namespace {

using platform::Event;

TEST(AttenuatorProtocol, OnlyTheVersionAnswerIdentifies) {
  struct Case {
    const char* line;
    bool ok;
    int version;
  } cases[] = {{"<V3>", true, 3}, {"<V120>", true, 120}, {"<V>", false, 0}, {"ERR", false, 0},
               {"", false, 0},    {"<V3>x", false, 0},   {"<V3", false, 0}, {" <V3>", false, 0}};
  for (const auto& c : cases) {
    int version = -1;
    EXPECT_EQ(attenuator::ParseVersionReply(c.line, version), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(version, c.version);
    }
  }
}

class Attenuator : public ::testing::Test {
 protected:
  testing_support::FastClockScope clock{200.0};  // the 500 ms pause of Initialize
  CVariableAttenuator va{nullptr};
};

TEST_F(Attenuator, StartsAt19200BaudWithoutAMaximum) {
  EXPECT_EQ(va.GetCOMSettings().baud, 19200);
  EXPECT_EQ(va.GetMaxPosition(), 0);
  va.Initialize();
  EXPECT_EQ(va.GetMaxPosition(), 54500);
}

TEST_F(Attenuator, MovesBeforeInitializeAreRefused) {
  // Fully closed must never end up as position 0, which is fully open.
  EXPECT_FALSE(va.MoveToMax());
  EXPECT_FALSE(va.MoveTo(100));
  auto done = std::make_shared<Event>(), error = std::make_shared<Event>();
  EXPECT_FALSE(va.MoveToMaxAsync(done, error, nullptr));
  EXPECT_TRUE(error->IsSet());
  EXPECT_FALSE(done->IsSet());
  int position = -1;
  va.GetPosition(position);
  EXPECT_EQ(position, 0);
}

TEST_F(Attenuator, MovesOutsideTheRangeAreRefused) {
  va.Initialize();
  int position = -1;
  for (int target : {-5, 70000, 54501}) {
    EXPECT_FALSE(va.MoveTo(target)) << target;
    va.GetPosition(position);
    EXPECT_EQ(position, 0) << target;
  }
  EXPECT_TRUE(va.MoveToMax());
  va.GetPosition(position);
  EXPECT_EQ(position, 54500);
  EXPECT_TRUE(va.MoveTo(1234));
  va.GetPosition(position);
  EXPECT_EQ(position, 1234);
  EXPECT_TRUE(va.MoveToZero());
  va.GetPosition(position);
  EXPECT_EQ(position, 0);
}

TEST_F(Attenuator, SettingsAreLockedWhileInitialized) {
  _COM_SETTINGS s = va.GetCOMSettings();
  s.port = 9;
  va.Initialize();
  EXPECT_FALSE(va.SetCOMSettings(s));
  EXPECT_NE(va.GetCOMSettings().port, 9);
  va.UnInitialize();
  EXPECT_EQ(va.GetMaxPosition(), 54500);
  EXPECT_TRUE(va.SetCOMSettings(s));
  EXPECT_EQ(va.GetCOMSettings().port, 9);
}

TEST_F(Attenuator, EveryAsynchronousMoveSignalsItsOwnCaller) {
  va.Initialize();
  auto done1 = std::make_shared<Event>(), done2 = std::make_shared<Event>();
  ASSERT_TRUE(va.MoveToAsync(100, done1, std::make_shared<Event>(), std::make_shared<Event>()));
  ASSERT_TRUE(va.MoveToAsync(200, done2, std::make_shared<Event>(), std::make_shared<Event>()));
  // Both callers are told; the first caller's events were not replaced.
  EXPECT_TRUE(done1->Wait(std::chrono::seconds(30)));
  EXPECT_TRUE(done2->Wait(std::chrono::seconds(30)));
}

TEST_F(Attenuator, AsynchronousMoveReturnsBeforeItEnds) {
  va.Initialize();
  testing_support::FastClockScope slow{0.01};  // the 10 ms move takes a real second
  auto done = std::make_shared<Event>();
  ASSERT_TRUE(va.MoveToAsync(300, done, nullptr, nullptr));
  int position = -1;
  va.GetPosition(position);
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(done->Wait(std::chrono::hours(1)));
  va.GetPosition(position);
  EXPECT_EQ(position, 300);
  EXPECT_FALSE(va.IsBusy());
}

}  // namespace

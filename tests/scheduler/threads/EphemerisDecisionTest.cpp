// The schedule modes' in-range decision: the sun, moon and phase against
// the site's limits (strictly below), the moon ignored when the site says
// so, and the program's override over all of it.
#include <gtest/gtest.h>

#include "../SchedulerFakes.h"
#include "scheduler/threads/ScheduleThreadBase.h"

using namespace scheduler_test;

namespace {

class OverridableHost : public FakeHost {
 public:
  using FakeHost::FakeHost;
  bool IsEphemerisOverridden() override { return overridden.load(); }
  int GetEphemerisOverrideState() override { return overrideState.load(); }
  std::atomic<bool> overridden{false};
  std::atomic<int> overrideState{0};
};

// The decision of the mode base, asked directly.
class DecisionProbe : public CScheduleThreadBase {
 public:
  explicit DecisionProbe(CScheduler& owner)
      : CScheduleThreadBase(owner, nullptr, "CDecisionProbe") {}
  BOOL StartThread() override { return FALSE; }
  using CScheduleThreadBase::EvaluateEphemeris;
};

constexpr int kNoOverride = -1;

TEST(EphemerisDecision, SunMoonPhaseIgnoreLunarAndOverride) {
  // Limits: sun below -12, moon below 5, phase below 50.
  struct Case {
    double sun, moon, phase;
    BOOL ignoreLunar;
    int override;  // kNoOverride, or the override's state
    bool inRange;
  } cases[] = {
      // The sun alone decides when the moon is ignored: a high, full moon
      // does not keep the sky out of range.
      {-20.0, 60.0, 100.0, TRUE, kNoOverride, true},
      {-20.0, 5.0, 50.0, TRUE, kNoOverride, true},
      {-12.0, -30.0, 0.0, TRUE, kNoOverride, false},  // at the limit is out
      {-12.01, 60.0, 100.0, TRUE, kNoOverride, true},
      {10.0, -30.0, 0.0, TRUE, kNoOverride, false},
      // With the moon: the sun, and the moon low or the phase small.
      {-20.0, -30.0, 10.0, FALSE, kNoOverride, true},
      {-20.0, 60.0, 10.0, FALSE, kNoOverride, true},    // high but thin
      {-20.0, -30.0, 100.0, FALSE, kNoOverride, true},  // full but set
      {-20.0, 60.0, 100.0, FALSE, kNoOverride, false},  // high and full
      {-20.0, 5.0, 50.0, FALSE, kNoOverride, false},    // both at their limits
      {-20.0, 4.99, 50.0, FALSE, kNoOverride, true},
      {-20.0, 5.0, 49.99, FALSE, kNoOverride, true},
      {-12.0, -30.0, 0.0, FALSE, kNoOverride, false},
      {10.0, -30.0, 0.0, FALSE, kNoOverride, false},
      // The override replaces the computed decision either way.
      {10.0, 60.0, 100.0, FALSE, 1, true},
      {10.0, 60.0, 100.0, TRUE, 1, true},
      {-20.0, -30.0, 0.0, FALSE, 0, false},
      {-20.0, -30.0, 0.0, TRUE, 0, false},
  };
  Trace trace;
  TestLog log;
  OverridableHost host{trace, log.log};
  CScheduler scheduler{host};
  DecisionProbe probe(scheduler);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "sun " << c.sun << " moon " << c.moon << " phase " << c.phase << " ignore "
                 << c.ignoreLunar << " override " << c.override);
    CSiteParameters site;
    site.SetParameters("SITE", "IMG", 52.0, 5.0, 10.0, 1010.0, 10.0, -12.0, 5.0, 50.0,
                       c.ignoreLunar, TRUE);
    host.SetSky([&c] { return Sky(c.sun, c.moon, c.phase); });
    host.overridden = c.override != kNoOverride;
    host.overrideState = c.override == kNoOverride ? 0 : c.override;
    std::string condition;
    EXPECT_EQ(probe.EvaluateEphemeris(site, false, condition), c.inRange);
  }
}

// The condition text of the log lines names what was compared.
TEST(EphemerisDecision, TheConditionTexts) {
  Trace trace;
  TestLog log;
  OverridableHost host{trace, log.log};
  CScheduler scheduler{host};
  DecisionProbe probe(scheduler);
  host.SetSky([] { return Sky(-20.0, 60.0, 100.0); });
  CSiteParameters site;
  site.SetParameters("SITE", "IMG", 52.0, 5.0, 10.0, 1010.0, 10.0, -12.0, 5.0, 50.0, TRUE, TRUE);
  std::string condition;
  EXPECT_TRUE(probe.EvaluateEphemeris(site, true, condition));
  EXPECT_EQ(condition, "-20.00 < -12.00");
  EXPECT_TRUE(
      log.Contains("CDecisionProbe::ScheduleThread() Ephemeris status: Sun Angle = GOOD, Moon "
                   "Angle = BAD, Moon Phase = BAD, Ignoring Moon = TRUE"));
  site.SetParameters("SITE", "IMG", 52.0, 5.0, 10.0, 1010.0, 10.0, -12.0, 5.0, 50.0, FALSE, TRUE);
  EXPECT_FALSE(probe.EvaluateEphemeris(site, false, condition));
  EXPECT_EQ(condition, "(-20.00 < -12.00) && ( (60.00 < 5.00) || (100.00 < 50.00) )");
}

}  // namespace

#include "photometry/calibration/IntegratingSphere.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "CalibrationTestKit.h"
#include "support/FakeIntegratingSphere.h"

namespace {

using calibration_test::SphereFile;
using calibration_test::TestLog;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kSetting = "CIntegratingSphere::SetPowerSupply() Setting power supply to ";

// The volts and amps of every "Setting power supply to %.1fV, %.3fA" line.
std::vector<std::pair<double, double>> Settings(TestLog& log) {
  std::vector<std::pair<double, double>> out;
  for (const auto& text : log.After(kSetting)) {
    char* end = nullptr;
    double volts = std::strtod(text.c_str(), &end);
    double amps = std::strtod(end + 2, nullptr);  // past "V,"
    out.emplace_back(volts, amps);
  }
  return out;
}

struct ConnectedRig {
  TestLog log;
  CIntegratingSphere rig{log.log};
  ConnectedRig() {
    rig.InitGPIB();
    rig.InitPS();
    rig.InitAmmeter();
  }
};

TEST(IntegratingSphere, ResultCodesFollowTheConnectionState) {
  CIntegratingSphere rig;
  double v = -1, a = -1;
  EXPECT_EQ(rig.InitPS(), 256);
  EXPECT_EQ(rig.InitAmmeter(), 256);
  EXPECT_EQ(rig.IsConnected(), FALSE);
  EXPECT_EQ(rig.SetPowerSupply(12.0, 0.5), 512);  // no supply: nothing, still 512
  EXPECT_EQ(rig.GetPowerSupply(v, a), 514);
  EXPECT_EQ(rig.RampUp(35, 0, 12.0, 0.8, nullptr), 514);
  EXPECT_EQ(rig.RampDown(35, nullptr), 514);
  EXPECT_EQ(rig.IsLampOn(), FALSE);
  EXPECT_EQ(rig.SetPSDisplay(TRUE), 512);
  EXPECT_EQ(rig.SetAmmeterDisplay(FALSE), 768);
  EXPECT_EQ(rig.ReadAmmeter(), 0.0);

  EXPECT_EQ(rig.InitGPIB(), 1);
  EXPECT_EQ(rig.InitPS(), 512);
  EXPECT_EQ(rig.IsConnected(), FALSE);  // the ammeter is still missing
  EXPECT_EQ(rig.GetPowerSupply(v, a), 512);
  EXPECT_EQ(v, 0.0);  // the set-up before the supply was there was not kept
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(rig.InitAmmeter(), 768);
  EXPECT_EQ(rig.IsConnected(), TRUE);
  EXPECT_EQ(rig.ReadAmmeter(), 1.23e-4);
  EXPECT_EQ(rig.IsReady(), TRUE);
}

TEST(IntegratingSphere, AddressesAreOnlyStored) {
  CIntegratingSphere rig;
  EXPECT_EQ(rig.GetPowerSupplyAddress(), -1);
  EXPECT_EQ(rig.GetAmmeterAddress(), -1);
  rig.SetPowerSupplyAddress(5);
  rig.SetAmmeterAddress(14);
  EXPECT_EQ(rig.GetPowerSupplyAddress(), 5);
  EXPECT_EQ(rig.GetAmmeterAddress(), 14);
  EXPECT_EQ(rig.IsConnected(), FALSE);
}

TEST(IntegratingSphere, SupplyCurrentAboveTheLimitIsClamped) {
  ConnectedRig r;
  EXPECT_EQ(r.rig.SetPowerSupply(12.0, 1.0), 512);
  double v = 0, a = 0;
  ASSERT_EQ(r.rig.GetPowerSupply(v, a), 512);
  EXPECT_EQ(v, 12.0);
  EXPECT_EQ(a, 0.833);
  EXPECT_TRUE(
      r.log.Has("[WARN] CIntegratingSphere::SetPowerSupply() Amps over limit! Will use 0.833 A "
                "instead [dPSAmps=1.000]"));
  EXPECT_TRUE(r.log.Has(std::string(kSetting) + "12.0V, 0.833A"));
  // At the limit itself nothing is said.
  ConnectedRig atLimit;
  atLimit.rig.SetPowerSupply(12.0, 0.833);
  EXPECT_FALSE(atLimit.log.Has("over limit"));
}

TEST(IntegratingSphere, RampUpStepsBySixteenthsThenByEighthsOfTheRest) {
  ConnectedRig r;
  ASSERT_EQ(r.rig.RampUp(35, 0, 12.0, 0.8, nullptr), 512);
  auto steps = Settings(r.log);
  ASSERT_EQ(steps.size(), 52u);  // 0 A, 14 sixteenths, 36 eighths, the target
  for (const auto& [volts, amps] : steps) EXPECT_EQ(volts, 12.0);
  EXPECT_EQ(steps[0].second, 0.0);
  for (int i = 1; i <= 14; ++i) EXPECT_NEAR(steps[i].second, 0.05 * i, 5.01e-4) << "step " << i;
  double expected = 0.7;
  for (int i = 15; i <= 50; ++i) {
    expected += (0.8 - expected) / 8;
    EXPECT_NEAR(steps[i].second, expected, 5.01e-4) << "step " << i;
    EXPECT_LE(steps[i].second, 0.8);
  }
  EXPECT_EQ(steps[51].second, 0.8);
  double v = 0, a = 0;
  r.rig.GetPowerSupply(v, a);
  EXPECT_EQ(a, 0.8);
  EXPECT_EQ(r.rig.IsLampOn(), TRUE);
  EXPECT_EQ(r.rig.IsReady(), TRUE);
}

TEST(IntegratingSphere, RampDownStepsByTwentiethsToZero) {
  ConnectedRig r;
  ASSERT_EQ(r.rig.RampUp(35, 0, 12.0, 0.8, nullptr), 512);
  size_t before = Settings(r.log).size();
  ASSERT_EQ(r.rig.RampDown(35, nullptr), 512);
  auto all = Settings(r.log);
  std::vector<std::pair<double, double>> steps(all.begin() + static_cast<long>(before), all.end());
  ASSERT_EQ(steps.size(), 21u);
  EXPECT_NEAR(steps[0].first, 11.4, 1e-9);
  EXPECT_NEAR(steps[0].second, 0.76, 5e-4);
  for (int i = 0; i < 20; ++i) {
    EXPECT_NEAR(steps[i].first, 12.0 - 0.6 * (i + 1), 0.05) << "step " << i;
    EXPECT_NEAR(steps[i].second, 0.8 - 0.04 * (i + 1), 5.01e-4) << "step " << i;
  }
  EXPECT_EQ(steps[20], std::make_pair(0.0, 0.0));
  double v = -1, a = -1;
  r.rig.GetPowerSupply(v, a);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(r.rig.IsLampOn(), FALSE);
  EXPECT_FALSE(r.log.Has("-0.0"));  // no step below zero
}

TEST(IntegratingSphere, DisplayAndAveragingOnlyLogWhenConnected) {
  TestLog log;
  CIntegratingSphere rig(log.log);
  rig.SetPSDisplay(TRUE);
  rig.SetAmmeterAvg(TRUE, 0, 10);
  EXPECT_FALSE(log.Has("CIntegratingSphere::"));
  rig.InitGPIB();
  rig.InitPS();
  rig.InitAmmeter();
  EXPECT_EQ(rig.SetPSDisplay(TRUE), 512);
  EXPECT_EQ(rig.SetAmmeterDisplay(FALSE), 768);
  rig.SetAmmeterAvg(TRUE, 0, 10);
  rig.SetAmmeterAvg(FALSE, 1, 3);
  EXPECT_TRUE(
      log.Has("CIntegratingSphere::SetPSDisplay() Setting power supply display to DISPLAY_ON."));
  EXPECT_TRUE(log.Has(
      "CIntegratingSphere::SetAmmeterDisplay() Setting power supply display to DISPLAY_OFF."));
  EXPECT_TRUE(
      log.Has("CIntegratingSphere::SetAmmeterAvg() Setting ammeter averaging to ENABLED, "
              "MOVING AVERAGE, 10 samples."));
  EXPECT_TRUE(
      log.Has("CIntegratingSphere::SetAmmeterAvg() Setting ammeter averaging to DISABLED, "
              "REPEATING AVERAGE, 3 samples."));
}

struct LoadedRig : ConnectedRig {
  TempDir dir;
  std::string path = (dir / "SpecRadCal.cal").string();
  LoadedRig() {
    WriteFile(path, SphereFile().Text());
    EXPECT_EQ(rig.LoadCalibrationFile(path), TRUE);
  }
};

TEST(IntegratingSphere, RadianceInterpolatesTheTable) {
  LoadedRig r;
  const double a = 0.4, f = 0.8;  // scale a / F = 0.5
  struct Case {
    double wavelength;
    double radiance;
  } cases[] = {
      {379.5, -9999.99},         // below the table
      {379.9999999, -9999.99},   //
      {380.0, 0.5 * 3.80},       // the first row
      {380.25, 0.5 * 3.8025},    // between the first two rows
      {500.0, 0.5 * 5.00},       //
      {500.5, 0.5 * 5.005},      // the mean of rows 500 and 501
      {779.5, 0.5 * 7.795},      //
      {780.0, 0.5 * 7.80},       // the last row
      {780.5, -9999.99},         // above the table
      {std::nan(""), -9999.99},  //
  };
  for (const auto& c : cases)
    EXPECT_NEAR(r.rig.CalculateRadiance(a, c.wavelength), c.radiance, 1e-9) << c.wavelength;
  EXPECT_NEAR(r.rig.ReadRadiance(630.0), 1.23e-4 / f * 6.30, 1e-15);
  EXPECT_EQ(r.rig.ReadRadiance(200.0), -9999.99);
}

TEST(IntegratingSphere, NoTableOrNoAmmeterGivesNoRadiance) {
  ConnectedRig loadedNothing;
  EXPECT_EQ(loadedNothing.rig.CalculateRadiance(0.4, 500.0), -9999.99);
  EXPECT_EQ(loadedNothing.rig.ReadRadiance(500.0), -9999.99);

  // A table but no ammeter: a radiance of 0 would look like a reading.
  TempDir dir;
  WriteFile(dir / "cal.cal", SphereFile().Text());
  CIntegratingSphere rig;
  ASSERT_EQ(rig.LoadCalibrationFile((dir / "cal.cal").string()), TRUE);
  EXPECT_EQ(rig.ReadAmmeter(), 0.0);
  for (double w : {380.0, 500.5, 780.0}) EXPECT_EQ(rig.ReadRadiance(w), -9999.99) << w;
  EXPECT_NEAR(rig.CalculateRadiance(0.8, 500.0), 5.0, 1e-12);
}

TEST(IntegratingSphere, BadTablesAreRefusedAndTheOldTableStays) {
  LoadedRig r;
  const double before = r.rig.CalculateRadiance(0.8, 600.0);
  ASSERT_NEAR(before, 6.0, 1e-12);
  SphereFile short400;
  short400.lastRow = 779;
  SphereFile noName;
  noName.system = "System:";
  SphereFile zeroFactor;
  zeroFactor.factor = "AmpsFactor:0";
  SphereFile noFactor;
  noFactor.factor = "";
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  } cases[] = {
      {"400 rows", short400.Text(), "400 table rows"},
      {"no name", noName.Text(), "no system name"},
      {"factor 0", zeroFactor.Text(), "AmpsFactor"},
      {"no factor", noFactor.Text(), "AmpsFactor"},
      {"unsorted", "System:X\nAmpsFactor:1\nStartWL:500\nStopWL:502\n500 1\n502 3\n501 2\n",
       "ascending"},
      {"duplicate", "System:X\nAmpsFactor:1\nStartWL:500\nStopWL:502\n500 1\n501 2\n501 3\n",
       "ascending"},
      {"nan value", "System:X\nAmpsFactor:1\nStartWL:500\nStopWL:501\n500 1\n501 nan\n", "finite"},
  };
  for (const auto& c : cases) {
    std::string path = (r.dir / "bad.cal").string();
    WriteFile(path, c.text);
    EXPECT_EQ(r.rig.LoadCalibrationFile(path), FALSE) << c.name;
    EXPECT_EQ(r.rig.CalculateRadiance(0.8, 600.0), before) << c.name;
    EXPECT_TRUE(r.log.Has("CIntegratingSphere::LoadCalibrationFile() Calibration file \"" + path +
                          "\" refused: "))
        << c.name;
    EXPECT_TRUE(r.log.Has(c.problem)) << c.name;
  }
  EXPECT_EQ(r.rig.LoadCalibrationFile((r.dir / "missing.cal").string()), FALSE);
  EXPECT_TRUE(r.log.Has("Error opening calibration file \"" + (r.dir / "missing.cal").string()));
  EXPECT_EQ(r.rig.CalculateRadiance(0.8, 600.0), before);
}

TEST(IntegratingSphere, AWindowsPathIsConvertedAndNamedWhenItIsMissing) {
  TestLog log;
  CIntegratingSphere rig(log.log);
  EXPECT_EQ(rig.LoadCalibrationFile("C:\\SphereOptics\\SpecRadCal.cal"), FALSE);
  EXPECT_TRUE(
      log.Has("The calibration file \"C:\\SphereOptics\\SpecRadCal.cal\" is a Windows path; "
              "\"/SphereOptics/SpecRadCal.cal\" cannot be opened"));
  // One that exists once converted is used.
  TempDir dir;
  WriteFile(dir / "cal.cal", SphereFile().Text());
  std::string windows = "C:" + (dir / "cal.cal").string();
  for (char& c : windows)
    if (c == '/') c = '\\';
  EXPECT_EQ(rig.LoadCalibrationFile(windows), TRUE);
  EXPECT_NEAR(rig.CalculateRadiance(0.8, 400.0), 4.0, 1e-12);
}

// The view's polling threads read the table while a new one is loaded: every
// reading must come from one whole table.
TEST(IntegratingSphere, ReadersNeverSeeAHalfReplacedTable) {
  TempDir dir;
  SphereFile a, b;
  b.factor = "AmpsFactor:0.4";  // doubles every radiance
  b.start = b.firstRow = 300;
  b.stop = b.lastRow = 900;
  WriteFile(dir / "a.cal", a.Text());
  WriteFile(dir / "b.cal", b.Text());
  CIntegratingSphere rig;
  ASSERT_EQ(rig.LoadCalibrationFile((dir / "a.cal").string()), TRUE);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        double r = rig.CalculateRadiance(0.8, 700.5);
        if (std::fabs(r - 7.005) > 1e-9 && std::fabs(r - 14.01) > 1e-9) ++wrong;
        ++reads;
      }
    });
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(rig.LoadCalibrationFile((dir / (i % 2 ? "a.cal" : "b.cal")).string()), TRUE);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(reads, 0);
}

// A ramp held at its first step keeps the rig busy: a second ramp of
// either kind is refused with 515 and changes nothing, and the rig reads
// not ready until the first has finished.
TEST(IntegratingSphere, AHeldRampRefusesTheNextAsBusy) {
  ConnectedRig r;
  std::mutex lock;
  std::condition_variable cv;
  bool held = false, release = false;
  bool first = true;
  r.rig.SetStepWait([&] {
    std::unique_lock l(lock);
    if (!first) return;
    first = false;
    held = true;
    cv.notify_all();
    cv.wait_for(l, std::chrono::seconds(10), [&] { return release; });
  });
  std::atomic<int> result{0};
  // Joined also when an assertion below ends the test early.
  std::jthread ramp([&] { result = r.rig.RampUp(35, 0, 12.0, 0.8, nullptr); });
  {
    std::unique_lock l(lock);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return held; }))
        << "the ramp never reached its first step";
  }
  EXPECT_EQ(r.rig.RampUp(35, 0, 12.0, 0.5, nullptr), sphere::kBusy);
  EXPECT_EQ(r.rig.RampDown(35, nullptr), sphere::kBusy);
  EXPECT_EQ(r.rig.IsReady(), FALSE);
  EXPECT_EQ(r.rig.IsLampOn(), FALSE);
  {
    std::lock_guard l(lock);
    release = true;
  }
  cv.notify_all();
  ramp.join();
  EXPECT_EQ(result.load(), sphere::kPowerSupplyReady);
  EXPECT_EQ(r.rig.IsReady(), TRUE);
  EXPECT_EQ(r.rig.IsLampOn(), TRUE);
  double v = 0, a = 0;
  r.rig.GetPowerSupply(v, a);
  EXPECT_EQ(a, 0.8) << "the refused ramp to 0.5 A changed the supply";
  EXPECT_EQ(r.rig.RampDown(35, nullptr), sphere::kPowerSupplyReady);
}

// Ramps from several threads: each answers 512 or 515, no two ramps are
// ever inside their steps at once, and the rig ends ready with the lamp in
// the state of the last ramp that ran.
TEST(IntegratingSphere, ConcurrentRampsAreRefusedNotInterleaved) {
  CIntegratingSphere rig;
  rig.InitGPIB();
  rig.InitPS();
  std::atomic<int> inside{0}, overlaps{0};
  rig.SetStepWait([&] {
    if (inside.fetch_add(1) > 0) ++overlaps;
    std::this_thread::yield();
    --inside;
  });
  std::atomic<int> other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        int result = t % 2 ? rig.RampUp(35, 0, 12.0, 0.8, nullptr) : rig.RampDown(35, nullptr);
        if (result != 512 && result != 515) ++other;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(overlaps, 0) << "two ramps stepped the supply at once";
  EXPECT_EQ(rig.IsReady(), TRUE);
  ASSERT_EQ(rig.RampUp(35, 0, 12.0, 0.8, nullptr), 512);
  double v = 0, a = 0;
  rig.GetPowerSupply(v, a);
  EXPECT_EQ(a, 0.8);
  EXPECT_EQ(rig.IsLampOn(), TRUE);
}

TEST(FakeIntegratingSphere, AnswersItsScriptThenItsDefaultsAndRecordsTheCalls) {
  testing_support::FakeIntegratingSphere fake;
  fake.Script("RampUp", {515, 516});
  fake.SetDefault("LoadCalibrationFile", FALSE);
  IIntegratingSphere& rig = fake;
  EXPECT_EQ(rig.InitGPIB(), 1);
  EXPECT_EQ(rig.InitPS(), 512);
  EXPECT_EQ(rig.LoadCalibrationFile("x.cal"), FALSE);
  EXPECT_EQ(rig.RampUp(35, 0, 12, 0.8, nullptr), 515);
  EXPECT_EQ(rig.IsLampOn(), FALSE);
  EXPECT_EQ(rig.RampUp(35, 0, 12, 0.8, nullptr), 516);
  EXPECT_EQ(rig.RampUp(35, 0, 12, 0.8, nullptr), 512);
  EXPECT_EQ(rig.IsLampOn(), TRUE);
  EXPECT_EQ(fake.LastCalibrationFile(), "x.cal");
  EXPECT_EQ(fake.Calls(),
            (std::vector<std::string>{"InitGPIB", "InitPS", "LoadCalibrationFile", "RampUp",
                                      "IsLampOn", "RampUp", "RampUp", "IsLampOn"}));
  EXPECT_EQ(fake.CallCount("RampUp"), 3u);
}

}  // namespace

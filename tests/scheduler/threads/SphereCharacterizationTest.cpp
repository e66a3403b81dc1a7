// The integrating-sphere characterization (mode 4): the two sweeps, their
// tables byte for byte, the progress, and the refusals and endings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "ModeTestKit.h"
#include "scheduler/threads/SphereCharacterizationThread.h"

using namespace scheduler_test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  return out;
}

class SphereCharacterizationTest : public RecordCameraFixture {
 protected:
  SphereCharacterizationTest() : RecordCameraFixture() {
    RegisterSphereCharacterizationThread();
    project = SmallProject((dir / "images").string());
    project->lastProjectPath = (dir / "proj" / "night.crvprj").string();
    host.SetProject(project);
    host.calibrationMode = true;
    host.calibration.LightSource = kSchedulerLightSourceSphere;
  }
  ~SphereCharacterizationTest() override {
    StopAndWaitIdle();
    UnregisterModeThread(kModeSphereCharacterization);
  }
  // The tables written, by name.
  std::vector<fs::path> Tables(const fs::path& folder) {
    std::vector<fs::path> out;
    if (fs::is_directory(folder))
      for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path Folder() { return dir / "proj" / "IS Characterization"; }

  std::shared_ptr<SCHEDULER_PROJECT> project;
};

}  // namespace

TEST(SphereSweeps, TwoSweepsOverTheWholeTravel) {
  const auto sweeps = MakeSphereSweeps();
  ASSERT_EQ(sweeps.size(), 2u);
  EXPECT_EQ(sweeps[0].name, "Closed to Open");
  EXPECT_EQ(sweeps[1].name, "Open to Closed");
  for (const auto& s : sweeps) {
    ASSERT_EQ(s.positions.size(), 546u);
    EXPECT_EQ(s.ids.size(), 546u);
    EXPECT_EQ(s.ammeter, std::vector<double>(546, -1.0));
    EXPECT_EQ(s.radiance, std::vector<double>(546, -1.0));
  }
  EXPECT_EQ(sweeps[0].positions.front(), 54500);
  EXPECT_EQ(sweeps[0].positions[1], 54400);
  EXPECT_EQ(sweeps[0].positions.back(), 0);
  EXPECT_EQ(sweeps[1].positions.front(), 0);
  EXPECT_EQ(sweeps[1].positions.back(), 54500);
  EXPECT_EQ(sweeps[0].ids.front(), 0);
  EXPECT_EQ(sweeps[0].ids.back(), 545);
  EXPECT_EQ(sweeps[1].ids.front(), 546);
  EXPECT_EQ(sweeps[1].ids.back(), 1091);
}

TEST(SphereSweeps, FileNameTableAndFolder) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 4;
  t.wMinute = 15;
  t.wSecond = 2;
  EXPECT_EQ(SphereSweepFileName(t, "Closed to Open"), "2024-03-05 041502 Closed to Open.out");

  SPHERE_SWEEP s;
  s.positions = {100, 0};
  s.ids = {546, 7};
  s.ammeter = {1.23e-4, 0.0};
  s.radiance = {0.123, -9999.99};
  EXPECT_EQ(SphereSweepTable(s),
            "ID,VA Position,Ammeter Reading,630.0nm Radiance\r\n"
            "0546,00100,1.230000e-04,1.230000e-01\r\n"
            "0007,00000,0.000000e+00,-9.999990e+03\r\n");

  EXPECT_EQ(SphereTableFolder("/data/proj/night.crvprj"), "/data/proj/IS Characterization/");
}

TEST_F(SphereCharacterizationTest, AFullRunWritesBothTables) {
  host.sphere->SetDefault("ReadAmmeter", 2.0e-4);
  RunMode(kModeSphereCharacterization, TRUE, TRUE);
  const auto tables = Tables(Folder());
  ASSERT_EQ(tables.size(), 2u);
  // Both were written within the run, named by the time each ended.
  const std::string first = tables[0].filename().string();
  const std::string second = tables[1].filename().string();
  EXPECT_EQ(first.substr(18), "Closed to Open.out");
  EXPECT_EQ(second.substr(18), "Open to Closed.out");

  const auto a = Lines(testing_support::ReadFile(tables[0]));
  const auto b = Lines(testing_support::ReadFile(tables[1]));
  ASSERT_EQ(a.size(), 547u);
  ASSERT_EQ(b.size(), 547u);
  EXPECT_EQ(a[0], "ID,VA Position,Ammeter Reading,630.0nm Radiance");
  EXPECT_EQ(a[1], "0000,54500,2.000000e-04,2.000000e-01");
  EXPECT_EQ(a[546], "0545,00000,2.000000e-04,2.000000e-01");
  EXPECT_EQ(b[1], "0546,00000,2.000000e-04,2.000000e-01");
  EXPECT_EQ(b[546], "1091,54500,2.000000e-04,2.000000e-01");

  const auto moves = trace.Of("attenuator.MoveTo(");
  ASSERT_EQ(moves.size(), 1092u);
  EXPECT_EQ(moves.front(), "attenuator.MoveTo(54500)");
  EXPECT_EQ(moves[546], "attenuator.MoveTo(0)");

  const auto progress = Progress();
  ASSERT_EQ(progress.size(), 1094u);  // 0, one per point, 100 at completion
  EXPECT_EQ(progress[0], 0);
  EXPECT_EQ(progress[1], 0);
  EXPECT_EQ(progress[546], 50);
  EXPECT_EQ(progress[1092], 100);
  EXPECT_EQ(progress[1093], 100);
  EXPECT_TRUE(HasOverlay("INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE"));
  EXPECT_TRUE(HasStatus("Finished all integration sphere characterizations.\n", kStatusOpen));
  EXPECT_TRUE(HasStatus("Starting integrating sphere characterization 2 of 2.\n", kStatusOpen));
  EXPECT_TRUE(log.Contains(
      "CScheduler::IntegratingSphereCharacterizationThread() Thread has been started"));
  EXPECT_TRUE(
      log.Contains("CIntegratingSphereCharacterizationThread::Thread() Finished "
                   "integrating sphere characterization 1 of 2."));
  // The connection closes with the power-down asked for.
  EXPECT_TRUE(trace.Has("camera.CloseCamera"));
  EXPECT_EQ(LastState(messages), kStateStopped);
}

TEST_F(SphereCharacterizationTest, AStopDuringTheSecondSweepKeepsTheFirstTable) {
  hookWindow.percent = 60;
  hookWindow.action = [this] { scheduler.GetAbortEvent()->Set(); };
  RunMode(kModeSphereCharacterization, TRUE, TRUE);
  const auto tables = Tables(Folder());
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].filename().string().substr(18), "Closed to Open.out");
  EXPECT_FALSE(HasOverlay("INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE"));
  // Closed without the power-down: the kept camera stays open.
  EXPECT_FALSE(trace.Has("camera.CloseCamera"));
  EXPECT_EQ(LastState(messages), kStateStopped);
}

// Tables whose positions were never set, or a table lost, are errors.
TEST_F(SphereCharacterizationTest, WithoutTheSphereOrAWorkingAttenuatorNothingIsMeasured) {
  host.calibration.LightSource = 1222;
  RunMode(kModeSphereCharacterization, TRUE, FALSE);
  EXPECT_TRUE(trace.Of("attenuator.MoveTo(").empty());
  EXPECT_EQ(host.sphere->CallCount("ReadAmmeter"), 0u);
  EXPECT_TRUE(log.Contains("characterization needs it."));
  EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_TRUE(Tables(Folder()).empty());

  host.calibration.LightSource = kSchedulerLightSourceSphere;
  host.attenuator->moveResult = false;
  RunMode(kModeSphereCharacterization, TRUE, FALSE);
  EXPECT_EQ(trace.Of("attenuator.MoveTo(").size(), 1u);
  EXPECT_TRUE(log.Contains("Error moving the variable attenuator to 54500."));
  EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_TRUE(Tables(Folder()).empty());
  EXPECT_FALSE(HasOverlay("INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE"));
}

TEST_F(SphereCharacterizationTest, ATableThatCannotBeWrittenIsReported) {
  testing_support::WriteFile(Folder(), "a file where the folder should be");
  RunMode(kModeSphereCharacterization, TRUE, FALSE);
  EXPECT_TRUE(log.Contains("the table \"Closed to Open\" is lost."));
  EXPECT_TRUE(log.Contains("the table \"Open to Closed\" is lost."));
  EXPECT_TRUE(HasStatus("Errors encountered. See logfile for details.", kStatusOpen));
  EXPECT_FALSE(HasOverlay("INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE"));
}

// Without a project file the tables go into the program's data folder.
TEST_F(SphereCharacterizationTest, NoProjectFileFallsBackToTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  project->lastProjectPath.clear();
  host.SetProject(project);
  RunMode(kModeSphereCharacterization, TRUE, FALSE);
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Tables(dir / "data" / "Velmar Verizireda" / "Corvane" / "IS Characterization").size(),
            2u);
  EXPECT_TRUE(HasOverlay("INTEGRATING SPHERE\nCHARACTERIZATION\nCOMPLETE"));
}

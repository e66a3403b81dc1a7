/*
 * Checks the backup's file name, the arithmetic behind the progress display, and whole downloads
 * against a simulated library host. In the fixture's tests DownloadFirmware gets a factory whose
 * State() records library calls as text, a number followed by any arguments, and can make a
 * numbered call fail. The view collects messages and passes notifications through
 * ApplyMotorNotify. The phase total lives behind MotorProgressTotal(), outside any view, so it is
 * set to 0 before use, or a total left by an earlier test would carry over.
 */
#include "rigwell/SmartMotorUpdater.h"

#include <gtest/gtest.h>

#include "RigwellTestSupport.h"
#include "rigwell/ComPortProbe.h"
#include "sim/SmartMotorSim.h"
#include "sim/SmiHostSim.h"

namespace {

// Records the boxes and applies the notifications as the window does.
class RecordingUpdaterView final : public ISmartMotorUpdaterView {
 public:
  void Message(const std::string& text, bool libraryError) override {
    messages.emplace_back(text, libraryError);
  }
  void OnMotorNotify(int code, long value) override {
    notifications.emplace_back(code, value);
    ApplyMotorNotify(code, value, progress);
    // Taken after the notification is applied, so a value reached in mid-run can still be found
    // once progress has moved on.
    percents.push_back(progress.percent);
  }
  std::vector<std::pair<std::string, bool>> messages;
  std::vector<std::pair<int, long>> notifications;
  std::vector<int> percents;
  MOTOR_PROGRESS_VIEW progress;
};

TEST(SmartMotorUpdater, BackupIsNamedByTheLocalTimeBesideTheProgram) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 120 and 2 mean March 2020.
  t.tm_year = 2020 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(SmartMotorBackupPath("C:\\prog\\wheel.smx", t),
            "C:\\prog\\Backup 03 Mar 2020 - 14_05_09.sms");
  EXPECT_EQ(SmartMotorBackupPath("/srv/motor/wheel.smx", t),
            "/srv/motor/Backup 03 Mar 2020 - 14_05_09.sms");
  t.tm_mon = 11;
  t.tm_mday = 31;
  // The program's own name is dropped and only its directory kept; with no directory, the result
  // is the bare file name.
  EXPECT_EQ(SmartMotorBackupPath("wheel.smx", t), "Backup 31 Dec 2020 - 14_05_09.sms");
  t.tm_mon = 12;  // no such month: the time is left out
  EXPECT_EQ(SmartMotorBackupPath("/a/b.smx", t), "/a/Backup .sms");
}

TEST(SmartMotorUpdater, NotificationsDriveTheProgress) {
  MotorProgressTotal() = 0;
  MOTOR_PROGRESS_VIEW view;
  // Progress before any phase changes nothing.
  EXPECT_FALSE(ApplyMotorNotify(2, 5, view));
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(view.percentText, "");
  // Code 4 opens a phase and its value is the total. The next code 2 carries the amount done: 1 of
  // 3 shows as 33%.
  EXPECT_TRUE(ApplyMotorNotify(4, 3, view));
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.status, "Backing up current program...");
  EXPECT_TRUE(ApplyMotorNotify(2, 1, view));
  EXPECT_EQ(view.percentText, "33%");
  EXPECT_EQ(view.percent, 33);
  // Code 3 ends the phase: the text goes to 100% although only 1 of 3 was reported, and the
  // display is hidden.
  EXPECT_TRUE(ApplyMotorNotify(3, 0, view));
  EXPECT_EQ(view.percentText, "100%");
  EXPECT_FALSE(view.visible);
  // The arithmetic does not overflow with large totals.
  EXPECT_TRUE(ApplyMotorNotify(1, 3000000000L, view));
  EXPECT_EQ(view.status, "Downloading new program...");
  // Half of the total must give 50%. Multiplied by 100 first, 1500000000 becomes 150000000000, far
  // more than 32 bits hold.
  EXPECT_TRUE(ApplyMotorNotify(2, 1500000000L, view));
  EXPECT_EQ(view.percentText, "50%");
  // A phase with total 0 stops the progress again.
  EXPECT_TRUE(ApplyMotorNotify(7, 0, view));
  EXPECT_EQ(view.status, "Resolving Colisions...");
  // With a total of 0 there is nothing to divide by, so the call returns false and the old "50%"
  // stays.
  EXPECT_FALSE(ApplyMotorNotify(2, 9, view));
  EXPECT_EQ(view.percentText, "50%");
  struct {
    int code;
    const char* status;
  } phases[] = {
      {5, "Addressing motors..."}, {6, "Detecting motors..."}, {8, "Getting Motor Information..."}};
  for (const auto& p : phases) {
    EXPECT_TRUE(ApplyMotorNotify(p.code, 10, view));
    EXPECT_EQ(view.status, p.status);
  }
  // Codes just outside the handled range, 9 above and 0 below, are refused.
  EXPECT_FALSE(ApplyMotorNotify(9, 1, view));
  EXPECT_FALSE(ApplyMotorNotify(0, 1, view));
  MotorProgressTotal() = 0;
}

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    MotorProgressTotal() = 0;
    testing_support::WriteFile(program, "' new wheel program\r\nEND\r\n");
  }
  testing_support::ScopedEnvironment env;
  testing_support::TempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in declaration order.
  // The constructor body, which writes the file, runs after both.
  std::filesystem::path program = dir / "wheel.smx";
  sim::SmiHostSimFactory factory;
  RecordingUpdaterView view;
};

TEST_F(UpdaterTest, CallsTheLibraryInOrderAndBacksUpFirst) {
  factory.State().SetProgram("' old program\r\n");
  EXPECT_TRUE(DownloadFirmware(true, "Com3", program.string(), &factory, view));
  auto calls = factory.State().Calls();
  // Fatal on a mismatch, because the lines below index calls up to 7.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], "42");
  EXPECT_EQ(calls[1], "7 Com3");
  EXPECT_EQ(calls[2], "26 9600");
  EXPECT_EQ(calls[3], "17");
  EXPECT_EQ(calls[4], "20 0");
  EXPECT_EQ(calls[5], "33 1");
  // Only the start is compared, since the rest of the name holds the time of the run. The backup,
  // 29, has to come before 28, which names the new program: afterwards the old one could no longer
  // be read.
  ASSERT_EQ(calls[6].rfind("29 " + dir.path().string() + "/Backup ", 0), 0u) << calls[6];
  EXPECT_EQ(calls[7], "28 " + program.string() + " 1");
  EXPECT_EQ(view.messages.back(), std::make_pair(std::string("Download complete!"), false));
  EXPECT_EQ(factory.State().Program(), "' new wheel program\r\nEND\r\n");
  // The backup holds what the motor ran before.
  const std::string backup = calls[6].substr(3);
  EXPECT_EQ(testing_support::ReadFile(backup), "' old program\r\n");
  EXPECT_EQ(backup.substr(backup.size() - 4), ".sms");
  // The library's progress reached the window and ended each phase.
  EXPECT_FALSE(view.notifications.empty());
  EXPECT_EQ(view.notifications.back().first, 3);
  EXPECT_EQ(view.progress.percentText, "100%");
  EXPECT_NE(std::find(view.percents.begin(), view.percents.end(), 100), view.percents.end());
}

TEST_F(UpdaterTest, FailedBackupLeavesTheMotorsProgramAlone) {
  factory.State().SetProgram("' old program\r\n");
  factory.State().FailMethod(29, "The motor did not answer the upload.");
  EXPECT_FALSE(DownloadFirmware(true, "Com3", program.string(), &factory, view));
  EXPECT_EQ(
      view.messages,
      (std::vector<std::pair<std::string, bool>>{{"The motor did not answer the upload.", true}}));
  auto calls = factory.State().Calls();
  // The failed 29 is the last call, so 28 was never reached and the old program is still there.
  EXPECT_EQ(calls.back().substr(0, 3), "29 ");
  EXPECT_EQ(factory.State().Program(), "' old program\r\n");
}

TEST_F(UpdaterTest, AnyFailingCallEndsTheDownloadWithTheLibrarysWords) {
  // A failing 29 has its own test above. Each round builds a fresh factory and view, so neither
  // the calls nor the messages of one failure can be mistaken for those of the next.
  for (int position : {42, 7, 26, 17, 20, 33, 28}) {
    sim::SmiHostSimFactory failing;
    failing.State().FailMethod(position,
                               position == 20 ? "" : "failure " + std::to_string(position));
    RecordingUpdaterView v;
    EXPECT_FALSE(DownloadFirmware(true, "Com3", program.string(), &failing, v)) << position;
    ASSERT_EQ(v.messages.size(), 1u) << position;
    EXPECT_TRUE(v.messages[0].second);
    EXPECT_EQ(v.messages[0].first, position == 20 ? "" : "failure " + std::to_string(position));
    const std::string last = failing.State().Calls().back();
    // Calls recorded without arguments, such as "42", have no space; find then gives npos and
    // substr keeps the whole string.
    EXPECT_EQ(last.substr(0, last.find(' ')), std::to_string(position));
  }
}

TEST_F(UpdaterTest, RefusalsBeforeAnythingReachesTheMotor) {
  EXPECT_FALSE(DownloadFirmware(false, "-- Select One --", program.string(), &factory, view));
  EXPECT_FALSE(DownloadFirmware(true, "Com3", "", &factory, view));
  // From here the port and file are valid, so the refusal comes from the host: first a missing
  // interface, then a host that cannot be created.
  factory.State().SetMissingInterface(smi::kIidISMIPath);
  EXPECT_FALSE(DownloadFirmware(true, "Com3", program.string(), &factory, view));
  factory.State().SetMissingInterface(smi::kIidISMICMotion);
  EXPECT_FALSE(DownloadFirmware(true, "Com3", program.string(), &factory, view));
  factory.State().SetCreateFails(true);
  EXPECT_FALSE(DownloadFirmware(true, "Com3", program.string(), &factory, view));
  // A null factory is reported with the same message as a failed creation.
  EXPECT_FALSE(DownloadFirmware(true, "Com3", program.string(), nullptr, view));
  std::vector<std::string> texts;
  for (const auto& m : view.messages) texts.push_back(m.first);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Please select a Com port.", "Please select a firmware file.",
                                      "The interface \"ISMIPath\" not found!",
                                      "The interface \"ISMICMotion\" not found!",
                                      "Cannot create an instance of \"SMIHost\" class!",
                                      "Cannot create an instance of \"SMIHost\" class!"}));
  // Covers all six attempts together, since they share this factory or, in the last one, have
  // none.
  EXPECT_TRUE(factory.State().Calls().empty());
}

TEST_F(UpdaterTest, ReplacesTheProgramOfTheMotorOnThePort) {
  sim::SmartMotorSim motor(91);
  // Makes the simulated host look for a motor on the named port, which is why a SmartMotorSim has
  // to exist on 91.
  factory.State().SetProbePort(true);
  const auto entries = PortListEntries({91}, "Com");
  EXPECT_EQ(entries, (std::vector<std::string>{"-- Select One --", "Com91"}));
  // Entry 0 is the "-- Select One --" line, so the first real port is entry 1.
  EXPECT_TRUE(DownloadFirmware(true, entries[1], program.string(), &factory, view));
  EXPECT_FALSE(motor.Peer().Commands().empty());  // the motor was asked
  // Another port has no motor: the library says so and nothing is replaced.
  factory.State().SetProgram("kept");
  // The first view already holds messages from the successful download; a new one makes
  // messages[0] the refusal.
  RecordingUpdaterView other;
  EXPECT_FALSE(DownloadFirmware(true, "Com238", program.string(), &factory, other));
  EXPECT_EQ(other.messages[0].first, "No SmartMotor found on Com238.");
  EXPECT_EQ(factory.State().Program(), "kept");
}

}  // namespace

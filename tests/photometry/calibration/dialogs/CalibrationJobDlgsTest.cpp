#include "photometry/calibration/dialogs/CalibrationJobDlgs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "hardware/instrument/InstrumentNames.h"
#include "photometry/calibration/CalibrationTestKit.h"
#include "support/TestSupport.h"
#include "ui/QtTestMain.h"
#include "ui/controls/Edits.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using namespace calibration_test;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

void Screenshot(QWidget& w, const QString& name) {
  QDir dir(QCoreApplication::applicationDirPath() + "/../screenshots");
  dir.mkpath(".");
  w.grab().save(dir.filePath(name + ".png"), "PNG");
}

// A context that holds the job at its `blockAt`th filter lookup until the
// job is cancelled, so a test cancels while the job is surely in the middle.
class HoldingContext : public FakeContext {
 public:
  int FindFilter(const std::string& label) override {
    std::unique_lock lock(m_lock);
    if (++m_lookups == blockAt && token) {
      m_reached = true;
      m_cv.notify_all();
      std::stop_token stop = token();
      m_held.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
    }
    lock.unlock();
    return FakeContext::FindFilter(label);
  }
  bool Reached() {
    std::lock_guard lock(m_lock);
    return m_reached;
  }
  int blockAt = 0;
  std::function<std::stop_token()> token;

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::condition_variable_any m_held;
  int m_lookups = 0;
  bool m_reached = false;
};

struct Bench {
  TempDir dir;
  std::shared_ptr<HoldingContext> context = std::make_shared<HoldingContext>();
  Bench() {
    fs::create_directories(dir / "configs");
    WriteFile(dir / "configs" / "good.cal", CalText(kPhotometerKeys));
    WriteFile(dir / "configs" / "bad.cal", CalText(kPhotometerKeys, {{"filter_label", "F999"}}));
  }
  std::string RunFile(const std::string& name, const std::vector<std::string>& entries) {
    std::string text =
        "root = .\\configs\\\r\nabsout_subdir = abs\r\npowerdown_postcalib = true\r\n"
        "device_type = Pellor Photometer\r\n";
    for (const auto& e : entries) text += e + "\r\n";
    WriteFile(dir / name, text);
    return (dir / name).string();
  }
};

// The log box's text without the line break after its last line.
std::string Text(CAppendEdit* box) {
  std::string text = box->toPlainText().toStdString();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ParseCalibrationConfigDlg, ReportsAndEnablesOkAtTheEnd) {
  Bench b;
  const std::string good = b.RunFile("good.calcfg", {"good.cal"});
  const std::string bad = b.RunFile("bad.calcfg", {"good.cal", "bad.cal"});
  CParseCalibrationConfigDlg dlg({good, bad}, b.context);
  EXPECT_EQ(dlg.windowTitle(), "Parsing Configuration Files ...");
  EXPECT_FALSE(dlg.OkButton()->isEnabled());
  EXPECT_TRUE(dlg.CancelButton()->isEnabled());
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] { return dlg.OkButton()->isEnabled(); }))
      << "the check never reported its end";
  EXPECT_FALSE(dlg.CancelButton()->isEnabled());
  EXPECT_EQ(dlg.Progress()->value(), 100);
  const std::string text = Text(dlg.LogBox());
  EXPECT_TRUE(EndsWith(text, "One or more errors occured. See output above for details.")) << text;
  EXPECT_NE(text.find("\tERROR: Invalid filter_label detected! (\"F999\")"), std::string::npos);
  EXPECT_EQ(dlg.Accepted(), std::vector<std::string>{good});
  Screenshot(dlg, "calibration_check_dialog");
  dlg.OkButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(ParseCalibrationConfigDlg, AllGoodSaysSo) {
  Bench b;
  CParseCalibrationConfigDlg dlg({}, b.context);
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] { return dlg.OkButton()->isEnabled(); }))
      << "the check never reported its end";
  EXPECT_EQ(Text(dlg.LogBox()), "All files parsed and confirmed OK.");
  EXPECT_TRUE(dlg.Accepted().empty());
}

TEST(ParseCalibrationConfigDlg, CancelJoinsTheJobAndKeepsWhatPassedSoFar) {
  Bench b;
  const std::string first = b.RunFile("first.calcfg", {"good.cal"});
  const std::string second = b.RunFile("second.calcfg", {"good.cal"});
  const std::string third = b.RunFile("third.calcfg", {"good.cal"});
  CParseCalibrationConfigDlg dlg({first, second, third}, b.context);
  b.context->blockAt = 2;  // inside the second run file
  b.context->token = [&dlg] { return dlg.JobStopToken(); };
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] { return b.context->Reached(); }))
      << "the check never reached the second run file";
  QCoreApplication::processEvents();
  const std::string before = Text(dlg.LogBox());
  dlg.CancelButton()->click();  // returns only once the job has ended
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  QCoreApplication::processEvents();
  EXPECT_EQ(Text(dlg.LogBox()), before);
  EXPECT_EQ(dlg.Accepted(), std::vector<std::string>{first});
  EXPECT_FALSE(dlg.OkButton()->isEnabled());
}

TEST(StartingCalibrationDlg, HandsTheRecordsOverAndStartsTheMode) {
  testing_support::ScopedEnvironment env;
  Bench b;
  const std::string run = b.RunFile("bench.calcfg", {"good.cal", "good.cal"});
  RecordingHandover handover;
  CStartingCalibrationDlg dlg(run, b.context, handover);
  EXPECT_EQ(dlg.windowTitle(), "Starting Calibration Session ...");
  dlg.show();
  EXPECT_FALSE(dlg.OkButton()->isVisible());
  EXPECT_TRUE(dlg.CancelButton()->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return dlg.result() == QDialog::Accepted; }))
      << "the start never ended: " << Text(dlg.LogBox());
  EXPECT_TRUE(EndsWith(Text(dlg.LogBox()), "No errors detected. Starting scheduler ..."));
  EXPECT_EQ(dlg.Progress()->value(), 100);
  EXPECT_EQ(handover.handed, 1);
  EXPECT_EQ(handover.received.size(), 2u);
  EXPECT_EQ(handover.started, (std::vector<std::pair<int, BOOL>>{{6, TRUE}}));
  Screenshot(dlg, "calibration_start_dialog");
}

TEST(StartingCalibrationDlg, AFailureKeepsTheDialogOpenAndTheProjectAsItWas) {
  testing_support::ScopedEnvironment env;
  Bench b;
  const std::string run = b.RunFile("bench.calcfg", {"good.cal", "bad.cal"});
  RecordingHandover handover;
  handover.model = MODEL_PELLOR_VF;
  CStartingCalibrationDlg dlg(run, b.context, handover);
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] {
    return EndsWith(Text(dlg.LogBox()), "One or more errors encountered. See above for details.");
  })) << Text(dlg.LogBox());
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(handover.handed, 0);
  EXPECT_TRUE(handover.started.empty());
  Screenshot(dlg, "calibration_start_dialog_failed");
  dlg.CancelButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST(StartingCalibrationDlg, CancelInTheMiddleHandsNothingOver) {
  testing_support::ScopedEnvironment env;
  Bench b;
  const std::string run = b.RunFile("bench.calcfg", {"good.cal", "good.cal", "good.cal"});
  RecordingHandover handover;
  CStartingCalibrationDlg dlg(run, b.context, handover);
  b.context->blockAt = 2;  // parsing the second configuration
  b.context->token = [&dlg] { return dlg.JobStopToken(); };
  dlg.show();
  ASSERT_TRUE(WaitUntil([&] { return b.context->Reached(); }))
      << "the start never reached the second configuration";
  dlg.CancelButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // Whatever the job queued before it stopped is handled now.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(handover.handed, 0);
  EXPECT_TRUE(handover.started.empty());
  for (const auto& e : fs::directory_iterator(b.dir.path()))
    EXPECT_EQ(e.path().filename().string().find("_CrvCal_Mapping.log"), std::string::npos);
}

}  // namespace

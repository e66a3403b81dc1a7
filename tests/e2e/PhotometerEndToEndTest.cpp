// The photometer as a person runs it, on a private X server: Corvane starts
// with the Pellor-VF sample on the simulated instrument, whose counting unit
// is on an emulated USB bus that the program's own Tallyport finds through
// libusb. The operator connects and starts the schedule from the ribbon,
// counts appear in the data display, Stop ends the run and closing the
// window ends the program; the data files hold what the unit counted.
#include <libusb.h>

#include "EmulatedUnit.h"
#include "EndToEndKit.h"

using namespace e2e;

namespace {

class PhotometerEndToEnd : public EndToEndBase {
 protected:
  PhotometerEndToEnd() : EndToEndBase(Sample::PellorVF) {}
};

// The counts of a data file, after its "[DATA]" line, one a gate.
std::vector<uint32_t> FileCounts(const fs::path& file, std::string* header = nullptr) {
  const std::string text = testing_support::ReadFile(file);
  const std::string mark = "[DATA]\r\n";
  const size_t data = text.find(mark);
  if (header) *header = text.substr(0, data);
  std::vector<uint32_t> counts;
  if (data == std::string::npos) return counts;
  for (size_t at = data + mark.size(); at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    counts.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.find(' ') + 1))));
    at = end + 2;
  }
  return counts;
}

fs::path FileOf(const std::vector<fs::path>& files, const std::string& label) {
  for (const auto& f : files)
    if (f.filename().string().find("_" + label + ".crvdat") != std::string::npos) return f;
  return {};
}

TEST_F(PhotometerEndToEnd, ConnectRunStopAndCloseThePhotometerSampleFromTheRibbon) {
  ASSERT_TRUE(x.Running()) << x.Error();
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    ConnectAndRun(op, frame);
    op.Then({"counts in the data display",
             [&] {
               auto* main = frame()->View()->DataMain();
               return main && main->HasData();
             },
             nullptr, 60000});
    op.Then({"a few gates of the first sky acquisition",
             [&] {
               const fs::path red = FileOf(program.DataFiles(), "RED");
               return !red.empty() && FileCounts(red).size() >= 3;
             },
             [&] { Trigger(*frame(), view::ID_STOP); }, 120000});
    op.Then({"the schedule to stop",
             [&] {
               return frame()->Scheduler()->Scheduler().IsIdle() &&
                      app.GetSystemState() == STATE_STOPPED;
             },
             [&] { frame()->close(); }, 60000});
    op.OnFailure([this, &app](const std::string& failure) { Report(app, failure); });
    RunToTheEnd(app, op, 5);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);

  // The pre-schedule's dark, then the sky: each file's header and a value a
  // gate, the values the unit counted from its start.
  const auto files = program.DataFiles();
  std::string header;
  const auto dark = FileCounts(FileOf(files, "DARK"), &header);
  EXPECT_EQ(dark, (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004})) << LogText(program);
  EXPECT_EQ(header.rfind("\x89"
                         "CRVDAT\r\n",
                         0),
            0u);
  EXPECT_NE(header.find("Filter Label: RED\r\n"), std::string::npos);
  EXPECT_NE(header.find("Number of Gates: 5\r\n"), std::string::npos);
  EXPECT_NE(header.find("Gate Time: 1 s\r\n"), std::string::npos);
  EXPECT_NE(header.find("Shutter: CLOSED\r\n"), std::string::npos);
  const auto red = FileCounts(FileOf(files, "RED"), &header);
  ASSERT_GE(red.size(), 3u);
  for (size_t i = 0; i < red.size(); ++i) EXPECT_EQ(red[i], 1000 + i) << i;
  EXPECT_NE(header.find("Shutter: OPEN\r\n"), std::string::npos);
  EXPECT_NE(header.find("Field of View: 10.0\r\n"), std::string::npos);

  bool engineering = false;
  for (const auto& e : fs::directory_iterator(program.Data()))
    engineering |= e.path().extension() == ".engdat";
  EXPECT_TRUE(engineering) << "the engineering data file";
  ExpectClosedNormally(program);
}

}  // namespace

int main(int argc, char** argv) {
  // Tallyport's libusb must see the simulator's emulated bus.
  tallyport_test::EnsureEmulatedBusPreload(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

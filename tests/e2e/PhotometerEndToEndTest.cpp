// The photometer as a person runs it, on a private X server: Corvane starts
// with the Pellor-VF sample on the simulated instrument, whose counting unit
// is on an emulated USB bus that the program's own Tallyport finds through
// libusb. The operator connects and starts the schedule from the ribbon,
// counts appear in the data display, Stop ends the run and closing the
// window ends the program; the data files hold what the unit counted.
#include <libusb.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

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

// The dialog on top, or null.
QDialog* ModalDialog() {
  return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

// A command that opens a modal dialog runs after the operator's step: the
// operator's timer does not fire again inside its own handler, so it
// would never see the dialog.
void Later(std::function<void()> act) {
  QTimer::singleShot(0, std::move(act));
}

e2e::Operator::Step DialogOpen(const QString& title, std::function<void(QDialog&)> act) {
  return {"the \"" + title.toStdString() + "\" dialog",
          [title] { return ModalDialog() && ModalDialog()->windowTitle() == title; },
          [act] { act(*ModalDialog()); }, 30000};
}

e2e::Operator::Step NoDialog(std::function<void()> act) {
  return {"no dialog open", [] { return !ModalDialog(); }, std::move(act), 30000};
}

// Every dialog with a list of serial ports, opened on the photometer sample
// whose counting unit is on the emulated bus: the port discovery must not
// use up the bus's preload with opens of device files that are not there
// (the program ended with "fd_map_add(): overflow"). Then the instrument is
// connected three times, as after a schedule or a manual run: the zoom
// lens's 7-bit odd-parity line on the simulator's pseudo-terminal takes each
// connect.
TEST_F(PhotometerEndToEnd, DialogsWithPortListsOpenAndTheInstrumentConnectsAgain) {
  ASSERT_TRUE(x.Running()) << x.Error();
  int connects = 0;
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    Operator op(app);
    auto frame = [&app] { return app.MainFrame(); };
    auto reject = [](QDialog& d) { d.reject(); };
    op.Then({"the main window with the sample project",
             [frame] { return frame() && frame()->isVisible() && frame()->Document(); },
             [frame] { Later([frame] { Trigger(*frame(), view::ID_INSTRUMENT_SETTINGS); }); },
             30000});
    for (int round = 0; round < 2; ++round) {  // a second time: nothing was used up
      if (round > 0)
        op.Then(NoDialog(
            [frame] { Later([frame] { Trigger(*frame(), view::ID_INSTRUMENT_SETTINGS); }); }));
      op.Then(DialogOpen("Instrument Settings", reject));
      op.Then(
          NoDialog([frame] { Later([frame] { Trigger(*frame(), view::ID_DEVICE_MANAGER); }); }));
      op.Then(DialogOpen("Device Manager", [](QDialog& d) {
        QPushButton* add = d.findChild<QPushButton*>("1009");  // "Add Device"
        Later([add] { add->click(); });
      }));
      op.Then(DialogOpen("Add Device", [](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("1266");
        auto found = list->findItems("Tovrin", Qt::MatchContains);
        if (!found.isEmpty()) list->setCurrentItem(found.front());
        d.accept();
      }));
      op.Then(DialogOpen("Device Manager", reject));
      op.Then(
          NoDialog([frame] { Later([frame] { Trigger(*frame(), view::ID_EDIT_ACQUISITION); }); }));
      op.Then({"a dialog", [] { return ModalDialog() != nullptr; }, [] { ModalDialog()->reject(); },
               30000});
    }
    for (int i = 0; i < 3; ++i) {
      op.Then(NoDialog([frame] { Trigger(*frame(), view::ID_CONNECT); }));
      op.Then({"the instrument to connect",
               [frame, &connects] {
                 const bool up = frame()->GetConnectionState() == kConnected;
                 connects += up;
                 return up;
               },
               [frame] { Later([frame] { Trigger(*frame(), view::ID_RUN_ACQUIRE); }); }, 60000});
      op.Then({"the manual acquisition dialog", [] { return ModalDialog() != nullptr; },
               [] { ModalDialog()->reject(); }, 30000});
      op.Then(NoDialog([frame] { Trigger(*frame(), view::ID_DISCONNECT); }));
      op.Then({"the instrument to disconnect",
               [frame] { return frame()->GetConnectionState() == kDisconnected; }, nullptr, 60000});
    }
    op.Then(NoDialog([frame] { frame()->close(); }));
    op.OnFailure([this, &app](const std::string& failure) { Report(app, failure); });
    // The window, the dialogs twice over (the first round starts from the
    // window's step), three connects and the close.
    RunToTheEnd(app, op, 1 + 7 + 8 + 3 * 5 + 1);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(connects, 3);
  const std::string log = LogText(program);
  EXPECT_EQ(log.find("SetCommState() failed"), std::string::npos) << log;
  ExpectClosedNormally(program);
}

}  // namespace

int main(int argc, char** argv) {
  // Tallyport's libusb must see the simulator's emulated bus.
  tallyport_test::EnsureEmulatedBusPreload(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// An Andor camera set up from the window as a person does it, on the
// simulated Andor library loaded as the vendor's libandor.so: in
// Instrument Settings the camera type becomes iKon (or iXon), "Refresh"
// lists the library's cameras, OK is refused until one is chosen, choosing
// one fills in its read-out speeds, gains and bit depth, OK keeps it; then
// Connect and Run write frames.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "EndToEndKit.h"
#include "cameras/andor/dialogs/AndorTabDlg.h"
#include "hardware/dialogs/InstrumentSettingsDlg.h"
#include "platform/SharedLibrary.h"

using namespace e2e;

namespace {

struct AndorCase {
  const char* name;
  const char* cameraType;  // as the dialog lists it
  int typeId;
  int entry;  // "CamN" is entry N + 1 of the page's list
  const char* bitDepth;
  const char* firstRate;
  const char* firstGain;
};

// Named in test listings by its camera, not by its bytes.
void PrintTo(const AndorCase& c, std::ostream* os) {
  *os << c.name;
}

// The simulated library's cameras: "Cam0" an iKon, "Cam1" an iXon.
const AndorCase kCases[] = {
    {"Ikon", "Andor iKon", 2, 1, "16-bit", "5 MHz", "1.0x"},
    {"Ixon", "Andor iXon", 3, 2, "14-bit", "17 MHz", "1.0x"},
};

class AndorEndToEnd : public EndToEndBase, public ::testing::WithParamInterface<AndorCase> {
 protected:
  AndorEndToEnd() : EndToEndBase(Sample::Imager) {
    std::string error;
    library = platform::SharedLibrary::Open(std::getenv("CORVANE_ANDOR_LIBRARY"), &error);
    EXPECT_TRUE(library) << error;
  }

  // The library's clock runs at the program's pace (the sample's fast
  // clock), so that exposures and cooling take the time the program waits.
  void KeepLibraryClockInStep(QObject* owner) {
    auto advance = reinterpret_cast<void (*)(int64_t)>(
        library ? library->Symbol("CorvaneSimAdvanceClock") : nullptr);
    ASSERT_NE(advance, nullptr);
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [advance] { advance(20 * (kClockFactor - 1)); });
    timer->start(20);
  }

  template <class Page>
  static Page* ShownPage() {
    for (Page* page : qApp->findChildren<Page*>())
      if (page->isVisible()) return page;
    for (QWidget* top : QApplication::topLevelWidgets())
      for (Page* page : top->findChildren<Page*>())
        if (page->isVisible()) return page;
    return nullptr;
  }
  static CInstrumentSettingsDlg* Dialog() {
    return qobject_cast<CInstrumentSettingsDlg*>(QApplication::activeModalWidget());
  }

  // The operator's steps, from the main window to the schedule stopped;
  // what the page showed goes to `seen`.
  template <class Page>
  void Steps(const AndorCase& c, CCorvaneApp& app, e2e::Operator& op,
             std::function<CMainFrame*()> frame, std::vector<std::string>& seen);

  static constexpr int kClockFactor = 40;  // the sample program's
  std::unique_ptr<platform::SharedLibrary> library;
};

template <class Page>
void AndorEndToEnd::Steps(const AndorCase& c, CCorvaneApp& app, e2e::Operator& op,
                          std::function<CMainFrame*()> frame, std::vector<std::string>& seen) {
  auto page = [] { return AndorEndToEnd::ShownPage<Page>(); };
  op.Then({"the main window with the sample project",
           [frame] { return frame() && frame()->isVisible() && frame()->Document(); },
           [frame] {
             // Deferred: the dialog runs its own loop, and the operator's
             // steps go on inside it.
             QTimer::singleShot(0, [frame] { Trigger(*frame(), view::ID_INSTRUMENT_SETTINGS); });
           },
           30000});
  op.Then({"Instrument Settings", [] { return AndorEndToEnd::Dialog() != nullptr; },
           [c] {
             QComboBox* type = AndorEndToEnd::Dialog()->Combo("1082");
             ASSERT_NE(type, nullptr);
             const int at = type->findText(c.cameraType);
             ASSERT_GE(at, 0) << c.cameraType;
             type->setCurrentIndex(at);
           },
           30000});
  op.Then({"the camera's page", [page] { return page() != nullptr; },
           [page] { page()->RefreshButton()->click(); }, 30000});
  auto ok = [] {
    auto* buttons = AndorEndToEnd::Dialog()->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
  };
  op.Then({"the library's cameras listed", [page] { return page()->CameraList()->count() == 3; },
           ok, 30000});
  // No camera chosen yet: OK would keep a camera without a readout rate.
  op.Then({"OK refused without a camera",
           [this] { return AndorEndToEnd::Dialog() && program.Prompt().Questions().size() == 1; },
           [page, c] { page()->CameraList()->setCurrentIndex(c.entry); }, 30000});
  op.Then({"the camera's read-out speeds, gains and bit depth",
           [page] { return page()->RateList()->count() > 0 && page()->GainList()->count() > 0; },
           [page, c, ok, &seen] {
             Page* p = page();
             seen = {p->CameraList()->currentText().toStdString(),
                     p->Description()->text().toStdString(),
                     p->RateList()->itemText(0).toStdString(),
                     p->GainList()->itemText(0).toStdString(), p->BitDepth()->text().toStdString()};
             // For a person to look at: <build>/screenshots/andor-<camera>.png.
             QDir shots(QCoreApplication::applicationDirPath() + "/../screenshots");
             shots.mkpath(".");
             AndorEndToEnd::Dialog()->grab().save(
                 shots.filePath(QString("andor-") + c.name + ".png"), "PNG");
             ok();
           },
           30000});
  op.Then({"the dialog to close with the camera kept",
           [c] {
             auto instrument = theInstrument.Get();
             return !AndorEndToEnd::Dialog() && instrument && instrument->GetCamera() &&
                    instrument->GetCameraType() == c.typeId;
           },
           [frame] { Trigger(*frame(), view::ID_CONNECT); }, 30000});
  op.Then({"the instrument to connect",
           [frame] { return frame()->GetConnectionState() == kConnected; },
           [frame] { Trigger(*frame(), view::ID_RUN); }, 120000});
  op.Then({"frames saved", [this] { return program.SavedFrames() >= 2; },
           [frame] { Trigger(*frame(), view::ID_STOP); }, 180000});
  op.Then({"the schedule to stop",
           [&app, frame] {
             return frame()->Scheduler()->Scheduler().IsIdle() &&
                    app.GetSystemState() == STATE_STOPPED;
           },
           [frame] {
             frame()->Document()->SetModifiedFlag(false);
             frame()->close();
           },
           60000});
}

TEST_P(AndorEndToEnd, ChooseTheCameraInInstrumentSettingsThenConnectAndRun) {
  ASSERT_TRUE(x.Running()) << x.Error();
  ASSERT_TRUE(library);
  const AndorCase& c = GetParam();
  std::vector<std::string> seen;
  {
    int argc = 1;
    CCorvaneApp app(argc, argv);
    program.UseScriptedPrompt();
    e2e::Operator op(app);
    KeepLibraryClockInStep(&app);
    auto frame = [&app] { return app.MainFrame(); };
    if (c.typeId == 2)
      Steps<CIkonTabDlg>(c, app, op, frame, seen);
    else
      Steps<CIxonTabDlg>(c, app, op, frame, seen);
    op.OnFailure([this, &app](const std::string& failure) { Report(app, failure); });
    RunToTheEnd(app, op, 10);
  }
  ASSERT_EQ(lastStep, "");
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Cam" + std::to_string(c.entry - 1));
  EXPECT_EQ(seen[1].rfind(c.typeId == 2 ? "Andor iKon; " : "Andor iXon; ", 0), 0u) << seen[1];
  EXPECT_EQ(seen[2], c.firstRate);
  EXPECT_EQ(seen[3], c.firstGain);
  EXPECT_EQ(seen[4], c.bitDepth);
  EXPECT_GE(program.SavedFrames(), 2u);
  const std::string log = LogText(program);
  EXPECT_NE(log.find("Successfully disconnected."), std::string::npos);
  EXPECT_EQ(log.find("DRV_P1INVALID"), std::string::npos) << program.LogTail();
  EXPECT_EQ(log.find("did not cool"), std::string::npos) << program.LogTail();
  EXPECT_NE(log.find("CCorvaneApp::ExitInstance() Application is closing normally."),
            std::string::npos);
  const auto asked = program.Prompt().Questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, c.typeId == 2 ? "No camera selected!\nPlease select your iKon camera."
                                         : "No camera selected!\nPlease select your iXon camera.");
}

INSTANTIATE_TEST_SUITE_P(Andor, AndorEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Message boxes asked for by code that is not a window: a notice from a
// worker thread (a log that cannot open its file) is shown by the
// user-interface thread, never by the worker, and the worker does not wait.
#include "ui/QtPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>

#include "appbase/log/LogFile.h"
#include "support/TestSupport.h"
#include "ui/QtTestMain.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::vector<QMessageBox*> Boxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w)) boxes.push_back(box);
  return boxes;
}

TEST(QtPrompt, LogNoticeFromAWorkerIsShownByTheWindowThread) {
  QObject context;
  auto previous = platform::SetPrompt(std::make_shared<CQtPrompt>(&context));
  testing_support::TempDir dir;
  // A file where the log's folder should be: the log cannot open.
  testing_support::WriteFile(dir / "blocker", "");
  const std::string folder = (dir / "blocker" / "Logs").string();
  std::thread worker([&folder] {
    CLogFile log(folder, "Corvane", 2);
    log.LogError("a line that cannot be written");
  });
  worker.join();
  EXPECT_TRUE(Boxes().empty()) << "nothing is shown before the window thread runs";
  ASSERT_TRUE(WaitUntil([] { return !Boxes().empty(); }, 5000)) << "the notice never showed";
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->thread(), QApplication::instance()->thread());
  EXPECT_EQ(boxes[0]->windowTitle(), "Error");
  EXPECT_EQ(boxes[0]->text().toStdString().rfind("Error opening log file with path: " + folder, 0),
            0u);
  EXPECT_FALSE(boxes[0]->isModal()) << "a notice blocks nobody";
  boxes[0]->close();
  platform::SetPrompt(previous);
  QApplication::processEvents();
}

// A question from a worker waits for the person's answer on the window
// thread and returns it; the text the box read was the worker's own, which
// the worker changes once it has the answer.
TEST(QtPrompt, QuestionFromAWorkerReturnsTheButtonPressed) {
  QObject context;
  auto previous = platform::SetPrompt(std::make_shared<CQtPrompt>(&context));
  for (auto [button, expected] :
       {std::pair{QMessageBox::No, platform::IDNO}, std::pair{QMessageBox::Yes, platform::IDYES}}) {
    // Shared with the worker, which a failed test leaves waiting.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    std::thread worker([answer] {
      std::string text = "Overwrite the existing files?";
      *answer = platform::GetPrompt().Ask(text, "Question",
                                          platform::MB_YESNO | platform::MB_ICONQUESTION);
      text.assign(64, 'x');
    });
    // The person: reads the box when it is up (inside its own event loop)
    // and presses the button.
    std::string shownText;
    int answerWhileShown = 0;
    QTimer person;
    person.setInterval(20);
    QObject::connect(&person, &QTimer::timeout, [&, button = button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shownText = box->text().toStdString();
      answerWhileShown = answer->load();
      box->button(button)->click();
    });
    person.start();
    const bool answered = WaitUntil([&] { return answer->load() != -1; }, 10000);
    person.stop();
    if (!answered) {
      worker.detach();
      FAIL() << "the question was never answered";
    }
    worker.join();
    EXPECT_EQ(shownText, "Overwrite the existing files?");
    EXPECT_EQ(answerWhileShown, -1) << "the worker waits while the box is up";
    EXPECT_EQ(answer->load(), expected);
  }
  platform::SetPrompt(previous);
}

// Eats the queued calls to its object, as happens to a call whose receiver
// is gone before the window thread came to it.
class DropQueuedCalls : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MetaCall) return false;
    dropped = true;
    return true;
  }
  bool dropped = false;
};

// A question that is never asked (its call dropped unasked) answers
// IDCANCEL, never OK: the worker must not go on as if the person agreed.
TEST(QtPrompt, QuestionDroppedUnaskedAnswersCancel) {
  QObject context;
  DropQueuedCalls drop;
  context.installEventFilter(&drop);
  auto previous = platform::SetPrompt(std::make_shared<CQtPrompt>(&context));
  for (unsigned flags : {platform::MB_OK, platform::MB_OKCANCEL, platform::MB_YESNO}) {
    SCOPED_TRACE(flags);
    drop.dropped = false;
    auto answer = std::make_shared<std::atomic<int>>(-1);
    std::thread worker([answer, flags] {
      *answer = platform::GetPrompt().Ask("Start the calibration now?", "Question",
                                          flags | platform::MB_ICONQUESTION);
    });
    const bool answered = WaitUntil([&] { return answer->load() != -1; }, 10000);
    if (!answered) {
      worker.detach();
      FAIL() << "the dropped question left the worker waiting";
    }
    worker.join();
    EXPECT_TRUE(drop.dropped);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(answer->load(), platform::IDCANCEL);
  }
  platform::SetPrompt(previous);
}

}  // namespace

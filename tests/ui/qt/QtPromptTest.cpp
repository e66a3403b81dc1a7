// Message boxes asked for by code that is not a window: a notice from a
// worker thread (a log that cannot open its file) is shown by the
// user-interface thread, never by the worker, and the worker does not wait.
#include "ui/QtPrompt.h"

#include <QApplication>
#include <QMessageBox>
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

}  // namespace

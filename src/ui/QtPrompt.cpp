#include "ui/QtPrompt.h"

#include <QMessageBox>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QMessageBox* MakeBox(const std::string& text, const std::string& caption, unsigned flags) {
  auto* box = new QMessageBox;
  box->setWindowTitle(QString::fromStdString(caption));
  box->setText(QString::fromStdString(text));
  switch (flags & 0xF0) {
    case platform::MB_ICONERROR:
      box->setIcon(QMessageBox::Critical);
      break;
    case platform::MB_ICONQUESTION:
      box->setIcon(QMessageBox::Question);
      break;
    case platform::MB_ICONWARNING:
      box->setIcon(QMessageBox::Warning);
      break;
    case platform::MB_ICONINFORMATION:
      box->setIcon(QMessageBox::Information);
      break;
  }
  switch (flags & platform::MB_TYPEMASK) {
    case platform::MB_OKCANCEL:
      box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case platform::MB_YESNO:
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case platform::MB_YESNOCANCEL:
      box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default:
      box->setStandardButtons(QMessageBox::Ok);
  }
  return box;
}

int ToAnswer(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return platform::IDOK;
    case QMessageBox::Yes:
      return platform::IDYES;
    case QMessageBox::No:
      return platform::IDNO;
    default:
      return platform::IDCANCEL;
  }
}

int AskHere(const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox* box = MakeBox(text, caption, flags);
  const int answer = ToAnswer(box->exec());
  delete box;
  return answer;
}

// The answer of a box asked from another thread; the first given counts.
class CReply {
 public:
  void Give(int answer) {
    {
      std::lock_guard lock(m_mutex);
      if (m_given) return;
      m_answer = answer;
      m_given = true;
    }
    m_cv.notify_all();
  }
  int Wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_given; });
    return m_answer;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_given = false;
  int m_answer = platform::IDCANCEL;
};

// Held only by the queued call: when the call goes, asked or not, the
// asking thread has its answer.
struct CCancelWhenDropped {
  explicit CCancelWhenDropped(std::shared_ptr<CReply> r) : reply(std::move(r)) {}
  ~CCancelWhenDropped() { reply->Give(platform::IDCANCEL); }
  CCancelWhenDropped(const CCancelWhenDropped&) = delete;
  CCancelWhenDropped& operator=(const CCancelWhenDropped&) = delete;
  std::shared_ptr<CReply> reply;
};

}  // namespace

int CQtPrompt::Ask(const std::string& text, const std::string& caption, unsigned flags) {
  if (QThread::currentThread() == m_context->thread()) return AskHere(text, caption, flags);
  // The box is asked on the window's thread while this one waits for its
  // answer under a lock of its own, so the answer and what the box read
  // are ordered with this thread's later work (Qt's own blocking call
  // orders them too, but out of sight of the thread checkers). A call that
  // is dropped unasked, its receiver gone, answers IDCANCEL.
  auto reply = std::make_shared<CReply>();
  auto unasked = std::make_shared<CCancelWhenDropped>(reply);
  QMetaObject::invokeMethod(
      m_context,
      [unasked, text, caption, flags] { unasked->reply->Give(AskHere(text, caption, flags)); },
      Qt::QueuedConnection);
  unasked.reset();
  return reply->Wait();
}

void CQtPrompt::Notify(const std::string& text, const std::string& caption, unsigned flags) {
  QMetaObject::invokeMethod(
      m_context,
      [text, caption, flags] {
        QMessageBox* box = MakeBox(text, caption, flags);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
      },
      Qt::QueuedConnection);
}

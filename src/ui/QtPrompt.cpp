#include "ui/QtPrompt.h"

#include <QMessageBox>
#include <QThread>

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

}  // namespace

int CQtPrompt::Ask(const std::string& text, const std::string& caption, unsigned flags) {
  int answer = platform::IDCANCEL;
  auto ask = [&] {
    QMessageBox* box = MakeBox(text, caption, flags);
    answer = ToAnswer(box->exec());
    delete box;
  };
  if (QThread::currentThread() == m_context->thread())
    ask();
  else
    QMetaObject::invokeMethod(m_context, ask, Qt::BlockingQueuedConnection);
  return answer;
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

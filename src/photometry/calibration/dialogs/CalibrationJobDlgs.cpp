#include "photometry/calibration/dialogs/CalibrationJobDlgs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "appbase/log/LogFile.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

// Log box, progress bar and the two buttons, as both dialogs lay them out.
void Build(QDialog& dlg, CAppendEdit*& log, QProgressBar*& progress, QPushButton*& ok,
           QPushButton*& cancel) {
  auto* layout = new QVBoxLayout(&dlg);
  log = new CAppendEdit(&dlg);
  log->setReadOnly(true);
  log->setMinimumSize(520, 180);
  progress = new QProgressBar(&dlg);
  progress->setRange(0, 100);
  progress->setValue(0);
  ok = new QPushButton("OK", &dlg);
  cancel = new QPushButton("Cancel", &dlg);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addWidget(log);
  layout->addWidget(progress);
  layout->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
}

}  // namespace

CQueuedJobSink::CQueuedJobSink(QObject* receiver, CAppendEdit* log, QProgressBar* progress,
                               std::function<void(bool)> done)
    : m_receiver(receiver), m_log(log), m_progress(progress), m_done(std::move(done)) {}

void CQueuedJobSink::AppendText(const std::string& text, bool lineBreak) {
  QString t = QString::fromStdString(text);
  CAppendEdit* log = m_log;
  QMetaObject::invokeMethod(
      m_receiver, [log, t, lineBreak] { log->AppendText(t, lineBreak ? TRUE : FALSE); },
      Qt::QueuedConnection);
}

void CQueuedJobSink::SetProgress(int percent) {
  QProgressBar* bar = m_progress;
  QMetaObject::invokeMethod(
      m_receiver, [bar, percent] { bar->setValue(percent); }, Qt::QueuedConnection);
}

void CQueuedJobSink::Done(bool success) {
  auto done = m_done;
  QMetaObject::invokeMethod(
      m_receiver, [done, success] { done(success); }, Qt::QueuedConnection);
}

// ---- the job dialog -------------------------------------------------------

CCalibrationJobDlg::CCalibrationJobDlg(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  Build(*this, m_logBox, m_progress, m_ok, m_cancel);
  m_sink = std::make_unique<CQueuedJobSink>(this, m_logBox, m_progress, [this](bool success) {
    m_thread.Join();  // the end report is the job's last act
    if (!m_cancelled) OnJobDone(success);
  });
}

void CCalibrationJobDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_started) return;
  m_started = true;
  if (!m_thread.Start([this](std::stop_token stop) { RunJob(*m_sink, stop); }))
    platform::GetPrompt().Ask("Error starting thread.", "Corvane", platform::MB_OK);
}

void CCalibrationJobDlg::reject() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_cancelled = true;
  // The job only queues, so it ends without this thread's help; after the
  // join its results are complete and nobody writes them any more.
  m_thread.CancelAndJoin();
  QApplication::restoreOverrideCursor();
  QDialog::reject();
}

// ---- the check ------------------------------------------------------------

CParseCalibrationConfigDlg::CParseCalibrationConfigDlg(std::vector<std::string> runFiles,
                                                       std::shared_ptr<ICalFileContext> context,
                                                       std::shared_ptr<CLogFile> log,
                                                       QWidget* parent)
    : CCalibrationJobDlg("Parsing Configuration Files ...", parent),
      m_checker(std::move(runFiles), std::move(context), std::move(log)) {
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
}

CParseCalibrationConfigDlg::~CParseCalibrationConfigDlg() {
  JoinJob();
}

void CParseCalibrationConfigDlg::RunJob(ICalibrationJobSink& sink, std::stop_token stop) {
  m_checker.Run(sink, stop);
}

void CParseCalibrationConfigDlg::OnJobDone(bool success) {
  m_logBox->AppendText(success ? "All files parsed and confirmed OK."
                               : "One or more errors occured. See output above for details.",
                       TRUE);
  m_ok->setEnabled(true);
  m_cancel->setEnabled(false);
  m_progress->setValue(100);
}

// ---- the start ------------------------------------------------------------

CStartingCalibrationDlg::CStartingCalibrationDlg(std::string inputFilePath,
                                                 std::shared_ptr<ICalFileContext> context,
                                                 ICalibrationHandover& handover,
                                                 std::shared_ptr<CLogFile> log, QWidget* parent)
    : CCalibrationJobDlg("Starting Calibration Session ...", parent),
      m_handover(handover),
      m_log(log),
      m_starter(std::move(inputFilePath), handover.GetInstrumentModel(), std::move(context),
                std::move(log)) {
  m_ok->hide();
}

CStartingCalibrationDlg::~CStartingCalibrationDlg() {
  JoinJob();
}

void CStartingCalibrationDlg::RunJob(ICalibrationJobSink& sink, std::stop_token stop) {
  m_starter.Run(sink, stop);
}

void CStartingCalibrationDlg::OnJobDone(bool success) {
  if (!success) return;
  CalibrationStartResult& result = m_starter.Result();
  if (result.MappingLogWritten && !result.MappingLog.Message.empty())
    platform::GetPrompt().Ask(result.MappingLog.Message, "Error",
                              platform::MB_OK | platform::MB_ICONWARNING);
  // The records reach the project here, on the dialog's thread, and only
  // from a start that ran to its end.
  CompleteCalibrationStart(result, m_handover, m_log.get());
  accept();
}

std::vector<std::string> RunCheckDialog(const std::vector<std::string>& runFiles,
                                        std::shared_ptr<ICalFileContext> context,
                                        std::shared_ptr<CLogFile> log, QWidget* parent) {
  CParseCalibrationConfigDlg dlg(runFiles, std::move(context), std::move(log), parent);
  dlg.exec();
  return dlg.Accepted();
}

#pragma once
// The two dialogs that run a calibration job and show its report: the check
// of run files being added to a calibration run ("Parsing Configuration
// Files ...") and the start of a calibration run ("Starting Calibration
// Session ..."). The job reports only by queued calls, so Cancel can stop
// and join it on the dialog's thread without waiting on itself.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "photometry/calibration/CalibrationJobs.h"

class CAppendEdit;
class CLogFile;
class QProgressBar;
class QPushButton;

// Queues a job's report onto a dialog's thread; reports that arrive after
// the dialog has gone are dropped.
class CQueuedJobSink final : public ICalibrationJobSink {
 public:
  CQueuedJobSink(QObject* receiver, CAppendEdit* log, QProgressBar* progress,
                 std::function<void(bool)> done);
  void AppendText(const std::string& text, bool lineBreak) override;
  void SetProgress(int percent) override;
  void Done(bool success) override;

 private:
  QObject* m_receiver;
  CAppendEdit* m_log;
  QProgressBar* m_progress;
  std::function<void(bool)> m_done;
};

// A dialog that runs one job when it is first shown and reports it in its
// log box and progress bar. Cancel stops and joins the job.
class CCalibrationJobDlg : public QDialog {
  Q_OBJECT
 public:
  CAppendEdit* LogBox() const { return m_logBox; }
  QProgressBar* Progress() const { return m_progress; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }
  std::stop_token JobStopToken() const { return m_thread.StopToken(); }

 public slots:
  void reject() override;

 protected:
  CCalibrationJobDlg(const QString& title, QWidget* parent);
  void showEvent(QShowEvent* event) override;
  // On the job's thread.
  virtual void RunJob(ICalibrationJobSink& sink, std::stop_token stop) = 0;
  // On the dialog's thread, after the job has been joined.
  virtual void OnJobDone(bool success) = 0;
  // Every derived dialog joins in its destructor, before its job's data go.
  void JoinJob() { m_thread.CancelAndJoin(); }
  bool IsCancelled() const { return m_cancelled; }

  CAppendEdit* m_logBox;
  QProgressBar* m_progress;
  QPushButton* m_ok;
  QPushButton* m_cancel;

 private:
  std::unique_ptr<CQueuedJobSink> m_sink;
  bool m_started = false;
  bool m_cancelled = false;
  CCalibrationJobThread m_thread;
};

class CParseCalibrationConfigDlg : public CCalibrationJobDlg {
  Q_OBJECT
 public:
  CParseCalibrationConfigDlg(std::vector<std::string> runFiles,
                             std::shared_ptr<ICalFileContext> context,
                             std::shared_ptr<CLogFile> log = nullptr, QWidget* parent = nullptr);
  ~CParseCalibrationConfigDlg() override;

  // The run files that passed, in the order of the check; complete once
  // the dialog has ended (whichever button ended it).
  const std::vector<std::string>& Accepted() const { return m_checker.Accepted(); }

 protected:
  void RunJob(ICalibrationJobSink& sink, std::stop_token stop) override;
  void OnJobDone(bool success) override;

 private:
  CRunFileChecker m_checker;
};

class CStartingCalibrationDlg : public CCalibrationJobDlg {
  Q_OBJECT
 public:
  // The run files and the configured instrument are read here, on the
  // dialog's thread, before the job starts.
  CStartingCalibrationDlg(std::string inputFilePath, std::shared_ptr<ICalFileContext> context,
                          ICalibrationHandover& handover, std::shared_ptr<CLogFile> log = nullptr,
                          QWidget* parent = nullptr);
  ~CStartingCalibrationDlg() override;

 protected:
  void RunJob(ICalibrationJobSink& sink, std::stop_token stop) override;
  void OnJobDone(bool success) override;

 private:
  ICalibrationHandover& m_handover;
  std::shared_ptr<CLogFile> m_log;
  CCalibrationStarter m_starter;
};

// Runs the check dialog modally on the run files and answers those that
// passed (whichever button ended it).
std::vector<std::string> RunCheckDialog(const std::vector<std::string>& runFiles,
                                        std::shared_ptr<ICalFileContext> context,
                                        std::shared_ptr<CLogFile> log, QWidget* parent);

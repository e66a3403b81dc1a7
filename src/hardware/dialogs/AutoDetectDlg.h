#pragma once
// "Auto-detecting Instrument ..." and "Auto-detecting Variable Attenuator
// ...": the search runs on a worker from the moment the dialog opens; the
// worker only posts its progress, so the dialog stays responsive. Cancel,
// Escape and the close box stop the worker and close the dialog once it has
// ended, without blocking the event loop meanwhile.
#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "hardware/instrument/AutoDetect.h"
#include "platform/Event.h"

class CAppendEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class CAutoDetectDlgBase : public QDialog {
  Q_OBJECT
 public:
  ~CAutoDetectDlgBase() override;

  bool Found() const { return m_found; }
  bool IsSearching() const { return m_running.load(); }
  CAppendEdit* ProgressText() const { return m_text; }
  QProgressBar* ProgressBar() const { return m_bar; }
  QPushButton* DoneButton() const { return m_done; }
  QPushButton* CancelButton() const { return m_cancel; }

  void OnCancel();
  void accept() override;
  void reject() override;

 protected:
  // `ports`: the ports to search; none given: the discovery's, read when the
  // search starts.
  CAutoDetectDlgBase(const char* caption, std::optional<std::vector<int>> ports, QWidget* parent);
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The search on the worker thread; answers the found flag.
  virtual bool Search(const std::vector<int>& ports, platform::Event& stop,
                      CAutoDetectProgress& sink) = 0;

 private:
  class Sink;
  void Start();
  void FinishCancel();

  std::optional<std::vector<int>> m_ports;
  platform::Event m_stop;
  std::atomic<bool> m_running{false};
  bool m_found = false;
  bool m_started = false;
  bool m_cancelling = false;
  std::unique_ptr<Sink> m_sink;
  std::jthread m_worker;
  CAppendEdit* m_text = nullptr;
  QProgressBar* m_bar = nullptr;
  QPushButton* m_done = nullptr;
  QPushButton* m_cancel = nullptr;
  QTimer* m_cancelPoll = nullptr;
};

class CAutoDetectInstrumentDlg : public CAutoDetectDlgBase {
  Q_OBJECT
 public:
  explicit CAutoDetectInstrumentDlg(QWidget* parent = nullptr,
                                    std::optional<std::vector<int>> ports = std::nullopt);
  // Read after the dialog has ended.
  const _INSTRUMENT_SETTINGS& DetectedSettings() const { return m_result.settings; }
  const _INSTRUMENT_INFO& DetectedReport() const { return m_result.report; }
  const AUTO_DETECT_RESULT& DetectedResult() const { return m_result; }

 protected:
  bool Search(const std::vector<int>& ports, platform::Event& stop,
              CAutoDetectProgress& sink) override;

 private:
  AUTO_DETECT_RESULT m_result = NewAutoDetectResult();
};

class CAutoDetectVADlg : public CAutoDetectDlgBase {
  Q_OBJECT
 public:
  explicit CAutoDetectVADlg(QWidget* parent = nullptr,
                            std::optional<std::vector<int>> ports = std::nullopt);
  // Read after the dialog has ended.
  const _COM_SETTINGS& GetCOMSettings() const { return m_settings; }

 protected:
  bool Search(const std::vector<int>& ports, platform::Event& stop,
              CAutoDetectProgress& sink) override;

 private:
  _COM_SETTINGS m_settings = ProbeSettings(0);
};

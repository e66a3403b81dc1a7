#include "hardware/dialogs/AutoDetectDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "appbase/log/LogFile.h"
#include "hardware/serial/ComPortDiscovery.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

// Posts every report to the dialog's thread; never waits for it.
class CAutoDetectDlgBase::Sink : public CAutoDetectProgress {
 public:
  explicit Sink(CAutoDetectDlgBase* dlg) : m_dlg(dlg) {}
  void AppendText(const std::string& text, bool lineBreak) override {
    const QString shown = QString::fromStdString(text).replace("\r\n", "\n");
    Post([shown, lineBreak](CAutoDetectDlgBase* d) { d->m_text->AppendText(shown, lineBreak); });
  }
  void ShowMessage(const std::string& text) override {
    Post([text](CAutoDetectDlgBase*) {
      platform::GetPrompt().Ask(text, "Corvane", platform::MB_OK);
    });
  }
  void SetProgress(int position) override {
    Post([position](CAutoDetectDlgBase* d) { d->m_bar->setValue(position); });
  }
  void SearchEnded() override {
    Post([](CAutoDetectDlgBase* d) {
      if (d->m_stop.IsSet()) return;
      d->m_done->setEnabled(true);
      d->m_cancel->setEnabled(false);
    });
  }

 private:
  template <typename F>
  void Post(F f) {
    CAutoDetectDlgBase* dlg = m_dlg;
    QMetaObject::invokeMethod(
        dlg, [dlg, f] { f(dlg); }, Qt::QueuedConnection);
  }
  CAutoDetectDlgBase* m_dlg;
};

CAutoDetectDlgBase::CAutoDetectDlgBase(const char* caption, std::optional<std::vector<int>> ports,
                                       QWidget* parent)
    : QDialog(parent), m_ports(std::move(ports)), m_sink(std::make_unique<Sink>(this)) {
  setWindowTitle(caption);
  m_text = new CAppendEdit(this);
  m_text->setObjectName("1167");
  m_bar = new QProgressBar(this);
  m_bar->setObjectName("1165");
  m_bar->setEnabled(false);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_done = new QPushButton("Done", this);
  m_done->setEnabled(false);
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("1170");
  m_cancel->setAutoDefault(false);
  connect(m_done, &QPushButton::clicked, this, &CAutoDetectDlgBase::accept);
  connect(m_cancel, &QPushButton::clicked, this, &CAutoDetectDlgBase::OnCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_done);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_bar);
  layout->addLayout(buttons);
  resize(520, 360);
  m_cancelPoll = new QTimer(this);
  m_cancelPoll->setInterval(20);
  connect(m_cancelPoll, &QTimer::timeout, this, [this] {
    if (!m_running.load()) FinishCancel();
  });
}

CAutoDetectDlgBase::~CAutoDetectDlgBase() {
  m_stop.Set();
  if (m_worker.joinable()) m_worker.join();
}

void CAutoDetectDlgBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_started) Start();
}

void CAutoDetectDlgBase::Start() {
  m_started = true;
  m_stop.ResetEvent();
  m_done->setEnabled(false);
  m_cancel->setEnabled(true);
  m_text->clear();
  std::vector<int> ports;
  if (m_ports)
    ports = *m_ports;
  else
    EnumerateComPorts(ports);
  m_running = true;
  try {
    m_worker = std::jthread([this, ports] {
      const bool found = Search(ports, m_stop, *m_sink);
      // Read by the dialog's thread only after the worker is joined.
      m_found = found;
      m_running = false;
    });
  } catch (const std::system_error&) {
    m_running = false;
    platform::GetPrompt().Ask("Error starting thread.", "Corvane", platform::MB_OK);
  }
}

void CAutoDetectDlgBase::OnCancel() {
  if (m_cancelling) return;
  m_cancelling = true;
  m_stop.Set();
  m_cancel->setEnabled(false);
  m_done->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The event loop keeps running while the worker ends: it may be posting.
  if (m_running.load())
    m_cancelPoll->start();
  else
    FinishCancel();
}

void CAutoDetectDlgBase::FinishCancel() {
  m_cancelPoll->stop();
  if (m_worker.joinable()) m_worker.join();
  QApplication::restoreOverrideCursor();
  m_cancelling = false;
  m_found = false;
  QDialog::reject();
}

void CAutoDetectDlgBase::accept() {
  // "Done" comes after the worker's last report; the worker ends without
  // waiting for anything, and its results are read once it has.
  if (m_worker.joinable()) m_worker.join();
  QDialog::accept();
}

void CAutoDetectDlgBase::reject() {
  OnCancel();
}

void CAutoDetectDlgBase::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnCancel();
}

CAutoDetectInstrumentDlg::CAutoDetectInstrumentDlg(QWidget* parent,
                                                   std::optional<std::vector<int>> ports)
    : CAutoDetectDlgBase("Auto-detecting Instrument ...", std::move(ports), parent) {}

bool CAutoDetectInstrumentDlg::Search(const std::vector<int>& ports, platform::Event& stop,
                                      CAutoDetectProgress& sink) {
  AUTO_DETECT_RESULT result = NewAutoDetectResult();
  SearchInstrument(ports, CLogFile::GetMainLog(), stop, sink, result);
  m_result = result;
  return result.found;
}

CAutoDetectVADlg::CAutoDetectVADlg(QWidget* parent, std::optional<std::vector<int>> ports)
    : CAutoDetectDlgBase("Auto-detecting Variable Attenuator ...", std::move(ports), parent) {}

bool CAutoDetectVADlg::Search(const std::vector<int>& ports, platform::Event& stop,
                              CAutoDetectProgress& sink) {
  _COM_SETTINGS found = ProbeSettings(0);
  const bool ok = SearchAttenuator(ports, CLogFile::GetMainLog(), stop, sink, found);
  if (ok) m_settings = found;
  return ok;
}

#pragma once
// Rigwell's main window: choose the instrument type, configure and test its
// ports, connect, and drive the instrument by hand, with every byte the
// devices write and every line they receive in the terminal below.
#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "platform/MessageTarget.h"
#include "rigwell/RigwellDlgCore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class CNumberEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTextEdit;
class QTimer;
class CRigwellDlg;
class CSpinArrows;
class CClickablePicture;

// Messages to the main window, handled on its thread.
class CRigwellMessageTarget final : public platform::MessageTarget {
 public:
  explicit CRigwellMessageTarget(CRigwellDlg& dlg) : m_dlg(&dlg) {}
  using platform::MessageTarget::Post;
  using platform::MessageTarget::Send;
  bool Post(platform::Message message) override;
  intptr_t Send(platform::Message message) override;

 private:
  CRigwellDlg* m_dlg;
};

class CRigwellDlg : public QDialog, public ITerminalSink {
  Q_OBJECT
 public:
  explicit CRigwellDlg(QWidget* parent = nullptr);
  ~CRigwellDlg() override;

  void AppendTerminalText(const std::string& text, int kind) override;
  intptr_t HandleMessage(platform::Message& message);
  // The enable rules and the status text (on every idle pass).
  void UpdateControls();

  CRigwellDlgCore& Core() { return *m_core; }
  platform::MessageTarget& MessageTarget() { return m_target; }
  template <typename T>
  T* Control(const char* name) const {
    return findChild<T*>(name);
  }
  QTextEdit* Terminal() const { return m_terminal; }
  QMenuBar* MenuBar() const { return m_menu; }
  CSpinArrows* SetpointSpin() const { return m_setpointSpin; }
  CSpinArrows* FiltersSpin() const { return m_filtersSpin; }

  // The handlers, also driven by the tests.
  void ChooseType(int type);
  void OnNumberOfFiltersEdited();
  void OnSetpointEdited();
  // The settings an "Advanced ..." dialog gave: the record takes them and
  // that port's list selects the new port.
  void ApplyAdvanced(bool instrument, const _COM_SETTINGS& settings);

 private:
  QWidget* BuildContents();
  void BuildMenu();
  void RefreshComPorts();
  void Advanced(bool instrument);
  void ShowReading(const char* name, const std::optional<std::string>& text);

  CRigwellMessageTarget m_target;  // first: the devices post to it until the core is gone
  QMenuBar* m_menu = nullptr;
  QScrollArea* m_scroll = nullptr;
  QTextEdit* m_terminal = nullptr;
  QLabel* m_statusText = nullptr;
  QComboBox* m_instrumentPort = nullptr;
  QComboBox* m_tempPort = nullptr;
  QComboBox* m_desiredFilter = nullptr;
  QLineEdit* m_filters = nullptr;
  CNumberEdit* m_setpoint = nullptr;
  CSpinArrows* m_filtersSpin = nullptr;
  CSpinArrows* m_setpointSpin = nullptr;
  QTimer* m_idle = nullptr;
  QTimer* m_autoRefresh = nullptr;
  std::unique_ptr<CRigwellDlgCore> m_core;
};

#pragma once
// "Shutter Controller Light Sensor Threshold Configuration": the threshold
// search and, with the advanced controls, the threshold and write-protect
// commands by hand.
#include <QDialog>
#include <memory>

#include "rigwell/LightSensorThreshold.h"
#include "rigwell/dialogs/RigwellWidgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CShutterControllerLightSensorThresholdDlg : public QDialog, public IThresholdView {
  Q_OBJECT
 public:
  explicit CShutterControllerLightSensorThresholdDlg(
      QWidget* parent = nullptr, int stepLimit = CLightSensorThresholdCore::kDefaultStepLimit);
  ~CShutterControllerLightSensorThresholdDlg() override;

  // The search's view (called on its thread, served on the window's).
  void SetProgress(double percent, const std::string& text) override;
  void SetIdle(bool idle) override;
  void ShowThresholds(const std::string& active, const std::string& lightLevel) override;

  void UpdateControls();
  CLightSensorThresholdCore& Core() { return *m_core; }
  QPushButton* Button(const char* name) const;
  QComboBox* PortList() const { return m_port; }
  QCheckBox* AdvancedBox() const { return m_advanced; }
  QLineEdit* ActiveEdit() const { return m_active; }
  QLineEdit* LightLevelEdit() const { return m_lightLevel; }
  QLineEdit* DesiredEdit() const { return m_desired; }
  QLabel* Status() const { return m_progress.status; }
  QLabel* Percent() const { return m_progress.percent; }
  QProgressBar* Bar() const { return m_progress.bar; }
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* AddButton(const char* text, const char* name);
  void OnConnectToggled(bool checked);
  void OnDesiredEdited();

  QComboBox* m_port;
  CProgressControls m_progress;
  QCheckBox* m_advanced;
  QLineEdit* m_active;
  QLineEdit* m_lightLevel;
  QLineEdit* m_desired;
  std::vector<QLabel*> m_thresholdLabels;
  std::unique_ptr<CLightSensorThresholdCore> m_core;
};

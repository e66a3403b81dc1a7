#pragma once
// The Pellor-VF photometer's page of the camera settings tab strip: the
// zoom lens controller's port, the lens's field-of-view characterization
// file and the default field of view, and the identity of the counting unit.
// The decisions are those of PellorVfPage.
#include <functional>

#include "cameras/base/dialogs/CameraTabDlg.h"

class CC8855Counter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CPellorVFTabDlg : public CCameraTabDlg {
  Q_OBJECT
 public:
  // The program's counter (inside the photometer); none: "UNAVAILABLE".
  using CounterSource = std::function<CC8855Counter*()>;
  explicit CPellorVFTabDlg(QWidget* parent = nullptr, CounterSource counter = nullptr,
                           std::vector<int> ports = {}, bool discoverPorts = true);

  void EnableControls(BOOL) override {}
  BOOL ValidateAndSaveSelections() override;
  void RefreshControls() override;
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override { return nullptr; }
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS>, BOOL) override {}
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS* settings) override;
  void SetInstrumentSettings(_INSTRUMENT_SETTINGS settings) override;
  bool HasInstrumentSettings() const override { return true; }
  // The strip shows the page read-only.
  void SetLocked(BOOL locked);

  QComboBox* ComList() const { return m_com; }
  QLineEdit* FileEdit() const { return m_file; }
  QComboBox* FovList() const { return m_fov; }
  QLabel* Warning() const { return m_warning; }
  QLineEdit* IdentityEdit() const { return m_identity; }
  QPushButton* AdvancedButton() const { return m_advanced; }

  void OnAdvanced();
  void UpdateFovList();

 private:
  void SelectCom(int port);

  CounterSource m_counter;
  _INSTRUMENT_SETTINGS m_settings;
  BOOL m_locked = FALSE;
  QComboBox* m_com = nullptr;
  QPushButton* m_advanced = nullptr;
  QLineEdit* m_file = nullptr;
  QPushButton* m_browse = nullptr;
  QComboBox* m_fov = nullptr;
  QLabel* m_warning = nullptr;
  QLineEdit* m_identity = nullptr;
  std::vector<int> m_ports;
};

#pragma once
// The camera settings page of the cameras on the PVCAM library ("QImaging"
// in the camera tab strip). It edits one _PVCAM64_SETTINGS record; what it
// offers comes from the PVCAM driver of the instrument: the camera list and
// the port table. Every choice is decided by CPvcamPage; the page only
// shows its state and passes the user's choices on. Object names are the
// control ids ("1146", ...), so that tests find them. The setpoint is a
// number edit beside a spin box that serves as its up-down.
#include <QWidget>
#include <functional>
#include <memory>

#include "appbase/util/Types.h"
#include "cameras/base/CameraChoice.h"
#include "cameras/pvcam/PvcamPage.h"

class CCameraBase;
class CNumberEdit;
class CPvcam64Base;
struct _INSTRUMENT_SETTINGS;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CPvcam64TabDlg : public QWidget {
  Q_OBJECT
 public:
  // The driver the page works on; by default the camera of theInstrument.
  using CameraSource = ::CameraSource;

  explicit CPvcam64TabDlg(QWidget* parent = nullptr, CameraSource source = nullptr);
  ~CPvcam64TabDlg() override;

  // The operations of a camera settings page.
  void EnableControls(BOOL enable);
  BOOL ValidateAndSaveSelections() { return TRUE; }
  // Fills the page when it is chosen, from the driver as it stands.
  void RefreshControls();
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings();
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh);
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS&) {}
  void SetInstrumentSettings(const _INSTRUMENT_SETTINGS&) {}
  // A locked page shows the camera the driver has open: its camera choice
  // and "Refresh" are disabled, and nothing it does reopens the camera.
  void LockCameraSelection(BOOL lock);

  // Fills the page from the driver; `enumerate` (the "Refresh" button of
  // an unlocked page) has the library look for cameras anew, which closes
  // and reopens an open camera.
  void Refresh(bool enumerate = false);
  const _PVCAM64_SETTINGS& Settings() { return m_Page.Settings(); }

 private:
  std::shared_ptr<CPvcam64Base> Driver();
  void Show();
  void Fill(QComboBox* list, const std::vector<std::string>& texts, int selected);
  // Runs a change on the page's driver under the wait cursor, then shows
  // the result; nothing without a PVCAM driver.
  void WithDriver(const std::function<void(CPvcam64Base&)>& change);

  void OnCameraSelected();
  void OnPortSelected();
  void OnSpeedSelected();
  void OnGainSelected();
  void OnSetpointEdited();
  void OnSetpointStep(int position);

  CameraSource m_source;
  CPvcamPage m_Page;
  BOOL m_bLocked = FALSE;
  bool m_bFilling = false;  // changes the page makes itself

  QComboBox* m_name = nullptr;          // 1146
  QPushButton* m_refresh = nullptr;     // 1287
  QLineEdit* m_description = nullptr;   // 1085
  QComboBox* m_port = nullptr;          // 1084
  QComboBox* m_speed = nullptr;         // 1083
  QComboBox* m_gain = nullptr;          // 1086
  QLineEdit* m_bitDepth = nullptr;      // 1074
  CNumberEdit* m_setpoint = nullptr;    // 1288
  QSpinBox* m_setpointStep = nullptr;   // 1289
  QCheckBox* m_neverDisable = nullptr;  // 1042
};

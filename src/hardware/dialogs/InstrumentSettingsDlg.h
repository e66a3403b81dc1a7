#pragma once
// "Instrument Settings": the instrument's model, configuration, version,
// ports, filter positions and temperature control, with the camera or
// photometer page beside them. The lists keep their texts in
// INSTRUMENT_CHOICES; what is enabled and what OK stores is decided by the
// plain rules of InstrumentSettingsChoice.
#include <QDialog>
#include <memory>
#include <vector>

#include "hardware/instrument/AutoDetect.h"
#include "hardware/instrument/InstrumentSettings.h"
#include "hardware/instrument/InstrumentSettingsChoice.h"

class CInstrumentPages;
class CInstrumentBase;
class CNumberEdit;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class CInstrumentSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  using InstrumentSource = std::function<std::shared_ptr<CInstrumentBase>()>;
  // `pages` is the camera settings strip (the dialog owns it; none: no
  // pages); `ports` the COM ports to offer (none given: the discovery's);
  // `instrument` defaults to theInstrument.
  explicit CInstrumentSettingsDlg(QWidget* parent = nullptr, CInstrumentPages* pages = nullptr,
                                  InstrumentSource instrument = nullptr);
  CInstrumentSettingsDlg(const std::vector<int>& ports, QWidget* parent = nullptr,
                         CInstrumentPages* pages = nullptr, InstrumentSource instrument = nullptr);

  void SetInstrumentSettings(_INSTRUMENT_SETTINGS settings);
  _INSTRUMENT_SETTINGS GetInstrumentSettings() const { return m_settings; }

  // The controls by their ids ("1081", ...), for the tests and the pages.
  QComboBox* Combo(const char* id) const;
  CNumberEdit* SetpointEdit() const { return m_setpoint; }
  QSpinBox* SetpointStep() const { return m_step; }
  QGroupBox* Group(const char* id) const;
  QPushButton* AutoDetectButton() const { return m_autoDetect; }
  INSTRUMENT_CHOICES Choices() const;

  void OnBnClickedAutodetect();
  void OnSetpointEditingFinished();
  void accept() override;
  // Reads the choices into the record; false (after the message) keeps the
  // dialog open.
  bool ValidateAndSaveSelections();

 protected:
  void showEvent(QShowEvent* event) override;
  // Runs the search dialog; true when it ended with OK. Tests answer here.
  virtual bool RunAutoDetect(AUTO_DETECT_RESULT& result);

 private:
  void Build();
  void InitDialog();
  void LoadControls();
  void UpdateDialog();
  void FillVersionAndPositions();
  void OnModelChanged();
  void OnTypeChanged();
  void OnTempControllerChanged();
  void OnCameraChanged();
  void OnStep(int position);
  int CameraTypeOfInstrument() const;
  void Select(QComboBox* combo, const std::string& text);

  _INSTRUMENT_SETTINGS m_settings;
  _INSTRUMENT_INFO m_report;
  std::vector<int> m_ports;
  InstrumentSource m_instrument;
  CInstrumentPages* m_pages = nullptr;
  INSTRUMENT_LISTS m_lists;
  bool m_initialized = false;
  bool m_updating = false;

  QPushButton* m_autoDetect = nullptr;
  QComboBox *m_model = nullptr, *m_type = nullptr, *m_version = nullptr, *m_port = nullptr,
            *m_positions = nullptr, *m_tempController = nullptr, *m_tempPort = nullptr,
            *m_mode = nullptr, *m_camera = nullptr;
  QPushButton *m_portAdvanced = nullptr, *m_tempAdvanced = nullptr;
  QGroupBox *m_portGroup = nullptr, *m_tempGroup = nullptr, *m_cameraGroup = nullptr;
  QLabel *m_portLabel = nullptr, *m_positionsLabel = nullptr, *m_tcLabel = nullptr,
         *m_tempPortLabel = nullptr, *m_setpointLabel = nullptr, *m_modeLabel = nullptr,
         *m_cameraLabel = nullptr;
  CNumberEdit* m_setpoint = nullptr;
  QSpinBox* m_step = nullptr;
};

#pragma once
// The Andor cameras' pages of the camera settings tab strip: CIkonTabDlg
// (tab "iKon") and CIxonTabDlg (tab "iXon"). The page shows what its
// CAndorPage decides and forwards every change to it; the iXon page adds
// the output amplifier choice and the EM gain group.
#include <functional>
#include <memory>

#include "cameras/andor/AndorPage.h"
#include "cameras/base/dialogs/CameraTabDlg.h"

class CUnitSpinBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

template <class TSettings>
class CAndorTabDlg : public CCameraTabDlg {
 public:
  using CameraSource = ::CameraSource;
  using Model = CAndorPage<TSettings>;
  static constexpr bool kIxon = Model::kIxon;

  // `source` defaults to theInstrument's camera.
  explicit CAndorTabDlg(QWidget* parent = nullptr, CameraSource source = nullptr);

  void EnableControls(BOOL enable) override;
  BOOL ValidateAndSaveSelections() override { return m_model.ValidateSelections(); }
  void RefreshControls() override { OnRefresh(); }
  std::shared_ptr<_CAMERA_SETTINGS> GetSettings() override;
  void SetSettings(std::shared_ptr<_CAMERA_SETTINGS> settings, BOOL refresh) override;
  void GetInstrumentSettings(_INSTRUMENT_SETTINGS*) override {}
  void SetInstrumentSettings(_INSTRUMENT_SETTINGS) override {}

  const Model& PageModel() const { return m_model; }
  QComboBox* CameraList() const { return m_camera; }
  QPushButton* RefreshButton() const { return m_refresh; }
  QLineEdit* Description() const { return m_description; }
  QComboBox* ShiftSpeedList() const { return m_shift; }
  QComboBox* AmplitudeList() const { return m_amplitude; }
  QComboBox* RateList() const { return m_rate; }
  QLineEdit* BitDepth() const { return m_bitDepth; }
  QComboBox* GainList() const { return m_gain; }
  QComboBox* FanList() const { return m_fan; }
  CUnitSpinBox* Setpoint() const { return m_setpoint; }
  QCheckBox* CoolerBox() const { return m_cooler; }
  QCheckBox* InternalShutterBox() const { return m_shutter; }
  QCheckBox* FlipHorizontalBox() const { return m_flipH; }
  QCheckBox* FlipVerticalBox() const { return m_flipV; }
  // iXon only (null on the iKon page).
  QRadioButton* ElectronMultiplying() const { return m_em; }
  QRadioButton* Conventional() const { return m_conventional; }
  QCheckBox* EMGainBox() const { return m_emGainBox; }
  QCheckBox* HighGainBox() const { return m_highGainBox; }
  CUnitSpinBox* EMGain() const { return m_emGain; }
  QLabel* EMGainLabel() const { return m_emGainLabel; }

 private:
  void OnRefresh();
  // Forwards a change to the page's rules, then shows their view.
  template <typename Action>
  void Forward(Action&& action);
  void Redraw();

  Model m_model;
  bool m_drawing = false;
  QComboBox* m_camera = nullptr;
  QPushButton* m_refresh = nullptr;
  QLineEdit* m_description = nullptr;
  QComboBox *m_shift = nullptr, *m_amplitude = nullptr, *m_rate = nullptr, *m_gain = nullptr;
  QComboBox* m_fan = nullptr;
  QLineEdit* m_bitDepth = nullptr;
  CUnitSpinBox* m_setpoint = nullptr;
  QCheckBox *m_cooler = nullptr, *m_shutter = nullptr, *m_flipH = nullptr, *m_flipV = nullptr;
  QButtonGroup* m_amplifiers = nullptr;
  QRadioButton *m_em = nullptr, *m_conventional = nullptr;
  QCheckBox *m_emGainBox = nullptr, *m_highGainBox = nullptr;
  CUnitSpinBox* m_emGain = nullptr;
  QLabel* m_emGainLabel = nullptr;
};

extern template class CAndorTabDlg<_IKON_SETTINGS>;
extern template class CAndorTabDlg<_IXON_SETTINGS>;

class CIkonTabDlg : public CAndorTabDlg<_IKON_SETTINGS> {
  Q_OBJECT
 public:
  explicit CIkonTabDlg(QWidget* parent = nullptr, CameraSource source = nullptr)
      : CAndorTabDlg(parent, std::move(source)) {}
};

class CIxonTabDlg : public CAndorTabDlg<_IXON_SETTINGS> {
  Q_OBJECT
 public:
  explicit CIxonTabDlg(QWidget* parent = nullptr, CameraSource source = nullptr)
      : CAndorTabDlg(parent, std::move(source)) {}
};

#pragma once
// The thermometer of the "System Temperatures" panel: a scale from -100 to
// 50 degrees C, a column up to the temperature (green once locked at the
// setpoint, red before), a setpoint marker and the two numbers; grey when
// there is no valid reading or only a cached one. Fed by the view.
#include <QWidget>
#include <array>

#include "appbase/util/Types.h"
#include "ui/controls/DrawingHelpers.h"

// The bulb of the gauge's picture, which the temperature is written on.
constexpr int kTempBulbWidth = 36;

class CTempCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CTempCtrl(QWidget* parent = nullptr);

  void SetValid(BOOL valid);
  void SetCached(BOOL cached);
  void SetLocked(BOOL locked);
  // Stored only: the next flag change repaints.
  void SetTemperature(double temperature) { m_dTemperature = temperature; }
  void SetSetpoint(double setpoint) { m_dSetpoint = setpoint; }
  double GetTemperature() const { return m_dTemperature; }
  double GetSetpoint() const { return m_dSetpoint; }
  BOOL IsValid() const { return m_bValid; }
  BOOL IsCached() const { return m_bCached; }
  BOOL IsLocked() const { return m_bLocked; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  enum Picture {
    Scale,
    BodyGreen,
    BodyRed,
    Glass,
    Marker,
    TextureGreen,
    TextureRed,
    CapGreen,
    CapRed,
    Grey,
    PictureCount
  };
  double m_dTemperature = 0;
  double m_dSetpoint = 0;
  std::array<CGdiPlusBitmapResource, PictureCount> m_pictures;
  BOOL m_bValid = FALSE;
  BOOL m_bCached = FALSE;
  BOOL m_bLocked = FALSE;
};

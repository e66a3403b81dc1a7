#pragma once
// The photometer's counts as a curve over time: the main data display with
// its axes, hover marker and tooltip, or a filter thumbnail with the bare
// curve. UI thread only; the series is changed and painted there.
#include <memory>
#include <vector>

#include "ui/controls/DrawingHelpers.h"
#include "ui/display/DataDisplayMath.h"
#include "ui/display/DisplayCtrlBase.h"

class CDataDisplayCtrl : public CDisplayCtrlBase {
  Q_OBJECT
 public:
  explicit CDataDisplayCtrl(int index, QWidget* parent = nullptr);
  ~CDataDisplayCtrl() override;

  void AddData(std::vector<DATA_POINT> points);
  void SetData(std::vector<DATA_POINT> points);
  void ClearData();
  std::vector<DATA_POINT> GetData() const;
  bool HasData() const override { return !m_points.empty(); }
  size_t PointCount() const { return m_points.size(); }
  void SetAutoScale(BOOL on);
  BOOL GetAutoScale() const { return m_bAutoScale; }
  void SetSampleLimit(BOOL on, int limit);
  BOOL IsSampleLimited() const { return m_bSampleLimit; }
  void SetAxes(BOOL showTimeAxis, BOOL showCountAxis) {
    m_bShowTimeAxis = showTimeAxis;
    m_bShowCountAxis = showCountAxis;
  }
  void SetAveragePerPacket(BOOL on) { m_bPerPacket = on; }

  // What the last paint computed, for the mouse and the tests.
  datadisplay::Window PaintedWindow() const { return m_window; }
  datadisplay::Plot PlotRect() const { return m_plot; }
  const std::vector<QPointF>& ScreenPoints() const { return m_screen; }
  int HoveredIndex() const { return m_nHovered; }
  const datadisplay::CountScale& PaintedCountScale() const { return m_countScale; }
  const datadisplay::TimeScale& PaintedTimeScale() const { return m_timeScale; }
  // The index of the first screen point in the series.
  int FirstDrawnIndex() const { return m_nFirstDrawn; }

  void RepositionControls() override;

 protected:
  std::unique_ptr<platform::MessagePayload> CopyContent() const override;
  bool AcceptsClickSelection() const override { return !m_bChord; }

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PaintAxes(QPainter& painter, size_t n);

  bool m_bMouseOver = false;
  bool m_bLeftDown = false;
  bool m_bRightDown = false;
  bool m_bChord = false;
  std::unique_ptr<CGdiPlusBitmapResource> m_noData;
  BOOL m_bShowTimeAxis = TRUE;
  BOOL m_bShowCountAxis = TRUE;
  BOOL m_bSampleLimit = FALSE;
  datadisplay::Window m_window;
  int m_nSampleLimit = 0;
  std::vector<QPointF> m_screen;
  int m_nHovered = -1;
  int m_nFirstDrawn = 0;
  datadisplay::Plot m_plot;
  BOOL m_bAutoScale = TRUE;
  datadisplay::Series m_points;
  BOOL m_bPerPacket = FALSE;
  datadisplay::CountScale m_countScale;
  datadisplay::TimeScale m_timeScale;
};

// The frame around one data display: keeps it square, paints the shadow and
// the filter caption and forwards the view's requests.
class CDataDisplayParentCtrl : public CDisplayParentCtrlBase {
  Q_OBJECT
 public:
  explicit CDataDisplayParentCtrl(int index, QWidget* parent = nullptr);
  ~CDataDisplayParentCtrl() override;

  bool HasData() const override { return m_display->HasData(); }
  void AddData(std::vector<DATA_POINT> points) {
    if (!points.empty()) m_display->AddData(std::move(points));
  }
  void SetData(std::vector<DATA_POINT> points) { m_display->SetData(std::move(points)); }
  void ClearData() { m_display->ClearData(); }
  std::vector<DATA_POINT> GetData() const { return m_display->GetData(); }
  void SetAutoScale(BOOL on) { m_display->SetAutoScale(on); }
  BOOL GetAutoScale() const { return m_display->GetAutoScale(); }
  void SetSampleLimit(BOOL on, int limit) { m_display->SetSampleLimit(on, limit); }
  BOOL IsSampleLimited() const { return m_display->IsSampleLimited(); }
  void SetAxes(BOOL time, BOOL count) { m_display->SetAxes(time, count); }
  void SetAveragePerPacket(BOOL on) { m_display->SetAveragePerPacket(on); }

  CDataDisplayCtrl& Display() { return *m_display; }

 protected:
  void InitializeControl() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();
  CDataDisplayCtrl* m_display;  // a child: Qt deletes it with the frame
};

#pragma once
// A plot of one series of bins as a filled curve on a translucent panel,
// in one of four orientations: the histogram overlay of the image display
// and its two cross-section panes. UI thread only.
#include <QPointF>
#include <mutex>
#include <string>
#include <vector>

#include "appbase/util/Types.h"
#include "ui/controls/CustomCtrl.h"
#include "ui/controls/DrawingHelpers.h"
#include "ui/controls/HistogramMath.h"

class CHistogramCtrl : public CCustomCtrl {
  Q_OBJECT
 public:
  explicit CHistogramCtrl(QWidget* parent = nullptr);
  ~CHistogramCtrl() override;

  void SetData(const std::vector<uint32_t>& bins, const std::vector<uint32_t>& values);
  // The histogram the image display hands over: a range beyond the values
  // is cut to them first.
  void OnNewData(std::vector<uint32_t> bins, std::vector<uint32_t> values);
  void Clear();
  void SetRange(BOOL on, float low, float high);
  void SetResample(BOOL on) { m_bResample = on; }
  void SetShowText(BOOL on) { m_bShowText = on; }
  void SetShowMaxLine(BOOL on) { m_bShowMaxLine = on; }
  void SetShowGridLines(BOOL on) { m_bShowGridLines = on; }
  void SetMargin(int margin) { m_nMargin = margin; }
  void SetBorderColour(uint32_t argb) { m_borderColour = argb; }
  void SetPanelAlpha(int alpha) { m_nPanelAlpha = alpha; }
  void SetRotation(int degrees) { m_nRotation = ((degrees % 360) + 360) % 360; }
  void CalculateHistogram();

  int GetRotation() const { return m_nRotation; }
  int GetMargin() const { return m_nMargin; }
  int HighlightedIndex() const { return m_nHighlighted; }
  bool IsHovered() const { return m_bHovered; }
  float RangeLow() const { return m_fRangeLow; }
  float RangeHigh() const { return m_fRangeHigh; }
  const std::vector<histogram::Point>& Points() const { return m_points; }
  const std::vector<double>& Resampled() const { return m_resampled; }
  bool ShowsPlaceholder() const { return m_bins.empty(); }
  // The text drawn with text on ("" when none).
  QString Text() const;

 signals:
  // The mouse moved over the plot, in this control's coordinates.
  void MouseMoved(QPoint point, Qt::MouseButtons buttons);

 protected:
  void InitializeControl() override {}
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRectF PlotRect() const;

  std::vector<uint32_t> m_bins;
  std::vector<uint32_t> m_values;
  std::vector<double> m_resampled;
  std::vector<histogram::Point> m_points;
  int m_nMargin = 10;
  int m_nPanelAlpha = 200;
  int m_nRotation = 0;
  BOOL m_bRangeOn = FALSE;
  float m_fRangeLow = 0;
  float m_fRangeHigh = 0;
  BOOL m_bShowText = FALSE;
  BOOL m_bShowMaxLine = FALSE;
  BOOL m_bShowGridLines = FALSE;
  BOOL m_bResample = FALSE;
  uint32_t m_borderColour = 0xff141414;
  bool m_bHovered = false;
  int m_nHighlighted = 0;
  CGdiPlusBitmapResource m_placeholder;
  mutable std::recursive_mutex m_lock;
};

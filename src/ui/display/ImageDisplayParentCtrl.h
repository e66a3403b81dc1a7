#pragma once
// The frame around one image display: the display, the row and column
// profile panes through its selected point, the drop shadows and the
// filter caption. Forwards the view's calls to the display. UI thread only.
#include <string>

#include "ui/controls/HistogramCtrl.h"
#include "ui/display/DisplayCtrlBase.h"
#include "ui/display/ImageDisplayCtrl.h"

class CImageDisplayParentCtrl : public CDisplayParentCtrlBase {
  Q_OBJECT
 public:
  explicit CImageDisplayParentCtrl(int index, QWidget* parent = nullptr);
  ~CImageDisplayParentCtrl() override;

  bool HasData() const override { return m_display->HasImage(); }

  // A null bitmap is not passed on.
  void SetImage(FIBITMAP* bitmap, int bitDepth) {
    if (bitmap) m_display->SetImage(bitmap, bitDepth);
  }
  void SetImage(SharedBitmap bitmap, int bitDepth) {
    if (bitmap) m_display->SetImage(std::move(bitmap), bitDepth);
  }
  void SetStretch(BOOL on) { m_display->SetStretch(on); }
  BOOL GetStretch() const { return m_display->GetStretch(); }
  void SetCrop(BOOL on, int low, int high) { m_display->SetCrop(on, low, high); }
  BOOL GetCrop() const { return m_display->GetCrop(); }
  void SetShowPointValue(BOOL on) { m_display->SetShowPointValue(on); }
  BOOL GetShowPointValue() const { return m_display->GetShowPointValue(); }
  void SetHistogramEnabled(BOOL on) { m_display->SetHistogramEnabled(on); }
  void ShowHistogram(BOOL on) { m_display->ShowHistogram(on); }
  BOOL IsHistogramVisible() const { return m_display->IsHistogramVisible(); }
  void SetSelectionEnabled(BOOL on) { m_display->SetSelectionEnabled(on); }
  void SetPanEnabled(BOOL on) { m_display->SetPanEnabled(on); }
  void SetZoomEnabled(BOOL on) { m_display->SetZoomEnabled(on); }
  void ClearPoint() { m_display->ClearPoint(); }
  BOOL IsPointSelected() const { return m_display->IsPointSelected(); }
  BitmapPtr CloneImage() const { return m_display->CloneImage(); }
  SharedBitmap Image() const { return m_display->Image(); }
  int GetBitDepth() const { return m_display->GetBitDepth(); }
  void CenterOnPoint() { m_display->CenterOnPoint(); }
  void ZoomOneToOne() { m_display->ZoomOneToOne(); }
  void ZoomBy(double factor) { m_display->ZoomBy(factor); }
  void ZoomToFit() { m_display->ZoomToFit(); }
  void ZoomToSelection() { m_display->ZoomToSelection(); }
  BOOL IsSelectionValid() const { return m_display->IsSelectionValid(); }

  void ShowCrossSection(BOOL show);
  BOOL IsCrossSectionVisible() const { return m_rowPane.isVisibleTo(this); }
  void SetImageInfo(int exposureMs, const std::string& binning);
  int GetExposure() const { return m_nExposure; }
  std::string GetBinning() const { return m_strBinning; }

  CImageDisplayCtrl& Display() { return *m_display; }
  CHistogramCtrl& RowPane() { return m_rowPane; }
  CHistogramCtrl& ColumnPane() { return m_columnPane; }

 protected:
  void InitializeControl() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  void OnCrossSection(std::shared_ptr<CROSS_SECTION_DATA> data);
  void OnVisibleRange(VISIBLE_RANGE range);

  CImageDisplayCtrl* m_display;  // a child: Qt deletes it with the frame
  CHistogramCtrl m_rowPane;
  CHistogramCtrl m_columnPane;
  int m_nExposure = -1;
  std::string m_strBinning = "--";
};

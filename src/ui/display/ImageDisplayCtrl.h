#pragma once
// One camera frame on screen: the main display of the view or a filter
// thumbnail. The frame is kept as it arrived (the raw image); the contrast
// processing, the histogram and the row and column profiles run on three
// worker threads of the control, which report back by queued calls. Paint
// draws a display copy the processing worker made once per result, so a
// repaint never touches pixels. All operations are called on the UI thread.
//
// The raw image is shared, never written: a frame handed in by the view is
// not copied, the stretch is a table the workers read the raw pixels
// through, and frames that are replaced are released by the processing
// worker, so nothing of a frame's size is allocated or freed on the UI
// thread.
//
// Locks: the image lock guards the raw image, the processed lock the
// processing result, the draw lock the display copy. No thread holds two.
#include <FreeImage.h>

#include <QImage>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cameras/base/CameraTypes.h"
#include "imaging/ImageProcessing.h"
#include "ui/controls/DrawingHelpers.h"
#include "ui/controls/HistogramCtrl.h"
#include "ui/display/DisplayCtrlBase.h"
#include "ui/display/ImageDisplayMath.h"
#include "ui/display/TriggerThread.h"

// The profiles through the selected point: processed row and column, raw
// row and column (the shorter side padded with zeros).
struct CROSS_SECTION_DATA {
  std::vector<int32_t> ProcessedRow;
  std::vector<int32_t> ProcessedColumn;
  std::vector<int32_t> RawRow;
  std::vector<int32_t> RawColumn;
};
using VISIBLE_RANGE = imagedisplay::VisibleRange;

// A frame that several holders read and none writes.
using SharedBitmap = std::shared_ptr<FIBITMAP>;

// The picture painted for a bitmap, in the screen's own 32-bit format: 8-bit
// grey as it is, 16-bit grey as its high byte, colour as colour; rows
// top-down. Grey pixels are read through `table` when it is not empty (the
// stretch). Rows are converted on the processing pool. `reuse` is filled
// instead of a new picture when it has the size and format and no other
// holder.
QImage MakeDisplayCopy(FIBITMAP* bitmap, const LookupTable& table = {}, QImage reuse = {});

// The grey bitmap shrunk to `width` x `height` (each screen pixel the mean
// of the pixels it covers, read through `table`), in the same format; null
// for a bitmap that is not grey or for a size that is not smaller.
QImage MakeFittedCopy(FIBITMAP* bitmap, const LookupTable& table, int width, int height);

class CImageDisplayCtrl : public CDisplayCtrlBase {
  Q_OBJECT
 public:
  explicit CImageDisplayCtrl(int index, QWidget* parent = nullptr);
  ~CImageDisplayCtrl() override;

  // Takes a copy of `bitmap` (the caller keeps its own) and processes it.
  void SetImage(FIBITMAP* bitmap, int bitDepth);
  // Shows `bitmap` as it is, without a copy; nobody may write it any more.
  void SetImage(SharedBitmap bitmap, int bitDepth);
  void SetStretch(BOOL stretch);
  BOOL GetStretch() const { return m_bStretch; }
  void SetCrop(BOOL crop, int lowPercent, int highPercent);
  BOOL GetCrop() const { return m_bCrop; }
  void SetShowPointValue(BOOL show);
  BOOL GetShowPointValue() const { return m_bShowValue; }
  void SetHistogramEnabled(BOOL enabled) { m_bHistogramEnabled = enabled; }
  void ShowHistogram(BOOL show);
  BOOL IsHistogramVisible() const { return m_overlay.isVisible(); }
  void SetSelectionEnabled(BOOL on) { m_bSelectionEnabled = on; }
  void SetPanEnabled(BOOL on) { m_bPanEnabled = on; }
  void SetZoomEnabled(BOOL on) { m_bZoomEnabled = on; }
  void ClearPoint();
  BOOL IsPointSelected() const { return m_bPointSelected; }
  // A copy of the raw image (null when none).
  BitmapPtr CloneImage() const;
  // The raw image itself (null when none).
  SharedBitmap Image() const;
  int GetBitDepth() const { return m_nBitDepth; }
  bool HasImage() const;
  bool HasData() const override { return HasImage(); }

  void CenterOnPoint();
  void ZoomOneToOne();
  void ZoomBy(double factor);
  void ZoomToFit();
  void ZoomToSelection();
  BOOL IsSelectionValid() const { return m_bSelectionValid; }

  // What the control shows and holds, for its owner and its tests.
  imagedisplay::PointI Point() const { return m_point; }
  imagedisplay::RectF CommittedRect() const { return m_committed; }
  imagedisplay::RectF CurrentRect() const { return m_current; }
  imagedisplay::RectF DestinationRect() const { return m_destination; }
  imagedisplay::RectF AnimationTarget() const { return m_animTarget; }
  bool IsAnimating() const { return m_bAnimating; }
  imagedisplay::PointI SelectionStart() const { return m_selStart; }
  imagedisplay::PointI SelectionEnd() const { return m_selEnd; }
  imagedisplay::Cursor CurrentCursor() const { return m_cursor; }
  // The display copy of the last processed image (null before one).
  QImage DisplayCopy() const;
  // How many processing results have been shown.
  int ShownCount() const { return m_nShown; }
  bool IsProcessing() const { return m_processWorker.IsBusy(); }
  // The value box text for the selected point ("" when none is drawn).
  std::string ValueBoxText() const;
  CHistogramCtrl& HistogramOverlay() { return m_overlay; }

  // One step of the zoom animation and of the marching ants; the timers
  // call these every 25 and 100 ms.
  void OnAnimationTimer();
  void OnAntsTimer();

 signals:
  // The profiles through the point (for the cross-section panes).
  void CrossSectionReady(std::shared_ptr<CROSS_SECTION_DATA> data);
  // The part of the profiles in view.
  void VisibleRangeChanged(VISIBLE_RANGE range);
  // The panes are to be cleared.
  void CrossSectionCleared();
  // A processing result is shown.
  void ImageProcessed();

 protected:
  void InitializeControl() override;
  void RepositionControls() override;
  std::unique_ptr<platform::MessagePayload> CopyContent() const override;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void StartProcessing() { m_processWorker.Trigger(); }
  // Hands a frame to the processing worker to release.
  void RetireLater(SharedBitmap bitmap);
  void StartCrossSection();
  void StartAnimation(imagedisplay::RectF target, int durationMs);
  void OnProcessed();
  void OnHistogram(std::shared_ptr<Histogram> histogram);
  void OnProfiles(std::shared_ptr<CROSS_SECTION_DATA> data);
  void PlaceOverlayFor(QPoint point);
  void UpdateCursor();
  std::optional<int> StripTop() const;
  imagedisplay::PointI Mapped(QPointF at) const;
  std::optional<imagedisplay::PointI> SelectedPoint() const;
  void PaintValueBox(QPainter& painter, double px, double py);

  void ProcessJob();
  void HistogramJob();
  void CrossSectionJob();

  // What the processing made of a raw image: the processed pixels are the
  // raw ones read through the table (none: as they are).
  struct Processed {
    SharedBitmap raw;
    std::shared_ptr<const LookupTable> table;
    // The raw image's histogram where the stretch counted it.
    std::shared_ptr<const Histogram> histogram;
  };

  // Guarded by the image lock. The frames replaced since the last
  // processing run, released by it.
  SharedBitmap m_raw;
  std::vector<SharedBitmap> m_retired;
  mutable std::mutex m_imageLock;
  // Guarded by the processed lock.
  Processed m_processed;
  mutable std::mutex m_processedLock;
  // Guarded by the draw lock: the display copy, and the frame shrunk to the
  // display, which comes first; each with the number of its processing run.
  QImage m_display;
  QImage m_fitted;
  uint64_t m_nDisplayRun = 0;
  uint64_t m_nFittedRun = 0;
  mutable std::mutex m_drawLock;
  // The display's size, for the worker's fitted copy.
  std::atomic<int> m_nViewWidth{0};
  std::atomic<int> m_nViewHeight{0};
  // The processing worker's own.
  uint64_t m_nRun = 0;
  // The processing worker's own: the display copy before last, filled again
  // when nobody holds it any more.
  QImage m_spare;

  int m_nBitDepth = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::atomic<BOOL> m_bStretch{FALSE};
  std::atomic<BOOL> m_bCrop{FALSE};
  int m_nLowPercent = 0;
  int m_nHighPercent = 100;
  BOOL m_bHistogramEnabled = FALSE;
  BOOL m_bShowValue = TRUE;
  std::atomic<BOOL> m_bPointSelected{FALSE};
  imagedisplay::PointI m_point;
  // The point the cross-section worker reads.
  std::mutex m_pointLock;
  imagedisplay::PointI m_profilePoint;

  // Navigation.
  imagedisplay::RectF m_committed;
  imagedisplay::RectF m_current;
  imagedisplay::RectF m_destination;
  BOOL m_bSelectionEnabled = FALSE;
  BOOL m_bPanEnabled = FALSE;
  BOOL m_bZoomEnabled = FALSE;
  bool m_bLeftDown = false;
  bool m_bRightDown = false;
  bool m_bBoth = false;
  bool m_bSelecting = false;
  bool m_bSelectionShown = false;
  BOOL m_bSelectionValid = FALSE;
  imagedisplay::PointI m_selStart;
  imagedisplay::PointI m_selEnd;
  int m_nDashPhase = 0;
  QPointF m_lastMouse;
  imagedisplay::RectF m_animStart;
  imagedisplay::RectF m_animTarget;
  int m_nAnimElapsed = 0;
  int m_nAnimDuration = 0;
  bool m_bAnimating = false;
  imagedisplay::Cursor m_cursor = imagedisplay::Cursor::Default;
  QTimer m_antsTimer;
  QTimer m_animTimer;
  // The newest image that came during an animation, shown when it ends.
  SharedBitmap m_pending;
  int m_nPendingDepth = 0;

  int m_nMargin = 0;
  int m_nShown = 0;
  // The visible range last sent to the panes.
  VISIBLE_RANGE m_lastRange;
  bool m_bRangeSent = false;
  CHistogramCtrl m_overlay;
  // Loaded while there is no image to show, released with the first one.
  std::unique_ptr<CGdiPlusBitmapResource> m_placeholder;
  std::unique_ptr<CGdiPlusBitmapResource> m_savingPicture;

  // Last, so they stop before the state they read goes.
  display::TriggerThread m_processWorker{[this] { ProcessJob(); }};
  display::TriggerThread m_histogramWorker{[this] { HistogramJob(); }};
  // The profiles wait behind everything else.
  display::TriggerThread m_crossSectionWorker{[this] { CrossSectionJob(); },
                                              display::TriggerThread::Priority::Lowest};
};

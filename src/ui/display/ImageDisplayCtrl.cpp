/*
 * Shows one picture with zoom, pan, rubber band, crosshair and a histogram overlay. SetImage
 * stores the frame and starts processing; ProcessJob builds the lookup table and the screen
 * copies, and the histogram and cross-section jobs read the frame and table it leaves. Jobs hand
 * results over under a lock or by a call queued to the UI thread. Input and animation change
 * m_current, the part of the frame wanted; painting draws it, sets m_destination and copies it to
 * m_committed, and these two map mouse positions back to image pixels.
 */
#include "ui/display/ImageDisplayCtrl.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <cstring>

#include "imaging/ImageProcessing.h"
#include "imaging/WorkerPool.h"

using namespace imagedisplay;

namespace {

constexpr int kAntsIntervalMs = 100;
// The colours are alpha, red, green, blue from the high byte down; the grid's alpha of 0x32, 50 of
// 255, lets the picture show through.
constexpr uint32_t kGridColour = 0x32c8c8c8;
constexpr uint32_t kCrosshairColour = 0xffffff00;
constexpr uint32_t kValueBoxFill = 0xc8343434;
constexpr uint32_t kValueBoxInk = 0xffd2d2d2;
constexpr int kPlaceholderPicture = 395;
constexpr int kSavingPicture = 404;

QCursor CursorPicture(Cursor cursor) {
  struct Picture {
    int id;
    int hotX, hotY;
    Qt::CursorShape fallback;
  };
  Picture p{};
  switch (cursor) {
    case Cursor::Zoom:
      p = {398, 15, 15, Qt::SizeAllCursor};
      break;
    case Cursor::Pan:
      p = {363, 15, 15, Qt::ClosedHandCursor};
      break;
    case Cursor::Select:
      p = {397, 15, 15, Qt::CrossCursor};
      break;
    case Cursor::Default:
      return QCursor(Qt::ArrowCursor);
  }
  QPixmap pixmap(CGdiPlusBitmapResource::ResourcePath(p.id));
  // A picture that cannot be loaded falls back to the nearest stock cursor, so the mode still
  // shows.
  if (pixmap.isNull()) return QCursor(p.fallback);
  return QCursor(pixmap, p.hotX, p.hotY);
}

// Gives an empty pointer for a null bitmap; otherwise the caller owns a deep copy.
BitmapPtr Clone(FIBITMAP* bitmap) {
  return BitmapPtr(bitmap ? FreeImage_Clone(bitmap) : nullptr);
}

}  // namespace

namespace {

// Rows [first, end) of the picture from the bitmap through `map`, which
// gives the screen pixel of one grey value.
template <typename Pixel>
void GreyRows(FIBITMAP* bitmap, QImage& image, const std::vector<uint32_t>& map) {
  const int w = image.width(), h = image.height();
  // Each task writes its own range of rows and the bitmap is only read, so the tasks need no lock
  // between them.
  auto ranges = imaging::SplitPixelRanges(static_cast<size_t>(h), imaging::ProcessorCount());
  imaging::WorkerPool::Shared().Run(ranges.size(), [&](size_t i) {
    for (size_t y = ranges[i].first; y < ranges[i].second; ++y) {
      // FreeImage keeps the bottom row first.
      const auto* src =
          reinterpret_cast<const Pixel*>(FreeImage_GetScanLine(bitmap, h - 1 - int(y)));
      // scanLine() on a shared QImage first makes a private copy, which several threads must not
      // do at once. PictureFor therefore hands out an image that nobody else holds.
      auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(int(y)));
      // The map needs an entry for every value a pixel can have, 65536 or 256, as no index is
      // checked here.
      for (int x = 0; x < w; ++x) dst[x] = map[src[x]];
    }
  });
}

// The screen pixel of each grey value of a `bits`-deep frame: its high byte
// as opaque grey, read through the table where there is one.
std::vector<uint32_t> GreyMap(unsigned bits, const LookupTable& table) {
  const size_t n = size_t{1} << bits;
  // A table shorter than the value range, the empty one of an unstretched picture included, counts
  // as no table, and values pass unchanged.
  const bool mapped = table.size() >= n;
  std::vector<uint32_t> map(n);
  for (size_t v = 0; v < n; ++v) {
    const uint32_t value = mapped ? static_cast<uint32_t>(table[v] % n) : static_cast<uint32_t>(v);
    // At 16 bits the value 0xABCD gives grey 0xAB, and the multiplication below copies that byte
    // into red, green and blue: 0xffababab.
    const uint32_t grey = value >> (bits - 8);
    map[v] = 0xff000000u | grey * 0x010101u;
  }
  return map;
}

// Saves an allocation per frame when size and format still fit. The caller must move its image in,
// since a reference it kept would make the image shared, and a shared one may be on its way to the
// screen and must not be overwritten.
QImage PictureFor(QImage reuse, int w, int h, QImage::Format format) {
  if (reuse.width() == w && reuse.height() == h && reuse.format() == format && reuse.isDetached())
    return reuse;
  return QImage(w, h, format);
}

}  // namespace

// Grey frames go through the table, 24 and 32 bit colour is copied without it, and any other kind
// is converted to 24 bits and passed through here once more. An empty image means there was no
// bitmap or a step failed.
QImage MakeDisplayCopy(FIBITMAP* bitmap, const LookupTable& table, QImage reuse) {
  if (!bitmap) return {};
  const int w = static_cast<int>(FreeImage_GetWidth(bitmap));
  const int h = static_cast<int>(FreeImage_GetHeight(bitmap));
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  if (w <= 0 || h <= 0) return {};
  if (type == FIT_UINT16 || (type == FIT_BITMAP && bpp == 8)) {
    QImage image = PictureFor(std::move(reuse), w, h, QImage::Format_RGB32);
    if (image.isNull()) return {};
    const unsigned bits = type == FIT_UINT16 ? 16 : 8;
    if (bits == 16)
      GreyRows<uint16_t>(bitmap, image, GreyMap(bits, table));
    else
      GreyRows<uint8_t>(bitmap, image, GreyMap(bits, table));
    return image;
  }
  if (type == FIT_BITMAP && (bpp == 24 || bpp == 32)) {
    // Colour frames are rare (no camera of the instrument makes them): a
    // plain copy in the bitmap's own layout.
    const QImage::Format format = bpp == 24 ? QImage::Format_BGR888 : QImage::Format_ARGB32;
    QImage image = PictureFor(std::move(reuse), w, h, format);
    if (image.isNull()) return {};
    // Pixel bytes only, without row padding, because the two libraries may pad their rows
    // differently.
    const size_t bytes = static_cast<size_t>(w) * (bpp / 8);
    for (int y = 0; y < h; ++y)
      std::memcpy(image.scanLine(y), FreeImage_GetScanLine(bitmap, h - 1 - y), bytes);
    return image;
  }
  BitmapPtr colour(FreeImage_ConvertTo24Bits(bitmap));
  // The check for 24 bits also ends the recursion: the converted bitmap must land in the colour
  // branch above.
  if (!colour || FreeImage_GetBPP(colour.get()) != 24) return {};
  return MakeDisplayCopy(colour.get());
}

// Shrinks a grey frame by averaging the block of source pixels behind each screen pixel, after the
// table, so the mean is one of shown brightness. Returns an empty image for colour or when either
// side would not shrink; the caller then relies on the full copy.
QImage MakeFittedCopy(FIBITMAP* bitmap, const LookupTable& table, int width, int height) {
  if (!bitmap || width <= 0 || height <= 0) return {};
  const int w = static_cast<int>(FreeImage_GetWidth(bitmap));
  const int h = static_cast<int>(FreeImage_GetHeight(bitmap));
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  const bool wide = type == FIT_UINT16;
  if (!wide && !(type == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 8)) return {};
  if (width >= w || height >= h) return {};
  const std::vector<uint32_t> map = GreyMap(wide ? 16 : 8, table);
  std::vector<uint8_t> grey(map.size());
  // Red, green and blue are equal in the map, so its low byte is the grey level.
  for (size_t v = 0; v < map.size(); ++v) grey[v] = static_cast<uint8_t>(map[v]);
  // The source columns [first, end) of each screen column.
  std::vector<int> columns(static_cast<size_t>(width) + 1);
  // Neighbouring columns share a bound, so each source column is used exactly once: 10 columns
  // onto 4 give the bounds 0, 2, 5, 7, 10. The product is taken in 64 bits so that it cannot
  // overflow.
  for (int x = 0; x <= width; ++x) columns[x] = static_cast<int>(int64_t(x) * w / width);
  QImage image(width, height, QImage::Format_RGB32);
  auto ranges = imaging::SplitPixelRanges(static_cast<size_t>(height), imaging::ProcessorCount());
  imaging::WorkerPool::Shared().Run(ranges.size(), [&](size_t i) {
    // Each task has its own sums. At up to 255 per source pixel, 32 bits are enough for blocks of
    // 16 million pixels.
    std::vector<uint32_t> sums(static_cast<size_t>(width));
    for (size_t y = ranges[i].first; y < ranges[i].second; ++y) {
      const int top = static_cast<int>(int64_t(y) * h / height);
      const int bottom = static_cast<int>(int64_t(y + 1) * h / height);
      std::fill(sums.begin(), sums.end(), 0u);
      for (int row = top; row < bottom; ++row) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(bitmap, h - 1 - row);
        for (int x = 0; x < width; ++x) {
          uint32_t sum = 0;
          if (wide) {
            const auto* p = reinterpret_cast<const uint16_t*>(line);
            for (int c = columns[x]; c < columns[x + 1]; ++c) sum += grey[p[c]];
          } else {
            for (int c = columns[x]; c < columns[x + 1]; ++c) sum += grey[line[c]];
          }
          sums[x] += sum;
        }
      }
      auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(int(y)));
      const int rows = bottom - top;
      for (int x = 0; x < width; ++x) {
        const uint32_t count = uint32_t(rows) * uint32_t(columns[x + 1] - columns[x]);
        // Half the count added first rounds to the nearest: a sum of 7 over 2 pixels gives 4.
        const uint32_t g = count ? (sums[x] + count / 2) / count : 0;
        dst[x] = 0xff000000u | g * 0x010101u;
      }
    }
  });
  return image;
}

CImageDisplayCtrl::CImageDisplayCtrl(int index, QWidget* parent)
    : CDisplayCtrlBase(index, parent), m_overlay(this) {
  // Moves must arrive without a pressed button too, so that the overlay can make way for the
  // pointer.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Every paint covers the whole display, so nothing under it is painted.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_overlay.hide();
  m_overlay.SetResample(TRUE);
  m_antsTimer.setInterval(kAntsIntervalMs);
  m_animTimer.setInterval(kAnimationStepMs);
  connect(&m_antsTimer, &QTimer::timeout, this, &CImageDisplayCtrl::OnAntsTimer);
  connect(&m_animTimer, &QTimer::timeout, this, &CImageDisplayCtrl::OnAnimationTimer);
  // While the pointer is over the overlay, that child gets the moves instead of this widget; its
  // position is added to bring them into this widget's coordinates.
  connect(&m_overlay, &CHistogramCtrl::MouseMoved, this,
          [this](QPoint at, Qt::MouseButtons) { PlaceOverlayFor(at + m_overlay.pos()); });
}

CImageDisplayCtrl::~CImageDisplayCtrl() {
  // The jobs use the locks and images of this object, so the workers are stopped while those
  // members still exist. Processing goes first because its job triggers the cross-section worker.
  m_processWorker.Stop();
  m_histogramWorker.Stop();
  m_crossSectionWorker.Stop();
}

void CImageDisplayCtrl::InitializeControl() {
  m_overlay.Create(this, QRect(), 2, false);
  CDisplayCtrlBase::InitializeControl();
}

void CImageDisplayCtrl::SetImage(FIBITMAP* bitmap, int bitDepth) {
  if (!bitmap) return;
  // The caller keeps its bitmap. If the copy fails, the null pointer is ignored by the overload
  // below.
  SetImage(SharedBitmap(Clone(bitmap)), bitDepth);
}

void CImageDisplayCtrl::SetImage(SharedBitmap bitmap, int bitDepth) {
  if (!bitmap) return;
  // Taking in a frame now would change the size that the running zoom was worked out for. Just one
  // frame waits: a newer one takes the place of the one before.
  if (m_bAnimating) {
    // Shown when the animation ends, so the last frame of a burst is not lost.
    RetireLater(std::exchange(m_pending, std::move(bitmap)));
    m_nPendingDepth = bitDepth;
    return;
  }
  m_nBitDepth = bitDepth;
  if (HideProgressOnData()) SetProgress(m_nProgress, FALSE, FALSE);
  // Asked before m_raw is replaced, as the answer afterwards would be yes in any case.
  const bool hadImage = HasImage();
  const int w = static_cast<int>(FreeImage_GetWidth(bitmap.get()));
  const int h = static_cast<int>(FreeImage_GetHeight(bitmap.get()));
  NewImageGeometry g =
      GeometryForNewImage(hadImage, m_nWidth, m_nHeight, w, h, m_committed, m_current, m_point);
  m_committed = g.committed;
  m_current = g.current;
  m_point = MovePoint(g.point, 0, 0, w, h);
  m_nWidth = w;
  m_nHeight = h;
  {
    std::lock_guard lock(m_imageLock);
    // Dropping the last reference here would free a whole frame on the UI thread, so the old one
    // is parked for ProcessJob to release.
    if (m_raw) m_retired.push_back(std::move(m_raw));
    m_raw = std::move(bitmap);
  }
  {
    // The cross-section job runs on another thread and reads this copy under the lock, while
    // m_point stays with the UI thread.
    std::lock_guard lock(m_pointLock);
    m_profilePoint = m_point;
  }
  StartProcessing();
}

// Parks a frame until the next ProcessJob, which empties the list.
void CImageDisplayCtrl::RetireLater(SharedBitmap bitmap) {
  if (!bitmap) return;
  std::lock_guard lock(m_imageLock);
  m_retired.push_back(std::move(bitmap));
}

// The picture is built again from the raw frame, so the change also reaches a frame already shown.
void CImageDisplayCtrl::SetStretch(BOOL stretch) {
  m_bStretch = stretch;
  StartProcessing();
}

void CImageDisplayCtrl::SetCrop(BOOL crop, int lowPercent, int highPercent) {
  m_bCrop = crop;
  m_nLowPercent = std::clamp(lowPercent, 0, 100);
  m_nHighPercent = std::clamp(highPercent, 0, 100);
  StartProcessing();
}

void CImageDisplayCtrl::SetShowPointValue(BOOL show) {
  m_bShowValue = show;
  StartProcessing();
}

void CImageDisplayCtrl::ShowHistogram(BOOL show) {
  m_overlay.setVisible(show);
  if (show) RepositionControls();
  // A hidden overlay gets no new histograms, so the one for the present frame is asked for when it
  // appears.
  if (show && m_bHistogramEnabled) m_histogramWorker.Trigger();
}

void CImageDisplayCtrl::ClearPoint() {
  // Cleared before processing starts, because ProcessJob triggers a cross section while a point is
  // selected. Moving the focus to the parent keeps the arrow keys from reaching this display.
  m_bPointSelected = FALSE;
  emit CrossSectionCleared();
  if (parentWidget()) parentWidget()->setFocus();
  StartProcessing();
  update();
}

BitmapPtr CImageDisplayCtrl::CloneImage() const {
  std::lock_guard lock(m_imageLock);
  return Clone(m_raw.get());
}

// Shares the frame instead of copying it. The workers may be reading the same pixels, so the
// caller must not write to them; CloneImage gives a copy that may be changed.
SharedBitmap CImageDisplayCtrl::Image() const {
  std::lock_guard lock(m_imageLock);
  return m_raw;
}

bool CImageDisplayCtrl::HasImage() const {
  std::lock_guard lock(m_imageLock);
  return m_raw != nullptr;
}

// QImage shares its pixels, so this is cheap. While the caller holds the result, PictureFor finds
// the image shared and allocates another instead of reusing it.
QImage CImageDisplayCtrl::DisplayCopy() const {
  std::lock_guard lock(m_drawLock);
  return m_display;
}

std::unique_ptr<platform::MessagePayload> CImageDisplayCtrl::CopyContent() const {
  return platform::MakePayload<BitmapPtr>(CloneImage());
}

std::optional<PointI> CImageDisplayCtrl::SelectedPoint() const {
  if (!m_bPointSelected) return std::nullopt;
  return m_point;
}

// Uses the source part and destination kept from painting rather than m_current, which a drag may
// already have moved on, so a click hits the pixel the user saw.
PointI CImageDisplayCtrl::Mapped(QPointF at) const {
  return MapToImage(at.x(), at.y(), m_committed, m_destination, m_nWidth, m_nHeight);
}

void CImageDisplayCtrl::StartCrossSection() {
  {
    std::lock_guard lock(m_pointLock);
    m_profilePoint = m_point;
  }
  m_crossSectionWorker.Trigger();
}

// --- workers ---------------------------------------------------------------

void CImageDisplayCtrl::ProcessJob() {
  SharedBitmap raw;
  std::vector<SharedBitmap> retired;
  {
    std::lock_guard lock(m_imageLock);
    // This reference keeps the frame alive through the whole run, even if SetImage replaces m_raw
    // meanwhile. The retired frames are swapped out so that freeing them does not hold the lock.
    raw = m_raw;
    retired.swap(m_retired);
  }
  // The frames replaced go here, off the UI thread.
  retired.clear();
  if (raw) {
    // The flags are read once per run, so a change midway cannot mix two settings; their setters
    // start processing again.
    const BOOL crop = m_bCrop;
    const BOOL stretch = m_bStretch;
    // Stays empty when nothing is stretched, which the readers of the table take as no mapping.
    auto table = std::make_shared<LookupTable>();
    std::shared_ptr<Histogram> histogram;
    if (stretch && imaging::IsProcessed(raw.get())) {
      histogram = std::make_shared<Histogram>();
      ComputeHistogram(raw.get(), *histogram);
      const size_t pixels =
          static_cast<size_t>(FreeImage_GetWidth(raw.get())) * FreeImage_GetHeight(raw.get());
      *table = crop ? ClipAndStretchTable(*histogram, pixels, 5, 95) : StretchTable(*histogram);
    }
    // Both copies made from this frame carry the same number, by which paintEvent tells which of
    // them is newer.
    const uint64_t run = ++m_nRun;
    // The frame as the display shows it whole comes first and is painted at
    // once; the copy at full size, for zooming, follows.
    const RectF whole{0, 0, float(FreeImage_GetWidth(raw.get())),
                      float(FreeImage_GetHeight(raw.get()))};
    // The view size comes from members that resizeEvent fills in, as a widget must not be asked
    // for its size off the UI thread.
    const RectF fits = imagedisplay::DestinationRect(whole, m_nViewWidth, m_nViewHeight);
    QImage fitted =
        MakeFittedCopy(raw.get(), *table, int(std::lround(fits.w)), int(std::lround(fits.h)));
    if (!fitted.isNull()) {
      {
        std::lock_guard lock(m_drawLock);
        m_fitted = std::move(fitted);
        m_nFittedRun = run;
      }
      // Painting belongs to the UI thread. With `this` as context, Qt drops the queued call if the
      // display is destroyed first.
      QMetaObject::invokeMethod(
          this, [this] { update(); }, Qt::QueuedConnection);
    }
    // m_spare is the picture shown before the present one. It is written to again if nobody else
    // holds it, so a steady stream of equal frames alternates between two buffers.
    QImage copy = MakeDisplayCopy(raw.get(), *table, std::move(m_spare));
    {
      std::lock_guard lock(m_processedLock);
      // Frame, table and histogram change together under one lock, so the other jobs cannot
      // combine a frame with the table of another.
      m_processed = {raw, std::move(table), std::move(histogram)};
    }
    // Triggered after m_processed is set, or the job could read the frame before this one.
    if (m_bPointSelected) m_crossSectionWorker.Trigger();
    {
      std::lock_guard lock(m_drawLock);
      // The lock covers just a swap of handles. `copy` then holds the old picture, which becomes
      // the spare for the next run.
      std::swap(m_display, copy);
      m_nDisplayRun = run;
    }
    m_spare = std::move(copy);
  }
  // Queued even when there was no frame, so the end of each run is reported.
  QMetaObject::invokeMethod(
      this, [this] { OnProcessed(); }, Qt::QueuedConnection);
}

void CImageDisplayCtrl::HistogramJob() {
  Processed processed;
  {
    std::lock_guard lock(m_processedLock);
    processed = m_processed;
  }
  // Nothing has been processed yet.
  if (!processed.raw) return;
  auto histogram = std::make_shared<Histogram>();
  // The histogram is already there when the picture was stretched. It is copied because the
  // mapping below replaces the result while the stored one is shared.
  if (processed.histogram)
    *histogram = *processed.histogram;
  else
    ComputeHistogram(processed.raw.get(), *histogram);
  // Moves the counts to the values shown, so the overlay describes the stretched picture and not
  // the raw one.
  if (processed.table && !processed.table->empty())
    *histogram = MapHistogram(*histogram, *processed.table);
  QMetaObject::invokeMethod(
      this, [this, histogram] { OnHistogram(histogram); }, Qt::QueuedConnection);
}

void CImageDisplayCtrl::CrossSectionJob() {
  PointI p;
  {
    std::lock_guard lock(m_pointLock);
    p = m_profilePoint;
  }
  Processed processed;
  {
    std::lock_guard lock(m_processedLock);
    processed = m_processed;
  }
  if (!processed.raw) return;
  auto data = std::make_shared<CROSS_SECTION_DATA>();
  FIBITMAP* raw = processed.raw.get();
  const int w = static_cast<int>(FreeImage_GetWidth(raw));
  const int h = static_cast<int>(FreeImage_GetHeight(raw));
  GetCrossSection(raw, p.x, p.y, data->RawRow, data->RawColumn);
  // Without a table the processed profiles are the raw ones.
  data->ProcessedRow = data->RawRow;
  data->ProcessedColumn = data->RawColumn;
  if (processed.table && !processed.table->empty() && imaging::IsProcessed(raw)) {
    const LookupTable& t = *processed.table;
    // Limits the table's entries to the frame's depth, as GreyMap does with its remainder, so
    // profile and picture agree.
    const uint32_t mask = FreeImage_GetBPP(raw) == 16 ? 0xffffu : 0xffu;
    auto through = [&](Profile& values) {
      for (auto& v : values) v = static_cast<int32_t>(t[static_cast<size_t>(v)] & mask);
    };
    through(data->ProcessedRow);
    through(data->ProcessedColumn);
  }
  // Padding comes after the table, so whatever it adds is not used as an index into it.
  PadProfiles(w, h, data->ProcessedRow, data->ProcessedColumn);
  PadProfiles(w, h, data->RawRow, data->RawColumn);
  QMetaObject::invokeMethod(
      this, [this, data] { OnProfiles(data); }, Qt::QueuedConnection);
}

void CImageDisplayCtrl::OnProcessed() {
  // A hidden overlay is filled when it is shown.
  if (m_bHistogramEnabled && m_overlay.isVisible()) m_histogramWorker.Trigger();
  ++m_nShown;
  update();
  emit ImageProcessed();
}

void CImageDisplayCtrl::OnHistogram(std::shared_ptr<Histogram> histogram) {
  m_overlay.OnNewData(*histogram, *histogram);
}

void CImageDisplayCtrl::OnProfiles(std::shared_ptr<CROSS_SECTION_DATA> data) {
  emit CrossSectionReady(std::move(data));
}

// --- navigation ------------------------------------------------------------

void CImageDisplayCtrl::StartAnimation(RectF target, int durationMs) {
  // The rubber band was drawn for the part of the picture that is about to move, so it is dropped.
  m_bSelectionShown = false;
  m_bSelectionValid = FALSE;
  m_bAnimating = true;
  // Starts from what was last painted, so a zoom asked for during another one goes on from there
  // without a jump.
  m_animStart = m_committed;
  m_animTarget = target;
  m_nAnimElapsed = 0;
  m_nAnimDuration = durationMs;
  m_animTimer.start();
}

void CImageDisplayCtrl::CenterOnPoint() {
  StartAnimation(CenterOnPointTarget(m_committed, SelectedPoint(), m_nWidth, m_nHeight), kZoomMs);
}

void CImageDisplayCtrl::ZoomOneToOne() {
  if (!HasImage()) return;
  StartAnimation(ZoomOneToOneTarget(SelectedPoint(), m_nWidth, m_nHeight, width(), height()),
                 kZoomMs);
}

void CImageDisplayCtrl::ZoomBy(double factor) {
  // A factor of zero or less has no meaning as a zoom and is refused before the target is worked
  // out.
  if (!HasImage() || factor <= 0) return;
  StartAnimation(ZoomByTarget(m_committed, SelectedPoint(), factor, m_nWidth, m_nHeight),
                 kZoomByMs);
}

void CImageDisplayCtrl::ZoomToFit() {
  StartAnimation(RectF{0, 0, float(m_nWidth), float(m_nHeight)}, kZoomMs);
}

void CImageDisplayCtrl::ZoomToSelection() {
  if (!HasImage() || !m_bSelectionValid) return;
  // The target is worked out first, since the selection is spent below: one selection zooms once.
  RectF target =
      ZoomToSelectionTarget(m_selStart, m_selEnd, width(), height(), m_nWidth, m_nHeight);
  m_bSelectionValid = FALSE;
  StartAnimation(target, kZoomMs);
}

void CImageDisplayCtrl::OnAnimationTimer() {
  if (!m_bAnimating) return;
  m_current = AnimationStep(m_animStart, m_animTarget, m_nAnimElapsed, m_nAnimDuration);
  // Tested before the time advances, so the step at the full duration is still drawn. With a step
  // of 20 and a duration of 100, the ticks would draw 0, 20 and so on to 100, and the sixth would
  // stop the timer.
  const bool last = m_nAnimElapsed >= m_nAnimDuration;
  m_nAnimElapsed += kAnimationStepMs;
  update();
  if (last) {
    m_animTimer.stop();
    // Must be cleared before SetImage below, which would otherwise put the waiting frame back to
    // wait with no timer left to fetch it.
    m_bAnimating = false;
    if (m_pending) {
      // The frame that waited keeps the zoom the animation reached.
      m_committed = m_current;
      SetImage(std::move(m_pending), m_nPendingDepth);
    }
  }
}

void CImageDisplayCtrl::OnAntsTimer() {
  // Runs from 1 to 8 and round again. The dash pattern of 4 on and 4 off repeats every 8 pixels,
  // so the wrap does not show.
  m_nDashPhase = (m_nDashPhase % 8) + 1;
  repaint();
}

void CImageDisplayCtrl::UpdateCursor() {
  if (!HasImage()) {
    if (m_cursor != Cursor::Default) unsetCursor();
    m_cursor = Cursor::Default;
    return;
  }
  Cursor c =
      CursorFor(m_bZoomEnabled, m_bPanEnabled, m_bSelectionEnabled, m_bLeftDown, m_bRightDown);
  // This runs at every mouse move, and CursorPicture loads its picture anew each time, so an
  // unchanged cursor ends here.
  if (c == m_cursor) return;
  m_cursor = c;
  setCursor(CursorPicture(c));
}

std::optional<int> CImageDisplayCtrl::StripTop() const {
  // isVisibleTo() asks about the strip itself and holds even while the window is not on the
  // screen.
  if (!m_progress.isVisibleTo(this)) return std::nullopt;
  return m_progress.y();
}

void CImageDisplayCtrl::PlaceOverlayFor(QPoint at) {
  if (!m_overlay.isVisibleTo(this)) return;
  QRect g = m_overlay.geometry();
  auto corner = OverlayMove(RectI{g.x(), g.y(), g.width(), g.height()}, at.x(), at.y(), width(),
                            height(), m_nMargin, StripTop());
  // No corner means that the overlay may stay where it is.
  if (!corner) return;
  RectI r = CornerRect(*corner, width(), height(), m_nMargin, StripTop());
  m_overlay.setGeometry(r.x, r.y, r.w, r.h);
}

void CImageDisplayCtrl::RepositionControls() {
  const int cw = width(), ch = height();
  m_nMargin = MarginFor(cw);
  // With a height of 400 and a margin of 10 the strip starts at 370 and is 20 high, ending at the
  // margin.
  const int stripY = static_cast<int>(ch * 0.95 - m_nMargin);
  // StripTop() would give the strip's old position here, since its geometry is set last, so the
  // new one is used.
  std::optional<int> stripTop;
  if (m_progress.isVisibleTo(this)) stripTop = stripY;
  QRect g = m_overlay.geometry();
  // The overlay's centre tells which corner it was in, and it keeps that corner at the new size;
  // with no quadrant found it goes to corner 0.
  const int corner = Quadrant(g.x() + g.width() / 2, g.y() + g.height() / 2, cw, ch).value_or(0);
  RectI r = CornerRect(corner, cw, ch, m_nMargin, stripTop);
  m_overlay.setGeometry(r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
  if (cw > 0 && ch > 0)
    m_progress.setGeometry(m_nMargin, stripY, cw - 2 * m_nMargin, (ch - m_nMargin) - stripY);
}

// --- events ----------------------------------------------------------------

void CImageDisplayCtrl::resizeEvent(QResizeEvent* event) {
  // Kept for ProcessJob, which sizes the fitted copy by them on its own thread.
  m_nViewWidth = width();
  m_nViewHeight = height();
  const QSize old = event->oldSize();
  if (m_bSelectionEnabled && m_bSelectionValid && old.width() > 0 && old.height() > 0) {
    const double sx = double(width()) / old.width();
    const double sy = double(height()) / old.height();
    auto scale = [](int v, double s) { return static_cast<int>(std::trunc(v * s + 0.5)); };
    m_selStart = {scale(m_selStart.x, sx), scale(m_selStart.y, sy)};
    m_selEnd = {scale(m_selEnd.x, sx), scale(m_selEnd.y, sy)};
  }
  RepositionControls();
  update();
}

void CImageDisplayCtrl::mousePressEvent(QMouseEvent* event) {
  if (!HasImage()) return CDisplayCtrlBase::mousePressEvent(event);
  const QPointF at = event->position();
  if (event->button() == Qt::LeftButton) {
    m_bLeftDown = true;
    m_bSelecting = false;
    // Marks a chord of both buttons. It stays set until both are up, so letting go of one and then
    // the other does not select a point.
    if (m_bRightDown) m_bBoth = true;
    // Start and end begin on the same image pixel; the drag moves the end.
    if (m_bSelectionEnabled) m_selStart = m_selEnd = Mapped(at);
  } else if (event->button() == Qt::RightButton) {
    m_bRightDown = true;
    if (m_bLeftDown) m_bBoth = true;
    if ((m_bPanEnabled && !m_bLeftDown) || m_bZoomEnabled) m_lastMouse = at;
  }
  UpdateCursor();
}

void CImageDisplayCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (m_overlay.isVisibleTo(this)) PlaceOverlayFor(at.toPoint());
  // The member flags tell that the press began here with an image, and the event tells that the
  // button is still down. A drag needs both.
  const bool left = event->buttons() & Qt::LeftButton;
  const bool right = event->buttons() & Qt::RightButton;
  // The chord is tested first, because with selection enabled its left button would also match the
  // next branch.
  if (m_bZoomEnabled && m_bLeftDown && m_bRightDown && left && right) {
    const float d = static_cast<float>(m_lastMouse.x() - at.x());
    m_lastMouse = at;
    m_current = ZoomDrag(m_committed, SelectedPoint(), d, m_nWidth, m_nHeight);
    update();
  } else if (m_bSelectionEnabled && m_bLeftDown && left) {
    m_bSelectionShown = true;
    m_bSelectionValid = FALSE;
    // Tells the release that it ends a drag and is not a click.
    m_bSelecting = true;
    m_selEnd = Mapped(at);
    if (!m_antsTimer.isActive()) m_antsTimer.start();
    update();
  } else if (m_bPanEnabled && m_bRightDown && right) {
    m_current = PanDrag(m_current, m_committed, width(), float(m_lastMouse.x() - at.x()),
                        float(m_lastMouse.y() - at.y()), m_nWidth, m_nHeight);
    m_lastMouse = at;
    update();
  }
  UpdateCursor();
}

void CImageDisplayCtrl::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (event->button() == Qt::LeftButton) {
    // A message is dismissed even when there is no image, so this comes before the check below.
    if (m_bMessageVisible) {
      StartFade();
      m_progress.hide();
    }
    if (!HasImage()) return;
    setFocus();
    m_bLeftDown = false;
    if (m_bSelecting) {
      // The band counts as a selection for ZoomToSelection once the drag is over.
      m_bSelectionValid = TRUE;
      m_selEnd = Mapped(at);
    } else if (m_bBoth) {
      // The release of a chord is no click.
      if (!m_bRightDown) m_bBoth = false;
      UpdateCursor();
      return;
    } else {
      // A plain click removes the band and stops its animation. It then selects the thumbnail
      // through the base class, or picks a point on the picture, or clears the point when it falls
      // beside the picture.
      m_bSelectionShown = false;
      m_bSelectionValid = FALSE;
      m_antsTimer.stop();
      if (m_bThumbnail) {
        CDisplayCtrlBase::mouseReleaseEvent(event);
      } else if (IsInside(at.x(), at.y(), m_destination)) {
        m_point = Mapped(at);
        m_bPointSelected = TRUE;
        StartCrossSection();
      } else {
        m_bPointSelected = FALSE;
      }
    }
    update();
    if (m_bBoth && !m_bRightDown) m_bBoth = false;
  } else if (event->button() == Qt::RightButton) {
    if (!HasImage()) return;
    m_bRightDown = false;
    if (m_bBoth && !m_bLeftDown) m_bBoth = false;
  }
  UpdateCursor();
}

void CImageDisplayCtrl::leaveEvent(QEvent* event) {
  CDisplayCtrlBase::leaveEvent(event);
  if (m_bLeftDown) m_bSelectionValid = TRUE;
  // Both buttons count as up from here, so moves drag nothing until a new press.
  m_bLeftDown = m_bRightDown = false;
  update();
}

void CImageDisplayCtrl::keyPressEvent(QKeyEvent* event) {
  int dx = 0, dy = 0;
  switch (event->key()) {
    case Qt::Key_Left:
      dx = -1;
      break;
    case Qt::Key_Right:
      dx = 1;
      break;
    case Qt::Key_Up:
      // Image rows count downward from the top, so up is minus one.
      dy = -1;
      break;
    case Qt::Key_Down:
      dy = 1;
      break;
    default:
      break;
  }
  if (dx || dy) {
    m_point = MovePoint(m_point, dx, dy, m_nWidth, m_nHeight);
    repaint();
    // The panes follow the point the keys moved.
    if (m_bPointSelected) StartCrossSection();
  }
  CDisplayCtrlBase::keyPressEvent(event);
}

// --- painting --------------------------------------------------------------

std::string CImageDisplayCtrl::ValueBoxText() const {
  if (!m_bPointSelected || !m_bShowValue || m_bThumbnail) return "";
  std::lock_guard lock(m_imageLock);
  if (!m_raw) return "";
  const int w = static_cast<int>(FreeImage_GetWidth(m_raw.get()));
  const int h = static_cast<int>(FreeImage_GetHeight(m_raw.get()));
  const int bpp = static_cast<int>(FreeImage_GetBPP(m_raw.get()));
  std::string value;
  if (m_point.x >= 0 && m_point.x < w && m_point.y >= 0 && m_point.y < h) {
    const BYTE* line = FreeImage_GetScanLine(m_raw.get(), h - m_point.y - 1);
    // The offset is in bytes: x = 10 at 16 bits is byte 20. The value is read from the raw frame,
    // so stretching does not change it.
    value = ValueText(bpp, line + static_cast<size_t>(m_point.x) * (bpp / 8));
  }
  return imagedisplay::ValueBoxText(value, m_point);
}

void CImageDisplayCtrl::PaintValueBox(QPainter& painter, double px, double py) {
  const QString text = QString::fromStdString(ValueBoxText());
  if (text.isEmpty()) return;
  QFont font("sans-serif");
  font.setPixelSize(12);
  const QRectF measured = QFontMetricsF(font).boundingRect(QRectF(), Qt::AlignLeft, text);
  // Five pixels of room on each side, taken off again where the text is drawn.
  const double bw = measured.width() + 10, bh = measured.height() + 10;
  imagedisplay::PointF o = ValueBoxOrigin(px, py, bw, bh, width());
  const QRectF box(o.x, o.y, bw, bh);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(CRoundedRectangle::CreatePath(box, qreal(5)), QColor::fromRgba(kValueBoxFill));
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(kValueBoxInk));
  painter.drawText(box.adjusted(5, 5, -5, -5), Qt::AlignLeft | Qt::AlignTop, text);
  painter.restore();
}

void CImageDisplayCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int cw = width(), ch = height();
  const bool hasImage = HasImage();
  QImage picture, fitted;
  if (hasImage) {
    // The local images share the pixels, so the drawing below needs no lock, and the worker sees
    // them as held and does not write into them.
    std::lock_guard lock(m_drawLock);
    picture = m_display;
    // The fitted copy of a newer frame, or of this one where it is shown whole.
    if (!m_fitted.isNull() && m_nFittedRun >= m_nDisplayRun) fitted = m_fitted;
    // The full copy is of an older frame than the fitted one, so it is dropped and the newer frame
    // shows at once.
    if (m_nFittedRun > m_nDisplayRun) picture = QImage();
  }
  // The fitted copy takes the place of a missing full one, and `fitted` is left empty, so the last
  // drawing branch below scales it.
  if (picture.isNull()) std::swap(picture, fitted);
  if (picture.isNull()) {
    // A run going on or asked for paints when it ends; a second would
    // process the same frame again.
    if (hasImage && !IsProcessing()) StartProcessing();
    if (!m_placeholder)
      m_placeholder = std::make_unique<CGdiPlusBitmapResource>(kPlaceholderPicture);
    painter.fillRect(rect(),
                     HatchBrush(HatchStyle::LightUpwardDiagonal, QColor::fromRgba(0xff2a2a2a),
                                QColor::fromRgba(0xff323232)));
    m_placeholder->Draw(painter, QRectF(0, 0, cw, ch));
    PaintBorder(painter);
    PaintMessage(painter);
    return;
  }
  m_placeholder.reset();
  const RectF s = m_current;
  const double scale = DisplayScale(s, cw, ch);
  // Kept for the mouse, whose positions are mapped through it until the next paint.
  m_destination = imagedisplay::DestinationRect(s, cw, ch);
  const RectF d = m_destination;
  // Black only where the picture leaves the display: every zoom step paints
  // the whole display.
  const QRect inside(QPoint(int(std::ceil(d.x)), int(std::ceil(d.y))),
                     QPoint(int(std::floor(d.x + d.w)) - 1, int(std::floor(d.y + d.h)) - 1));
  // The inner rectangle holds just the pixels the picture covers completely, so a partly covered
  // edge gets black under it. As an opaque widget it has no background painted by Qt, so a band
  // left out would keep old pixels.
  for (const QRect& band : QRegion(rect()).subtracted(QRegion(inside)))
    painter.fillRect(band, Qt::black);
  // Qt maps pixel i of the source onto [i, i + 1) exactly, so the source
  // and destination need no half-pixel adjustment.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale <= kPixelGridScale);
  // Compared with the size of the newest frame, which may already differ from that of the picture
  // still on show.
  const bool whole = s.x == 0 && s.y == 0 && s.w == float(m_nWidth) && s.h == float(m_nHeight);
  if (whole && !fitted.isNull() && fitted.width() == int(std::lround(d.w)) &&
      fitted.height() == int(std::lround(d.h))) {
    // Shown whole: the worker's shrunk copy, drawn as it is.
    painter.drawImage(QPointF(std::round(d.x), std::round(d.y)), fitted);
  } else if (picture.width() == m_nWidth && picture.height() == m_nHeight) {
    painter.drawImage(QRectF(d.x, d.y, d.w, d.h), picture, QRectF(s.x, s.y, s.w, s.h));
  } else {
    // The full copy of this frame is still being made: the shrunk one, scaled.
    const double fx = double(picture.width()) / m_nWidth, fy = double(picture.height()) / m_nHeight;
    // The source part is in pixels of the full frame and is scaled to the copy: for a frame 1000
    // wide and a copy 250 wide, x = 400 is read at 100.
    painter.drawImage(QRectF(d.x, d.y, d.w, d.h), picture,
                      QRectF(s.x * fx, s.y * fy, s.w * fx, s.h * fy));
  }

  if (m_bSaving) {
    if (!m_savingPicture)
      m_savingPicture = std::make_unique<CGdiPlusBitmapResource>(kSavingPicture);
    m_savingPicture->Draw(painter, QRectF(cw - 43, 10, 33, 21));
  }
  if (scale > kPixelGridScale && s.w > 0 && s.h > 0) {
    painter.setPen(QPen(QColor::fromRgba(kGridColour), 0.5));
    for (int c = int(std::floor(s.x)); c <= int(std::ceil(s.x + s.w)); ++c) {
      // Column c of the image is moved by the part's start and then scaled: with s.x = 10.5, d.x =
      // 0 and 20 screen pixels per image pixel, column 12 is at x = 30.
      const double x = d.x + (c - s.x) * d.w / s.w;
      painter.drawLine(QPointF(x, d.y), QPointF(x, d.y + d.h));
    }
    for (int r = int(std::floor(s.y)); r <= int(std::ceil(s.y + s.h)); ++r) {
      const double y = d.y + (r - s.y) * d.h / s.h;
      painter.drawLine(QPointF(d.x, y), QPointF(d.x + d.w, y));
    }
  }
  if (m_bPointSelected && !m_bThumbnail) {
    imagedisplay::PointF c = CrosshairAt(m_point, s, d);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgba(kCrosshairColour), 1));
    painter.drawLine(QPointF(c.x, 0), QPointF(c.x, ch));
    painter.drawLine(QPointF(0, c.y), QPointF(cw, c.y));
    if (m_bShowValue) PaintValueBox(painter, c.x, c.y);
  }
  if (m_bPointSelected) {
    // Posted, and only when it changed: the panes repaint after this paint,
    // and a repaint that shows the same part queues nothing.
    const VISIBLE_RANGE range = VisibleRangeOf(s, m_nWidth, m_nHeight);
    if (range != m_lastRange || !m_bRangeSent) {
      m_lastRange = range;
      m_bRangeSent = true;
      QMetaObject::invokeMethod(
          this, [this, range] { emit VisibleRangeChanged(range); }, Qt::QueuedConnection);
    }
  } else {
    // Forgotten with the point, so the next point selected sends its range even if the same part
    // is still shown.
    m_bRangeSent = false;
  }
  // What was just drawn becomes the base for mouse positions, drags and the next zoom. It must
  // come before the rubber band, which is placed with m_committed and m_destination.
  m_committed = m_current;
  PaintBorder(painter);
  if (m_bSelectionEnabled && m_bSelectionShown) {
    RectI band = RubberBand(m_selStart, m_selEnd, m_committed, m_destination);
    QPen white(QColor::fromRgba(0xffffffff), 1);
    white.setDashPattern({4, 4});
    white.setDashOffset(-m_nDashPhase);
    QPen black(QColor::fromRgba(0xff000000), 1);
    black.setDashPattern({4, 4});
    // Four pixels further on, the black dashes fall into the gaps of the white ones, so the band
    // shows on dark and bright pictures alike.
    black.setDashOffset(-(m_nDashPhase + 4));
    painter.setBrush(Qt::NoBrush);
    for (const QPen& pen : {white, black}) {
      painter.setPen(pen);
      painter.drawRect(QRect(band.x, band.y, band.w, band.h));
    }
  }
  PaintMessage(painter);
  // The overlay is a child: Qt paints it over this picture in the same pass,
  // so it shows what lies under it without being asked. Asking here would
  // make every paint schedule the next one.
}

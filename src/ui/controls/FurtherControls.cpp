#include "ui/controls/FurtherControls.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstring>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraBase.h"
#include "cameras/base/CameraTypes.h"
#include "hardware/instrument/InstrumentBase.h"
#include "imaging/Equalization.h"

// ---- CCircularProgressCtrl ----------------------------------------------------

CCircularProgressCtrl::CCircularProgressCtrl(QWidget* parent) : CCustomCtrl(parent) {
  connect(&m_timer, &QTimer::timeout, this, &CCircularProgressCtrl::OnTimer);
  m_layout = kit::LayoutWheel(16, 24, m_nSpokes, m_nLowestAlpha, m_bClockwise);
}

void CCircularProgressCtrl::Start() {
  m_timer.stop();
  m_nAngle = 0;
  m_nHeadAlpha = 255;
  m_timer.start(m_nInterval);
}

void CCircularProgressCtrl::Stop() {
  m_timer.stop();
}

void CCircularProgressCtrl::OnTimer() {
  const int step = static_cast<int>(std::lround(m_layout.degreesPerSpoke));
  m_nAngle = ((m_nAngle + (m_bClockwise ? step : -step)) % 360 + 360) % 360;
  m_nHeadAlpha = kit::NextSpokeAlpha(m_nHeadAlpha, m_layout.alphaStep, m_nLowestAlpha);
  repaint();
}

std::vector<int> CCircularProgressCtrl::SpokeAlphas() const {
  return kit::SpokeAlphas(m_nHeadAlpha, m_nSpokes, m_layout.alphaStep, m_nLowestAlpha);
}

void CCircularProgressCtrl::resizeEvent(QResizeEvent* event) {
  CCustomCtrl::resizeEvent(event);
  if (width() > 0 && height() > 0)
    m_layout = kit::LayoutWheel(width(), height(), m_nSpokes, m_nLowestAlpha, m_bClockwise);
}

void CCircularProgressCtrl::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QPainterPath panel = CRoundedRectangle::CreatePath(QRect(0, 0, w, h), w / 10);
  p.fillPath(panel, QColor::fromRgba(0xc8343434));
  p.setPen(QPen(QColor::fromRgba(0xffd2d2d2), 1));
  p.drawPath(panel);
  std::vector<int> alphas = SpokeAlphas();
  for (size_t i = 0; i < m_layout.spokes.size(); ++i) {
    const kit::Spoke& s = m_layout.spokes[i];
    QPen pen(QColor::fromRgba((uint32_t(alphas[i]) << 24) + 0xd2d2d2), m_layout.penWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(s.x1, s.y1), QPointF(s.x2, s.y2));
  }
  if (!m_strCaption.isEmpty()) {
    const int m = std::min(w, h);
    QFont font("sans-serif");
    font.setPixelSize(std::max(1, m / 6));
    p.setFont(font);
    p.setPen(QColor::fromRgba(0xffd2d2d2));
    p.drawText(QRectF(0, h - m / 3.0 - m / 6.0, w, m / 3.0), Qt::AlignCenter, m_strCaption);
  }
}

// ---- CCustomStaticCtrl ----------------------------------------------------------

CCustomStaticCtrl::CCustomStaticCtrl(QWidget* parent) : QLabel(parent) {}

void CCustomStaticCtrl::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    p.fillRect(rect(), QColor(QRgb(m_background & 0xffffff)));
  }
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(QRgb(m_text & 0xffffff)));
  if (pal != palette()) setPalette(pal);
  QLabel::paintEvent(event);
}

// ---- CImageThumbCtrl --------------------------------------------------------------

namespace {

// An 8-bit grey or 24/32-bit FreeImage bitmap as a QImage, rows in display
// order (FreeImage keeps the bottom row first).
QImage ToQImage(FIBITMAP* b) {
  if (!b) return {};
  const int w = static_cast<int>(FreeImage_GetWidth(b)),
            h = static_cast<int>(FreeImage_GetHeight(b));
  const unsigned bpp = FreeImage_GetBPP(b);
  QImage::Format format = bpp == 8    ? QImage::Format_Grayscale8
                          : bpp == 24 ? QImage::Format_BGR888
                          : bpp == 32 ? QImage::Format_ARGB32
                                      : QImage::Format_Invalid;
  if (format == QImage::Format_Invalid || FreeImage_GetImageType(b) != FIT_BITMAP) return {};
  QImage image(w, h, format);
  const int bytes = w * static_cast<int>(bpp / 8);
  for (int y = 0; y < h; ++y)
    std::memcpy(image.scanLine(y), FreeImage_GetScanLine(b, h - y - 1), bytes);
  return image;
}

constexpr int kDisplayIndexOfMain = 10;

}  // namespace

CImageThumbCtrl::CImageThumbCtrl(int filterIndex, QWidget* parent)
    : QWidget(parent), m_nFilterIndex(filterIndex) {
  m_pImage = FreeImage_Load(FIF_PNG, "images/DefaultImage.png", 0);
  m_valueBox.Load(390);
  m_progress.setParent(this);
  m_progress.hide();
  setMouseTracking(true);
  m_chooser = [this] {
    return QFileDialog::getSaveFileName(this, QString(), QString(),
                                        "PNG (*.png);;TIFF (*.tiff);;All Files (*.*)");
  };
  m_bitDepth = [] {
    auto instrument = theInstrument.Get();
    auto camera = instrument ? instrument->GetCamera() : nullptr;
    return camera ? camera->GetImageBitDepth() : 0;
  };
}

CImageThumbCtrl::~CImageThumbCtrl() {
  DropThumbnail();
  if (m_pImage) FreeImage_Unload(m_pImage);
}

bool CImageThumbCtrl::Create(QWidget* parent, const QRect& rect, int id) {
  setParent(parent);
  setGeometry(rect);
  if (m_bInitialize) {
    m_bInitialize = false;
    m_progress.Create(this, QRect(), 700, false);
  }
  show();
  return true;
}

void CImageThumbCtrl::DropThumbnail() {
  if (m_pThumbnail) FreeImage_Unload(m_pThumbnail);
  m_pThumbnail = nullptr;
}

void CImageThumbCtrl::SetImage(FIBITMAP* bitmap) {
  if (!bitmap) return;
  DropThumbnail();
  if (m_pImage) FreeImage_Unload(m_pImage);
  m_pImage = FreeImage_Clone(bitmap);
  update();
}

void CImageThumbCtrl::SetBrightness(int value) {
  m_nBrightness = kit::ClampBrightness(value);
  DropThumbnail();
  update();
}

void CImageThumbCtrl::SetContrast(int value) {
  m_nContrast = kit::ClampBrightness(value);
  DropThumbnail();
  update();
}

void CImageThumbCtrl::SetGamma(double value) {
  m_dGamma = kit::ClampGamma(value);
  DropThumbnail();
  update();
}

void CImageThumbCtrl::SetEqualize(BOOL on) {
  m_bEqualize = on;
  DropThumbnail();
  update();
}

void CImageThumbCtrl::SetEqualizeCropped(BOOL on) {
  m_bEqualizeCropped = on;
  DropThumbnail();
  update();
}

void CImageThumbCtrl::SetProgress(int percent, BOOL visible) {
  const bool changed = m_bProgressVisible != visible;
  m_nProgress = percent;
  m_bProgressVisible = visible;
  m_progress.SetPos(percent);
  if (m_progress.isHidden() == bool(visible)) m_progress.setVisible(visible);
  if (changed) update();
}

void CImageThumbCtrl::SetSelected(BOOL selected) {
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  if (!selected) m_bPointShown = false;
  update();
}

FIBITMAP* CImageThumbCtrl::BuildAdjusted(int targetWidth) const {
  if (!m_pImage || targetWidth <= 0) return nullptr;
  FIBITMAP* work = FreeImage_Clone(m_pImage);
  if (!work) return nullptr;
  if (m_bEqualizeCropped) EqualizeHistogram(work, true);
  if (m_bEqualize) EqualizeHistogram(work, false);
  const int w = static_cast<int>(FreeImage_GetWidth(work));
  const int h = static_cast<int>(FreeImage_GetHeight(work));
  FIBITMAP* scaled = nullptr;
  if (w > targetWidth)
    scaled = FreeImage_MakeThumbnail(work, targetWidth, TRUE);
  else if (FreeImage_GetImageType(work) == FIT_BITMAP)
    scaled = FreeImage_ConvertToGreyscale(work);
  else  // 16-bit grey: the same-size thumbnail makes it 8-bit
    scaled = FreeImage_MakeThumbnail(work, std::max(w, h), TRUE);
  FreeImage_Unload(work);
  if (scaled) FreeImage_AdjustColors(scaled, m_nBrightness, m_nContrast, m_dGamma, FALSE);
  return scaled;
}

std::optional<kit::ImagePoint> CImageThumbCtrl::ShownPoint() const {
  if (!m_bPointShown) return std::nullopt;
  return m_point;
}

QString CImageThumbCtrl::ValueText() const {
  if (!m_bPointShown || !m_pImage) return QString();
  std::optional<uint32_t> v = GetPixelValue(m_pImage, m_point.x, m_point.y);
  if (!v) return QString();
  const int bits = m_bitDepth ? m_bitDepth() : 0;
  const long long full = bits > 0 && bits < 32 ? (1LL << bits) - 1 : 0;
  return QString::asprintf("%d / %lld", static_cast<int>(*v), full);
}

void CImageThumbCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  DropThumbnail();
  const int w = width();
  if (w >= 31) m_progress.setGeometry(18, w - 30, w - 36, 12);
  update();
}

void CImageThumbCtrl::paintEvent(QPaintEvent*) {
  const int w = width();
  if (w <= 16) return;
  QPainter p(this);
  const QRect square(8, 8, w - 16, w - 16);
  if (!m_pThumbnail) m_pThumbnail = BuildAdjusted(w - 16);
  CDropshadow::Draw(p, square);
  if (m_pThumbnail) {
    QImage picture = ToQImage(m_pThumbnail);
    const int tw = picture.width();
    p.drawImage(QPoint((w - tw) / 2, (w - tw) / 2), picture);
  }
  if (m_bProgressVisible) p.fillRect(square, QColor::fromRgba(0x60ffffff));
  uint32_t pen = 0xffa5acb5;
  if (m_bSelected)
    pen = 0xff008bed;
  else if (m_bMouseOver)
    pen = 0xffeb8909;
  p.setPen(QPen(QColor::fromRgba(pen), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(square);
  if (m_bPointShown && m_pImage) {
    const double s = static_cast<double>(w - 16) / FreeImage_GetWidth(m_pImage);
    p.setPen(QPen(QColor::fromRgba(0xffeb8909), 2));
    p.drawRect(QRect(static_cast<int>(std::lround(m_point.x * s)) + 7,
                     static_cast<int>(std::lround(m_point.y * s)) + 7, 3, 3));
    m_valueBox.Draw(p, QRectF(w - 228, w - 68, 200, 40));
    QFont font("sans-serif");
    font.setPixelSize(28);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(w - 228, w - 64 - 20, 200, 40), Qt::AlignCenter, ValueText());
  }
  if (m_nFilterIndex >= 0) {
    const std::string label = m_labels ? m_labels(m_nFilterIndex) : std::string();
    QString caption = QString::asprintf(m_bMainDisplay ? "Filter #%d: %s" : "Filter #%d\n%s",
                                        m_nFilterIndex + 1, label.c_str());
    QFont font("sans-serif");
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(Qt::white);
    const int cx = (w - 16) / 2 + 8;
    p.drawText(QRectF(cx - w / 2.0, w - 7 - 6, w, height() - w + 13),
               Qt::AlignHCenter | Qt::AlignTop, caption);
  }
}

void CImageThumbCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool inside = kit::IsInsideImage(at.x(), at.y(), width());
  if (inside != m_bMouseOver) {
    m_bMouseOver = inside;
    update();
  }
}

void CImageThumbCtrl::leaveEvent(QEvent*) {
  if (m_bMouseOver) {
    m_bMouseOver = false;
    update();
  }
}

void CImageThumbCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const bool inside = kit::IsInsideImage(at.x(), at.y(), width());
  if (!m_bSelected) {
    if (inside)
      m_bSelected = TRUE;
    else
      m_bPointShown = false;
  } else if (m_bMainDisplay) {
    if (inside && m_pImage) {
      auto point = kit::MapToImage(at.x(), at.y(), width(), FreeImage_GetWidth(m_pImage),
                                   FreeImage_GetHeight(m_pImage));
      m_bPointShown = point.has_value();
      if (point) m_point = *point;
    } else if (!inside) {
      m_bPointShown = false;
      m_bSelected = FALSE;
    }
  } else if (!inside) {
    m_bPointShown = false;
    m_bSelected = FALSE;
  }
  if (m_pTarget) {
    std::unique_ptr<platform::MessagePayload> copy;
    if (m_pImage) copy = platform::MakePayload<BitmapPtr>(FreeImage_Clone(m_pImage));
    m_pTarget->Post(platform::WM_DISPLAY_CLICKED,
                    static_cast<uintptr_t>(m_bMainDisplay ? kDisplayIndexOfMain : m_nFilterIndex),
                    0, std::move(copy));
  }
  update();
}

bool CImageThumbCtrl::SaveThumbnail() {
  QString path = m_chooser ? m_chooser() : QString();
  if (path.isEmpty()) return false;
  return SaveThumbnailTo(path.toStdString());
}

bool CImageThumbCtrl::SaveThumbnailTo(const std::string& path) {
  auto log = CLogFile::GetMainLog();
  std::optional<kit::SaveFormat> format = kit::SaveFormatFor(path);
  if (!format || !m_pImage) {
    if (log)
      log->LogError("The thumbnail was not saved: %s is not a PNG or TIFF file name", path.c_str());
    return false;
  }
  FIBITMAP* adjusted = BuildAdjusted(static_cast<int>(FreeImage_GetWidth(m_pImage)));
  if (!adjusted) return false;
  const BOOL saved = FreeImage_Save(*format == kit::SaveFormat::Png ? FIF_PNG : FIF_TIFF, adjusted,
                                    path.c_str(), 0);
  FreeImage_Unload(adjusted);
  if (!saved && log) log->LogError("The thumbnail could not be written to %s", path.c_str());
  return saved == TRUE;
}

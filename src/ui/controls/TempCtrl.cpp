#include "ui/controls/TempCtrl.h"

#include <QLocale>
#include <QPainter>

#include "appbase/util/NumberText.h"
#include "ui/controls/TempGaugeGeometry.h"

namespace {
// The gauge's readings in the user's own number form.
QString UserNumber(double value) {
  const QLocale locale;
  return QString::fromStdString(number_text::FormatUserNumber(
      value, 1, locale.decimalPoint().toStdString(), locale.negativeSign().toStdString()));
}
}  // namespace

CTempCtrl::CTempCtrl(QWidget* parent) : QWidget(parent) {
  static constexpr int kIds[PictureCount] = {349, 350, 351, 352, 353, 354, 355, 356, 357, 362};
  for (int i = 0; i < PictureCount; ++i) m_pictures[i].Load(kIds[i]);
  setFixedSize(gauge::kWidth, gauge::kHeight);
}

void CTempCtrl::SetValid(BOOL valid) {
  m_bValid = valid;
  update();
}

void CTempCtrl::SetCached(BOOL cached) {
  m_bCached = cached;
  update();
}

void CTempCtrl::SetLocked(BOOL locked) {
  m_bLocked = locked;
  update();
}

void CTempCtrl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  update();
}

void CTempCtrl::paintEvent(QPaintEvent*) {
  using namespace gauge;
  QPainter p(this);
  const QRectF whole(0, 0, kWidth, kHeight);
  const Layout l = LayoutFor(m_dTemperature, m_dSetpoint);
  m_pictures[Scale].Draw(p, whole);
  if (m_bValid) {
    m_pictures[m_bLocked ? BodyGreen : BodyRed].Draw(p, whole);
    const CGdiPlusBitmap& texture = m_pictures[m_bLocked ? TextureGreen : TextureRed];
    if (!texture.IsEmpty()) {
      QBrush brush(*texture.Get());
      brush.setTransform(QTransform::fromTranslate(kColumnX, 102));
      p.fillRect(QRect(kColumnX, l.columnTop, kColumnWidth, kColumnBottom - l.columnTop), brush);
    }
    m_pictures[m_bLocked ? CapGreen : CapRed].Draw(
        p, QRectF(kColumnX, l.capTop, kColumnWidth, kCapHeight));
    if (m_bCached) m_pictures[Grey].Draw(p, whole);
  } else {
    m_pictures[Grey].Draw(p, whole);
  }
  m_pictures[Glass].Draw(p, whole);
  if (!m_bValid) return;
  m_pictures[Marker].Draw(p, QRectF(54, l.markerTop, 9, 6));
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Qt::white);
  // Each number fits where it is written: the setpoint beside the marker,
  // the temperature on the bulb (a wider one ran over the glass).
  const QString setpoint = UserNumber(m_dSetpoint);
  p.setFont(FitFont(QFont("sans-serif"), setpoint, kWidth - 65, 10));
  p.drawText(QRectF(65, l.setpointTextTop, kWidth - 65, 14), Qt::AlignLeft | Qt::AlignTop,
             setpoint);
  QFont big("sans-serif");
  big.setBold(true);
  const QString temperature = UserNumber(m_dTemperature);
  p.setFont(FitFont(big, temperature, kTempBulbWidth, 16));
  p.drawText(QRectF(l.temperatureCentreX - 45, 109, 90, 20), Qt::AlignHCenter | Qt::AlignTop,
             temperature);
}

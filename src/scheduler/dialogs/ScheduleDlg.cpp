#include "scheduler/dialogs/ScheduleDlg.h"

#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "appbase/log/LogFile.h"
#include "ui/controls/DrawingHelpers.h"

namespace {

// Room between a label and the box it names.
constexpr int kLabelGap = 6;

QColor Argb(uint32_t v) {
  return QColor::fromRgba(v);
}

QFont SansFont(int pixels, bool bold) {
  QFont f("Sans Serif");
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

constexpr int kTileWidth = 150, kTileHeight = 75;
constexpr int kDialogWidth = 670;

}  // namespace

void PaintAcquisitionPicture(QPainter& p, const QRect& r, int index, bool enabled, int fontPixels) {
  p.fillRect(r, Argb(TileColour(index)));
  if (!enabled) p.fillRect(r, QColor(255, 255, 255, 0x96));
  p.setPen(Argb(0xFF232323));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));
  p.setPen(Qt::white);
  p.setFont(SansFont(fontPixels, true));
  p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, QString::number(index + 1));
}

// ---- Time line --------------------------------------------------------------

CScheduleTimeLineWnd::CScheduleTimeLineWnd(CScheduleEditor& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor) {
  setObjectName("503");
  setAcceptDrops(true);
  setMouseTracking(true);
}

std::vector<CELL_RECT> CScheduleTimeLineWnd::Layout() const {
  return TimeLineLayout(m_editor.TimeLine().GetMode(), m_editor.GetCellCount(), width(), height());
}

QRect CScheduleTimeLineWnd::CellRect(int cell) const {
  auto cells = Layout();
  if (cell < 0 || cell >= static_cast<int>(cells.size())) return {};
  const auto& c = cells[cell];
  return QRect(c.x, c.y, c.w, c.h);
}

int CScheduleTimeLineWnd::CellUnder(QPoint at) const {
  return CellAt(Layout(), at.x(), at.y());
}

void CScheduleTimeLineWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const auto& line = m_editor.TimeLine();
  const bool sync = line.GetMode() == 0;
  const auto cells = Layout();
  p.setFont(SansFont(14, false));
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto& c = cells[i];
    const QRect r(c.x, c.y, c.w, c.h);
    const auto& cell = line.Cell(static_cast<int>(i));
    // Above the row: second ticks with every fifth labelled, or positions.
    p.setPen(Qt::black);
    p.setFont(SansFont(14, false));
    if (sync) {
      const bool major = i % 5 == 0;
      p.drawLine(c.x, c.y - (major ? 12 : 5), c.x, c.y - 1);
      if (major)
        p.drawText(QRect(c.x + 2, c.y - 26, 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(i));
    } else {
      p.drawText(QRect(c.x, c.y - 22, c.w, 18), Qt::AlignCenter, QString::number(i + 1));
    }
    QColor fill = Qt::white;
    if (cell.Display == CELL_DROP_FITS)
      fill = Argb(0xFF90EE90);
    else if (cell.Display == CELL_COLLISION)
      fill = Argb(0xFFFF0000);
    else if (cell.Occupancy == CELL_OCCUPIED)
      fill = Argb(TileColour(cell.Acquisition));
    if (!sync && cell.Occupancy == CELL_OCCUPIED && cell.Display == CELL_NORMAL)
      PaintAcquisitionPicture(p, r, cell.Acquisition, true, 24);
    else
      p.fillRect(r, fill);
    QPen dashed(Argb(0xFF708090));
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (sync && cell.Start && cell.Occupancy == CELL_OCCUPIED && cell.Display == CELL_NORMAL) {
      p.setPen(Qt::white);
      p.setFont(SansFont(18, true));
      p.drawText(r, Qt::AlignCenter, QString::number(cell.Acquisition + 1));
      p.setFont(SansFont(14, false));
    }
  }
}

void CScheduleTimeLineWnd::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kAcquisitionMimeType) && m_editor.IsDragging())
    event->acceptProposedAction();
  else
    event->ignore();
  m_cell = -1;
}

void CScheduleTimeLineWnd::dragMoveEvent(QDragMoveEvent* event) {
  if (!m_editor.IsDragging()) return event->ignore();
  const int cell = CellUnder(event->position().toPoint());
  if (cell != m_cell) {
    if (m_cell >= 0) m_editor.LeaveCell(m_cell);
    m_noDrop = cell >= 0 ? m_editor.EnterCell(cell) : false;
    m_cell = cell;
    update();
  }
  const bool noDrop = cell < 0 || m_noDrop;
  // Over the background the drag goes on; over a colliding cell the "no"
  // cursor shows.
  if (noDrop)
    event->ignore();
  else
    event->acceptProposedAction();
}

void CScheduleTimeLineWnd::dragLeaveEvent(QDragLeaveEvent*) {
  if (m_cell >= 0) m_editor.LeaveCell(m_cell);
  m_cell = -1;
  update();
}

void CScheduleTimeLineWnd::dropEvent(QDropEvent* event) {
  const int cell = CellUnder(event->position().toPoint());
  m_cell = -1;
  const bool ok = m_editor.DropOnCell(cell);
  if (ok)
    event->acceptProposedAction();
  else
    event->ignore();
  update();
  if (ok) emit placed();
}

// ---- Picture ---------------------------------------------------------------

CScheduleAcquisitionImage::CScheduleAcquisitionImage(CScheduleDlg& dlg, int index, QWidget* parent)
    : QWidget(parent), m_dlg(dlg), m_index(index) {
  setObjectName("101");
  setFixedSize(45, 45);
}

void CScheduleAcquisitionImage::SetEnabledForDrag(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  setCursor(enabled ? QCursor(QPixmap(":/png/363.png")) : QCursor());
  update();
}

void CScheduleAcquisitionImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintAcquisitionPicture(p, rect(), m_index, m_enabled, 32);
}

void CScheduleAcquisitionImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_enabled) return QWidget::mousePressEvent(event);
  m_dlg.BeginDrag(m_index, event->position().toPoint(), this);
}

// ---- Tile --------------------------------------------------------------------

CScheduleAcquisition::CScheduleAcquisition(CScheduleDlg& dlg, int index, QWidget* parent)
    : QWidget(parent), m_dlg(dlg), m_index(index) {
  setFixedSize(kTileWidth, kTileHeight);
  setAttribute(Qt::WA_TranslucentBackground);
  m_picture = new CScheduleAcquisitionImage(dlg, index, this);
  m_picture->move(5, 5);
  m_cadence = new QComboBox(this);
  m_cadence->setObjectName("100");
  QFont f("Sans Serif");
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(12);
  m_cadence->setFont(f);
  m_cadence->setGeometry(90, kTileHeight - 8 - 20, 52, 20);
  const auto& tile = dlg.Editor().Tiles().at(index);
  for (int c : tile.Cadences) m_cadence->addItem(QString::number(c), c);
  m_cadence->setCurrentIndex(-1);
  connect(m_cadence, &QComboBox::activated, this, [this](int i) {
    m_dlg.Editor().ChooseCadence(m_index, m_cadence->itemData(i).toInt());
    m_dlg.RefreshControls();
  });
}

void CScheduleAcquisition::Refresh() {
  const auto& editor = m_dlg.Editor();
  const auto& tile = editor.Tiles().at(m_index);
  m_cadence->setEnabled(editor.IsCadenceEnabled(m_index));
  if (tile.CadenceChosen) m_cadence->setCurrentIndex(m_cadence->findData(tile.Cadence));
  m_picture->SetEnabledForDrag(editor.CanDrag(m_index));
  update();
}

void CScheduleAcquisition::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, Argb(0xFFF0F0F0));
  g.setColorAt(1, Argb(0xFFD4D4D4));
  QPainterPath path = CRoundedRectangle::CreatePath(rect(), 7);
  path.closeSubpath();
  p.fillPath(path, g);
  p.setPen(Argb(0xFF707070));
  p.drawPath(path);
  const auto& tile = m_dlg.Editor().Tiles().at(m_index);
  p.setPen(Qt::black);
  p.setFont(SansFont(14, false));
  p.drawText(QRect(56, 5, width() - 56 - 2, 45), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(tile.Text));
  p.drawText(QRect(5, height() - 8 - 20, 85, 20), Qt::AlignLeft | Qt::AlignVCenter, "Cadence [s]:");
  if (tile.Placed) {
    // The remove button: a grey disc with a white cross.
    const QRect r = RemoveButtonRect();
    p.setPen(Qt::NoPen);
    p.setBrush(Argb(0xFF9E9E9E));
    p.drawEllipse(r.adjusted(2, 2, -2, -2));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(r.left() + 8, r.top() + 8, r.right() - 8, r.bottom() - 8);
    p.drawLine(r.right() - 8, r.top() + 8, r.left() + 8, r.bottom() - 8);
  }
}

void CScheduleAcquisition::mousePressEvent(QMouseEvent* event) {
  m_removePressed = m_dlg.Editor().Tiles().at(m_index).Placed &&
                    RemoveButtonRect().contains(event->position().toPoint());
}

void CScheduleAcquisition::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = RemoveButtonRect().contains(event->position().toPoint());
  if (m_removePressed && inside) m_dlg.RemoveTile(m_index);
  m_removePressed = false;
}

// ---- Dialog --------------------------------------------------------------------

CScheduleDlg::CScheduleDlg(const CAcquisitionList& list, int model, int type, CLogFile* log,
                           QWidget* parent)
    : QDialog(parent), m_list(list), m_model(model), m_type(type), m_log(log) {
  setWindowTitle("Acquisition Schedule Setup");
  m_editor.Init(m_list, m_model, m_type, m_log);
  Build();
}

void CScheduleDlg::SetScheduleQueue(const CScheduleQueue& queue, int mode) {
  m_editor.SetScheduleQueue(queue, mode);
  m_editor.Init(m_list, m_model, m_type, m_log);
  m_mode->setCurrentIndex(mode == 1 ? 1 : 0);
  RefreshControls();
}

void CScheduleDlg::Build() {
  m_options = new QGroupBox("Schedule options", this);
  auto* modeLabel = new QLabel("Mode:", m_options);
  m_mode = new QComboBox(m_options);
  m_mode->setObjectName("501");
  m_mode->addItems({"Synchronized", "Free-Run"});
  m_period = new QComboBox(m_options);
  m_period->setObjectName("500");
  for (int i = 1; i <= 5; ++i) m_period->addItem(QString("%1 min").arg(i));
  m_period->setCurrentIndex(0);
  m_period->setEnabled(false);
  m_period->hide();
  const int comboHeight = m_mode->sizeHint().height();
  m_options->setGeometry(10, 10, 320, comboHeight + 60);
  m_mode->setGeometry(75, 20, 130, comboHeight);
  // The label ends a little before its box, at the box's middle height,
  // whatever the font makes its width.
  modeLabel->adjustSize();
  modeLabel->move(m_mode->x() - kLabelGap - modeLabel->width(),
                  m_mode->y() + (comboHeight - modeLabel->height()) / 2);
  m_period->setGeometry(75, 50, 100, comboHeight);
  m_mode->setCurrentIndex(m_editor.GetScheduleMode() == 1 ? 1 : 0);
  connect(m_mode, &QComboBox::activated, this, [this](int i) {
    m_editor.SelectMode(i == 1 ? 1 : 0);
    RefreshControls();
  });

  m_available = new QGroupBox("Available acquisitions", this);
  for (int i = 0; i < static_cast<int>(m_editor.Tiles().size()); ++i) {
    auto* tile = new CScheduleAcquisition(*this, i, m_available);
    tile->setObjectName(QString::number(150 + i / 4));
    tile->move(20 + 160 * (i % 4), 20 + 85 * (i / 4));
    m_tiles.push_back(tile);
  }
  m_scheduleGroup = new QGroupBox("Schedule", this);
  m_timeLine = new CScheduleTimeLineWnd(m_editor, m_scheduleGroup);
  connect(m_timeLine, &CScheduleTimeLineWnd::placed, this, [this] { RefreshControls(); });

  m_buttons = new QWidget(this);
  auto* ok = new QPushButton("OK", m_buttons);
  auto* cancel = new QPushButton("Cancel", m_buttons);
  ok->setDefault(true);
  ok->setGeometry(0, 0, 80, 26);
  cancel->setGeometry(90, 0, 80, 26);
  m_buttons->resize(170, 26);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  RefreshControls();
}

void CScheduleDlg::Relayout() {
  const int comboHeight = m_mode->sizeHint().height();
  const int tiles = static_cast<int>(m_tiles.size());
  const int availableTop = comboHeight + 80;
  const int availableHeight = 85 * ((tiles + 3) / 4) + 20;
  m_available->setGeometry(10, availableTop, 650, availableHeight);
  const int lineHeight = TimeLineHeight(m_editor.GetScheduleMode(), m_editor.GetCellCount(), tiles);
  const int scheduleTop = availableTop + availableHeight + 10;
  m_scheduleGroup->setGeometry(10, scheduleTop, 650, lineHeight + 30);
  m_timeLine->setGeometry(10, 20, 630, lineHeight);
  const int bottom = scheduleTop + lineHeight + 30 + 10;
  m_buttons->move(kDialogWidth - 10 - m_buttons->width(), bottom);
  setFixedSize(kDialogWidth, bottom + m_buttons->height() + 10);
}

void CScheduleDlg::RefreshControls() {
  for (auto* t : m_tiles) t->Refresh();
  Relayout();
  m_timeLine->update();
}

void CScheduleDlg::RemoveTile(int index) {
  m_editor.RemoveTile(index);
  RefreshControls();
}

void CScheduleDlg::BeginDrag(int index, QPoint hotSpot, QWidget* source) {
  if (!m_editor.BeginDrag(index)) return;
  // The drag image: the picture's square, edged in black, its number big.
  QPixmap image(45, 45);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.fillRect(image.rect(), Argb(TileColour(index)));
    p.setPen(Qt::black);
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    p.setFont(SansFont(36, true));
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(index + 1));
  }
  QDrag drag(source);
  auto* mime = new QMimeData;
  mime->setData(kAcquisitionMimeType, QByteArray::number(index));
  drag.setMimeData(mime);
  drag.setPixmap(image);
  drag.setHotSpot(hotSpot);
  drag.setDragCursor(QPixmap(":/png/363.png"), Qt::MoveAction);
  m_execDrag(drag);
  // Dropped or not, the drag is over.
  m_editor.EndDrag();
  RefreshControls();
}

#include "rigwell/dialogs/RigwellWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include "appbase/util/GlobalFunctions.h"
#include "platform/Prompt.h"

CSpinArrows::CSpinArrows(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), m_min(minimum), m_max(maximum), m_position(position) {
  m_up = new QToolButton(this);
  m_up->setArrowType(Qt::UpArrow);
  m_up->setObjectName("up");
  m_down = new QToolButton(this);
  m_down->setArrowType(Qt::DownArrow);
  m_down->setObjectName("down");
  for (QToolButton* b : {m_up, m_down}) b->setFixedSize(18, 12);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_up);
  layout->addWidget(m_down);
  connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinArrows::SetPosition(int position) {
  m_position = std::clamp(position, m_min, m_max);
}

void CSpinArrows::SetRange(int minimum, int maximum) {
  m_min = minimum;
  m_max = maximum;
  SetPosition(m_position);
}

void CSpinArrows::Step(int delta) {
  const int next = std::clamp(m_position + delta, m_min, m_max);
  if (next == m_position) return;
  m_position = next;
  emit stepped(next);
}

CClickablePicture::CClickablePicture(const QString& caption, QWidget* parent) : QLabel(parent) {
  QPixmap picture(96, 64);
  picture.fill(QColor(0xE8, 0xEC, 0xF0));
  QPainter painter(&picture);
  painter.setPen(QColor(0x40, 0x48, 0x50));
  painter.drawRect(0, 0, 95, 63);
  painter.drawText(picture.rect(), Qt::AlignCenter | Qt::TextWordWrap, caption);
  painter.end();
  setPixmap(picture);
  setCursor(Qt::PointingHandCursor);
}

void CClickablePicture::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  emit clicked();
}

CWaitCursor::CWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
  QApplication::restoreOverrideCursor();
}

void RunOnWindowThread(QObject* context, std::function<void()> f) {
  if (QThread::currentThread() == context->thread())
    f();
  else
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

void FillList(QComboBox* list, const std::vector<std::string>& entries) {
  list->clear();
  for (const auto& e : entries) list->addItem(QString::fromStdString(e));
  list->setCurrentIndex(0);
}

void SetDefaultButton(QWidget* window, QPushButton* defaultButton) {
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  if (defaultButton) defaultButton->setDefault(true);
}

void RigwellBox(const std::string& text, const std::string& caption, unsigned flags) {
  platform::GetPrompt().Ask(text, caption, flags);
}

CRigwellAboutDlg::CRigwellAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Corvane");
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  auto* name = new QLabel("Rigwell,", this);
  // Read once: the version of the program does not change while it runs.
  static const QString version = QString::fromStdString(CGlobalFunctions::GetFileVersion());
  m_version = new QLabel("Version " + version, this);
  m_version->setObjectName("version");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(m_version);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

QString CRigwellAboutDlg::VersionText() const {
  return m_version->text();
}

QPushButton* NamedButton(const QString& text, const char* name, QWidget* parent) {
  return Named(new QPushButton(text, parent), name);
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : widgets) {
    if (w)
      row->addWidget(w, qobject_cast<QLineEdit*>(w) || qobject_cast<QProgressBar*>(w) ? 1 : 0);
    else
      row->addStretch(1);
  }
  return row;
}

CProgressControls::CProgressControls(QWidget* parent)
    : bar(Named(new QProgressBar(parent), "progress")),
      status(Named(new QLabel(parent), "status")),
      percent(Named(new QLabel(parent), "percent")) {
  bar->setRange(0, 100);
  bar->setTextVisible(false);
}

void CProgressControls::Show(double value, const std::string& text, bool rounded) {
  bar->setValue(static_cast<int>(rounded ? std::lround(value) : value));
  status->setText(QString::fromStdString(text));
  percent->setText(QString::asprintf("%.0f%%", value));
}

void CProgressControls::SetVisible(bool visible) {
  for (QWidget* w :
       {static_cast<QWidget*>(bar), static_cast<QWidget*>(status), static_cast<QWidget*>(percent)})
    w->setVisible(visible);
}

QHBoxLayout* CProgressControls::BarRow() {
  return Row({bar, percent});
}

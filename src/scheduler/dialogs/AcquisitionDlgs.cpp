/*
 * Builds three dialogs: an editor for a camera acquisition, one for a photometer acquisition, and
 * a setup table that opens them. The setup dialog sets an editor's public members (texts or
 * values, caption mode, other labels), runs it through m_runDialog, applies an accepted result to
 * m_list and redraws the table. The editors make their widgets in the constructor, fill them once
 * at the first show, and on OK validate before writing back to the same members. The members
 * therefore have to be set before the dialog is shown, and are read back only after acceptance.
 */
#include "scheduler/dialogs/AcquisitionDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraVendor.h"
#include "photometry/GateTimes.h"
#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

// Room beside a column title: the header's margins and sort indicator space.
constexpr int kHeaderPadding = 16;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

void Warn(const std::string& text) {
  platform::GetPrompt().Ask(text, "Corvane", platform::MB_OK | platform::MB_ICONWARNING);
}

// The signals are connected to the virtual accept and reject, so a press on OK runs the derived
// dialog's accept() with its validation; a dialog that does not override it just closes.
QDialogButtonBox* OkCancel(QDialog* dlg) {
  auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
  b->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(b, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
  QObject::connect(b, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
  return b;
}

// An empty or unknown stored name falls back to the first filter. With an empty list nothing is
// selected, and the editors then read an empty filter name.
void FillFilters(QComboBox* box, const std::vector<std::string>& filters,
                 const std::string& member) {
  for (const auto& f : filters) box->addItem(Q(f));
  if (box->count() == 0) return;
  int i = member.empty() ? -1 : box->findText(Q(member));
  box->setCurrentIndex(i >= 0 ? i : 0);
}

QWidget* Named(QWidget* w, const char* id) {
  w->setObjectName(id);
  return w;
}

}  // namespace

// Only the user's edits are turned to upper case. textEdited is not sent for setText, so the
// setText in the handler does not call it again, and text set by the program keeps its case.
QLineEdit* MakeLabelEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName("1056");
  e->setMaxLength(32);
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
    const QString upper = text.toUpper();
    if (upper == text) return;
    // setText moves the cursor to the end. Without putting it back, typing a letter in the middle
    // of the label would make the next one land at the end.
    const int at = e->cursorPosition();
    e->setText(upper);
    e->setCursorPosition(at);
  });
  return e;
}

// ---- Camera acquisition --------------------------------------------------------

CAddAcquisitionDlg::CAddAcquisitionDlg(const ACQUISITION_DIALOG_CONTEXT& context, QWidget* parent)
    : QDialog(parent), m_ctx(context) {
  setWindowTitle("Add a New Acquisition");
  m_label = MakeLabelEdit(this);
  m_filter = new QComboBox(this);
  Named(m_filter, "1211");
  m_exposure = new QLineEdit(this);
  Named(m_exposure, "1051");
  m_exposure->setValidator(
      new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), m_exposure));
  m_number = new QSpinBox(this);
  Named(m_number, "1055");
  m_number->setRange(1, 100);
  m_dark = new QCheckBox(this);
  Named(m_dark, "1042");
  m_binning = new QComboBox(this);
  Named(m_binning, "1053");
  m_ccdGain = new QComboBox(this);
  Named(m_ccdGain, "1054");
  m_ccdGainLabel = new QLabel("CCD Gain: ", this);
  Named(m_ccdGainLabel, "1238");
  m_zwoGainEdit = new CNumberEdit(this);
  Named(m_zwoGainEdit, "1074");
  m_emGainLabel = new QLabel("EM Gain: ", this);
  Named(m_emGainLabel, "1239");
  m_emGain = new QSpinBox(this);
  Named(m_emGain, "1052");

  auto* group = new QGroupBox("Acquisition Parameters", this);
  auto* form = new QFormLayout(group);
  form->addRow("Label: ", m_label);
  form->addRow("Filter: ", m_filter);
  form->addRow("Exposure (ms): ", m_exposure);
  form->addRow("Number of Exposures: ", m_number);
  form->addRow("Dark Frame: ", m_dark);
  form->addRow("Binning: ", m_binning);
  auto* gainRow = new QWidget(this);
  auto* gainLayout = new QHBoxLayout(gainRow);
  gainLayout->setContentsMargins(0, 0, 0, 0);
  gainLayout->addWidget(m_ccdGain);
  gainLayout->addWidget(m_zwoGainEdit);
  form->addRow(m_ccdGainLabel, gainRow);
  form->addRow(m_emGainLabel, m_emGain);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(OkCancel(this));

  connect(m_exposure, &QLineEdit::editingFinished, this,
          [this] { m_exposure->setText(Q(ClampExposureText(m_exposure->text().toStdString()))); });
  // The limits are read when the handler runs, not when it is connected, because InitDialog sets
  // them later.
  connect(m_zwoGainEdit, &QLineEdit::editingFinished, this, [this] {
    m_zwoGainEdit->setText(
        Q(ClampedIntText(m_zwoGainEdit->text().toStdString(), m_zwoLow, m_zwoHigh)));
  });
}

void CAddAcquisitionDlg::showEvent(QShowEvent* event) {
  // A dialog can be shown more than once; filling it again would append the combo entries a second
  // time and overwrite what was typed.
  if (!m_initialised) InitDialog();
  m_initialised = true;
  QDialog::showEvent(event);
}

// Turns the stored texts into widget states. An empty text stands for "not given" and takes a
// default, so the same code serves a new acquisition and an existing one.
void CAddAcquisitionDlg::InitDialog() {
  setWindowTitle(Q(AcquisitionDialogCaption(m_modeText, "Add a New Acquisition")));
  m_label->setText(Q(m_texts.Label));
  FillFilters(m_filter, m_ctx.Filters, m_texts.Filter);
  m_exposure->setText(Q(m_texts.Exposure.empty() ? "1000" : m_texts.Exposure));
  // The spin box cuts what it is given to its range of 1 to 100: a stored "250" shows as 100.
  m_number->setValue(m_texts.Number.empty() ? 1 : std::atoi(m_texts.Number.c_str()));
  m_dark->setChecked(m_texts.DarkFrame != 0);
  for (const auto& b : BinningChoices(OfferedBinningMask(m_ctx, m_texts.Binning)))
    m_binning->addItem(Q(b));
  // A stored binning the camera does not offer leaves nothing selected.
  m_binning->setCurrentIndex(m_texts.Binning.empty() || m_texts.Binning == "NULL"
                                 ? 0
                                 : m_binning->findText(Q(m_texts.Binning)));
  // One form row holds both gain widgets. The camera kind decides which of them stays visible, and
  // accept() asks the same function to know which one to read.
  switch (CameraGainControlFor(m_ctx.CameraType)) {
    case CameraGainControl::Edit:
      m_ccdGain->hide();
      m_ccdGainLabel->setText("Gain:");
      // Two entries are taken as the lowest and highest gain: {"0", "400"} gives limits of 0 and
      // 400. With another count the limits stay as they were.
      if (m_ctx.CCDGains.size() == 2) {
        m_zwoLow = std::atoi(m_ctx.CCDGains[0].c_str());
        m_zwoHigh = std::atoi(m_ctx.CCDGains[1].c_str());
      }
      m_zwoGainEdit->setText(Q(m_zwoGain));
      break;
    case CameraGainControl::None:
      m_zwoGainEdit->hide();
      m_ccdGain->hide();
      m_ccdGainLabel->hide();
      break;
    case CameraGainControl::List:
      m_zwoGainEdit->hide();
      for (const auto& g : m_ctx.CCDGains) m_ccdGain->addItem(Q(g));
      // An empty gain or "0" selects the camera's default. A gain the list does not hold gives
      // index -1, and accept() then reads an empty text.
      m_ccdGain->setCurrentIndex(m_ccdGain->findText(
          Q(m_texts.CCDGain.empty() || m_texts.CCDGain == "0" ? m_ctx.CCDGainDefault
                                                              : m_texts.CCDGain)));
      break;
  }
  // The range holds default, lowest and highest in that order. setRange comes first because a spin
  // box cuts a value to its current range: with {5, 1, 300}, a stored 200 would turn into 99 under
  // Qt's initial range of 0 to 99.
  if (m_ctx.EMGainSupported && m_ctx.EMGainRange.size() >= 3) {
    m_emGain->setRange(m_ctx.EMGainRange[1], m_ctx.EMGainRange[2]);
    m_emGain->setValue(m_texts.EMGain.empty() ? m_ctx.EMGainRange[0]
                                              : std::atoi(m_texts.EMGain.c_str()));
  } else {
    // Pins the box at -1, so that accept() hands on "-1" as the mark of no EM gain.
    m_emGain->setRange(-1, -1);
    m_emGain->setValue(-1);
  }
  m_emGain->setEnabled(m_ctx.EMGainSupported);
  const bool emShown = CameraShowsEmGain(m_ctx.CameraType, m_ctx.CameraEmGain);
  m_emGain->setVisible(emShown);
  m_emGainLabel->setVisible(emShown);
  // Disabled widgets keep their values, and accept() still reads them.
  if (m_ctx.CalibrationMode)
    for (QWidget* w : std::initializer_list<QWidget*>{m_exposure, m_binning, m_ccdGain, m_emGain})
      w->setEnabled(false);
}

// Collects into a local record, so m_texts stays as it was until the validation has passed.
void CAddAcquisitionDlg::accept() {
  IMAGER_ACQUISITION_TEXTS t;
  t.Label = m_label->text().toStdString();
  t.Filter = m_filter->currentText().toStdString();
  t.Exposure = m_exposure->text().toStdString();
  t.Number = std::to_string(m_number->value());
  t.DarkFrame = m_dark->isChecked() ? 1 : 0;
  t.Binning = m_binning->currentIndex() >= 0 ? m_binning->currentText().toStdString() : "";
  // Clamped once more, so that the stored gain does not depend on editingFinished having run.
  if (CameraGainControlFor(m_ctx.CameraType) == CameraGainControl::Edit)
    t.CCDGain = ClampedIntText(m_zwoGainEdit->text().toStdString(), m_zwoLow, m_zwoHigh);
  else
    t.CCDGain = m_ccdGain->currentIndex() >= 0 ? m_ccdGain->currentText().toStdString() : "";
  t.EMGain = std::to_string(m_emGain->value());
  const std::string label = LabelWithUnderscores(t.Label);
  // Written back before the validation, so that the user sees the label that is judged even when a
  // message follows.
  if (label != t.Label) m_label->setText(Q(label));
  t.Label = label;
  if (auto message = ValidateImagerAcquisition(t, m_otherLabels); !message.empty()) {
    Warn(message);
    return;
  }
  m_texts = t;
  m_zwoGain = t.CCDGain;
  QDialog::accept();
}

// ---- Photometer acquisition ---------------------------------------------------

CAddPellorVFAcquisitionDlg::CAddPellorVFAcquisitionDlg(const ACQUISITION_DIALOG_CONTEXT& context,
                                                       CLogFile* log, QWidget* parent)
    : QDialog(parent), m_ctx(context), m_log(log) {
  setWindowTitle("Add a New Acquisition");
  m_label = MakeLabelEdit(this);
  m_filter = new QComboBox(this);
  Named(m_filter, "1211");
  m_dark = new QCheckBox(this);
  Named(m_dark, "1043");
  m_gate = new QComboBox(this);
  Named(m_gate, "1242");
  m_gates = new QLineEdit(this);
  Named(m_gates, "1240");
  m_gates->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_gates));
  m_gatesSpin = new QSpinBox(this);
  Named(m_gatesSpin, "1241");
  m_gatesSpin->setRange(kMinGates, kMaxGates);
  m_fov = new QComboBox(this);
  Named(m_fov, "1055");
  m_override = new QCheckBox(this);
  Named(m_override, "1042");

  auto* group = new QGroupBox("Acquisiiton Parameters", this);
  auto* form = new QFormLayout(group);
  form->addRow("Label:", m_label);
  form->addRow("Filter: ", m_filter);
  form->addRow("Dark Frame:", m_dark);
  form->addRow("Gate Time:", m_gate);
  auto* gatesRow = new QWidget(this);
  auto* gatesLayout = new QHBoxLayout(gatesRow);
  gatesLayout->setContentsMargins(0, 0, 0, 0);
  gatesLayout->addWidget(m_gates, 1);
  gatesLayout->addWidget(m_gatesSpin);
  form->addRow("Number of Gates:", gatesRow);
  form->addRow("Override Default FoV:", m_override);
  form->addRow("FoV:", m_fov);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(OkCancel(this));

  // The link goes one way: the spin box writes into the edit, but typing in the edit leaves the
  // spin box alone. Read() takes the edit, so its number is the one that counts.
  connect(m_gatesSpin, &QSpinBox::valueChanged, this,
          [this](int v) { m_gates->setText(QString::number(v)); });
  connect(m_override, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void CAddPellorVFAcquisitionDlg::showEvent(QShowEvent* event) {
  if (!m_initialised) InitDialog();
  m_initialised = true;
  QDialog::showEvent(event);
}

void CAddPellorVFAcquisitionDlg::InitDialog() {
  m_label->setText(Q(m_values.Label));
  m_dark->setChecked(m_values.DarkFrame != 0);
  FillFilters(m_filter, m_ctx.Filters, m_values.Filter);
  setWindowTitle(Q(AcquisitionDialogCaption(m_modeText, "Add a New Acquisition")));
  // Without an instrument the gate and field-of-view lists stay empty, and Read() gives -1 for
  // both.
  if (!m_ctx.HasInstrument) return;
  // The stored gate time stays offered, even one below 10 ms.
  for (int index : PhotometerGateChoices(m_values.GateTime))
    m_gate->addItem(Q(GateTimeText(index)), index);
  // An entry's data is the gate index and its text is only for display. The search goes by the
  // data, and a value that is not found falls back to the first entry.
  const int stored = m_gate->findData(m_values.GateTime);
  m_gate->setCurrentIndex(stored >= 0 ? stored : 0);
  if (m_ctx.Model == 2) {
    for (const auto& c :
         ReadFoVChoices(m_ctx.ZlcFile, "CAddPellorVFAcquisitionDlg::OnInitDialog()", m_log))
      m_fov->addItem(Q(c.Text), c.Degrees);
    // Zero, a negative value and NaN all fail this test and are replaced by the default field of
    // view.
    if (!(m_values.FoV > 0)) m_values.FoV = m_ctx.DefaultFoV;
    // Rebuilt from the combo box itself, so that the index found is also the index of the row.
    std::vector<FOV_CHOICE> choices;
    for (int i = 0; i < m_fov->count(); ++i)
      choices.push_back({m_fov->itemText(i).toStdString(), m_fov->itemData(i).toDouble()});
    m_fov->setCurrentIndex(FindFoVChoice(choices, m_values.FoV));
  }
  // setChecked sends toggled only when the state changes, so for a stored value without override
  // it would not lead to UpdateEnabling; the call at the end of the function covers that case.
  m_override->setChecked(m_values.OverrideFoV);
  const int gates = m_values.NumGates.empty() ? 1 : std::atoi(m_values.NumGates.c_str());
  // The order matters: setValue can fire valueChanged, which writes the clamped number into the
  // edit, and the next line puts the stored text back. A stored count above kMaxGates therefore
  // stays in the edit unchanged and is validated as it is.
  m_gatesSpin->setValue(std::clamp(gates, kMinGates, kMaxGates));
  m_gates->setText(Q(m_values.NumGates.empty() ? "1" : m_values.NumGates));
  UpdateEnabling();
}

void CAddPellorVFAcquisitionDlg::UpdateEnabling() {
  const auto e = PhotometerEnables(m_ctx.Model, m_override->isChecked(), m_ctx.CalibrationMode);
  m_gate->setEnabled(e.GateTime);
  m_gates->setEnabled(e.NumGates);
  m_gatesSpin->setEnabled(e.NumGates);
  m_fov->setEnabled(e.FoV);
  m_override->setEnabled(e.Override);
}

PHOTOMETER_ACQUISITION_VALUES CAddPellorVFAcquisitionDlg::Read() const {
  PHOTOMETER_ACQUISITION_VALUES v;
  v.Label = m_label->text().toStdString();
  v.Filter = m_filter->currentText().toStdString();
  v.DarkFrame = m_dark->isChecked() ? 1 : 0;
  // -1 here, and -1.0 for the field of view, mark that nothing is selected. Both values come from
  // the item data, so a rounded display text does not change them.
  v.GateTime = m_gate->currentIndex() >= 0 ? m_gate->currentData().toInt() : -1;
  v.NumGates = m_gates->text().toStdString();
  v.FoV = m_fov->currentIndex() >= 0 ? m_fov->currentData().toDouble() : -1.0;
  v.OverrideFoV = m_override->isChecked();
  return v;
}

void CAddPellorVFAcquisitionDlg::accept() {
  auto v = Read();
  const std::string label = LabelWithUnderscores(v.Label);
  if (label != v.Label) m_label->setText(Q(label));
  v.Label = label;
  // The model takes part in the check here, unlike in the camera dialog. A message leaves m_values
  // as it was and the dialog open.
  if (auto message = ValidatePhotometerAcquisition(v, m_otherLabels, m_ctx.Model);
      !message.empty()) {
    Warn(message);
    return;
  }
  m_values = v;
  QDialog::accept();
}

// ---- Setup --------------------------------------------------------------------

CAcquisitionSetupDlg::CAcquisitionSetupDlg(const ACQUISITION_DIALOG_CONTEXT& context, CLogFile* log,
                                           QWidget* parent)
    : QDialog(parent), m_ctx(context), m_log(log) {
  setWindowTitle("Acquisition Setup");
  m_view = new QTableWidget(this);
  m_view->setObjectName("1044");
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_view->verticalHeader()->hide();
  // UpdateListView lays out its cells by m_columns, so it must be filled before SetList is called.
  // The columns are not worked out again later.
  m_columns = AcquisitionColumns(m_ctx.Model, m_ctx.CameraType, m_ctx.CameraEmGain,
                                 m_ctx.CalibrationMode, m_log);
  m_view->setColumnCount(static_cast<int>(m_columns.size()));
  for (int c = 0; c < static_cast<int>(m_columns.size()); ++c) {
    auto* item = new QTableWidgetItem(Q(m_columns[c].Title));
    item->setTextAlignment(m_columns[c].Align == ColumnAlign::Left ? Qt::AlignLeft
                                                                   : Qt::AlignHCenter);
    m_view->setHorizontalHeaderItem(c, item);
    // The given widths fit the title in the original font; a wider font
    // widens the column rather than cutting its title.
    const int title = m_view->horizontalHeader()->fontMetrics().horizontalAdvance(item->text());
    // A given width of 60 and a title 70 pixels wide yield max(60, 70 + 16) = 86; a given width of
    // 120 stays 120 for the same title.
    m_view->setColumnWidth(c, std::max(m_columns[c].Width, title + kHeaderPadding));
  }
  auto* buttons = new QVBoxLayout;
  struct B {
    const char* id;
    const char* text;
    void (CAcquisitionSetupDlg::*slot)();
  } defs[] = {{"1045", "Add", &CAcquisitionSetupDlg::OnAdd},
              {"1046", "Edit", &CAcquisitionSetupDlg::OnEdit},
              {"1047", "Delete", &CAcquisitionSetupDlg::OnDelete},
              {"1048", "Move Up", &CAcquisitionSetupDlg::OnMoveUp},
              {"1049", "Move Down", &CAcquisitionSetupDlg::OnMoveDown}};
  for (const auto& d : defs) {
    auto* b = new QPushButton(d.text, this);
    b->setObjectName(d.id);
    // Push buttons in a Qt dialog are auto-default unless told otherwise. With that left on, Enter
    // on a focused Delete button would press it instead of OK.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, d.slot);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  connect(m_view, &QTableWidget::cellDoubleClicked, this, [this] { OnEdit(); });
  auto* top = new QHBoxLayout;
  top->addWidget(m_view, 1);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(OkCancel(this));
  resize(760, 360);
}

void CAcquisitionSetupDlg::SetList(const CAcquisitionList& list) {
  m_list = list;
  UpdateListView(0);
}

int CAcquisitionSetupDlg::SelectionMark() const {
  return m_view->currentRow();
}

// Rebuilds the rows from m_list, so it has to follow any change to the list. A row to select that
// lies outside the list, such as -1 or row 0 of an empty list, is passed over.
void CAcquisitionSetupDlg::UpdateListView(int select) {
  m_view->setRowCount(m_list.GetCount());
  for (int i = 0; i < m_list.GetCount(); ++i) {
    if (!IsImagerModel(m_ctx.Model) && !IsPhotometerModel(m_ctx.Model) && m_log)
      m_log->LogError(
          "CAcquisitionSetupDlg::UpdateListView() No case for current instrument type.");
    auto texts = AcquisitionRowTexts(m_list, i, m_ctx.Model, m_ctx.DefaultFoV, m_columns.size());
    for (int c = 0; c < static_cast<int>(m_columns.size()); ++c) {
      // A row with fewer texts than columns gets empty cells, so that no older text stays visible
      // there.
      auto* item = new QTableWidgetItem(c < static_cast<int>(texts.size()) ? Q(texts[c]) : "");
      item->setTextAlignment(m_columns[c].Align == ColumnAlign::Left
                                 ? Qt::AlignLeft | Qt::AlignVCenter
                                 : Qt::AlignCenter);
      // The table takes ownership of the item and deletes the one it replaces.
      m_view->setItem(i, c, item);
    }
  }
  if (select >= 0 && select < m_list.GetCount()) m_view->selectRow(select);
  m_view->setFocus();
}

// Passes -1 where OnEdit passes the row to change, and selects the row that the apply function
// answers with. After a cancel the table is redrawn with the earlier selection.
void CAcquisitionSetupDlg::OnAdd() {
  if (!m_ctx.HasInstrument) return;
  const int mark = SelectionMark();
  if (IsImagerModel(m_ctx.Model)) {
    CAddAcquisitionDlg dlg(m_ctx, this);
    dlg.m_modeText = kNewAcquisitionMode;
    // A new acquisition has no label of its own to leave out. OnEdit passes its own, so that an
    // unchanged label is not taken for a duplicate.
    dlg.m_otherLabels = OtherLabels(m_list, nullptr);
    if (m_runDialog(dlg) == QDialog::Accepted) {
      UpdateListView(ApplyImagerAcquisition(m_list, -1, dlg.m_texts));
      return;
    }
  } else if (IsPhotometerModel(m_ctx.Model)) {
    CAddPellorVFAcquisitionDlg dlg(m_ctx, m_log, this);
    dlg.m_modeText = kNewAcquisitionMode;
    dlg.m_otherLabels = OtherLabels(m_list, nullptr);
    if (m_runDialog(dlg) == QDialog::Accepted) {
      UpdateListView(ApplyPhotometerAcquisition(m_list, -1, dlg.m_values));
      return;
    }
  } else {
    if (m_log)
      m_log->LogError(
          "CAcquisitionSetupDlg::OnBnClickedAddAcquisition() No case for current instrument "
          "type.");
  }
  UpdateListView(mark);
}

void CAcquisitionSetupDlg::OnEdit() {
  const int mark = SelectionMark();
  if (mark < 0 || mark >= m_list.GetCount()) return;
  const std::string own = m_list.GetLabel(mark);
  if (m_ctx.HasInstrument && IsImagerModel(m_ctx.Model)) {
    CAddAcquisitionDlg dlg(m_ctx, this);
    // Filled by position, so the order must match the fields of IMAGER_ACQUISITION_TEXTS; two
    // strings in the wrong order would still compile.
    dlg.m_texts = {own,
                   m_list.GetFilter(mark),
                   m_list.GetExposureText(mark),
                   m_list.GetNumExposuresText(mark),
                   m_list.GetBinningText(mark),
                   m_list.GetCCDGain(mark),
                   m_list.GetEMGainText(mark),
                   m_list.GetDarkFrame(mark)};
    // The gain is given twice: m_texts.CCDGain serves cameras with a gain list, m_zwoGain those
    // with an edit field.
    dlg.m_zwoGain = m_list.GetCCDGain(mark);
    dlg.m_modeText = kExistingAcquisitionMode;
    dlg.m_otherLabels = OtherLabels(m_list, &own);
    if (m_runDialog(dlg) == QDialog::Accepted) ApplyImagerAcquisition(m_list, mark, dlg.m_texts);
  } else if (m_ctx.HasInstrument && IsPhotometerModel(m_ctx.Model)) {
    CAddPellorVFAcquisitionDlg dlg(m_ctx, m_log, this);
    const double fov = m_list.GetFoV(mark);
    // A negative stored field of view means no override: -1.0 with a default of 2.0 opens as 2.0
    // with the box unticked, while 0.5 opens as 0.5 with the box ticked.
    dlg.m_values = {own,
                    m_list.GetFilter(mark),
                    m_list.GetDarkFrame(mark),
                    m_list.GetGateTime(mark),
                    m_list.GetNumGatesText(mark),
                    fov < 0 ? m_ctx.DefaultFoV : fov,
                    fov >= 0};
    dlg.m_modeText = kExistingAcquisitionMode;
    dlg.m_otherLabels = OtherLabels(m_list, &own);
    if (m_runDialog(dlg) == QDialog::Accepted)
      ApplyPhotometerAcquisition(m_list, mark, dlg.m_values);
  } else if (m_log) {
    m_log->LogError(
        "CAcquisitionSetupDlg::OnBnClickedEditAcquisition() No case for current instrument "
        "type.");
  }
  UpdateListView(mark);
}

// The list answers with the row to select afterwards, and the two move handlers below rely on the
// same. Without a current row the list is given -1.
void CAcquisitionSetupDlg::OnDelete() {
  UpdateListView(m_list.RemoveAcquisition(SelectionMark()));
}

void CAcquisitionSetupDlg::OnMoveUp() {
  UpdateListView(m_list.MoveUp(SelectionMark()));
}

void CAcquisitionSetupDlg::OnMoveDown() {
  UpdateListView(m_list.MoveDown(SelectionMark()));
}

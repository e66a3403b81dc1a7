/*
 * Connects the widgets of the two filter dialogs to the rules in CFilterSetup and
 * CheckFilterEntry. CFilterSetupDlg reads the selected row, runs a command on its m_setup and
 * rebuilds the list with the index the command answers. For adding and editing it opens a
 * CAddFilterDlg, gives it the mode, the taken labels and, for an edit, the present texts, and
 * reads Entry() only after OK. Nothing is written back to the caller's list: cancelling drops the
 * copy, and after OK the caller fetches it with GetFilterList.
 */
#include "hardware/filters/dialogs/FilterDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <charconv>

#include "platform/Prompt.h"
#include "ui/controls/Edits.h"

namespace {

constexpr const char* kCaption = "Corvane";

void Refuse(const std::string& text) {
  // The box has only an OK button, so its answer is not needed.
  platform::GetPrompt().Ask(text, kCaption, platform::MB_OK | platform::MB_ICONWARNING);
}

// The number in the C form the filter list reads, whatever the user's
// decimal separator; the typed text when it is no number.
std::string WavelengthText(const CNumberEdit& edit) {
  const std::optional<double> value = edit.GetNumber();
  // Text that is no number is passed on as typed, and ParseWavelength later decides what it is
  // worth.
  if (!value) return edit.text().toStdString();
  char text[64];
  // std::to_chars writes a point whatever the locale and gives the shortest text that reads back
  // as the same number. It adds no terminating zero, so the string is built from the range up to
  // end.
  auto [end, ec] = std::to_chars(text, text + sizeof text, *value);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

CAddFilterDlg::CAddFilterDlg(QWidget* parent) : QDialog(parent) {
  m_wavelength = new CNumberEdit(this);
  m_wavelength->setObjectName("wavelength");
  m_label = new QLineEdit(this);
  m_label->setObjectName("label");
  m_label->setMaxLength(kFilterLabelLength);
  // The field keeps the label in upper case as it is typed.
  connect(m_label, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString upper = QString::fromStdString(TypedFilterLabel(text.toStdString()));
    // setText emits textChanged but not textEdited, so this handler does not call itself. It also
    // moves the cursor to the end, which is why the position is read before and put back after,
    // limited to the new length.
    if (upper != text) {
      const int at = m_label->cursorPosition();
      m_label->setText(upper);
      m_label->setCursorPosition(std::min(at, static_cast<int>(upper.size())));
    }
  });
  m_description = new QPlainTextEdit(this);
  m_description->setObjectName("description");
  connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = m_description->toPlainText();
    // setPlainText raises textChanged again; the second call finds the text within the limit and
    // stops there.
    if (text.size() > kFilterDescriptionLength)
      m_description->setPlainText(text.left(kFilterDescriptionLength));
  });
  auto* form = new QFormLayout;
  form->addRow("Wavelength (nm):", m_wavelength);
  form->addRow("Filter Label:", m_label);
  form->addRow("Description:", m_description);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAddFilterDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAddFilterDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Gives a caption to a dialog whose caller does not set a mode.
  SetMode(kNewFilterMode);
}

void CAddFilterDlg::SetMode(const std::string& mode) {
  setWindowTitle(QString::fromStdString(FilterDialogCaption(mode)));
}

void CAddFilterDlg::SetEntry(const FILTER_ENTRY& entry) {
  // Entry() answers these starting texts until an OK succeeds. Setting the label here does not
  // emit textEdited, so a stored label in lower case is shown as it is.
  m_entry = entry;
  m_wavelength->setText(QString::fromStdString(entry.wavelength));
  m_label->setText(QString::fromStdString(entry.label));
  m_description->setPlainText(QString::fromStdString(entry.description));
}

void CAddFilterDlg::accept() {
  // The texts are gathered anew from the widgets, since m_entry does not follow the typing.
  const FILTER_ENTRY typed{WavelengthText(*m_wavelength), m_label->text().toStdString(),
                           m_description->toPlainText().toStdString()};
  std::string refusal;
  const FILTER_ENTRY entry = CheckFilterEntry(typed, m_taken, refusal);
  // The label goes back into the field before the refusal is shown, so the user sees the form that
  // clashed, with "_" for spaces.
  m_label->setText(QString::fromStdString(entry.label));
  if (!refusal.empty()) {
    Refuse(refusal);
    // Leaving without QDialog::accept keeps the dialog open and m_entry as it was.
    return;
  }
  m_entry = entry;
  QDialog::accept();
}

CFilterSetupDlg::CFilterSetupDlg(const CFilterList& filters, int positions, QWidget* parent)
    : QDialog(parent), m_setup(filters, positions) {
  setWindowTitle("Filter Setup");
  m_list = new QTreeWidget(this);
  m_list->setObjectName("filters");
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setHeaderLabels({"#", "Label", "Wavelength (nm)"});
  const int widths[3] = {30, 200, 110};
  for (int c = 0; c < 3; ++c) {
    m_list->setColumnWidth(c, widths[c]);
    m_list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  }
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditFilter(); });

  auto* side = new QVBoxLayout;
  // Each caption is paired with its handler, and the order of the rows is the order of the buttons
  // from top to bottom.
  const std::pair<const char*, void (CFilterSetupDlg::*)()> commands[] = {
      {"Add Filter", &CFilterSetupDlg::OnAddFilter},
      {"Edit Filter", &CFilterSetupDlg::OnEditFilter},
      {"Delete Filter", &CFilterSetupDlg::OnDeleteFilter},
      {"Move Up", &CFilterSetupDlg::OnMoveUp},
      {"Move Down", &CFilterSetupDlg::OnMoveDown}};
  for (const auto& [text, slot] : commands) {
    auto* button = new QPushButton(text, this);
    // Push buttons in a QDialog are auto-default by default; without this, Enter could press a
    // command button instead of OK.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, slot);
    side->addWidget(button);
  }
  side->addStretch();
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CFilterSetupDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CFilterSetupDlg::reject);
  side->addWidget(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(side);
  resize(560, 320);
  // Selects the first filter at the start; with an empty list nothing is selected.
  Fill(0);
}

QPushButton* CFilterSetupDlg::Button(const QString& text) const {
  // The search covers all descendants, so the buttons of the button box can be found by their text
  // too.
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

int CFilterSetupDlg::Selected() const {
  const QList<QTreeWidgetItem*> items = m_list->selectedItems();
  // The row index serves as the filter index because Fill adds the rows in list order and the tree
  // is not sorted.
  return items.isEmpty() ? -1 : m_list->indexOfTopLevelItem(items.first());
}

void CFilterSetupDlg::Fill(int select) {
  // The rows are rebuilt as a whole, since a move or removal also changes the numbers of other
  // rows. The items found earlier are deleted here, so only indexes may be kept across a call.
  m_list->clear();
  for (const auto& row : m_setup.Rows()) {
    auto* item = new QTreeWidgetItem(m_list);
    for (int c = 0; c < 3; ++c) {
      item->setText(c, QString::fromStdString(row[c]));
      item->setTextAlignment(c, Qt::AlignCenter);
    }
  }
  // topLevelItem answers null for an index outside the list, so -1 leaves the list without a
  // selection.
  if (QTreeWidgetItem* item = m_list->topLevelItem(select)) {
    m_list->setCurrentItem(item);
    item->setSelected(true);
  }
  // Takes the keyboard focus back from the command button that was clicked.
  m_list->setFocus();
}

bool CFilterSetupDlg::RunFilterDialog(CAddFilterDlg& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

void CFilterSetupDlg::OnAddFilter() {
  std::string refusal;
  // The limit is checked before the dialog opens, so the user does not fill in an entry that could
  // not be added.
  if (!m_setup.CanAdd(refusal)) {
    if (!refusal.empty()) Refuse(refusal);
    return;
  }
  CAddFilterDlg dialog(this);
  dialog.SetMode(kNewFilterMode);
  dialog.SetTakenLabels(m_setup.LabelsForNew());
  // Add runs before Fill's body, so the rebuilt list already holds the new filter and selects it
  // at the end.
  if (RunFilterDialog(dialog)) Fill(m_setup.Add(dialog.Entry()));
}

void CFilterSetupDlg::OnEditFilter() {
  const int selected = Selected();
  FILTER_ENTRY entry;
  std::vector<std::string> others;
  // Without a selection this ends silently. The selected index stays good while the dialog is
  // open, because the dialog is modal and changes only its own entry.
  if (!m_setup.BeginEdit(selected, entry, others)) return;
  CAddFilterDlg dialog(this);
  dialog.SetMode(kExistingFilterMode);
  dialog.SetTakenLabels(others);
  dialog.SetEntry(entry);
  if (RunFilterDialog(dialog)) Fill(m_setup.ApplyEdit(selected, dialog.Entry()));
}

void CFilterSetupDlg::OnDeleteFilter() {
  const int selected = Selected();
  // The guard spares a rebuild when nothing is selected.
  if (selected >= 0) Fill(m_setup.Delete(selected));
}

void CFilterSetupDlg::OnMoveUp() {
  const int selected = Selected();
  if (selected >= 0) Fill(m_setup.MoveUp(selected));
}

void CFilterSetupDlg::OnMoveDown() {
  const int selected = Selected();
  if (selected >= 0) Fill(m_setup.MoveDown(selected));
}

void CFilterSetupDlg::accept() {
  // Too many filters keep the dialog open, so the user can delete some and press OK again.
  const std::string refusal = m_setup.CheckOk();
  if (!refusal.empty()) {
    Refuse(refusal);
    return;
  }
  QDialog::accept();
}

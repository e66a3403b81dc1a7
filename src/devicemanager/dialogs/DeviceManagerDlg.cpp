/*
 * Keeps a list of devices and a stack of settings pages in step, so that the selected row decides
 * which page is visible. Each change runs the same way: m_edit alters its manager, the list
 * refills with its signals blocked, the pages are rebuilt if devices came or went, and ShowPage
 * brings up the page that matches the selection. List and tab control hold plain pointers to the
 * manager inside m_edit, so they must be detached before m_edit is replaced. A row number leads to
 * a device through m_rows, and an instance id leads to a page.
 */
#include "devicemanager/dialogs/DeviceManagerDlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "appbase/log/LogFile.h"
#include "devicemanager/dialogs/CloudSensorDeviceDlg.h"
#include "devicemanager/dialogs/TovrinDeviceDlg.h"

using namespace DeviceManagerDialogs;

namespace {

QColor ToQColor(RGB_COLOR c) {
  return QColor(c.r, c.g, c.b);
}

QFont SegoeUi(int points) {
  QFont font("Segoe UI");
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(points);
  return font;
}

QPushButton* Button(const char* text, const char* id, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(id);
  // Without this, a focused button would take Enter for itself; now Enter still reaches the
  // default OK button.
  button->setAutoDefault(false);
  return button;
}

// OK (the default button) and Cancel of a dialog.
QHBoxLayout* OkCancel(QDialog* dialog) {
  auto* ok = new QPushButton("OK", dialog);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", dialog);
  cancel->setObjectName("2");
  cancel->setAutoDefault(false);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// Draws one device item into a picture of its size, then copies it in.
class DeviceItemDelegate : public QStyledItemDelegate {
 public:
  explicit DeviceItemDelegate(CDeviceListBox* list) : QStyledItemDelegate(list), m_list(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kDeviceItemHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // An invalid index has row -1, for which DeviceAt returns null, so the lookup may come before
    // the validity check.
    Device::DevicePtr device = m_list->DeviceAt(index.row());
    if (!index.isValid() || !device) return;
    const QRect r = option.rect;
    if (r.width() <= 0 || r.height() <= 0) return;
    const DEVICE_ITEM_LOOK look = DeviceItemLook(!(option.state & QStyle::State_Enabled),
                                                 (option.state & QStyle::State_Selected) != 0,
                                                 (option.state & QStyle::State_HasFocus) != 0);
    // Drawing happens in coordinates local to the item, from 0,0 to w,h; only the final copy uses
    // the item's place in the list.
    QPixmap picture(r.size());
    picture.fill(look.fill ? ToQColor(look.background) : option.palette.base().color());
    QPainter p(&picture);
    const int w = r.width(), h = r.height();
    if (look.frames) {
      // A pen 2 wide is centred on its path, so a path 1 pixel in fills the two outermost pixels.
      // The dotted line then sits directly inside: with w = 200 it runs from column 2 to 197, and
      // the solid frame has 198 and 199.
      p.setPen(QPen(ToQColor(kFrameSolid), 2));
      p.drawRect(QRectF(1, 1, w - 2, h - 2));
      QPen dotted(ToQColor(kFrameDotted), 1, Qt::DotLine);
      dotted.setDashOffset(1);
      p.setPen(dotted);
      p.drawRect(QRect(2, 2, w - 5, h - 5));
    }
    if (m_list->GetShowStatus()) {
      const ITEM_RECT dot = StatusDotRect(w, h);
      // Switched on only after the frames, which keeps their straight lines sharp while the dot
      // gets a smooth edge.
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(ToQColor(StatusDotColor(device->IsEnabled())));
      p.drawEllipse(QRect(dot.x, dot.y, dot.w, dot.h));
    }
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(SegoeUi(ItemFontPoints(h)));
    p.setPen(ToQColor(look.text));
    const ITEM_RECT at = ItemTextOrigin(h);
    p.drawText(QRect(at.x, at.y, w - at.x, h - at.y), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(device->GetDisplayName()));
    // The painter must let go of the picture before the picture is drawn elsewhere.
    p.end();
    painter->drawPixmap(r.topLeft(), picture);
  }

 private:
  CDeviceListBox* m_list;
};

// A device whose type has no page of its own.
class CNoSettingsDlg : public CDeviceManagerSettingsDlg {
 public:
  explicit CNoSettingsDlg(unsigned templateId) : CDeviceManagerSettingsDlg(templateId) {}
  void EnableControls(BOOL) override {}
  BOOL ValidateAndSaveSelections() override { return TRUE; }
  void RefreshControls() override {}
};

// Chooses the page class by the device's dialog id; the device itself is not consulted. An id
// without a case gives null, and CDeviceManagerTabCtrl::Rebuild puts a CNoSettingsDlg wherever it
// receives no page. A new page class needs a case here.
std::shared_ptr<CDeviceManagerSettingsDlg> MakeSettingsPage(Device::DeviceInterface&,
                                                            int dialogId) {
  switch (dialogId) {
    case 393:
      return MakeTabPage<CTovrinDeviceDlg>();
    case 431:
      return MakeTabPage<CTovrin2DeviceDlg>();
    case 401:
      return MakeTabPage<CCloudSensorDeviceDlg>();
    default:
      return nullptr;
  }
}

}  // namespace

void RegisterDeviceSettingsPages() {
  Device::SetSettingsDialogFactory(&MakeSettingsPage);
}

BOOL CDeviceManagerDefaultTabDlg::OnInitDialog() {
  auto* text = new QLabel("Please add a device.", this);
  text->setObjectName("1030");
  text->setAlignment(Qt::AlignCenter);
  text->setFont(PageFont());
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  return TRUE;
}

CDeviceListBox::CDeviceListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // The view does not take ownership of a delegate; having the list as its parent is what gets it
  // deleted.
  setItemDelegate(new DeviceItemDelegate(this));
}

// Keeps only the pointer, so the manager must outlive the list or be replaced by a null one first.
// Null empties the list.
void CDeviceListBox::SetDeviceManager(const DeviceManager::DeviceManager* manager, int mode) {
  m_manager = manager;
  m_mode = mode;
  Refresh();
}

void CDeviceListBox::Refresh() {
  // Read before clear(), which drops the selection.
  const Device::DevicePtr selected = GetSelectedDevice();
  // Refilling reports no selection change, so a caller that needs the matching page must show it
  // itself. If the selected device is gone, no row is selected afterwards.
  QSignalBlocker block(this);
  clear();
  m_rows = m_manager ? DeviceListEntries(*m_manager, m_mode) : DeviceManager::DeviceList{};
  // Item i must stand for m_rows[i]; DeviceAt and the painting rely on the two having the same
  // order.
  for (const auto& device : m_rows) {
    auto* item = new QListWidgetItem(QString::fromStdString(device->GetName()), this);
    item->setSizeHint(QSize(0, kDeviceItemHeight));
  }
  SelectDevice(selected);
}

Device::DevicePtr CDeviceListBox::DeviceAt(int row) const {
  // Both sizes are checked because they differ during Refresh: m_rows is already full while the
  // items are still being added.
  if (row < 0 || row >= static_cast<int>(m_rows.size()) || row >= count()) return nullptr;
  return m_rows[row];
}

Device::DevicePtr CDeviceListBox::GetSelectedDevice() const {
  const auto items = selectedItems();
  if (items.isEmpty()) return nullptr;
  return DeviceAt(row(items.front()));
}

void CDeviceListBox::SelectDevice(const Device::DevicePtr& device) {
  if (!device) return;
  const int found = FindDeviceRow(m_rows, device);
  if (found >= 0) setCurrentRow(found);
}

void CDeviceManagerTabCtrl::SetDeviceManager(const DeviceManager::DeviceManager* manager) {
  m_manager = manager;
  Rebuild();
}

// Throws away the existing pages and makes one for each configured device, or the single default
// page if there are none. Records come first, then CreateTabs initialises the pages and adds the
// tabs, then the current one is shown.
void CDeviceManagerTabCtrl::Rebuild() {
  DeleteAllTabs();
  const DeviceManager::DeviceList devices =
      m_manager ? m_manager->GetDevices() : DeviceManager::DeviceList{};
  if (devices.empty()) {
    SETTING_TAB_PAGE record;
    NilUuid(record.key);
    record.templateId = 392;
    record.title = "Default";
    record.page = MakeTabPage<CDeviceManagerDefaultTabDlg>();
    Pages().push_back(std::move(record));
  }
  int index = 0;
  for (const auto& device : devices) {
    std::shared_ptr<CDeviceManagerSettingsDlg> page = device->CreateSettingsDialog();
    if (!page) page = MakeTabPage<CNoSettingsDlg>(device->GetSettingsDialogId());
    // Set before CreateTabs, so the device is already there when the page's OnInitDialog and
    // RefreshControls run.
    page->SetDevice(device);
    SETTING_TAB_PAGE record;
    // The index equals the record's position in Pages(), because the tab control uses the current
    // tab number to index its records. Three devices get 0, 1 and 2.
    record.index = index++;
    record.key = device->GetInstanceId();
    record.templateId = device->GetSettingsDialogId();
    record.title = device->GetName();
    record.page = std::move(page);
    Pages().push_back(std::move(record));
  }
  CreateTabs();
  // CreateTabs blocks the tab bar's signals, so the page has to be shown explicitly.
  ShowSelectedTab();
}

// Finds the tab by instance id. With devices A, B and C, B gives tab 1; an id without a page
// leaves tab at -1 and the current page stays.
void CDeviceManagerTabCtrl::SelectDevice(const Device::DevicePtr& device) {
  int tab = 0;
  if (device) {
    const Device::GUID id = device->GetInstanceId();
    tab = -1;
    for (const auto& record : Pages())
      if (record.key == id) tab = record.index;
    if (tab < 0) return;
  }
  SetCurSel(tab);
  // SetCurSel is silent, and this call also refreshes the page's controls when the tab was already
  // the current one.
  ShowSelectedTab();
}

CAddDeviceDlg::CAddDeviceDlg(const DeviceManager::DeviceManager& manager, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Add Device");
  m_list = new CDeviceListBox(this);
  m_list->setObjectName("1266");
  m_description = new QLabel("Choose a device to add.", this);
  m_description->setObjectName("1085");
  m_description->setWordWrap(true);
  m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_description->setFont(SegoeUi(10));
  auto* body = new QHBoxLayout;
  body->addWidget(m_list, 1);
  body->addWidget(m_description, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(OkCancel(this));
  resize(420, 260);
  m_list->SetDeviceManager(&manager, LIST_AVAILABLE);
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    // When the selection becomes empty, the last description stays.
    if (auto device = m_list->GetSelectedDevice())
      m_description->setText(QString::fromStdString(device->GetDescription()));
  });
}

Device::DevicePtr CAddDeviceDlg::GetSelectedDevice(BOOL afterOk) const {
  return afterOk ? m_chosen : m_list->GetSelectedDevice();
}

void CAddDeviceDlg::accept() {
  // Stored at OK so that GetSelectedDevice(TRUE) no longer depends on the list. It can still be
  // null, for instance when the list is empty, and the dialog closes with OK all the same.
  m_chosen = m_list->GetSelectedDevice();
  // The highlighted entry is the one Enter means, selected or not.
  if (!m_chosen && m_list->currentItem()) m_chosen = m_list->DeviceAt(m_list->currentRow());
  QDialog::accept();
}

CEditDeviceDlg::CEditDeviceDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Edit Device");
  m_enabled = new QCheckBox("Enabled", this);
  m_enabled->setObjectName("1042");
  m_virtual = new QCheckBox("Virtual", this);
  m_virtual->setObjectName("1043");
  m_name = new QLineEdit(this);
  m_name->setObjectName("1275");
  m_description = new QPlainTextEdit(this);
  m_description->setObjectName("1279");
  // Description, type id and instance id are for display; accept() writes back only the two flags
  // and the name.
  m_description->setEnabled(false);
  m_description->setFixedHeight(60);
  m_typeId = new QLineEdit(this);
  m_typeId->setObjectName("1276");
  m_typeId->setEnabled(false);
  m_instanceId = new QLineEdit(this);
  m_instanceId->setObjectName("1277");
  m_instanceId->setEnabled(false);
  auto* flags = new QHBoxLayout;
  flags->addWidget(m_enabled);
  flags->addWidget(m_virtual);
  flags->addStretch(1);
  auto* form = new QFormLayout;
  form->addRow(flags);
  form->addRow("Name:", m_name);
  form->addRow("Description:", m_description);
  form->addRow("Type ID:", m_typeId);
  form->addRow("Instance ID:", m_instanceId);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(OkCancel(this));
  resize(460, 260);
}

// With a null device the controls keep their contents and accept() stores nothing.
void CEditDeviceDlg::SetDevice(Device::DevicePtr device) {
  m_device = std::move(device);
  if (!m_device) return;
  const EDIT_DEVICE_FIELDS f = ReadEditFields(*m_device);
  m_enabled->setChecked(f.enabled);
  m_virtual->setChecked(f.isVirtual);
  m_name->setText(QString::fromStdString(f.displayName));
  m_description->setPlainText(QString::fromStdString(f.description));
  m_typeId->setText(QString::fromStdString(f.typeId));
  m_instanceId->setText(QString::fromStdString(f.instanceId));
}

void CEditDeviceDlg::accept() {
  if (m_device)
    ApplyEditFields(*m_device, m_enabled->isChecked(), m_virtual->isChecked(),
                    m_name->text().toStdString());
  QDialog::accept();
}

// Starts with an empty manager so that m_edit is never null, even if the dialog is shown before
// SetDeviceManager is called.
CDeviceManagerDlg::CDeviceManagerDlg(QWidget* parent)
    : QDialog(parent),
      m_edit(std::make_unique<CDeviceManagerEdit>(DeviceManager::DeviceManager())) {
  // Has to come before the first Rebuild, which asks the devices for their pages.
  RegisterDeviceSettingsPages();
  setWindowTitle("Device Manager");
  m_list = new CDeviceListBox(this);
  m_list->setObjectName("1266");
  auto* add = Button("Add Device", "1009", this);
  auto* remove = Button("Remove Device", "1010", this);
  auto* edit = Button("Edit Device", "1011", this);
  // Made before the pages, so it goes (and takes them) first.
  m_tabs = new CDeviceManagerTabCtrl(this);
  m_tabs->setObjectName("1267");
  // Hiding the control removes the tab strip but not the pages, which are children of this dialog.
  // The control still reserves its space in the layout and tells the pages where to go.
  m_tabs->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addWidget(edit);
  auto* left = new QVBoxLayout;
  left->addWidget(m_list, 1);
  left->addLayout(buttons);
  auto* body = new QHBoxLayout;
  body->addLayout(left, 0);
  body->addWidget(m_tabs, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(OkCancel(this));
  m_list->setMinimumWidth(260);
  resize(690, 520);
  connect(add, &QPushButton::clicked, this, &CDeviceManagerDlg::OnAddDevice);
  connect(remove, &QPushButton::clicked, this, &CDeviceManagerDlg::OnRemoveDevice);
  connect(edit, &QPushButton::clicked, this, &CDeviceManagerDlg::OnEditDevice);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &CDeviceManagerDlg::OnSelectionChanged);
}

// The pages are child widgets of this dialog but are owned through the tab control's records. They
// are released here, before the QWidget destructor deletes the children that remain.
CDeviceManagerDlg::~CDeviceManagerDlg() {
  m_tabs->DeleteAllTabs();
}

void CDeviceManagerDlg::SetDeviceManager(const DeviceManager::DeviceManager& manager) {
  if (&manager == &m_edit->Manager()) return;
  // Both views drop their pointers into the old m_edit before the next assignment destroys it.
  m_tabs->SetDeviceManager(nullptr);
  m_list->SetDeviceManager(nullptr, LIST_CONFIGURED);
  m_edit = std::make_unique<CDeviceManagerEdit>(manager);
  // If the dialog was already filled, it is filled again now; otherwise the first showEvent does
  // it. The flag is cleared because OnInitDialog returns at once while it is set.
  if (m_initialized) {
    m_initialized = false;
    OnInitDialog();
  }
}

DeviceManager::DeviceManager CDeviceManagerDlg::GetDeviceManager() const {
  return m_edit->Manager();
}

void CDeviceManagerDlg::showEvent(QShowEvent* event) {
  OnInitDialog();
  QDialog::showEvent(event);
}

// Runs once per manager, although showEvent calls it at each show. The pages must exist before
// SelectFirst looks one up.
void CDeviceManagerDlg::OnInitDialog() {
  if (m_initialized) return;
  m_initialized = true;
  m_tabs->SetDeviceManager(&m_edit->Manager());
  m_list->SetDeviceManager(&m_edit->Manager(), LIST_CONFIGURED);
  m_list->SetShowStatus(TRUE);
  SelectFirst();
}

void CDeviceManagerDlg::ShowPage(const Device::DevicePtr& device) {
  // Must come first, since EnableCurrentTab acts on whichever page is current.
  m_tabs->SelectDevice(device);
  m_tabs->EnableCurrentTab(TRUE);
}

void CDeviceManagerDlg::SelectFirst() {
  if (m_list->count() == 0) return;
  // Blocked so that OnSelectionChanged does not show the same page a second time. With an empty
  // list, the default page from Rebuild stays.
  QSignalBlocker block(m_list);
  m_list->setCurrentRow(0);
  ShowPage(m_list->GetSelectedDevice());
}

void CDeviceManagerDlg::OnSelectionChanged() {
  ShowPage(m_list->GetSelectedDevice());
}

// Cancel, or a null result from Add, leaves list and pages as they are.
void CDeviceManagerDlg::OnAddDevice() {
  CAddDeviceDlg add(m_edit->Manager(), this);
  if (RunDialogModal(add) != QDialog::Accepted) return;
  Device::DevicePtr device = m_edit->Add(add.GetSelectedDevice(TRUE));
  if (!device) return;
  {
    QSignalBlocker block(m_list);
    m_list->Refresh();
    m_list->SelectDevice(device);
  }
  // The new device has no page until this has run, so ShowPage must follow it.
  m_tabs->Rebuild();
  ShowPage(device);
}

void CDeviceManagerDlg::OnRemoveDevice() {
  Device::DevicePtr device = m_list->GetSelectedDevice();
  if (!device) return;
  m_edit->Remove(device);
  {
    QSignalBlocker block(m_list);
    m_list->Refresh();
    // The removed device can't be reselected by Refresh, so the first row takes its place. With no
    // rows left, the selected device is null and ShowPage goes to tab 0, the default page.
    if (m_list->count() > 0) m_list->setCurrentRow(0);
  }
  m_tabs->Rebuild();
  ShowPage(m_list->GetSelectedDevice());
}

// The pages are not rebuilt: the same device object is edited, and its page is still found by
// instance id. ShowPage then reloads that page's controls.
void CDeviceManagerDlg::OnEditDevice() {
  Device::DevicePtr device = m_list->GetSelectedDevice();
  if (!device) return;
  CEditDeviceDlg edit(this);
  edit.SetDevice(device);
  if (RunDialogModal(edit) != QDialog::Accepted) return;
  {
    QSignalBlocker block(m_list);
    m_list->Refresh();
  }
  // Name and status dot are painted from the device, so a repaint is what brings the new values to
  // the screen.
  m_list->viewport()->update();
  ShowPage(m_list->GetSelectedDevice());
}

// Saves the page that is showing; the others are not asked.
void CDeviceManagerDlg::accept() {
  // The page's answer does not keep the dialog open.
  m_tabs->ValidateAndSaveSelections();
  QDialog::accept();
}

bool RunDeviceManagerDialog(QWidget* parent, const std::function<void()>& markModified) {
  // Held in a local for the whole call, since EditDeviceManager gets only the raw pointer.
  auto log = CLogFile::GetMainLog();
  return EditDeviceManager(
      theDeviceManager,
      [parent](const DeviceManager::DeviceManager& source)
          -> std::optional<DeviceManager::DeviceManager> {
        CDeviceManagerDlg dlg(parent);
        dlg.SetDeviceManager(source);
        if (RunDialogModal(dlg) != QDialog::Accepted) return std::nullopt;
        // The result is copied out before dlg is destroyed; an empty optional stands for Cancel.
        return dlg.GetDeviceManager();
      },
      markModified, log.get());
}

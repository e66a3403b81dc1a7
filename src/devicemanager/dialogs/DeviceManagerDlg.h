#pragma once
// The "Device Manager" dialog and its parts: the owner-drawn device list,
// the hidden tab control that holds one page per configured device, the
// base of the device pages, the page shown when there is no device, and the
// "Add Device" and "Edit Device" dialogs. Object names are the control ids
// ("1266", ...), so that tests find the controls. UI thread only.
//
// The dialog works on clones of the configured devices: adding, removing,
// "Edit Device" and the pages change only the clones, which the caller takes
// back after OK (GetDeviceManager); Cancel drops them.
#include <QDialog>
#include <QListWidget>
#include <memory>
#include <optional>

#include "devicemanager/dialogs/TabCtrlDlg.h"
#include "devicemanager/edit/DeviceManagerEdit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The base of every device page; its window comes from the device's
// template (GetSettingsDialogId).
class CDeviceManagerSettingsDlg : public CTabCtrlDlg {
  Q_OBJECT
 public:
  explicit CDeviceManagerSettingsDlg(unsigned templateId, QWidget* parent = nullptr)
      : CTabCtrlDlg(templateId, parent) {}
  void SetDevice(Device::DevicePtr device) { m_device = std::move(device); }
  const Device::DevicePtr& GetDevice() const { return m_device; }

 private:
  Device::DevicePtr m_device;
};

// "Default": the page shown when no device is configured.
class CDeviceManagerDefaultTabDlg : public CTabCtrlDlg {
  Q_OBJECT
 public:
  explicit CDeviceManagerDefaultTabDlg(QWidget* parent = nullptr) : CTabCtrlDlg(392, parent) {}
  void EnableControls(BOOL) override {}
  BOOL ValidateAndSaveSelections() override { return TRUE; }
  void RefreshControls() override {}

 protected:
  BOOL OnInitDialog() override;
};

// Devices listed by name, 30 pixels an item, with an enabled (green) or
// disabled (red) dot when status is shown.
class CDeviceListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit CDeviceListBox(QWidget* parent = nullptr);

  // mode: DeviceManagerDialogs::LIST_AVAILABLE or LIST_CONFIGURED.
  void SetDeviceManager(const DeviceManager::DeviceManager* manager, int mode);
  void SetShowStatus(BOOL show) { m_bShowStatus = show != FALSE; }
  BOOL GetShowStatus() const { return m_bShowStatus ? TRUE : FALSE; }
  // Lists the devices anew, keeping the selected device selected.
  void Refresh();
  Device::DevicePtr GetSelectedDevice() const;
  // Selects the device's item by instance id; nothing for an empty pointer.
  void SelectDevice(const Device::DevicePtr& device);
  // The device of a row; null for no row.
  Device::DevicePtr DeviceAt(int row) const;

 private:
  const DeviceManager::DeviceManager* m_manager = nullptr;
  int m_mode = DeviceManagerDialogs::LIST_CONFIGURED;
  bool m_bShowStatus = false;
  DeviceManager::DeviceList m_rows;
};

// The page area: one page per configured device, keyed by instance id.
class CDeviceManagerTabCtrl : public CSettingTabCtrl {
  Q_OBJECT
 public:
  explicit CDeviceManagerTabCtrl(QWidget* parent = nullptr) : CSettingTabCtrl(parent) {}
  void SetDeviceManager(const DeviceManager::DeviceManager* manager);
  void Rebuild();
  // Shows the device's page; tab 0 for an empty pointer.
  void SelectDevice(const Device::DevicePtr& device);

 private:
  const DeviceManager::DeviceManager* m_manager = nullptr;
};

class CAddDeviceDlg : public QDialog {
  Q_OBJECT
 public:
  CAddDeviceDlg(const DeviceManager::DeviceManager& manager, QWidget* parent = nullptr);
  // The prototype chosen at OK (afterOk) or the list's current selection.
  Device::DevicePtr GetSelectedDevice(BOOL afterOk) const;
  CDeviceListBox* List() const { return m_list; }
  QLabel* Description() const { return m_description; }
  void accept() override;

 private:
  CDeviceListBox* m_list;
  QLabel* m_description;
  Device::DevicePtr m_chosen;
};

class CEditDeviceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CEditDeviceDlg(QWidget* parent = nullptr);
  // Fills the controls from the device.
  void SetDevice(Device::DevicePtr device);
  void accept() override;

 private:
  Device::DevicePtr m_device;
  QCheckBox* m_enabled;
  QCheckBox* m_virtual;
  QLineEdit* m_name;
  QPlainTextEdit* m_description;
  QLineEdit* m_typeId;
  QLineEdit* m_instanceId;
};

class CDeviceManagerDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDeviceManagerDlg(QWidget* parent = nullptr);
  ~CDeviceManagerDlg() override;

  // The dialog edits clones of the manager's configured devices.
  void SetDeviceManager(const DeviceManager::DeviceManager& manager);
  // The edited lists (sharing the dialog's device objects).
  DeviceManager::DeviceManager GetDeviceManager() const;

  CDeviceListBox* List() const { return m_list; }
  CDeviceManagerTabCtrl* Tabs() const { return m_tabs; }

  void OnInitDialog();
  void OnAddDevice();
  void OnRemoveDevice();
  void OnEditDevice();
  void OnSelectionChanged();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Selects the first item and shows its page.
  void SelectFirst();
  // Shows the device's page (tab 0 for none), its controls enabled as the
  // device is.
  void ShowPage(const Device::DevicePtr& device);

  std::unique_ptr<DeviceManagerDialogs::CDeviceManagerEdit> m_edit;
  CDeviceListBox* m_list;
  CDeviceManagerTabCtrl* m_tabs;
  bool m_initialized = false;
};

// Gives the devices their settings pages: the page of each device's
// template. The dialog does it when it is made; repeating it does no harm.
void RegisterDeviceSettingsPages();

// The main window's "Device Manager" command on the program's manager:
// true on OK, which marks the project modified through `markModified`.
bool RunDeviceManagerDialog(QWidget* parent, const std::function<void()>& markModified);

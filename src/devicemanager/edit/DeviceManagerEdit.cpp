#include "devicemanager/edit/DeviceManagerEdit.h"

#include <strings.h>

#include <algorithm>

#include "appbase/log/LogFile.h"

namespace DeviceManagerDialogs {

DeviceList DeviceListEntries(const DeviceManager::DeviceManager& manager, int mode) {
  DeviceList rows = mode == LIST_AVAILABLE ? manager.GetAvailableDevices() : manager.GetDevices();
  std::stable_sort(rows.begin(), rows.end(), [](const DevicePtr& a, const DevicePtr& b) {
    return strcasecmp(a->GetName().c_str(), b->GetName().c_str()) < 0;
  });
  return rows;
}

int FindDeviceRow(const DeviceList& rows, const DevicePtr& device) {
  if (!device) return -1;
  const auto id = device->GetInstanceId();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->GetInstanceId() == id) return static_cast<int>(i);
  return -1;
}

CDeviceManagerEdit::CDeviceManagerEdit(const DeviceManager::DeviceManager& source)
    : m_manager(source.DeepCopy()) {}

DevicePtr CDeviceManagerEdit::Add(const DevicePtr& prototype) {
  if (!prototype) return nullptr;
  DevicePtr device = prototype->CreateInstance();
  m_manager.AddDevice(device);
  return device;
}

void CDeviceManagerEdit::Remove(const DevicePtr& device) {
  if (device) m_manager.RemoveDevice(device);
}

DEVICE_ITEM_LOOK DeviceItemLook(bool disabled, bool selected, bool focused) {
  DEVICE_ITEM_LOOK look;
  if (disabled) return look;  // no background
  if (selected) {
    look.fill = true;
    look.background = {197, 197, 197};
    look.frames = true;
    look.text = {58, 58, 58};
  } else if (focused) {
    look.fill = true;
    look.background = {197, 197, 197};
  } else {
    look.fill = true;
  }
  return look;
}

RGB_COLOR StatusDotColor(bool enabled) {
  return enabled ? RGB_COLOR{96, 154, 135} : RGB_COLOR{203, 80, 47};
}

ITEM_RECT StatusDotRect(int w, int h) {
  return {w - 20, 10, 10, 10};
}

int ItemFontPoints(int h) {
  return h / 3;
}

ITEM_RECT ItemTextOrigin(int h) {
  return {h / 3, h / 3 - 4, 0, 0};
}

EDIT_DEVICE_FIELDS ReadEditFields(const Device::DeviceInterface& device) {
  EDIT_DEVICE_FIELDS f;
  f.enabled = device.IsEnabled();
  f.isVirtual = device.IsVirtual();
  f.displayName = device.GetDisplayName();
  f.description = device.GetDescription();
  f.typeId = UuidToString(device.GetTypeId());
  f.instanceId = UuidToString(device.GetInstanceId());
  return f;
}

void ApplyEditFields(Device::DeviceInterface& device, bool enabled, bool isVirtual,
                     const std::string& displayName) {
  device.SetEnabled(enabled);
  device.SetVirtual(isVirtual);
  device.SetDisplayName(displayName);
}

bool CanEditDeviceManager(int systemState, int connectionState) {
  return systemState != 2 && systemState != 3 && connectionState == 0;
}

bool EditDeviceManager(DeviceManager::DeviceManager& target, const DeviceManagerDialogRun& dialog,
                       const std::function<void()>& markModified, CLogFile* log) {
  if (log) log->LogDebug("CMainFrame::OnSettingsDeviceManager() User editing device manager.");
  std::optional<DeviceManager::DeviceManager> edited = dialog(target);
  if (edited) {
    if (log)
      log->LogDebug("CMainFrame::OnSettingsDeviceManager() User pressed okay from device manager.");
    target = *edited;
    if (markModified) markModified();
  } else if (log) {
    log->LogDebug("CMainFrame::OnSettingsDeviceManager() User pressed cancel from device manager.");
  }
  if (log) log->LogDebug("CMainFrame::OnSettingsDeviceManager() Finished editing device manager.");
  return edited.has_value();
}

}  // namespace DeviceManagerDialogs

#pragma once
// The contract of every auxiliary device of the device manager (sun
// shields, cloud sensor): identity, names, flags and settings, the project
// file element, and the operations the scheduler drives through the
// manager.
#include <memory>
#include <string>

#include "appbase/util/UuidUtil.h"
#include "devicemanager/settings/Setting.h"

class XmlDocument;
class XmlNode;
// A device's settings page; made by the dialogs layer (see SetSettingsDialogFactory).
class CDeviceManagerSettingsDlg;

namespace Device {

using GUID = UUID;

class DeviceInterface {
 public:
  virtual ~DeviceInterface() = default;

  virtual bool IsEnabled() const = 0;
  virtual bool IsVirtual() const = 0;
  virtual GUID GetTypeId() const = 0;
  virtual GUID GetInstanceId() const = 0;
  virtual int GetSettingsDialogId() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetDisplayName() const = 0;
  virtual std::string GetDescription() const = 0;
  // The root collection itself: a change through it changes the device.
  virtual std::shared_ptr<Settings::CollectionSetting> GetSettings() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetVirtual(bool isVirtual) = 0;
  // False when the text is no identifier; the type id is then unchanged.
  virtual bool SetTypeId(const std::string& text) = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual void SetDisplayName(const std::string& name) = 0;
  virtual void SetDescription(const std::string& description) = 0;
  // Storing: appends a "device" element to `node` (the "deviceManager"
  // element). Reading: `node` is the "device" element, taken out of its
  // parent; absent or empty children keep the current values.
  virtual void SerializeXML(XmlDocument& doc, XmlNode& node, bool storing) = 0;

  // A freshly constructed device of the same class: new instance id,
  // default names and settings.
  virtual std::shared_ptr<DeviceInterface> CreateInstance() = 0;
  // Null when no dialogs layer is present.
  virtual std::shared_ptr<CDeviceManagerSettingsDlg> CreateSettingsDialog() = 0;
  virtual bool Activate() = 0;    // after Open, when the system connects
  virtual bool Deactivate() = 0;  // before Close, when the system disconnects
  virtual bool Open() = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() = 0;
  virtual bool ApplySettings() = 0;
  virtual bool Test() = 0;
  // The sun or the moon left the observing limits (a shield closes) ...
  virtual bool OnOutOfRange() = 0;
  // ... and the observing range is open again.
  virtual bool OnInRange() = 0;
};

using DevicePtr = std::shared_ptr<DeviceInterface>;

// How the dialogs layer makes settings pages: by the page's dialog id.
using SettingsDialogFactory =
    std::shared_ptr<CDeviceManagerSettingsDlg> (*)(DeviceInterface& device, int dialogId);
void SetSettingsDialogFactory(SettingsDialogFactory factory);
std::shared_ptr<CDeviceManagerSettingsDlg> CreateSettingsDialogFor(DeviceInterface& device);

}  // namespace Device

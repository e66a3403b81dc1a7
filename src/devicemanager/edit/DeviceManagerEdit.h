#pragma once
// What the device manager dialogs decide, without widgets: the dialog's own
// manager and its add and remove, the rows of the device lists, how an item
// is drawn, the fields of "Edit Device", and the main window's edit of the
// program's manager.
//
// The dialog edits independent clones of the configured devices, so that
// Cancel leaves every device as it was; OK assigns the edited manager back
// and marks the project modified.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicemanager/device/DeviceManager.h"

class CLogFile;

namespace DeviceManagerDialogs {

using Device::DevicePtr;
using DeviceManager::DeviceList;

// The lists a device list box shows.
enum ListMode { LIST_AVAILABLE = 0, LIST_CONFIGURED = 1 };

// The devices of the chosen list ordered by name (case-insensitive; equal
// names keep the list's order).
DeviceList DeviceListEntries(const DeviceManager::DeviceManager& manager, int mode);
// The row of the device with that instance id; -1 for none or an empty pointer.
int FindDeviceRow(const DeviceList& rows, const DevicePtr& device);

class CDeviceManagerEdit {
 public:
  // Clones the configured devices of `source`; the prototypes stay shared.
  explicit CDeviceManagerEdit(const DeviceManager::DeviceManager& source);

  DeviceManager::DeviceManager& Manager() { return m_manager; }
  const DeviceManager::DeviceManager& Manager() const { return m_manager; }

  // A new device of the prototype's class (fresh instance id, default
  // settings) added to the edited list; null for no prototype.
  DevicePtr Add(const DevicePtr& prototype);
  // Takes the device out of the edited list; nothing for an empty pointer.
  void Remove(const DevicePtr& device);

 private:
  DeviceManager::DeviceManager m_manager;
};

struct RGB_COLOR {
  int r, g, b;
  bool operator==(const RGB_COLOR&) const = default;
};

// How one item of a device list is drawn.
struct DEVICE_ITEM_LOOK {
  bool fill = false;  // the background is filled with `background`
  RGB_COLOR background{255, 255, 255};
  bool frames = false;  // the selection frames (solid, then dotted)
  RGB_COLOR text{90, 90, 90};
};
DEVICE_ITEM_LOOK DeviceItemLook(bool disabled, bool selected, bool focused);
inline constexpr RGB_COLOR kFrameSolid{171, 171, 171};
inline constexpr RGB_COLOR kFrameDotted{58, 58, 58};
inline constexpr int kDeviceItemHeight = 30;
// Green for an enabled device, red for a disabled one.
RGB_COLOR StatusDotColor(bool enabled);

struct ITEM_RECT {
  int x, y, w, h;
  bool operator==(const ITEM_RECT&) const = default;
};
// In the item's own coordinates, for an item of width w and height h.
ITEM_RECT StatusDotRect(int w, int h);
int ItemFontPoints(int h);
// Where the name is drawn from (left, top).
ITEM_RECT ItemTextOrigin(int h);

// "Edit Device": what it shows and what its OK stores.
struct EDIT_DEVICE_FIELDS {
  bool enabled = false;
  bool isVirtual = false;
  std::string displayName;
  std::string description;
  std::string typeId;
  std::string instanceId;
};
EDIT_DEVICE_FIELDS ReadEditFields(const Device::DeviceInterface& device);
// Name, description and ids cannot be changed there.
void ApplyEditFields(Device::DeviceInterface& device, bool enabled, bool isVirtual,
                     const std::string& displayName);

// The command is offered only while no device can be in use: no run, not
// even one waiting in standby (system states 2 and 3), and the instrument
// disconnected (connection state 0).
bool CanEditDeviceManager(int systemState, int connectionState);

// The main window's "Device Manager" command: the dialog edits a deep copy
// of `target` and answers the edited manager on OK, nothing on Cancel. On OK
// the target takes the edited lists and the project is marked modified.
// True on OK.
using DeviceManagerDialogRun = std::function<std::optional<DeviceManager::DeviceManager>(
    const DeviceManager::DeviceManager& source)>;
bool EditDeviceManager(DeviceManager::DeviceManager& target, const DeviceManagerDialogRun& dialog,
                       const std::function<void()>& markModified, CLogFile* log);

}  // namespace DeviceManagerDialogs

#pragma once
// The auxiliary devices of the instrument: the device categories, the
// registered prototypes new devices are made from, and the configured
// devices of the project, which the manager stores in the project file,
// opens and closes as a group and tells of the ephemeris range changes.
//
// Threads: the user interface edits a copy of the manager and assigns it
// back while the scheduler's threads may be opening, closing or notifying
// the devices. The configured list is therefore never changed in place: it
// is an immutable snapshot that every change replaces whole, and each group
// operation works on the snapshot it took, so a device stays alive and the
// list stays the same while an operation uses it. Copies share their device
// objects.
//
// Device elements the manager cannot load (an unregistered type, an
// instance id that is already configured, an element that is not a
// "device") are logged and kept as they were read, and written back in
// their place, so that a project saved by this program loses nothing.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicemanager/device/Device.h"

class CLogFile;
class XmlDocument;
class XmlNode;

namespace DeviceManager {

using Device::DevicePtr;
using Device::GUID;
using DeviceList = std::vector<DevicePtr>;

class DeviceManagerInterface {
 public:
  virtual ~DeviceManagerInterface() = default;
  virtual DeviceList GetAvailableDevices() const = 0;
  virtual DeviceList GetDevices() const = 0;
  // The first configured device with that instance id; none throws
  // InvalidDeviceIdException.
  virtual DevicePtr GetDevice(const std::string& id) const = 0;
  virtual DevicePtr GetDevice(const GUID& id) const = 0;
  // The first configured device of that type; none throws InvalidDeviceIdException.
  virtual DevicePtr GetDeviceByType(const std::string& typeId) const = 0;
  virtual DevicePtr GetDeviceByType(const GUID& typeId) const = 0;
  // Exact, case-sensitive name; none throws InvalidDeviceNameException.
  virtual DevicePtr GetDeviceByName(const std::string& name) const = 0;
  // Throws DeviceAlreadyExistsException (list unchanged) for a configured instance id.
  virtual void AddDevice(DevicePtr device) = 0;
  // Throws DeviceNotFoundException when no configured device has its instance id.
  virtual void RemoveDevice(const DevicePtr& device) = 0;
  // The section "deviceManager" of the project file.
  virtual void SerializeXML(XmlDocument& doc, bool storing) = 0;
  virtual bool OpenAll() = 0;
  virtual bool CloseAll() = 0;
  virtual bool AreAllOpen() = 0;
  virtual bool NotifyOutOfRange() = 0;
  virtual bool NotifyInRange() = 0;
};

class DeviceManager : public DeviceManagerInterface {
 public:
  // The prototypes log to `log`, or with none to the program's main log.
  DeviceManager();
  explicit DeviceManager(std::shared_ptr<CLogFile> log);
  DeviceManager(const DeviceManager& other);
  DeviceManager& operator=(const DeviceManager& other);
  ~DeviceManager() override;

  // A copy whose configured devices are independent clones of these (same
  // ids, names, flags and settings), so that editing it changes nothing
  // here until it is assigned back. The prototypes stay shared.
  DeviceManager DeepCopy() const;

  DeviceList GetAvailableDevices() const override;
  DeviceList GetDevices() const override;
  DevicePtr GetDevice(const std::string& id) const override;
  DevicePtr GetDevice(const GUID& id) const override;
  DevicePtr GetDeviceByType(const std::string& typeId) const override;
  DevicePtr GetDeviceByType(const GUID& typeId) const override;
  DevicePtr GetDeviceByName(const std::string& name) const override;
  void AddDevice(DevicePtr device) override;
  void RemoveDevice(const DevicePtr& device) override;
  // Reading replaces the configured list whole once the section is read.
  void SerializeXML(XmlDocument& doc, bool storing) override;
  // Open, Activate and ApplySettings per enabled device in list order; the
  // first failure ends it with false (devices opened before stay open).
  bool OpenAll() override;
  // Deactivate and Close every enabled device, Close also after a failed
  // Deactivate; true only when all of it worked and none is open.
  bool CloseAll() override;
  bool AreAllOpen() override;
  // Every enabled device is told; a device that fails is logged as an
  // error (a shield may not have closed) and the result is false.
  bool NotifyOutOfRange() override;
  bool NotifyInRange() override;
  virtual bool AreAllClosed();
  DeviceList GetEnabledDevices() const;

  const std::vector<Device::DeviceType>& GetDeviceTypes() const { return m_deviceTypes; }
  // The device elements kept as they were read (see the top of this file).
  std::vector<std::string> GetKeptElements() const;

  void SetLog(std::shared_ptr<CLogFile> log);

 private:
  struct KeptElement {
    size_t position;  // the number of configured devices before it
    std::string xml;
  };
  struct Configured {
    DeviceList devices;
    std::vector<KeptElement> kept;
  };
  using ConfiguredPtr = std::shared_ptr<const Configured>;

  ConfiguredPtr Snapshot() const;
  void Publish(ConfiguredPtr configured);
  std::shared_ptr<CLogFile> Log() const;
  // Tells every enabled device; failures are logged as errors.
  bool Notify(bool (Device::DeviceInterface::*notification)(), const char* function,
              const char* failure);
  void Store(XmlDocument& doc);
  void Load(XmlDocument& doc);

  mutable std::mutex m_lock;
  std::vector<Device::DeviceType> m_deviceTypes;
  DeviceList m_availableDevices;
  ConfiguredPtr m_configured;
  std::shared_ptr<CLogFile> m_log;
};

// A new, unread device of the element's class, made by the matching
// prototype; an unknown or unreadable "typeId" throws DeviceNotFoundException
// with the element's type id and name.
DevicePtr CreateDeviceFromXML(const DeviceManager& manager, XmlNode& element);

// An independent device equal to `device` as the project file holds it: a
// new object of its class, read back from its stored element.
DevicePtr CloneDevice(Device::DeviceInterface& device);

}  // namespace DeviceManager

// The program's device manager.
extern DeviceManager::DeviceManager theDeviceManager;

// Drops the program's configured devices, prototypes and log, so that they
// go at the program's exit in their turn and not after the application.
void ReleaseProgramDeviceManager();

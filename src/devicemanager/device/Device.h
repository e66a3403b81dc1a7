#pragma once
// The common base of the concrete devices: identity, names, flags, the root
// settings collection "settings" and the device's element of the project
// file. The fields may be read from the scheduler's threads while the user
// interface holds the device, so they are guarded; the settings tree is not
// (it changes only while the system is stopped).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "devicemanager/device/DeviceInterface.h"

class CLogFile;

namespace Device {

class Device : public DeviceInterface {
 public:
  Device(const std::string& typeId, std::string name, std::string displayName,
         std::string description, bool enabled, int settingsDialogId);
  Device(const GUID& typeId, std::string name, std::string displayName, std::string description,
         bool enabled, int settingsDialogId);
  ~Device() override;

  bool IsEnabled() const override { return m_enabled; }
  bool IsVirtual() const override { return m_virtual; }
  GUID GetTypeId() const override;
  GUID GetInstanceId() const override;
  int GetSettingsDialogId() const override { return m_settingsDialogId; }
  std::string GetName() const override;
  std::string GetDisplayName() const override;
  std::string GetDescription() const override;
  std::shared_ptr<Settings::CollectionSetting> GetSettings() const override { return m_settings; }
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  void SetVirtual(bool isVirtual) override { m_virtual = isVirtual; }
  bool SetTypeId(const std::string& text) override;
  void SetName(const std::string& name) override;
  void SetDisplayName(const std::string& name) override;
  void SetDescription(const std::string& description) override;
  void SerializeXML(XmlDocument& doc, XmlNode& node, bool storing) override;
  std::shared_ptr<CDeviceManagerSettingsDlg> CreateSettingsDialog() override;

 protected:
  // The log the device writes to: the one it was given, else the program's
  // main log at the time of the call.
  std::shared_ptr<CLogFile> Log() const;
  void SetDeviceLog(std::shared_ptr<CLogFile> log) { m_log = std::move(log); }
  const std::shared_ptr<CLogFile>& GivenLog() const { return m_log; }

 private:
  mutable std::mutex m_lock;  // the ids and texts
  std::atomic<bool> m_enabled;
  std::atomic<bool> m_virtual{false};
  GUID m_typeId{};
  GUID m_instanceId{};
  int m_settingsDialogId;
  std::string m_name;
  std::string m_displayName;
  std::string m_description;
  std::shared_ptr<Settings::CollectionSetting> m_settings;
  std::shared_ptr<CLogFile> m_log;
};

// A device category of the manager.
class DeviceTypeInterface {
 public:
  virtual ~DeviceTypeInterface() = default;
  virtual int GetId() const = 0;
  virtual std::string GetName() const = 0;
  virtual std::string GetDescription() const = 0;
};

class DeviceType : public DeviceTypeInterface {
 public:
  DeviceType(int id, std::string name, std::string description)
      : m_id(id), m_name(std::move(name)), m_description(std::move(description)) {}
  int GetId() const override { return m_id; }
  std::string GetName() const override { return m_name; }
  std::string GetDescription() const override { return m_description; }

 private:
  int m_id;
  std::string m_name;
  std::string m_description;
};

}  // namespace Device

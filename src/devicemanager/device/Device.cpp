#include "devicemanager/device/Device.h"

#include <strings.h>

#include <atomic>

#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "appbase/xml/XmlText.h"

namespace Device {

namespace {

std::atomic<SettingsDialogFactory> g_dialogFactory{nullptr};

std::string ReadText(XmlNode& node, const char* name, const std::string& current) {
  auto child = node.GetChild(name, FALSE);
  std::string text;
  if (child->IsNull() || !child->GetText(text) || text.empty()) return current;
  return text;
}

void ReadFlag(XmlNode& node, const char* name, std::atomic<bool>& flag) {
  std::string text = ReadText(node, name, "");
  if (strcasecmp(text.c_str(), "true") == 0)
    flag = true;
  else if (strcasecmp(text.c_str(), "false") == 0)
    flag = false;
}

GUID ParseOrNil(const std::string& text) {
  GUID id;
  if (!StringToUuid(id, text)) NilUuid(id);
  return id;
}

}  // namespace

void SetSettingsDialogFactory(SettingsDialogFactory factory) {
  g_dialogFactory = factory;
}

std::shared_ptr<CDeviceManagerSettingsDlg> CreateSettingsDialogFor(DeviceInterface& device) {
  SettingsDialogFactory factory = g_dialogFactory;
  return factory ? factory(device, device.GetSettingsDialogId()) : nullptr;
}

Device::Device(const std::string& typeId, std::string name, std::string displayName,
               std::string description, bool enabled, int settingsDialogId)
    : Device(ParseOrNil(typeId), std::move(name), std::move(displayName), std::move(description),
             enabled, settingsDialogId) {}

Device::Device(const GUID& typeId, std::string name, std::string displayName,
               std::string description, bool enabled, int settingsDialogId)
    : m_enabled(enabled),
      m_typeId(typeId),
      m_settingsDialogId(settingsDialogId),
      m_name(std::move(name)),
      m_displayName(std::move(displayName)),
      m_description(std::move(description)),
      m_settings(std::make_shared<Settings::CollectionSetting>("settings", "")) {
  CreateUuid(m_instanceId);
}

Device::~Device() = default;

GUID Device::GetTypeId() const {
  std::lock_guard lock(m_lock);
  return m_typeId;
}

GUID Device::GetInstanceId() const {
  std::lock_guard lock(m_lock);
  return m_instanceId;
}

std::string Device::GetName() const {
  std::lock_guard lock(m_lock);
  return m_name;
}

std::string Device::GetDisplayName() const {
  std::lock_guard lock(m_lock);
  return m_displayName;
}

std::string Device::GetDescription() const {
  std::lock_guard lock(m_lock);
  return m_description;
}

bool Device::SetTypeId(const std::string& text) {
  GUID id;
  if (!StringToUuid(id, text)) return false;
  std::lock_guard lock(m_lock);
  m_typeId = id;
  return true;
}

void Device::SetName(const std::string& name) {
  std::lock_guard lock(m_lock);
  m_name = name;
}

void Device::SetDisplayName(const std::string& name) {
  std::lock_guard lock(m_lock);
  m_displayName = name;
}

void Device::SetDescription(const std::string& description) {
  std::lock_guard lock(m_lock);
  m_description = description;
}

std::shared_ptr<CDeviceManagerSettingsDlg> Device::CreateSettingsDialog() {
  return CreateSettingsDialogFor(*this);
}

std::shared_ptr<CLogFile> Device::Log() const {
  return m_log ? m_log : CLogFile::GetMainLog();
}

void Device::SerializeXML(XmlDocument& doc, XmlNode& node, bool storing) {
  if (storing) {
    auto device = doc.CreateElement("device", "", "");
    device->AddChild("typeId")->SetValue(UuidToString(GetTypeId()));
    device->AddChild("instanceId")->SetValue(UuidToString(GetInstanceId()));
    device->AddChild("name")->SetValue(GetName());
    device->AddChild("displayName")->SetValue(GetDisplayName());
    device->AddChild("enabled")->SetValue(xml_text::FormatBool(IsEnabled()));
    device->AddChild("virtual")->SetValue(xml_text::FormatBool(IsVirtual()));
    m_settings->SerializeXML(doc, *device, true);
    node.AppendChild(*device);
    return;
  }
  node.Detach();
  {
    std::lock_guard lock(m_lock);
    // A text that is no identifier keeps the current one.
    StringToUuid(m_typeId, ReadText(node, "typeId", UuidToString(m_typeId)));
    StringToUuid(m_instanceId, ReadText(node, "instanceId", UuidToString(m_instanceId)));
    m_name = ReadText(node, "name", m_name);
    m_displayName = ReadText(node, "displayName", m_displayName);
  }
  ReadFlag(node, "enabled", m_enabled);
  ReadFlag(node, "virtual", m_virtual);
  m_settings->SerializeXML(doc, node, false);
}

}  // namespace Device

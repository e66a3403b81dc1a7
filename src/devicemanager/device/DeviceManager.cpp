#include "devicemanager/device/DeviceManager.h"

#include <algorithm>

#include "appbase/log/LogFile.h"
#include "appbase/xml/XmlDocument.h"
#include "devicemanager/device/DeviceExceptions.h"
#include "devicemanager/tovrin/Tovrin2Device.h"
#include "devicemanager/tovrin/TovrinDevice.h"
#include "platform/Clock.h"

DeviceManager::DeviceManager theDeviceManager;

void ReleaseProgramDeviceManager() {
  theDeviceManager = DeviceManager::DeviceManager();
  theDeviceManager.SetLog(nullptr);
}

namespace DeviceManager {

namespace {

bool SameId(const GUID& a, const GUID& b) {
  return a == b;
}

void AppendKept(XmlNode& section, const std::string& xml) {
  XmlDocument copy;
  if (!copy.LoadXml(xml)) return;
  auto element = copy.GetDocumentElement();
  if (!element->IsNull()) section.AppendChild(*element);
}

}  // namespace

DeviceManager::DeviceManager() : DeviceManager(nullptr) {}

DeviceManager::DeviceManager(std::shared_ptr<CLogFile> log)
    : m_configured(std::make_shared<Configured>()), m_log(log) {
  // The program's manager is a global: a device still open when it goes
  // closes through the clock, which must therefore be made first (and so
  // go last).
  platform::GetClock();
  m_deviceTypes.clear();
  m_deviceTypes.emplace_back(0, "Filterwheel", "A device for enabling automatic filter changing.");
  m_deviceTypes.emplace_back(1, "Shutter", "A device for controlling light into the system.");
  m_deviceTypes.emplace_back(2, "Camera", "A device for capturing 2D image data.");
  m_deviceTypes.emplace_back(3, "Photo Multiplier Tube", "A device for capturing 1D data.");
  m_deviceTypes.emplace_back(4, "Temperature Control",
                             "A device for monitoring and/or controlling temperature.");
  m_deviceTypes.emplace_back(5, "Accessory", "Miscellaneous devices.");
  m_availableDevices.clear();
  m_availableDevices.push_back(std::make_shared<Device::TovrinDevice>(log));
  m_availableDevices.push_back(std::make_shared<Device::Tovrin2Device>(log));
}

DeviceManager::DeviceManager(const DeviceManager& other) {
  std::lock_guard lock(other.m_lock);
  m_deviceTypes = other.m_deviceTypes;
  m_availableDevices = other.m_availableDevices;
  m_configured = other.m_configured;
  m_log = other.m_log;
}

DeviceManager& DeviceManager::operator=(const DeviceManager& other) {
  if (this == &other) return *this;
  std::vector<Device::DeviceType> types;
  DeviceList available;
  ConfiguredPtr configured;
  {
    std::lock_guard lock(other.m_lock);
    types = other.m_deviceTypes;
    available = other.m_availableDevices;
    configured = other.m_configured;
  }
  std::lock_guard lock(m_lock);
  m_deviceTypes = std::move(types);
  m_availableDevices.swap(available);
  m_configured.swap(configured);
  return *this;
}

DeviceManager::~DeviceManager() = default;

DeviceManager DeviceManager::DeepCopy() const {
  DeviceManager copy(*this);
  auto configured = std::make_shared<Configured>(*Snapshot());
  for (auto& d : configured->devices) d = CloneDevice(*d);
  copy.Publish(std::move(configured));
  return copy;
}

DeviceManager::ConfiguredPtr DeviceManager::Snapshot() const {
  std::lock_guard lock(m_lock);
  return m_configured;
}

void DeviceManager::Publish(ConfiguredPtr configured) {
  std::lock_guard lock(m_lock);
  m_configured.swap(configured);
}

void DeviceManager::SetLog(std::shared_ptr<CLogFile> log) {
  std::lock_guard lock(m_lock);
  m_log = std::move(log);
}

std::shared_ptr<CLogFile> DeviceManager::Log() const {
  std::lock_guard lock(m_lock);
  return m_log ? m_log : CLogFile::GetMainLog();
}

DeviceList DeviceManager::GetAvailableDevices() const {
  std::lock_guard lock(m_lock);
  return m_availableDevices;
}

DeviceList DeviceManager::GetDevices() const {
  return Snapshot()->devices;
}

std::vector<std::string> DeviceManager::GetKeptElements() const {
  std::vector<std::string> xml;
  const auto configured = Snapshot();
  for (const auto& k : configured->kept) xml.push_back(k.xml);
  return xml;
}

DeviceList DeviceManager::GetEnabledDevices() const {
  DeviceList enabled;
  // The snapshot is held for the loop: the list may be replaced meanwhile.
  const auto configured = Snapshot();
  for (const auto& d : configured->devices)
    if (d->IsEnabled()) enabled.push_back(d);
  return enabled;
}

DevicePtr DeviceManager::GetDevice(const std::string& id) const {
  GUID guid;
  if (!StringToUuid(guid, id)) throw Exceptions::InvalidDeviceIdException(id);
  return GetDevice(guid);
}

DevicePtr DeviceManager::GetDevice(const GUID& id) const {
  // The snapshot is held for the loop: the list may be replaced meanwhile.
  const auto configured = Snapshot();
  for (const auto& d : configured->devices)
    if (SameId(d->GetInstanceId(), id)) return d;
  throw Exceptions::InvalidDeviceIdException(id);
}

DevicePtr DeviceManager::GetDeviceByType(const std::string& typeId) const {
  GUID guid;
  if (!StringToUuid(guid, typeId)) throw Exceptions::InvalidDeviceIdException(typeId);
  return GetDeviceByType(guid);
}

DevicePtr DeviceManager::GetDeviceByType(const GUID& typeId) const {
  // The snapshot is held for the loop: the list may be replaced meanwhile.
  const auto configured = Snapshot();
  for (const auto& d : configured->devices)
    if (SameId(d->GetTypeId(), typeId)) return d;
  throw Exceptions::InvalidDeviceIdException(typeId);
}

DevicePtr DeviceManager::GetDeviceByName(const std::string& name) const {
  // The snapshot is held for the loop: the list may be replaced meanwhile.
  const auto configured = Snapshot();
  for (const auto& d : configured->devices)
    if (d->GetName() == name) return d;
  throw Exceptions::InvalidDeviceNameException(name);
}

void DeviceManager::AddDevice(DevicePtr device) {
  if (!device) return;
  std::lock_guard lock(m_lock);
  const GUID id = device->GetInstanceId();
  for (const auto& d : m_configured->devices)
    if (SameId(d->GetInstanceId(), id)) throw Exceptions::DeviceAlreadyExistsException(*device);
  auto next = std::make_shared<Configured>(*m_configured);
  next->devices.push_back(std::move(device));
  m_configured = std::move(next);
}

void DeviceManager::RemoveDevice(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard lock(m_lock);
  const GUID id = device->GetInstanceId();
  const auto& devices = m_configured->devices;
  auto it = std::find_if(devices.begin(), devices.end(),
                         [&](const DevicePtr& d) { return SameId(d->GetInstanceId(), id); });
  if (it == devices.end()) throw Exceptions::DeviceNotFoundException(*device);
  const size_t index = static_cast<size_t>(it - devices.begin());
  auto next = std::make_shared<Configured>(*m_configured);
  next->devices.erase(next->devices.begin() + static_cast<std::ptrdiff_t>(index));
  // Kept elements stay where they were among the remaining devices.
  for (auto& k : next->kept)
    if (k.position > index) --k.position;
  m_configured = std::move(next);
}

void DeviceManager::SerializeXML(XmlDocument& doc, bool storing) {
  if (storing)
    Store(doc);
  else
    Load(doc);
}

void DeviceManager::Store(XmlDocument& doc) {
  auto configured = Snapshot();
  auto section = doc.CreateElement("deviceManager", "", "");
  size_t k = 0;
  const auto& kept = configured->kept;
  for (size_t i = 0; i < configured->devices.size(); ++i) {
    for (; k < kept.size() && kept[k].position <= i; ++k) AppendKept(*section, kept[k].xml);
    configured->devices[i]->SerializeXML(doc, *section, true);
  }
  for (; k < kept.size(); ++k) AppendKept(*section, kept[k].xml);
  doc.GetDocumentElement()->AppendChild(*section);
}

void DeviceManager::Load(XmlDocument& doc) {
  auto next = std::make_shared<Configured>();
  auto section = doc.GetDocumentElement()->GetChild("deviceManager", FALSE);
  if (section->IsNull()) {
    Publish(std::move(next));
    return;
  }
  auto log = Log();
  // Taken before any is read: reading a device takes its element out.
  auto children = section->GetChildElements();
  for (int i = 0; i < children->GetLength(); ++i) {
    auto element = children->GetItem(i);
    std::string xml = element->GetXml();
    auto keep = [&](const std::string& why) {
      if (log)
        log->LogError(
            "DeviceManager::SerializeXML() %s; the element is kept in the project as it is.",
            why.c_str());
      next->kept.push_back({next->devices.size(), std::move(xml)});
    };
    if (element->GetNodeName() != "device") {
      keep("Unknown element \"" + element->GetNodeName() + "\" in the device list");
      continue;
    }
    DevicePtr device;
    try {
      device = CreateDeviceFromXML(*this, *element);
    } catch (const Exceptions::DeviceNotFoundException& e) {
      keep(e.what());
      continue;
    }
    device->SerializeXML(doc, *element, false);
    const GUID id = device->GetInstanceId();
    bool duplicate =
        std::any_of(next->devices.begin(), next->devices.end(),
                    [&](const DevicePtr& d) { return SameId(d->GetInstanceId(), id); });
    if (duplicate) {
      keep(Exceptions::DeviceAlreadyExistsException(*device).what());
      continue;
    }
    next->devices.push_back(std::move(device));
  }
  Publish(std::move(next));
}

DevicePtr CreateDeviceFromXML(const DeviceManager& manager, XmlNode& element) {
  GUID typeId;
  NilUuid(typeId);
  std::string text, name;
  auto typeNode = element.GetChild("typeId", FALSE);
  if (!typeNode->IsNull() && typeNode->GetText(text)) StringToUuid(typeId, text);
  auto nameNode = element.GetChild("name", FALSE);
  if (!nameNode->IsNull()) nameNode->GetText(name);
  for (const auto& prototype : manager.GetAvailableDevices())
    if (SameId(prototype->GetTypeId(), typeId)) return prototype->CreateInstance();
  throw Exceptions::DeviceNotFoundException(typeId, name);
}

DevicePtr CloneDevice(Device::DeviceInterface& device) {
  // The stored element is what a saved and reopened project would hold.
  XmlDocument doc;
  doc.Create("clone");
  auto root = doc.GetDocumentElement();
  device.SerializeXML(doc, *root, true);
  auto element = root->GetChild("device", FALSE);
  DevicePtr clone = device.CreateInstance();
  clone->SerializeXML(doc, *element, false);
  clone->SetDescription(device.GetDescription());
  return clone;
}

bool DeviceManager::OpenAll() {
  for (const auto& d : GetEnabledDevices()) {
    if (!d->Open() || !d->Activate() || !d->ApplySettings()) return false;
  }
  return AreAllOpen();
}

bool DeviceManager::CloseAll() {
  // One device that does not answer must not keep the others open.
  bool ok = true;
  for (const auto& d : GetEnabledDevices()) {
    const bool deactivated = d->Deactivate();
    const bool closed = d->Close();
    ok = ok && deactivated && closed;
  }
  return AreAllClosed() && ok;
}

bool DeviceManager::AreAllOpen() {
  for (const auto& d : GetEnabledDevices())
    if (!d->IsOpen()) return false;
  return true;
}

bool DeviceManager::AreAllClosed() {
  for (const auto& d : GetEnabledDevices())
    if (d->IsOpen()) return false;
  return true;
}

bool DeviceManager::Notify(bool (Device::DeviceInterface::*notification)(), const char* function,
                           const char* failure) {
  bool ok = true;
  for (const auto& d : GetEnabledDevices()) {
    if (((*d).*notification)()) continue;
    ok = false;
    if (auto log = Log())
      log->LogError("DeviceManager::%s() %s (%s) %s", function, d->GetDisplayName().c_str(),
                    d->GetName().c_str(), failure);
  }
  return ok;
}

bool DeviceManager::NotifyOutOfRange() {
  return Notify(&Device::DeviceInterface::OnOutOfRange, "NotifyOutOfRange",
                "failed to go out of range; the sun shield may still be open.");
}

bool DeviceManager::NotifyInRange() {
  return Notify(&Device::DeviceInterface::OnInRange, "NotifyInRange",
                "failed to go in range; the sun shield may still be closed.");
}

}  // namespace DeviceManager

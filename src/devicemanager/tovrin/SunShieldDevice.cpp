/*
 * Runs a shutter device's serial connection from opening to closing, and reads leading integers
 * from text. Open and Close switch a flag in virtual mode and otherwise go to OpenDevice and
 * CloseDevice. Opening sets the port settings, initialises the port, starts the receive thread and
 * then lets the model's Identify decide; a failure to start the thread or to identify closes the
 * port again. The connection tests go through the same sequence.
 */
#include "devicemanager/tovrin/SunShieldDevice.h"

#include <cctype>
#include <climits>
#include <exception>
#include <stdexcept>

#include "appbase/log/LogFile.h"
#include "devicemanager/settings/SerialSettings.h"

namespace Device {

bool ParseStoi(std::string_view text, int base, int& value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const char c = text[i];
    if (c < '0' || c > '9' || c - '0' >= base) break;
    v = v * base + (c - '0');
    // Stopping here keeps v from overflowing however many digits follow. One more than INT_MAX is
    // let through for "-2147483648"; without the minus sign the range check below refuses it.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (digits == 0) return false;
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// `className` is kept as a pointer, so the text must outlive the device.
SunShieldDevice::SunShieldDevice(const char* className, const char* typeId, const char* name,
                                 int dialogId, std::shared_ptr<CLogFile> log)
    : CSerialPort(log),
      Device(typeId, name, name,
             "Clamshell shutter device for blocking the sun's harmful rays during the day.", true,
             dialogId),
      m_className(className) {
  SetDeviceLog(std::move(log));
  AttachPort(*this);
}

SunShieldDevice::~SunShieldDevice() {
  // The models close their ports in their own destructors; this only makes
  // sure nothing is left.
  UnInitPort();
}

int SunShieldDevice::ReplyValue() const {
  // The receive thread writes these fields under the same lock.
  std::lock_guard lock(m_csReceive);
  return m_nReplyValue;
}

int SunShieldDevice::ReplyFlag() const {
  std::lock_guard lock(m_csReceive);
  return m_nReplyFlag;
}

bool SunShieldDevice::Open() {
  if (IsVirtual()) {
    m_bVirtualOpen = true;
    return true;
  }
  return OpenDevice();
}

bool SunShieldDevice::Close() {
  if (IsVirtual()) {
    m_bVirtualOpen = false;
    return true;
  }
  return CloseDevice();
}

bool SunShieldDevice::IsOpen() {
  if (IsVirtual()) return m_bVirtualOpen;
  return IsThreadAlive();
}

bool SunShieldDevice::Test() {
  if (!Open()) return false;
  if (!Activate()) {
    // Left open, the device would stay on the port it was tested with.
    Close();
    return false;
  }
  Deactivate();
  Close();
  return true;
}

bool SunShieldDevice::OpenDevice() {
  return OpenDeviceWith(nullptr);
}

bool SunShieldDevice::OpenDeviceWith(const _COM_SETTINGS* given) {
  if (IsOpen()) return true;
  // The serial layer logs to the device's log as it is now.
  SetLog(Log());
  auto log = Log();
  _COM_SETTINGS settings;
  if (given) {
    settings = *given;
  } else {
    try {
      auto serial = std::dynamic_pointer_cast<Settings::SerialCollectionSetting>(
          GetSettings()->GetSetting("serialSettings"));
      // A setting of another class casts to null; throwing sends that case to the handler below,
      // where it is logged and the opening refused.
      if (!serial) throw std::runtime_error("\"serialSettings\" is not a serial collection");
      settings = serial->GetSerialSettings();
    } catch (const std::exception& e) {
      if (log) log->LogError("%s::OpenDevice() Invalid serial settings: %s", m_className, e.what());
      return false;
    }
  }
  SetCOMSettings(settings);
  std::lock_guard lock(m_csDevice);
  if (!InitPortFromSettings()) {
    if (log) log->LogError("%s::OpenDevice() Failed to initialize the COM port.", m_className);
    return false;
  }
  if (!StartMonitoring()) {
    OnMonitoringFailed();
    UnInitPort();  // the port is not held by a device that is not open
    return false;
  }
  if (Identify()) return true;
  // CloseDevice locks m_csDevice again while this function holds it, which works because the mutex
  // is recursive.
  CloseDevice();
  return false;
}

bool SunShieldDevice::CloseDevice() {
  if (!IsThreadAlive()) return true;
  std::lock_guard lock(m_csDevice);
  // The thread is stopped before the port is closed. If it does not stop, the port is left as it
  // is and the caller gets false.
  if (!StopMonitoring()) return false;
  UnInitPort();
  // Single colon: the text the log has always shown.
  if (auto log = Log()) log->LogInfo("%s:CloseDevice() Closed Tovrin controller.", m_className);
  return true;
}

bool SunShieldDevice::TestConnection() {
  if (IsVirtual()) return true;
  bool opened = OpenDevice();
  if (opened) CloseDevice();
  return opened;
}

bool SunShieldDevice::TestCOMSettings(const _COM_SETTINGS& settings) {
  if (IsVirtual()) return true;
  // OpenDeviceWith replaces the port settings, so the present ones are saved first and restored on
  // success and failure alike.
  const _COM_SETTINGS previous = GetCOMSettings();
  bool opened = OpenDeviceWith(&settings);
  if (opened) CloseDevice();
  SetCOMSettings(previous);
  return opened;
}

}  // namespace Device

/*
 * Drives a shutter controller with short text commands ended by a carriage return. A calling
 * thread sends through SendCommand and waits; the receive thread hands each line to ProcessString,
 * which interprets it by the last command sent and fills the reply fields. The caller then reads
 * those fields under the reply lock. There is one set of fields for the commands, so a result must
 * be read before the next command goes out. In virtual mode, stored or fixed values take the place
 * of replies.
 */
#include "devicemanager/tovrin/Tovrin2Device.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "appbase/log/LogFile.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/settings/SettingExceptions.h"
#include "hardware/devices/DeviceText.h"

namespace Device {

namespace {

const char kClass[] = "Tovrin2Device";

struct OverrideText {
  const char* command;  // "OM"
  const char* setting;  // the bool setting ApplySettings sends
  const char* setFn;    // function names in the log
  const char* getFn;
  const char* what;  // "manual trigger override"
  const char* What;  // "Manual trigger override"
};

// Indexed by the Override values MANUAL, EXTERNAL and LED, so the rows must stay in the order of
// those constants. The setting names must equal the ones InitSettings files, or ApplySettings
// cannot find them.
const OverrideText kOverrides[] = {
    {"OM", "manualOverride", "SetManualTriggerOverride", "GetManualTriggerOverride",
     "manual trigger override", "Manual trigger override"},
    {"OE", "externalOverride", "SetExternalTriggerOverride", "GetExternalTriggerOverride",
     "external trigger override", "External trigger override"},
    {"OL", "ledOverride", "SetLedOverride", "GetLedOverride", "LED override", "LED override"},
};

const char* OnOff(bool on) {
  return on ? "enabled" : "disabled";
}

// The leading decimal digits; 0 when there are none or too many for an int.
int LeadingDigits(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the value cannot overflow however long the text is:
    // "4294967296" returns 0 at its tenth digit, while "00123A" stops at the letter with 123.
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

}  // namespace

Tovrin2Device::Tovrin2Device(std::shared_ptr<CLogFile> log)
    : SunShieldDevice(kClass, kTovrin2TypeId, "Tovrin v2", 431, std::move(log)) {
  InitSettings();
}

// The shield is opened while the thread still runs, since the command needs its reply. The thread
// must end here and not in the base destructor: by then this class's members and its ProcessString
// are gone.
Tovrin2Device::~Tovrin2Device() {
  if (!IsVirtual() && IsThreadAlive()) SetTovrinState(OPEN);
  CloseDevice();
  UnInitPort();
}

void Tovrin2Device::InitSettings() {
  auto settings = GetSettings();
  settings->AddSetting(
      std::make_shared<Settings::IntSetting>("serialNumber", "Serial number of device.", 0, 0));
  settings->AddSetting(std::make_shared<Settings::SerialCollectionSetting>());
  settings->AddSetting(std::make_shared<Settings::BoolSetting>(
      "manualOverride", "Override the manual trigger button.", false, false));
  settings->AddSetting(std::make_shared<Settings::BoolSetting>(
      "ledOverride", "Override the status LED.", false, false));
  settings->AddSetting(std::make_shared<Settings::BoolSetting>(
      "externalOverride", "Override the external trigger.", false, false));
  settings->AddSetting(std::make_shared<Settings::EnumSetting>(
      "externalMode", "External trigger mode.", 0, 0,
      Settings::EnumSetting::Values{{0, "RISE+FALL"}, {1, "RISE"}}));
}

DevicePtr Tovrin2Device::CreateInstance() {
  return std::make_shared<Tovrin2Device>(GivenLog());
}

bool Tovrin2Device::Activate() {
  if (IsVirtual()) return true;
  return IsOpen();
}

bool Tovrin2Device::Deactivate() {
  if (IsVirtual()) return true;
  if (!IsOpen()) return false;
  return SetTovrinState(OPEN);
}

bool Tovrin2Device::OnOutOfRange() {
  if (IsVirtual()) {
    m_nVirtualState = CLOSED;
    return true;
  }
  return SetTovrinState(CLOSED);
}

bool Tovrin2Device::OnInRange() {
  if (IsVirtual()) {
    m_nVirtualState = OPEN;
    return true;
  }
  return SetTovrinState(OPEN);
}

bool Tovrin2Device::OpenTovrin() {
  return OnInRange();
}

bool Tovrin2Device::CloseTovrin() {
  return OnOutOfRange();
}

// A negative `length` takes the whole command, otherwise exactly that many characters are sent:
// "S1x" with 2 sends "S1". The unnamed flag has no effect. Success does not mean that the reply
// was recognised; callers look at ReplyFlag for that.
bool Tovrin2Device::SendCommand(const char* command, bool, bool waitForReply, int length) {
  if (!command) return false;
  const std::string text = length < 0 ? std::string(command) : std::string(command, length);
  // Moving the shield and the diagnostics take longer.
  const bool slow = text == "D?" || text == "S0" || text == "S1";
  return Exchange(kClass, text.c_str(), static_cast<int>(text.size()), "\r", waitForReply,
                  slow ? 2 * m_replyTimeout : m_replyTimeout);
}

void Tovrin2Device::ProcessChar(char c) {
  std::lock_guard lock(m_csReceive);
  // A controller that ends its lines with CR LF leaves the LF at the start
  // of the next line; it belongs to the previous line end.
  if (c == '\n' && m_strReceiveBuffer.empty()) return;
  AssembleLine(c, '\r');
}

void Tovrin2Device::ProcessString() {
  std::lock_guard receive(m_csReceive);
  LogReceivedLine(kClass);
  // Reply lock first, command lock second: code that takes both in the opposite order can deadlock
  // with the receive thread.
  std::lock_guard command(m_csCommand);
  if (!IsReplyAwaited()) return;
  const std::string line = m_strReceiveBuffer;
  const std::string last = m_strLastCommand;
  // A leading minus marks an error line. The return skips CompleteReply, so this line does not
  // finish the command the caller is waiting on.
  if (!line.empty() && line[0] == '-') {
    if (auto log = Log())
      log->LogError(
          "Tovrin2Device::ProcessString() Error detected. Command = \"%s\", Response = \"%s\"",
          last.c_str(), line.c_str());
    return;
  }
  if (last == "I?") {
    // When RejectReply returns false, the reply is completed all the same with the flag at 0, and
    // Identify then reports the parse error.
    if (!ParseIdentification(line) && RejectReply(kClass)) return;
  } else if (last == "D?") {
    ParseDiagnosticsLine(line);
    if (m_nDiagnosticsCount != 0) return;  // more lines to come
  } else if (last == "S?" || last == "S0" || last == "S1" || (!last.empty() && last[0] == 'O')) {
    // Shield commands are answered "S:0" or "S:1", override commands a bare "0" or "1". The form
    // must match exactly, so "1" in answer to "S?" counts as unrecognised.
    const bool state = last[0] == 'S';
    m_nReplyFlag = 1;
    if (line == (state ? "S:0" : "0")) {
      m_nReplyValue = 0;
    } else if (line == (state ? "S:1" : "1")) {
      m_nReplyValue = 1;
    } else {
      // Not recognised: no earlier result may pass for this one, and the
      // command is asked once more.
      m_nReplyFlag = 0;
      m_nReplyValue = -1;
      if (RejectReply(kClass)) return;
    }
  } else if (last == "T?") {
    ParseTemperatures(line);
  } else {
    return;
  }
  // With the command forgotten, a late extra line matches no branch above and cannot overwrite the
  // finished result.
  m_strLastCommand.clear();
  CompleteReply();
}

// Splits at the first three commas and takes the rest as the serial number: "A,B,C,00123" gives
// "A", "B", "C" and "00123". With fewer commas the fields found so far stay filled, so the flag,
// not the texts, tells whether the reply was good.
bool Tovrin2Device::ParseIdentification(const std::string& line) {
  m_nReplyFlag = 0;
  m_identification = TOVRIN_IDENTIFICATION{};
  std::string* fields[] = {&m_identification.manufacturer, &m_identification.model,
                           &m_identification.variant};
  size_t start = 0;
  for (std::string* field : fields) {
    const size_t comma = line.find(',', start);
    if (comma == std::string::npos) return false;
    *field = line.substr(start, comma - start);
    start = comma + 1;
  }
  m_identification.serialNumber = line.substr(start);
  m_nReplyFlag = 1;
  return true;
}

void Tovrin2Device::ParseDiagnosticsLine(const std::string& line) {
  auto log = Log();
  // The reply flag doubles as the mark that the count line has arrived.
  if (!m_nReplyFlag) {
    // The count line: the number of lines in all, itself included.
    m_nReplyFlag = 1;
    int count = 0;
    if (std::sscanf(line.c_str(), "%d", &count) == 1) m_nDiagnosticsCount = count;
  } else {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (log)
        log->LogError(
            "Tovrin2Device::ProcessString() Error splitting diagnostics data key/value pair "
            "\"%s\".",
            EscapeNonPrintable(line).c_str());
    } else if (log) {
      log->LogDebug("DIAG: %s = %s", TrimText(line.substr(0, colon)).c_str(),
                    TrimText(line.substr(colon + 1)).c_str());
    }
  }
  // The count line is counted as well: "3" sets 3 and drops to 2, the next line leaves 1 and the
  // last one 0, which lets ProcessString complete the reply.
  --m_nDiagnosticsCount;
}

// Replaces the list with one entry per non-empty item: "PCB:23.5,SOLENOID:,42" gives PCB with
// 23.5, an invalid SOLENOID with 0.0, and a nameless 42. An empty line leaves the list empty.
void Tovrin2Device::ParseTemperatures(const std::string& line) {
  m_temperatures.clear();
  size_t start = 0;
  while (start <= line.size()) {
    size_t comma = line.find(',', start);
    if (comma == std::string::npos) comma = line.size();
    const std::string item = line.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    TOVRIN_TEMPERATURE t;
    const size_t colon = item.find(':');
    const std::string value = colon == std::string::npos ? item : item.substr(colon + 1);
    if (colon != std::string::npos) t.name = item.substr(0, colon);
    char* end = nullptr;
    t.value = std::strtod(value.c_str(), &end);
    // strtod leaves `end` at the start when it converts nothing; text after a number, as in
    // "23.5C", is ignored.
    t.valid = end != value.c_str();
    if (!t.valid) t.value = 0.0;
    m_temperatures.push_back(t);
  }
}

// A true result means that a reply came, not that it could be split; Identify asks
// IsIdentificationParsed for that.
bool Tovrin2Device::GetIdentification(TOVRIN_IDENTIFICATION& identification) {
  auto log = Log();
  if (log) log->LogDebug("Tovrin2Device::GetIdentification() Getting Tovrin identification.");
  if (IsVirtual()) {
    identification = {kTovrinManufacturer, kTovrinModel, "VIRTUAL", "00000"};
    return true;
  }
  if (!SendCommand("I?", false, true)) return false;
  {
    std::lock_guard lock(m_csReceive);
    identification = m_identification;
  }
  if (log)
    log->LogDebug("Tovrin2Device::GetIdentification() %s,%s,%s,%s",
                  identification.manufacturer.c_str(), identification.model.c_str(),
                  identification.variant.c_str(), identification.serialNumber.c_str());
  return true;
}

// Runs inside OpenDeviceWith once the receive thread is up; false makes that function close the
// device again. A changed serial number does not fail the opening: it is logged and then stored.
bool Tovrin2Device::Identify() {
  auto log = Log();
  TOVRIN_IDENTIFICATION id;
  if (!GetIdentification(id)) {
    if (log)
      log->LogError("Tovrin2Device::OpenDevice() Failed to get identification from the device.");
    return false;
  }
  if (!IsIdentificationParsed()) {
    if (log) log->LogError("Tovrin2Device::OpenDevice() Error parsing identification.");
    return false;
  }
  if (id.manufacturer != kTovrinManufacturer || id.model != kTovrinModel) return false;
  const int serial = LeadingDigits(id.serialNumber);
  // A missing setting, or bounds read from a file that refuse the number, ends in the handler and
  // is logged; the device still opens.
  try {
    auto setting = GetSettings()->GetIntSetting("serialNumber");
    if (setting) {
      const int old = setting->GetValue();
      if (old != 0 && old != serial && log)
        log->LogWarning(
            "Tovrin2Device::OpenDevice() Detected serial number different than previous serial "
            "number (old = %d, new = %d)",
            old, serial);
      setting->SetValue(serial);
    }
  } catch (const Utilities::CustomException& e) {
    if (log) log->LogError("Tovrin2Device::OpenDevice() %s", e.what());
  }
  return true;
}

void Tovrin2Device::OnMonitoringFailed() {
  if (auto log = Log())
    log->LogError("Tovrin2Device::OpenDevice() Failed to start watching the COM port.");
}

bool Tovrin2Device::SetTovrinState(int state) {
  auto log = Log();
  if (log)
    log->LogDebug("Tovrin2Device::SetTovrinState() Setting Tovrin to %s",
                  state == OPEN ? "OPEN" : "CLOSED");
  if (state != OPEN && state != CLOSED) {
    if (log) log->LogError("Tovrin2Device::SetTovrinState() Unknown state %d", state);
    return false;
  }
  if (!SendCommand(state == CLOSED ? "S1" : "S0", false, true)) return false;
  if (!ReplyFlag()) {
    if (log) log->LogError("Tovrin2Device::SetTovrinState() Unrecognised reply from Tovrin.");
    return false;
  }
  // The reply's 0 or 1 is compared directly with the constant, so OPEN and CLOSED must keep the
  // controller's numbers. After "S1" the answer "S:1" succeeds, while "S:0" means that the shield
  // did not close.
  if (ReplyValue() == state) return true;
  if (log)
    log->LogError("Tovrin2Device::SetTovrinState() Tovrin did not %s as expected.",
                  state == CLOSED ? "CLOSE" : "OPEN");
  // Requested for the log only: the result stays false whatever comes back. The command reuses the
  // reply flag, so the comparison has to come before it.
  if (!RequestDiagnostics() && log)
    log->LogError("Tovrin2Device::SetTovrinState() Error getting Tovrin diagnostics.");
  return false;
}

bool Tovrin2Device::GetTovrinState(int& state) {
  auto log = Log();
  if (log) log->LogDebug("Tovrin2Device::GetTovrinState() Getting Tovrin state.");
  if (IsVirtual()) {
    state = m_nVirtualState;
    return true;
  }
  if (!SendCommand("S?", false, true) || !ReplyFlag()) return false;
  state = ReplyValue();
  if (log)
    log->LogDebug("Tovrin2Device::GetTovrinState() Tovrin is %s.", state ? "CLOSED" : "OPEN");
  return true;
}

// A failed query gives false here and in IsTovrinClosed alike, so false from one does not mean
// that the other is true.
bool Tovrin2Device::IsTovrinOpen() {
  int state = -1;
  return GetTovrinState(state) && state == OPEN;
}

bool Tovrin2Device::IsTovrinClosed() {
  int state = -1;
  return GetTovrinState(state) && state == CLOSED;
}

bool Tovrin2Device::RequestDiagnostics() {
  if (auto log = Log())
    log->LogDebug("Tovrin2Device::GetDiagnostics() Getting Tovrin diagnostics.");
  {
    // Left at 1 by an earlier reply, the flag would make ParseDiagnosticsLine take the count line
    // for a key and value, so it is cleared before the command goes out.
    std::lock_guard lock(m_csReceive);
    m_nReplyFlag = 0;
    m_nDiagnosticsCount = 0;
  }
  return SendCommand("D?", false, true);
}

bool Tovrin2Device::GetDiagnostics() {
  if (IsVirtual()) {
    if (auto log = Log())
      log->LogDebug("Tovrin2Device::GetDiagnostics() Getting Tovrin diagnostics.");
    return true;
  }
  return RequestDiagnostics();
}

bool Tovrin2Device::GetTemperatures(std::vector<TOVRIN_TEMPERATURE>& temperatures) {
  auto log = Log();
  if (log) log->LogDebug("Tovrin2Device::GetTemperatures() Getting temperatures.");
  if (IsVirtual()) {
    temperatures.push_back({true, "PCB", 23.0});
    temperatures.push_back({true, "SOLENOID", 42.0});
    return true;
  }
  if (!SendCommand("T?", false, true)) {
    temperatures.clear();
    return false;
  }
  {
    std::lock_guard lock(m_csReceive);
    temperatures = m_temperatures;
  }
  for (const auto& t : temperatures)
    if (t.valid && log)
      log->LogDebug("Tovrin2Device::GetTemperatures() %s = %.1f", t.name.c_str(), t.value);
  return true;
}

bool Tovrin2Device::SetOverride(Override which, bool on) {
  const OverrideText& t = kOverrides[which];
  auto log = Log();
  if (log) log->LogDebug("Tovrin2Device::%s() Setting %s to %s.", t.setFn, t.what, OnOff(on));
  if (IsVirtual()) {
    m_bVirtualOverride[which] = on;
    return true;
  }
  const std::string command = std::string(t.command) + (on ? "1" : "0");
  if (!SendCommand(command.c_str(), false, true)) {
    // Not left unreported: an override that was never applied is a failure.
    if (log)
      log->LogError("Tovrin2Device::%s() No reply setting %s to %s.", t.setFn, t.what, OnOff(on));
    return false;
  }
  // Here "1" acknowledges the command and does not repeat the setting: "OM0" must also be answered
  // "1" to count as done. In GetOverride the same 1 means that the override is on.
  if (!ReplyFlag() || ReplyValue() != 1) {
    if (log)
      log->LogError("Tovrin2Device::%s() Error setting %s to %s.", t.setFn, t.what, OnOff(on));
    return false;
  }
  return true;
}

// Outside virtual mode, false stands for a disabled override and equally for a missing or
// unrecognised reply.
bool Tovrin2Device::GetOverride(Override which) {
  const OverrideText& t = kOverrides[which];
  auto log = Log();
  if (log) log->LogDebug("Tovrin2Device::%s() Getting %s.", t.getFn, t.what);
  if (IsVirtual()) return m_bVirtualOverride[which];
  const std::string command = std::string(t.command) + "?";
  if (!SendCommand(command.c_str(), false, true) || !ReplyFlag()) return false;
  const bool on = ReplyValue() == 1;
  if (log) log->LogDebug("Tovrin2Device::%s() %s is %s.", t.getFn, t.What, OnOff(on));
  return on;
}

bool Tovrin2Device::SetManualTriggerOverride(bool on) {
  return SetOverride(MANUAL, on);
}
bool Tovrin2Device::SetExternalTriggerOverride(bool on) {
  return SetOverride(EXTERNAL, on);
}
bool Tovrin2Device::SetLedOverride(bool on) {
  return SetOverride(LED, on);
}
bool Tovrin2Device::GetManualTriggerOverride() {
  return GetOverride(MANUAL);
}
bool Tovrin2Device::GetExternalTriggerOverride() {
  return GetOverride(EXTERNAL);
}
bool Tovrin2Device::GetLedOverride() {
  return GetOverride(LED);
}

bool Tovrin2Device::ApplySettings() {
  bool ok = true;
  for (Override which : {MANUAL, EXTERNAL, LED}) {
    bool on = false;
    try {
      auto setting = GetSettings()->GetBoolSetting(kOverrides[which].setting);
      if (!setting) throw Settings::Exceptions::SettingNotFoundException(kOverrides[which].setting);
      on = setting->GetValue();
    } catch (const Utilities::CustomException& e) {
      if (auto log = Log()) log->LogError("Tovrin2Device::ApplySettings() %s", e.what());
      ok = false;
      continue;
    }
    // SetOverride stands left of && so that it runs even after an earlier failure; the other way
    // round, one failure would keep the remaining overrides from being sent.
    ok = SetOverride(which, on) && ok;
  }
  return ok;
}

// A negative `count` covers the whole text, and one beyond the end is cut to its length. Carriage
// return and line feed pass, a tab does not.
bool Tovrin2Device::HasNonPrintable(const std::string& text, int count) {
  const size_t n = count < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n') return true;
  }
  return false;
}

// Bytes are judged one at a time, so a UTF-8 character outside ASCII goes through LogSafeText byte
// by byte. Text with nothing to escape is returned unchanged, up to `count`.
std::string Tovrin2Device::EscapeNonPrintable(const std::string& text, int count) {
  const size_t n = count < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(count));
  const std::string part = text.substr(0, n);
  if (!HasNonPrintable(part)) return part;
  std::string out;
  for (char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    out += (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n'
               ? std::string(1, ch)
               : LogSafeText(std::string_view(&ch, 1));
  }
  return out;
}

}  // namespace Device

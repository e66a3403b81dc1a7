/*
 * Plays a motor host whose calls succeed or fail as a shared state object dictates. The factory
 * hands that state to each host and the host hands it to its motor, so the stored program and the
 * call record outlive a single host. Apart from QueryInterface and ErrorDescription, host and
 * motor calls pass through Begin, which records them and sets or clears the error text. A host
 * needs DetectMotors, AddressMotors and GetMotor in that order. The state's mutex is released
 * before the notification sink runs.
 */
#include "sim/SmiHostSim.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "hardware/devices/SmartMotor.h"
#include "hardware/serial/ComSettings.h"

namespace sim {

std::vector<std::string> SmiMotorState::Calls() {
  std::lock_guard lock(m_lock);
  return m_calls;
}
std::string SmiMotorState::Program() {
  std::lock_guard lock(m_lock);
  return m_program;
}
void SmiMotorState::SetProgram(std::string program) {
  std::lock_guard lock(m_lock);
  m_program = std::move(program);
}
// The entry stays for the life of the state, so later calls at that position fail too. Setting it
// again replaces the text.
void SmiMotorState::FailMethod(int position, std::string description) {
  std::lock_guard lock(m_lock);
  m_failures[position] = std::move(description);
}
void SmiMotorState::SetCreateFails(bool fails) {
  std::lock_guard lock(m_lock);
  m_createFails = fails;
}
void SmiMotorState::SetMissingInterface(std::string iid) {
  std::lock_guard lock(m_lock);
  m_missingInterface = std::move(iid);
}
void SmiMotorState::SetProbePort(bool probe) {
  std::lock_guard lock(m_lock);
  m_probePort = probe;
}

class SmiHostSim;

// Reaches the state through its public methods and the host's Begin, because only the host and the
// factory are friends of it. The host is held by plain reference and must outlive the motor. The
// method bodies follow the host class, whose full definition they need.
class SmiMotorSim final : public smi::IMotor {
 public:
  SmiMotorSim(std::shared_ptr<SmiMotorState> state, SmiHostSim& host)
      : m_state(state), m_host(host) {}
  smi::HRESULT UploadProgram(const std::string& backupPath) override;
  smi::HRESULT DownloadProgram(const std::string& programPath, int flag, int16_t* result) override;

 private:
  std::shared_ptr<SmiMotorState> m_state;
  SmiHostSim& m_host;
};

class SmiHostSim final : public smi::IHost, public std::enable_shared_from_this<SmiHostSim> {
 public:
  explicit SmiHostSim(std::shared_ptr<SmiMotorState> state) : m_state(std::move(state)) {}

  // Skips Begin, so the question is not recorded and the last error text stays.
  bool QueryInterface(const std::string& iid) override {
    std::lock_guard lock(m_state->m_lock);
    return iid != m_state->m_missingInterface;
  }
  smi::HRESULT SetNotify(smi::NotifySink sink, unsigned message) override {
    if (!Begin(42, "")) return smi::E_FAIL;
    m_sink = std::move(sink);
    m_message = message;
    return smi::S_OK;
  }
  smi::HRESULT SetPort(const std::string& name) override {
    if (!Begin(7, name)) return smi::E_FAIL;
    m_port = name;
    return smi::S_OK;
  }
  smi::HRESULT SetBaudRate(int baud) override {
    if (!Begin(26, std::to_string(baud))) return smi::E_FAIL;
    m_baud = baud;
    return smi::S_OK;
  }
  smi::HRESULT DetectMotors(int* found) override {
    if (!Begin(17, "")) return smi::E_FAIL;
    Phase(smi::NOTIFY_DETECTING, 4);
    bool probe;
    {
      // Copied here and used after the lock is gone: the probe talks to a serial port, and a sink
      // that reads the call record takes this same non-recursive mutex.
      std::lock_guard lock(m_state->m_lock);
      probe = m_state->m_probePort;
    }
    if (probe && !MotorAnswers()) {
      Notify(smi::NOTIFY_FINISHED, 0);
      m_error = "No SmartMotor found on " + m_port + ".";
      return smi::E_FAIL;
    }
    Notify(smi::NOTIFY_FINISHED, 0);
    if (found) *found = 1;
    m_detected = true;
    return smi::S_OK;
  }
  smi::HRESULT AddressMotors(int flags) override {
    if (!Begin(20, std::to_string(flags))) return smi::E_FAIL;
    // The flag belongs to this host object, so a new host from the factory must detect again even
    // though the state is shared.
    if (!m_detected) {
      m_error = "No motors detected.";
      return smi::E_FAIL;
    }
    Phase(smi::NOTIFY_RESOLVING, 2);
    Notify(smi::NOTIFY_FINISHED, 0);
    Phase(smi::NOTIFY_ADDRESSING, 2);
    Notify(smi::NOTIFY_FINISHED, 0);
    m_addressed = true;
    return smi::S_OK;
  }
  smi::HRESULT GetMotor(int address, std::shared_ptr<smi::IMotor>* motor) override {
    if (!Begin(33, std::to_string(address))) return smi::E_FAIL;
    if (!m_addressed || address != 1) {
      m_error = "There is no motor at address " + std::to_string(address) + ".";
      return smi::E_FAIL;
    }
    Phase(smi::NOTIFY_MOTOR_INFO, 1);
    Notify(smi::NOTIFY_FINISHED, 0);
    if (motor) *motor = std::make_shared<SmiMotorSim>(m_state, *this);
    return smi::S_OK;
  }
  std::string ErrorDescription() override { return m_error; }

  // A call at that position: recorded; false with the error set when it is
  // to fail.
  bool Begin(int position, const std::string& arguments) {
    std::lock_guard lock(m_state->m_lock);
    m_state->m_calls.push_back(std::to_string(position) +
                               (arguments.empty() ? "" : " " + arguments));
    auto it = m_state->m_failures.find(position);
    // Success clears the text of an earlier failure. The result rests on the entry being present,
    // not on its text, so an empty description still fails the call.
    m_error = it == m_state->m_failures.end() ? std::string() : it->second;
    return it == m_state->m_failures.end();
  }
  void SetError(std::string error) { m_error = std::move(error); }
  void Notify(int code, long value) {
    if (m_sink) m_sink(m_message, code, value);
  }
  // A phase's start, then its progress in steps up to the total.
  void Phase(int code, long total) {
    Notify(code, total);
    // A total of 4 gives the start code with 4, then progress 1, 2, 3 and 4.
    for (long done = 1; done <= total; ++done) Notify(smi::NOTIFY_PROGRESS, done);
  }

 private:
  bool MotorAnswers() {
    // "Com3" is port 3.
    int port = PortNumberFromText(m_port);
    // A name that yields no port number counts as no motor, and nothing is opened.
    if (port < 1) return false;
    auto motor = std::make_unique<CSmartMotor>(nullptr, DeviceProfile::ServiceTool());
    _COM_SETTINGS s;
    s.port = port;
    // Until SetBaudRate succeeds the field is 0, and 9600 is used.
    s.baud = m_baud > 0 ? m_baud : 9600;
    motor->SetCOMSettings(s);
    return motor->Detect();
  }

  std::shared_ptr<SmiMotorState> m_state;
  smi::NotifySink m_sink;
  unsigned m_message = 0;
  std::string m_port;
  int m_baud = 0;
  bool m_detected = false;
  bool m_addressed = false;
  std::string m_error;
};

smi::HRESULT SmiMotorSim::UploadProgram(const std::string& backupPath) {
  if (!m_host.Begin(29, backupPath)) return smi::E_FAIL;
  // Working on a copy keeps the announced size and the written bytes in step if the program is
  // replaced meanwhile.
  const std::string program = m_state->Program();
  m_host.Notify(smi::NOTIFY_BACKUP, static_cast<long>(program.size()));
  std::ofstream out(backupPath, std::ios::binary | std::ios::trunc);
  out << program;
  out.close();
  // Tested after the close, since buffered bytes may be written only then. It also catches a file
  // that could not be opened.
  if (!out) {
    m_host.SetError("Cannot write the backup file " + backupPath + ".");
    return smi::E_FAIL;
  }
  m_host.Notify(smi::NOTIFY_PROGRESS, static_cast<long>(program.size()));
  m_host.Notify(smi::NOTIFY_FINISHED, 0);
  return smi::S_OK;
}

smi::HRESULT SmiMotorSim::DownloadProgram(const std::string& programPath, int flag,
                                          int16_t* result) {
  if (!m_host.Begin(28, programPath + " " + std::to_string(flag))) return smi::E_FAIL;
  std::ifstream in(programPath, std::ios::binary);
  if (!in) {
    m_host.SetError("Cannot open the program file " + programPath + ".");
    return smi::E_FAIL;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string program = text.str();
  const long total = static_cast<long>(program.size());
  m_host.Notify(smi::NOTIFY_DOWNLOAD, total);
  // 150 bytes are reported as 64, 128 and 150. An empty file sends no progress.
  for (long done = 0; done < total;) {
    done = std::min(total, done + 64);
    m_host.Notify(smi::NOTIFY_PROGRESS, done);
  }
  // Stored after the file has been read, so a file that cannot be opened leaves the old program in
  // place.
  m_state->SetProgram(program);
  m_host.Notify(smi::NOTIFY_FINISHED, 0);
  if (result) *result = 0;
  return smi::S_OK;
}

SmiHostSimFactory::SmiHostSimFactory(std::shared_ptr<SmiMotorState> state)
    : m_state(state ? std::move(state) : std::make_shared<SmiMotorState>()) {}

std::shared_ptr<smi::IHost> SmiHostSimFactory::CreateHost() {
  {
    // The inner scope frees the mutex before the host is built. A null result stands for the
    // failed creation.
    std::lock_guard lock(m_state->m_lock);
    if (m_state->m_createFails) return nullptr;
  }
  return std::make_shared<SmiHostSim>(m_state);
}

}  // namespace sim

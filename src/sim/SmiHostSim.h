#pragma once
// The SmartMotor interface library, simulated: a host that finds one motor
// on the port it is given and keeps that motor's program, so the program
// updater can save it to a backup file and replace it with a compiled
// program file. The phases report their progress through the notification
// sink as the library does. Every call is recorded, and any call can be made
// to fail with a description.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rigwell/smi/SmiHost.h"

namespace sim {

// What the simulated motors share across host objects: the program in the
// motor, the calls made and the failures asked for.
class SmiMotorState {
 public:
  // Calls by their method positions, in order: "42", "7 Com3", "26 9600",
  // "17", "20 0", "33 1", "29 <path>", "28 <path> 1".
  std::vector<std::string> Calls();
  std::string Program();
  void SetProgram(std::string program);
  // The call at that method position fails with the description (empty:
  // a failure without error information).
  void FailMethod(int position, std::string description);
  // Creating the host fails (the library is not registered).
  void SetCreateFails(bool fails);
  // The host does not answer to the interface.
  void SetMissingInterface(std::string iid);
  // Detection opens the named port and asks the motor there (a SmartMotor
  // on the serial line) before it reports one; otherwise one is always found.
  void SetProbePort(bool probe);

 private:
  friend class SmiHostSim;
  friend class SmiHostSimFactory;
  std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::string m_program = "' Filter wheel program\r\nEND\r\n";
  std::map<int, std::string> m_failures;
  bool m_createFails = false;
  std::string m_missingInterface;
  bool m_probePort = false;
};

class SmiHostSimFactory final : public smi::IHostFactory {
 public:
  explicit SmiHostSimFactory(std::shared_ptr<SmiMotorState> state = nullptr);
  std::shared_ptr<smi::IHost> CreateHost() override;
  SmiMotorState& State() { return *m_state; }

 private:
  std::shared_ptr<SmiMotorState> m_state;
};

}  // namespace sim

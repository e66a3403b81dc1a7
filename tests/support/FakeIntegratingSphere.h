/*
 * Stands in for the sphere hardware by passing each operation through Answer(), which records the
 * name and picks the result: the next scripted answer, else the default, else 0. On top of that
 * the fake keeps a small rig state of lamp, volts, amps and last calibration file, which the ramps
 * and setters change and the getters report. A single mutex guards everything, so a test can
 * script and inspect while another thread makes the calls. The mutex is not recursive, so an
 * operation must call Answer() before it takes the lock itself.
 */
#pragma once
// A scriptable integrating-sphere rig for the tests of its callers (the
// scheduler's connect and calibrate modes, the calibration dialogs). Every
// call is recorded by name in order; each result can be scripted, one
// answer per call (then the default again), so a test can make a ramp
// answer 515 once or the table load fail.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "photometry/calibration/IntegratingSphere.h"

namespace testing_support {

class FakeIntegratingSphere : public IIntegratingSphere {
 public:
  // Answers of the next calls of `operation` ("InitPS", "RampUp", ...), in
  // order; after them the operation answers its default again.
  void Script(const std::string& operation, std::vector<double> answers) {
    std::lock_guard guard(m_lock);
    // Appends, so answers left over from an earlier call are used up first. The name must match
    // the one passed to Answer() exactly; a misspelt one is stored without complaint and never
    // used.
    auto& queue = m_script[operation];
    queue.insert(queue.end(), answers.begin(), answers.end());
  }
  // The default answer of an operation.
  void SetDefault(const std::string& operation, double answer) {
    std::lock_guard guard(m_lock);
    // Takes effect only once the operation has no scripted answers left.
    m_defaults[operation] = answer;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard guard(m_lock);
    // Returns a copy, which stays stable while other threads go on adding calls.
    return m_calls;
  }
  size_t CallCount(const std::string& operation) const {
    std::lock_guard guard(m_lock);
    size_t n = 0;
    for (const auto& c : m_calls) n += c == operation;
    return n;
  }
  std::string LastCalibrationFile() const {
    std::lock_guard guard(m_lock);
    return m_lastFile;
  }

  int InitGPIB() override { return static_cast<int>(Answer("InitGPIB")); }
  int InitPS() override { return static_cast<int>(Answer("InitPS")); }
  int InitAmmeter() override { return static_cast<int>(Answer("InitAmmeter")); }
  BOOL IsConnected() override { return static_cast<BOOL>(Answer("IsConnected")); }
  BOOL IsLampOn() override {
    // Only records the call. The result comes from the lamp state, so a script for "IsLampOn" has
    // no effect, and a test gets a lit lamp by a successful RampUp().
    Answer("IsLampOn");
    std::lock_guard guard(m_lock);
    return m_lampOn ? TRUE : FALSE;
  }
  BOOL IsReady() override { return static_cast<BOOL>(Answer("IsReady")); }
  void SetPowerSupplyAddress(int16_t) override { Answer("SetPowerSupplyAddress"); }
  void SetAmmeterAddress(int16_t) override { Answer("SetAmmeterAddress"); }
  int SetPowerSupply(double volts, double amps) override {
    int result = static_cast<int>(Answer("SetPowerSupply"));
    std::lock_guard guard(m_lock);
    // The values are kept whatever the answer is, unlike in RampUp(), and the lamp state is left
    // alone.
    m_volts = volts;
    m_amps = amps;
    return result;
  }
  int GetPowerSupply(double& volts, double& amps) override {
    int result = static_cast<int>(Answer("GetPowerSupply"));
    std::lock_guard guard(m_lock);
    volts = m_volts;
    amps = m_amps;
    return result;
  }
  int RampUp(int, int, double volts, double amps, platform::MessageTarget*) override {
    int result = static_cast<int>(Answer("RampUp"));
    std::lock_guard guard(m_lock);
    // Only a ramp that reports ready changes the rig. With a scripted 515 the lamp and the supply
    // values stay as they were. The message target is not used, so no progress messages arrive.
    if (result == sphere::kPowerSupplyReady) {
      m_lampOn = true;
      m_volts = volts;
      m_amps = amps;
    }
    return result;
  }
  int RampDown(int, platform::MessageTarget*) override {
    int result = static_cast<int>(Answer("RampDown"));
    std::lock_guard guard(m_lock);
    if (result == sphere::kPowerSupplyReady) {
      m_lampOn = false;
      m_volts = m_amps = 0.0;
    }
    return result;
  }
  double ReadAmmeter() override { return Answer("ReadAmmeter"); }
  double CalculateRadiance(double amps, double) override {
    // The answer is a factor here, not the result: 0.002 A at the default of 1000 gives 2.0.
    return amps * Answer("CalculateRadiance");
  }
  // Independent of the ammeter: changing the "ReadAmmeter" answer does not change this one, so a
  // test that needs both to agree must set both.
  double ReadRadiance(double) override { return Answer("ReadRadiance"); }
  BOOL LoadCalibrationFile(const std::string& path) override {
    BOOL result = static_cast<BOOL>(Answer("LoadCalibrationFile"));
    std::lock_guard guard(m_lock);
    // Noted even when the load is scripted to fail, so a test can check which file was tried.
    m_lastFile = path;
    return result;
  }
  int SetPSDisplay(BOOL) override { return static_cast<int>(Answer("SetPSDisplay")); }
  int SetAmmeterDisplay(BOOL) override { return static_cast<int>(Answer("SetAmmeterDisplay")); }
  void SetAmmeterAvg(BOOL, int, int) override { Answer("SetAmmeterAvg"); }

 private:
  double Answer(const std::string& operation) {
    std::lock_guard guard(m_lock);
    m_calls.push_back(operation);
    auto scripted = m_script.find(operation);
    // A used-up queue stays in the map as an empty one, so finding the name is not enough.
    if (scripted != m_script.end() && !scripted->second.empty()) {
      double answer = scripted->second.front();
      scripted->second.pop_front();
      return answer;
    }
    auto it = m_defaults.find(operation);
    // Operations without a default, such as the address setters, get 0, which their callers here
    // ignore.
    return it == m_defaults.end() ? 0.0 : it->second;
  }

  // Mutable so that the const getters can lock it too.
  mutable std::mutex m_lock;
  // A healthy rig: every operation answers its success code.
  std::map<std::string, double> m_defaults{
      {"InitGPIB", 1},
      {"InitPS", sphere::kPowerSupplyReady},
      {"InitAmmeter", sphere::kAmmeterReady},
      {"IsConnected", TRUE},
      {"IsReady", TRUE},
      {"SetPowerSupply", sphere::kPowerSupplyReady},
      {"GetPowerSupply", sphere::kPowerSupplyReady},
      {"RampUp", sphere::kPowerSupplyReady},
      {"RampDown", sphere::kPowerSupplyReady},
      {"ReadAmmeter", sphere::kAmmeterReading},
      {"CalculateRadiance", 1000.0},  // radiance per ampere
      {"ReadRadiance", sphere::kAmmeterReading * 1000.0},
      {"LoadCalibrationFile", TRUE},
      {"SetPSDisplay", sphere::kPowerSupplyReady},
      {"SetAmmeterDisplay", sphere::kAmmeterReady},
  };
  std::map<std::string, std::deque<double>> m_script;
  std::vector<std::string> m_calls;
  bool m_lampOn = false;
  double m_volts = 0.0, m_amps = 0.0;
  std::string m_lastFile;
};

}  // namespace testing_support

#pragma once
// Plays the operator of the whole program: steps taken one after the
// other, each once the program is ready for it, each bounded in real time,
// run by the program's own event loop so that nothing waits beside it.
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class CCorvaneApp;

namespace e2e {

class Operator {
 public:
  struct Step {
    std::string waitingFor;
    std::function<bool()> ready;
    std::function<void()> act;
    int timeoutMs;
  };
  explicit Operator(CCorvaneApp& app);
  void Then(Step step) { m_steps.push_back(std::move(step)); }
  // A step that is ready once `ms` have passed since the one before (for
  // the window to lay out and paint).
  void After(int ms, std::function<void()> act);
  void Start();
  // Told once when a step times out, before the program is ended (to show
  // what the program logged).
  void OnFailure(std::function<void(const std::string&)> report) { m_report = std::move(report); }
  // After a failure: what ends the program the way a person would (stop
  // the run, close the window). The event loop is ended by force only when
  // that has not ended it within 60 s.
  void OnRescue(std::function<void()> rescue) { m_rescue = std::move(rescue); }
  // What the operator was still waiting for when time ran out; empty when
  // every step was taken.
  const std::string& Failure() const { return m_failure; }
  size_t Done() const { return m_next; }

 private:
  void Poll();

  CCorvaneApp& m_app;
  QTimer m_timer;
  QElapsedTimer m_clock;
  std::vector<Step> m_steps;
  size_t m_next = 0;
  std::string m_failure;
  std::function<void(const std::string&)> m_report;
  std::function<void()> m_rescue;
};

// Sets an environment variable for the life of the object.
class SetEnv {
 public:
  SetEnv(const char* name, const std::string& value);
  ~SetEnv();
  SetEnv(const SetEnv&) = delete;
  SetEnv& operator=(const SetEnv&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

}  // namespace e2e

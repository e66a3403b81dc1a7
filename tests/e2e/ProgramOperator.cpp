#include "ProgramOperator.h"

#include <cstdio>
#include <cstdlib>

#include "app/qt/CorvaneApp.h"

namespace e2e {

Operator::Operator(CCorvaneApp& app) : m_app(app) {
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
}

void Operator::After(int ms, std::function<void()> act) {
  Then({"the window to settle", [this, ms] { return m_clock.elapsed() >= ms; }, std::move(act),
        ms + 10000});
}

void Operator::Start() {
  m_clock.start();
  m_timer.start(50);
}

void Operator::Poll() {
  if (!m_failure.empty()) {
    // Ends the event loop once it runs (start-up may still be going on).
    const int grace = m_rescue ? 60000 : 0;
    if (m_clock.elapsed() >= grace && QThread::currentThread()->loopLevel() > 0) m_app.exit(2);
    return;
  }
  if (m_next >= m_steps.size()) return;
  Step& step = m_steps[m_next];
  if (step.ready()) {
    std::fprintf(stderr, "operator: %s after %lld ms\n", step.waitingFor.c_str(),
                 static_cast<long long>(m_clock.elapsed()));
    ++m_next;
    m_clock.restart();
    if (step.act) step.act();
  } else if (m_clock.elapsed() > step.timeoutMs) {
    m_failure =
        "timed out after " + std::to_string(step.timeoutMs) + " ms waiting for " + step.waitingFor;
    std::fprintf(stderr, "operator: %s\n", m_failure.c_str());
    if (m_report) m_report(m_failure);
    m_clock.restart();
    if (m_rescue) m_rescue();
  }
}

SetEnv::SetEnv(const char* name, const std::string& value) : m_name(name) {
  const char* old = std::getenv(name);
  m_had = old != nullptr;
  if (old) m_old = old;
  setenv(name, value.c_str(), 1);
}

SetEnv::~SetEnv() {
  if (m_had)
    setenv(m_name, m_old.c_str(), 1);
  else
    unsetenv(m_name);
}

}  // namespace e2e

#include "cameras/simulated/CallFaults.h"

#include <algorithm>

namespace simulated {

void CallFaults::FailNth(int fn, int n, int code) {
  m_faults[fn].push_back({m_calls[fn] + std::max(n, 1), code});
}

void CallFaults::FailAlways(int fn, int code) {
  m_faults[fn].push_back({-1, code});
}

void CallFaults::Clear() {
  m_faults.clear();
}

std::optional<int> CallFaults::OnCall(int fn) {
  long call = ++m_calls[fn];
  auto it = m_faults.find(fn);
  if (it == m_faults.end()) return std::nullopt;
  auto& list = it->second;
  for (auto f = list.begin(); f != list.end(); ++f) {
    if (f->at == -1) return f->code;
    if (f->at == call) {
      int code = f->code;
      list.erase(f);
      return code;
    }
  }
  return std::nullopt;
}

int CallFaults::Calls(int fn) const {
  auto it = m_calls.find(fn);
  return it == m_calls.end() ? 0 : static_cast<int>(it->second);
}

}  // namespace simulated

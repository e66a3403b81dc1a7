#pragma once
// Per-call fault injection of the simulated camera libraries: the n-th call
// of a function (counted from the moment of injection) answers a chosen code
// instead of doing its work. Not thread-safe; the library guards it.
#include <map>
#include <optional>
#include <vector>

namespace simulated {

class CallFaults {
 public:
  void FailNth(int fn, int n, int code);
  // Every call of `fn` from now on fails with `code`.
  void FailAlways(int fn, int code);
  void Clear();
  // Counts one call of `fn`; the code to answer when this call is to fail.
  std::optional<int> OnCall(int fn);
  int Calls(int fn) const;

 private:
  struct Fault {
    long at;  // call number that fails; -1 for every call
    int code;
  };
  std::map<int, long> m_calls;
  std::map<int, std::vector<Fault>> m_faults;
};

}  // namespace simulated

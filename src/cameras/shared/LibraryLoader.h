#pragma once
// What the Atik and ZWO library bindings share: the loader that creates the
// process's library object on first use, the scope that installs another
// one for a test, and the per-function record of which names a loaded
// library exports.
//
// `Traits` names the library: `Api` (its interface), `kMissingVariable`
// (the environment variable whose value "missing" stands for a library
// that cannot be loaded) and `CreateDefault()` (the simulated cameras,
// since the vendor's library does not exist on this platform).
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

template <class Traits>
class CameraLibraryLoader {
 public:
  using Api = typename Traits::Api;
  using Factory = std::function<std::shared_ptr<Api>()>;

  // The library object, the same one after the first call (one module for
  // the whole process); null when it cannot be loaded.
  static std::shared_ptr<Api> Load() {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    if (!s.created) {
      if (s.factory)
        s.api = s.factory();
      else if (!LibraryMissing())
        s.api = Traits::CreateDefault();
      s.created = true;
    }
    return s.api;
  }

  // Chooses what Load creates (null factory: the default) and forgets the
  // object created so far. Returns the previous factory.
  static Factory SetFactory(Factory factory) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    Factory old = std::move(s.factory);
    s.factory = std::move(factory);
    s.api.reset();
    s.created = false;
    return old;
  }

 private:
  struct State {
    std::mutex lock;
    Factory factory;
    std::shared_ptr<Api> api;
    bool created = false;
  };

  static State& GetState() {
    static State state;
    return state;
  }

  static bool LibraryMissing() {
    const char* v = std::getenv(Traits::kMissingVariable);
    return v && std::string_view(v) == "missing";
  }
};

// Installs a library object (or, with null, a library that cannot be
// loaded) for the lifetime of a scope.
template <class Loader>
class ScopedCameraLibrary {
 public:
  explicit ScopedCameraLibrary(std::shared_ptr<typename Loader::Api> api)
      : m_previous(Loader::SetFactory([api] { return api; })) {}
  ~ScopedCameraLibrary() { Loader::SetFactory(std::move(m_previous)); }
  ScopedCameraLibrary(const ScopedCameraLibrary&) = delete;
  ScopedCameraLibrary& operator=(const ScopedCameraLibrary&) = delete;

 private:
  typename Loader::Factory m_previous;
};

// Per function of `Fn` (an enum ending in `Count`): looked up by name in
// the loaded library on its first call, and the answer kept until Reset.
// Safe to ask from several threads.
template <class Fn>
class BoundFunctions {
 public:
  BoundFunctions() { Reset(); }

  void Reset() {
    for (auto& s : m_state) s.store(kUnknown);
  }

  // Whether `api` exports `fn`, whose exported name is `name`.
  template <class Api>
  bool Has(Api& api, Fn fn, const char* name) {
    auto& slot = m_state[static_cast<size_t>(fn)];
    uint8_t state = slot.load();
    if (state == kUnknown) {
      state = api.HasFunction(name) ? kPresent : kMissing;
      slot.store(state);
    }
    return state == kPresent;
  }

 private:
  static constexpr uint8_t kUnknown = 0;
  static constexpr uint8_t kPresent = 1;
  static constexpr uint8_t kMissing = 2;

  std::array<std::atomic<uint8_t>, static_cast<size_t>(Fn::Count)> m_state;
};

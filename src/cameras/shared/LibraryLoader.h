#pragma once
// What the camera library bindings share: the loader that creates the
// process's library object on first use, the scope that installs another
// one for a test, the per-function record of which names a loaded library
// exports, and the table of a loaded library's function addresses.
//
// `Traits` names the library: `Api` (its interface), `kLibraryVariable`
// (the environment variable that names another file to load: a path or a
// soname), `kDefaultFile` (the soname the vendor's Linux SDK installs) and
// `Bind(library)`, which makes the interface over a loaded library. With
// `kReleaseWhenUnused` true the library is closed when the last object made
// from it goes (the next Load opens it again); otherwise it stays loaded
// for the rest of the process once it has been loaded.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/SharedLibrary.h"

template <class Traits>
class CameraLibraryLoader {
 public:
  using Api = typename Traits::Api;
  using Factory = std::function<std::shared_ptr<Api>()>;

  // The library object: the same one while it is in use (one module for
  // the whole process); null when it cannot be loaded, and then the next
  // call tries again.
  static std::shared_ptr<Api> Load() {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    if (s.factory) {
      if (!s.created) {
        s.api = s.factory();
        s.created = true;
      }
      return s.api;
    }
    if (auto api = s.api ? s.api : s.loaded.lock()) return api;
    std::string error;
    std::shared_ptr<platform::SharedLibrary> library =
        platform::SharedLibrary::Open(LibraryFile(), &error);
    if (!library) {
      s.error = error;
      s.path.clear();
      return nullptr;
    }
    s.error.clear();
    s.path = library->LoadedPath();
    auto api = Traits::Bind(std::move(library));
    s.loaded = api;
    if (!ReleaseWhenUnused()) s.api = api;
    return api;
  }

  // Chooses what Load creates (null factory: the default) and forgets the
  // object created so far. Returns the previous factory.
  static Factory SetFactory(Factory factory) {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    Factory old = std::move(s.factory);
    s.factory = std::move(factory);
    s.api.reset();
    s.loaded.reset();
    s.path.clear();
    s.error.clear();
    s.created = false;
    return old;
  }

  // The file Load opens: the variable's value when it is set, else the
  // vendor's soname.
  static std::string LibraryFile() {
    return platform::LibraryFileFor(Traits::kLibraryVariable, Traits::kDefaultFile);
  }
  // The file the loader mapped for the last library loaded (empty when the
  // object was not loaded from a file, or nothing was loaded).
  static std::string LoadedPath() {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    return s.path;
  }
  // Why the last load failed, as the system's loader said it.
  static std::string LoadError() {
    State& s = GetState();
    std::lock_guard lock(s.lock);
    return s.error;
  }

 private:
  struct State {
    std::mutex lock;
    Factory factory;
    std::shared_ptr<Api> api;
    std::weak_ptr<Api> loaded;
    std::string path, error;
    bool created = false;
  };

  static State& GetState() {
    static State state;
    return state;
  }

  static constexpr bool ReleaseWhenUnused() {
    if constexpr (requires { Traits::kReleaseWhenUnused; })
      return Traits::kReleaseWhenUnused;
    else
      return false;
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

// The addresses of a loaded library's functions, one per value of `Fn` (an
// enum ending in `Count`) named by `name(fn)`: each looked up on its first
// use and kept for as long as the library is held. Thread-safe.
template <class Fn>
class SymbolTable {
 public:
  using NameOf = const char* (*)(Fn);

  SymbolTable(std::shared_ptr<platform::SharedLibrary> library, NameOf name)
      : m_library(std::move(library)), m_name(name) {
    for (auto& a : m_address) a.store(kUnknown);
  }

  // The function's address as the type `F`, null when the library lacks it.
  template <class F>
  F Get(Fn fn) {
    auto& slot = m_address[static_cast<size_t>(fn)];
    void* a = slot.load(std::memory_order_acquire);
    if (a == kUnknown) {
      a = m_library->Symbol(m_name(fn));
      slot.store(a, std::memory_order_release);
    }
    return reinterpret_cast<F>(a);
  }

  bool Has(std::string_view name) const {
    return m_library->Symbol(std::string(name).c_str()) != nullptr;
  }
  const platform::SharedLibrary& Library() const { return *m_library; }

 private:
  // Not an address any library hands out.
  static inline void* const kUnknown = reinterpret_cast<void*>(~uintptr_t{0});

  std::shared_ptr<platform::SharedLibrary> m_library;
  NameOf m_name;
  std::array<std::atomic<void*>, static_cast<size_t>(Fn::Count)> m_address;
};

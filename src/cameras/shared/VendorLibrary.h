#pragma once
// The two objects every camera vendor's library plumbing is made of, with
// the functions themselves generated from the vendor's table
// (VendorFunctions.h):
// - VendorBinding: the vendor's shared library loaded at run time, each
//   function looked up by its exported name on its first call;
// - VendorLibrary: what a driver holds. It loads the process's library
//   object on its first call (CameraLibraryLoader: the vendor's library, or
//   the object a test installs), and asks once per function whether the
//   object has it; a call into a library that cannot be loaded, or into a
//   function it lacks, answers the table's missing value, so the driver
//   fails the operation with its error line and the program goes on.
//
// `Traits` adds to the loader's (Api, kLibraryVariable, kDefaultFile, Bind):
// `Fn` (the vendor's function enum, ending in Count) and `FnName(Fn)` (the
// exported name), and optionally `NotLoaded(fn, missing)`, the answer while
// the library cannot be loaded when it differs from the missing function's,
// and `kLoadOnFirstCall` false for a library the driver loads and releases
// itself (Load, Release): until it is loaded, a call answers as for a
// missing function and loads nothing. A VendorLibrary may also be given a
// library object of its own (an in-process one) in place of the loader's.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cameras/shared/LibraryLoader.h"
#include "cameras/shared/VendorFunctions.h"

template <class FnEnum>
class VendorBinding {
 public:
  using Fn = FnEnum;

  VendorBinding(std::shared_ptr<platform::SharedLibrary> library, const char* (*name)(Fn))
      : m_symbols(std::move(library), name) {}

  // The file the loader mapped.
  std::string LoadedPath() const { return m_symbols.Library().LoadedPath(); }

 protected:
  // The function's address as `F`, null when the library lacks it.
  template <class F>
  F Symbol(Fn fn) {
    return m_symbols.template Get<F>(fn);
  }
  bool Exports(std::string_view name) const { return m_symbols.Has(name); }

 private:
  SymbolTable<Fn> m_symbols;
};

template <class Traits>
class VendorLibrary {
 public:
  using Api = typename Traits::Api;
  using Fn = typename Traits::Fn;
  using Loader = CameraLibraryLoader<Traits>;

  VendorLibrary() = default;
  // Calls go to `api` instead of the process's library object (null: the
  // loader's, as without it): an in-process library given to one driver.
  explicit VendorLibrary(std::shared_ptr<Api> api) : m_api(std::move(api)) {}

  // Loads the library unless it is loaded (a failed load is tried again on
  // the next call: an SDK installed later is found); whether it is there.
  // `loadedPath`, when given, receives the file loaded when this call is the
  // one that loaded it.
  bool IsAvailable(std::string* loadedPath = nullptr) {
    if (std::atomic_load(&m_api)) return true;
    std::lock_guard lock(m_loadLock);
    if (std::atomic_load(&m_api)) return true;
    auto api = Loader::Load();
    if (!api) return false;
    std::atomic_store(&m_api, std::move(api));
    if (loadedPath) *loadedPath = Loader::LoadedPath();
    return true;
  }

  // Whether the loaded library exports `name` (false while it cannot be
  // loaded).
  bool HasFunction(std::string_view name) {
    if constexpr (LoadOnFirstCall()) IsAvailable();
    auto api = std::atomic_load(&m_api);
    return api && api->HasFunction(name);
  }

  // For a library the driver loads itself: loads it unless it is loaded.
  bool Load() { return IsAvailable(); }
  // Lets go of the library object (a loader that releases its library when
  // unused then closes it) and forgets which functions it has; the next
  // load binds them again.
  void Release() {
    std::lock_guard lock(m_loadLock);
    std::atomic_store(&m_api, std::shared_ptr<Api>());
    m_bound.Reset();
  }
  bool IsLoaded() const { return std::atomic_load(&m_api) != nullptr; }

 protected:
  // The library object when it is loaded and has `fn`; else null.
  std::shared_ptr<Api> Bound(Fn fn) {
    if constexpr (LoadOnFirstCall()) {
      if (!IsAvailable()) return nullptr;
    }
    auto api = std::atomic_load(&m_api);
    return api && m_bound.Has(*api, fn, Traits::FnName(fn)) ? api : nullptr;
  }

  // The answer of a call that found no function: the library's own while it
  // cannot be loaded, where the vendor has one, else `missing`.
  template <class R>
  R Absent(Fn fn, R missing) {
    if constexpr (requires { Traits::NotLoaded(fn, missing); }) {
      if (!std::atomic_load(&m_api)) return static_cast<R>(Traits::NotLoaded(fn, missing));
    }
    return missing;
  }

 private:
  static constexpr bool LoadOnFirstCall() {
    if constexpr (requires { Traits::kLoadOnFirstCall; })
      return Traits::kLoadOnFirstCall;
    else
      return true;
  }

  std::mutex m_loadLock;
  std::shared_ptr<Api> m_api;
  BoundFunctions<Fn> m_bound;
};

#pragma once
// A shared library loaded at run time (dlopen) and the addresses of its
// functions by name (dlsym). One object is one module handle; it is released
// (dlclose) when the object goes.
#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Loads `file` (a soname the loader searches for, or a path). Null when it
  // cannot be loaded; `error`, when given, receives the loader's reason.
  static std::unique_ptr<SharedLibrary> Open(const std::string& file, std::string* error = nullptr);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The exported symbol's address, or null when the library lacks it.
  void* Symbol(const char* name) const;

  // The name it was opened by, and the file the loader actually mapped.
  const std::string& Name() const { return m_name; }
  std::string LoadedPath() const;

 private:
  SharedLibrary(void* handle, std::string name) : m_handle(handle), m_name(std::move(name)) {}

  void* m_handle;
  std::string m_name;
};

// The library file to load: the environment variable `variable` when it is
// set and not empty, else `defaultFile`.
std::string LibraryFileFor(const char* variable, const char* defaultFile);

}  // namespace platform

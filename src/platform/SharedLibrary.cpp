#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& file, std::string* error) {
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* why = dlerror();
      *error = why ? why : "cannot be loaded";
    }
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle, file));
}

SharedLibrary::~SharedLibrary() {
  dlclose(m_handle);
}

void* SharedLibrary::Symbol(const char* name) const {
  return dlsym(m_handle, name);
}

std::string SharedLibrary::LoadedPath() const {
  link_map* map = nullptr;
  if (dlinfo(m_handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
    return map->l_name;
  return m_name;
}

std::string LibraryFileFor(const char* variable, const char* defaultFile) {
  const char* v = std::getenv(variable);
  return v && *v ? std::string(v) : std::string(defaultFile);
}

}  // namespace platform

#include "platform/Uuid.h"

#include <uuid/uuid.h>

namespace platform {

UuidBytes NewUuid() {
  UuidBytes id;
  uuid_generate(id.data());
  return id;
}

std::string UuidToString(const UuidBytes& id) {
  char text[37];
  uuid_unparse_lower(id.data(), text);
  return text;
}

std::optional<UuidBytes> ParseUuid(const std::string& text) {
  UuidBytes id;
  if (uuid_parse(text.c_str(), id.data()) != 0) return std::nullopt;
  return id;
}

}  // namespace platform

/*
 * Creates, tests and converts 16-byte UUIDs through the platform layer; parsing writes the
 * caller's UUID only after the complete text has parsed.
 */
#include "appbase/util/UuidUtil.h"

RPC_STATUS CreateUuid(UUID& id) {
  id = platform::NewUuid();
  return RPC_S_OK;
}

void NilUuid(UUID& id) {
  id.fill(0);
}

BOOL IsNilUuid(const UUID& id) {
  for (auto b : id)
    if (b) return FALSE;
  return TRUE;
}

std::string UuidToString(const UUID& id) {
  return platform::UuidToString(id);
}

bool UuidToString(const UUID& id, std::string& text) {
  text = platform::UuidToString(id);
  return true;
}

BOOL StringToUuid(UUID& id, const std::string& text) {
  // Other lengths are refused before parsing, so a braced 38-character form gives FALSE.
  if (text.size() != 36) return FALSE;
  auto parsed = platform::ParseUuid(text);
  if (!parsed) return FALSE;
  id = *parsed;
  return TRUE;
}

BOOL IsValidUuidString(const std::string& text) {
  UUID id;
  return StringToUuid(id, text);
}

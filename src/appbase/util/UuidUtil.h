#pragma once
// Identifiers of devices and device types: 16-byte UUIDs with a text form
// of 36 lower-case characters (8-4-4-4-12, no braces).
#include <string>

#include "appbase/util/Types.h"
#include "platform/Uuid.h"

using UUID = platform::UuidBytes;
using RPC_STATUS = LONG;
inline constexpr RPC_STATUS RPC_S_OK = 0;

RPC_STATUS CreateUuid(UUID& id);
void NilUuid(UUID& id);
BOOL IsNilUuid(const UUID& id);
std::string UuidToString(const UUID& id);
// false on failure, `text` then unchanged.
bool UuidToString(const UUID& id, std::string& text);
// TRUE when `text` is a UUID in the text form (either case, no braces).
BOOL StringToUuid(UUID& id, const std::string& text);
BOOL IsValidUuidString(const std::string& text);

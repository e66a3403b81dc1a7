#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using UuidBytes = std::array<uint8_t, 16>;

UuidBytes NewUuid();
// Lower-case 8-4-4-4-12 text form.
std::string UuidToString(const UuidBytes& id);
std::optional<UuidBytes> ParseUuid(const std::string& text);

}  // namespace platform

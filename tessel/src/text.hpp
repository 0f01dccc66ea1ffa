// Checks and trims of request paths; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(const std::uint8_t* bytes, std::size_t len);

// `path` without every leading and every trailing "/".
std::string_view trim_slashes(std::string_view path);

}  // namespace tessel

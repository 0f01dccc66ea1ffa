// Checks and trims of request paths; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(const std::uint8_t* bytes, std::size_t len);

// Length of the well-formed UTF-8 sequence that starts `bytes` (len > 0), or 0 when none
// does; then `invalid` is the length of the longest start of a sequence there (at least 1),
// the part that one replacement character stands for.
std::size_t utf8_sequence(const std::uint8_t* bytes, std::size_t len, std::size_t& invalid);

// `path` without every leading and every trailing "/".
std::string_view trim_slashes(std::string_view path);

}  // namespace tessel

#include "text.hpp"

namespace tessel {

namespace {

bool is_continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the sequence that starts with `lead` and the allowed range of its second byte;
// 0 for a byte that cannot start one.
std::size_t sequence_length(std::uint8_t lead, std::uint8_t& low, std::uint8_t& high) {
  low = 0x80;
  high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::size_t utf8_sequence(const std::uint8_t* bytes, std::size_t len, std::size_t& invalid) {
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  std::size_t length = sequence_length(bytes[0], low, high);
  invalid = 1;
  if (length == 0) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == len) return 0;
    std::uint8_t byte = bytes[i];
    bool fits = i == 1 ? byte >= low && byte <= high : is_continuation(byte);
    if (!fits) return 0;
    invalid = i + 1;
  }
  return length;
}

bool is_valid_utf8(const std::uint8_t* bytes, std::size_t len) {
  std::size_t at = 0;
  while (at < len) {
    std::size_t invalid = 0;
    std::size_t length = utf8_sequence(bytes + at, len - at, invalid);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string_view trim_slashes(std::string_view path) {
  std::size_t start = 0;
  std::size_t end = path.size();
  while (start < end && path[start] == '/') ++start;
  while (end > start && path[end - 1] == '/') --end;
  return std::string_view(path.data() + start, end - start);
}

}  // namespace tessel

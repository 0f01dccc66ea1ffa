// Whole-file helpers for small resources such as "network:mac".
#pragma once

#include <string_view>

#include "result.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

namespace tessel {

// Every byte of the file at `path`, read in chunks of up to 4096 bytes.
Result<ByteVec> read_file(std::string_view path);

// The file as text; each invalid UTF-8 sequence becomes U+FFFD.
Result<String> read_to_string(std::string_view path);

// `bytes` as UTF-8 text with each invalid sequence replaced by U+FFFD.
String utf8_lossy(Bytes bytes);

}  // namespace tessel

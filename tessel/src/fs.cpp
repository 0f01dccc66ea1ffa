/*
 * Reads a file in full through a descriptor and can turn its bytes into UTF-8 text. The text path
 * runs on top of the byte path, which closes the descriptor before it looks at how the reads went.
 * An error from open or read is returned in place of data, so bytes read before a failure are
 * dropped.
 */
#include "fs.hpp"

#include "text.hpp"

namespace tessel {

namespace abi = velmora::abi;

namespace {

constexpr std::size_t CHUNK = 4096;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Appends reads of `fd` to `data` until one returns 0.
Result<void> read_all(std::uint64_t fd, ByteVec& data) {
  std::uint8_t chunk[CHUNK];
  for (;;) {
    Result<std::uint64_t> got = read(fd, MutBytes(chunk));
    if (!got) return got.error();
    if (got.value() == 0) return ok;
    // Bounds the count by the buffer, so a larger reported value cannot reach past chunk.
    std::size_t count = got.value() < CHUNK ? got.value() : CHUNK;
    data.extend(Bytes(chunk, count));
  }
}

}  // namespace

Result<ByteVec> read_file(std::string_view path) {
  Result<std::uint64_t> fd = open(path, abi::OPEN_RDONLY);
  if (!fd) return fd.error();
  ByteVec data;
  Result<void> outcome = read_all(fd.value(), data);
  (void)close(fd.value());
  if (!outcome) return outcome.error();
  return data;
}

String utf8_lossy(Bytes bytes) {
  String text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t invalid = 0;
    std::size_t length = utf8_sequence(bytes.data() + at, bytes.size() - at, invalid);
    if (length == 0) {
      text.append(REPLACEMENT);
      at += invalid;
    } else {
      text.append(as_text(bytes.sub(at, at + length)));
      at += length;
    }
  }
  return text;
}

Result<String> read_to_string(std::string_view path) {
  Result<ByteVec> data = read_file(path);
  if (!data) return data.error();
  return utf8_lossy(data.value());
}

}  // namespace tessel

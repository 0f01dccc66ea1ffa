// A first look at the system: a greeting, the wall-clock time and what the initial file
// system holds.
#include <cstdint>
#include <string_view>

#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// The whole content of `path`, read to its end.
Result<ByteVec> read_whole(std::string_view path) {
  Result<std::uint64_t> fd = open(path, abi::OPEN_RDONLY);
  if (!fd) return fd.error();
  ByteVec content;
  std::uint8_t buffer[1024];
  for (;;) {
    Result<std::uint64_t> got = read(fd.value(), buffer);
    if (!got) {
      (void)close(fd.value());
      return got.error();
    }
    if (got.value() == 0) break;
    content.extend(Bytes(buffer, got.value()));
  }
  (void)close(fd.value());
  return content;
}

void show_time(FdWriter& out) {
  Result<ByteVec> time = read_whole("sys:time");
  if (!time) {
    (void)out.print("time: unavailable (", time.error(), ")\n");
    return;
  }
  std::string_view text = as_text(time.value().as_slice());
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  (void)out.print("time: ", text, " UTC\n");
}

void show_initfs(FdWriter& out) {
  Result<ByteVec> listing = read_whole("initfs:");
  if (!listing) {
    (void)out.print("initfs: unavailable (", listing.error(), ")\n");
    return;
  }
  (void)out.print("initfs:\n");
  std::string_view rest = as_text(listing.value().as_slice());
  if (rest.empty()) (void)out.print("  (empty)\n");
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) end = rest.size();
    std::string_view name(rest.data(), end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    (void)out.print("  ", name, "\n");
  }
}

}  // namespace

int main() {
  FdWriter out(1);
  (void)out.print("Hello from velmora!\n");
  show_time(out);
  show_initfs(out);
  return 0;
}

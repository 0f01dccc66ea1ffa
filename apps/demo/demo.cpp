// A first look at the system: a greeting, the wall-clock time, what the
// initial file system holds, which disks the disk driver serves and the
// network device's hardware address.
#include <cstdint>
#include <string_view>

#include "fs.hpp"
#include "syscall.hpp"

using namespace tessel;

namespace {

std::string_view without_final_newlines(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

void show_time(FdWriter& out) {
  Result<String> time = read_to_string("sys:time");
  if (!time) {
    (void)out.print("time: unavailable (", time.error(), ")\n");
    return;
  }
  (void)out.print("time: ", without_final_newlines(time.value().view()), " UTC\n");
}

// Prints a directory listing under TITLE, one entry a line.
void show_listing(FdWriter& out, std::string_view title, std::string_view path) {
  Result<String> listing = read_to_string(path);
  if (!listing) {
    (void)out.print(title, ": unavailable (", listing.error(), ")\n");
    return;
  }
  (void)out.print(title, ":\n");
  std::string_view rest = listing.value().view();
  if (rest.empty()) (void)out.print("  (empty)\n");
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) end = rest.size();
    (void)out.print("  ", rest.substr(0, end), "\n");
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
}

void show_network(FdWriter& out) {
  Result<String> mac = read_to_string("network:mac");
  if (!mac) {
    (void)out.print("network: unavailable (", mac.error(), ")\n");
    return;
  }
  (void)out.print("network: mac ", without_final_newlines(mac.value().view()), "\n");
}

}  // namespace

int main() {
  FdWriter out(1);
  (void)out.print("Hello from velmora!\n");
  show_time(out);
  show_listing(out, "initfs", "initfs:");
  show_listing(out, "initfs:bin", "initfs:bin");
  show_listing(out, "disks", "disk:");
  show_network(out);
  return 0;
}

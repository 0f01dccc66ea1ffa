// A second client of "late" that runs beside the test program: it waits in poll on its
// "late:ping" handle and, when an event wakes it while a slow read is kept, writes what
// poll reported. It registers "pinger" only so that the run waits for it to be ready.
#include <cstdint>
#include <string_view>

#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

Result<std::uint64_t> open_ping() {
  // "late" is normally up before us; give it a moment if it is not.
  Result<std::uint64_t> fd = open("late:ping", abi::OPEN_RDWR);
  for (int attempt = 0; attempt < 500 && !fd.is_ok(); ++attempt) {
    (void)sleep_ms(10);
    fd = open("late:ping", abi::OPEN_RDWR);
  }
  return fd;
}

}  // namespace

int main() {
  FdWriter err(2);
  Result<std::uint64_t> ping = open_ping();
  if (!ping) {
    (void)err.print("ping_daemon: cannot open late:ping: ", ping.error(), "\n");
    return 1;
  }
  Result<Scheme> scheme = Scheme::register_("pinger", SCHEME_NONBLOCKING);
  if (!scheme) {
    (void)err.print("ping_daemon: cannot register pinger: ", scheme.error(), "\n");
    return 1;
  }
  std::uint64_t fd = ping.value();
  for (;;) {
    PollEntry entry{static_cast<std::int32_t>(fd), abi::POLL_READABLE, 0};
    Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), none);
    if (!ready || ready.value() == 0) continue;
    std::uint8_t buffer[64];
    Result<std::uint64_t> got = read(fd, buffer);
    if (!got) continue;
    if (as_text(Bytes(buffer, got.value())) != "slow-pending") continue;
    String report("woken revents=");
    report.format(entry.revents);
    (void)write_all(fd, report.view());
  }
}

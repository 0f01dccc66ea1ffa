// A client of "late": a read that is answered after another client's request, and a poll
// that an event of the daemon wakes.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "string.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

String read_text(std::uint64_t fd) {
  std::uint8_t buffer[256];
  Result<std::uint64_t> got = read(fd, buffer);
  CHECK(got.is_ok());
  return String(as_text(Bytes(buffer, got.value_or(0))));
}

void late_answer() {
  Result<std::uint64_t> slow = open("late:slow", abi::OPEN_RDWR);
  CHECK(slow.is_ok());
  if (!slow) return;
  CHECK_EQ(read_text(slow.value()).view(), "slow answered after ping write \"woken revents=1\"");
  CHECK(close(slow.value()).is_ok());
}

void woken_by_event() {
  Result<std::uint64_t> tick = open("late:tick", abi::OPEN_RDWR);
  CHECK(tick.is_ok());
  if (!tick) return;
  std::uint64_t fd = tick.value();
  CHECK(write_all(fd, "arm").is_ok());

  PollEntry entry{static_cast<std::int32_t>(fd), abi::POLL_READABLE, 0};
  Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), none);
  CHECK_EQ(ready.value_or(0), 1u);
  CHECK_EQ(entry.revents & abi::POLL_READABLE, abi::POLL_READABLE);
  CHECK_EQ(read_text(fd).view(), "tock");

  // The drained reply cleared the readable state.
  entry.revents = 0;
  ready = poll(Slice<PollEntry>(&entry, 1), 20);
  CHECK_EQ(ready.value_or(99), 0u);
  CHECK(close(fd).is_ok());
}

}  // namespace

int main() {
  late_answer();
  woken_by_event();
  return check::finish();
}

// Raises one panic, chosen by the first argument. Each panicking line carries a marker
// comment that the test driver uses to find its line and column.
#include <cstdint>
#include <string_view>

#include "entry.hpp"
#include "map.hpp"
#include "optional.hpp"
#include "result.hpp"
#include "slice.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;

namespace {

[[gnu::noinline]] int index_past_end(const Vec<int>& v) {
  return v[5];  // PANIC:index
}

[[gnu::noinline]] Bytes slice_past_end(Bytes bytes) {
  return bytes.sub(2, 9);  // PANIC:slice
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  if (mode == "message") {
    tessel::panic("probe message");  // PANIC:message
  }
  if (mode == "index") {
    Vec<int> v;
    v.push(1);
    v.push(2);
    v.push(3);
    return index_past_end(v);
  }
  if (mode == "slice") {
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    return static_cast<int>(slice_past_end(bytes).size());
  }
  if (mode == "optional") {
    Optional<int> nothing;
    return nothing.unwrap();  // PANIC:optional
  }
  if (mode == "result") {
    Result<std::uint64_t> failed = Errno(9);
    return static_cast<int>(failed.unwrap());  // PANIC:result
  }
  if (mode == "map") {
    Map<int, int> m;
    (void)m.insert(1, 1);
    return m.at(7);  // PANIC:map
  }
  if (mode == "exit-minus-one") {
    tessel::exit(-1);
  }
  FdWriter(2).print("panic_probe: unknown mode ", mode, "\n").unwrap();
  return 2;
}

// Breaks one rule of the virtqueue interface, chosen by the first argument, so that the
// test driver can check the panic report. None of the modes reaches a port: each one
// panics before the notify.
#include <cstdint>
#include <string_view>

#include "entry.hpp"
#include "virtio.hpp"

using namespace tessel;

namespace {

// Ring memory for a queue of 4 that no device watches.
alignas(4096) std::uint8_t ring_block[virtq_block_size(4)];

}  // namespace

int main() {
  std::string_view mode = argument(1);
  VirtBuffer buffer{0x1000, 64, true};
  if (mode == "empty-chain") {
    VirtQueue queue;
    queue.lay_out(ring_block, 4);
    (void)queue.push_chain(Slice<const VirtBuffer>());
  }
  if (mode == "unsized-push") {
    VirtQueue queue;
    (void)queue.push_chain(Slice<const VirtBuffer>(&buffer, 1));
  }
  if (mode == "unsized-pop") {
    VirtQueue queue;
    (void)queue.pop_used();
  }
  return 2;
}

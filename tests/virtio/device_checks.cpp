// The transport against the host kernel's virtio network device (run with "--net none"):
//   device_checks default   queue sizes 256 and 256
//   device_checks small     run with "--net-rx-queue 64 --net-tx-queue 128"
// Handshake, the MAC in the configuration bytes, queue set-up, a transmitted chain coming
// back through the used ring, and the interrupt status cleared by reading it.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "io.hpp"
#include "syscall.hpp"
#include "virtio.hpp"

using namespace tessel;

namespace {

constexpr std::uint16_t VENDOR = 0x1AF4;
constexpr std::uint16_t NET_DEVICE = 0x1000;
constexpr std::uint32_t FEATURE_MAC = 0x20;
constexpr std::uint16_t RECEIVE = 0;
constexpr std::uint16_t TRANSMIT = 1;
constexpr std::uint32_t NET_HEADER = 10;
constexpr std::uint8_t ISR_QUEUE = 1;

Optional<PciDevice> find_network_device() {
  for (const PciDevice& device : pci_scan()) {
    if (device.vendor() == VENDOR && device.device() == NET_DEVICE) return device;
  }
  return none;
}

// The next used chain, waiting up to a second for the device to get to it.
Optional<UsedChain> wait_used(VirtQueue& queue) {
  std::uint64_t deadline = clock_ms() + 1000;
  for (;;) {
    Optional<UsedChain> done = queue.pop_used();
    if (done || clock_ms() >= deadline) return done;
    sleep_ms(5);
  }
}

void check_queue_set_up(const Result<VirtQueue>& queue, std::uint16_t size) {
  CHECK(queue.is_ok());
  if (!(queue.is_ok())) return;
  const VirtQueue& q = queue.value();
  CHECK_EQ(q.size, size);
  CHECK_EQ(q.free_list.size(), std::size_t{size});
  CHECK_EQ(q.available_idx(), 0);
  CHECK_EQ(q.used_idx(), 0);
}

void check_transmit(VirtioDevice device, VirtQueue& transmit) {
  Result<DmaBuffer> memory = dma_alloc(4096);
  CHECK(memory.is_ok());
  if (!(memory.is_ok())) return;
  DmaBuffer frame = memory.value();
  for (std::uint64_t i = 0; i < 128; ++i) frame.bytes()[i] = 0;
  for (std::uint64_t i = 0; i < 6; ++i) frame.bytes()[NET_HEADER + i] = 0xFF;  // broadcast
  VirtBuffer chain[] = {{frame.phys, NET_HEADER, false}, {frame.phys + NET_HEADER, 60, false}};
  (void)device.read_isr();
  Optional<std::uint16_t> head = transmit.push_chain(Slice<const VirtBuffer>(chain));
  CHECK(head.has_value());
  if (!(head.has_value())) return;
  CHECK_EQ(*head.get(), 0);
  CHECK_EQ(transmit.available_idx(), 1);
  Optional<UsedChain> done = wait_used(transmit);
  CHECK(done.has_value());
  if (!(done.has_value())) return;
  CHECK_EQ(done.get()->id, 0);
  CHECK_EQ(done.get()->length, 0u);  // the device wrote nothing into a transmitted chain
  CHECK_EQ(transmit.free_list.size(), std::size_t{transmit.size});
  CHECK(!transmit.pop_used().has_value());
  // The completion raised the queue bit; reading it cleared it.
  CHECK_EQ(device.read_isr() & ISR_QUEUE, ISR_QUEUE);
  CHECK_EQ(device.read_isr(), 0);
  // The chain's last descriptor is the first one taken again.
  Optional<std::uint16_t> again = transmit.push_chain(Slice<const VirtBuffer>(chain, 1));
  CHECK(again.has_value());
  if (again) CHECK_EQ(*again.get(), 1);
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  std::uint16_t receive_size = mode == "small" ? 64 : 256;
  std::uint16_t transmit_size = mode == "small" ? 128 : 256;
  bool ports = iopl().is_ok();
  CHECK(ports);
  if (!ports) return check::finish();
  Optional<PciDevice> found = find_network_device();
  CHECK(found.has_value());
  if (!(found.has_value())) return check::finish();
  PciAddress address = found.get()->address();
  PciBar bar = pci_bar(address, 0);
  CHECK(bar.is_io);
  if (!(bar.is_io)) return check::finish();
  pci_enable(address);

  VirtioDevice device(static_cast<std::uint16_t>(bar.base), FEATURE_MAC);
  const std::uint8_t mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  for (std::uint16_t i = 0; i < 6; ++i) CHECK_EQ(device.read_config_u8(i), mac[i]);

  Result<VirtQueue> receive = device.setup_queue(RECEIVE);
  check_queue_set_up(receive, receive_size);
  Result<VirtQueue> transmit = device.setup_queue(TRANSMIT);
  check_queue_set_up(transmit, transmit_size);
  // A network device without a control queue has no third queue.
  Result<VirtQueue> missing = device.setup_queue(2);
  CHECK(!missing.is_ok() && missing.error() == Errno(2));
  device.driver_ok();

  if (transmit.is_ok()) check_transmit(device, transmit.value());
  return check::finish();
}

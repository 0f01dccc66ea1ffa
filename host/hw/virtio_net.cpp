#include "virtio_net.hpp"

#include <cstdio>
#include <utility>

namespace hw {

namespace {

constexpr PciFunction::Identity IDENTITY{0x1AF4, 0x1000, 0x02, 0x00, 0x00, 0x1AF4, 0x0001};
constexpr std::uint8_t INTERRUPT_PIN_A = 1;

// The legacy register block at BAR0; the device's configuration (the MAC)
// follows it directly when there is no MSI-X.
constexpr std::uint16_t REG_DEVICE_FEATURES = 0x00;  // 32 bits, read-only
constexpr std::uint16_t REG_DRIVER_FEATURES = 0x04;  // 32 bits
constexpr std::uint16_t REG_QUEUE_ADDRESS = 0x08;    // 32 bits: page number of the ring
constexpr std::uint16_t REG_QUEUE_SIZE = 0x0C;       // 16 bits, read-only
constexpr std::uint16_t REG_QUEUE_SELECT = 0x0E;     // 16 bits
constexpr std::uint16_t REG_QUEUE_NOTIFY = 0x10;     // 16 bits
constexpr std::uint16_t REG_STATUS = 0x12;           // 8 bits
constexpr std::uint16_t REG_ISR = 0x13;              // 8 bits, read clears
constexpr std::uint16_t REG_CONFIG = 0x14;

constexpr std::uint8_t STATUS_DRIVER_OK = 4;
constexpr std::uint8_t ISR_QUEUE = 1;

constexpr std::uint16_t COMMAND_IO = 1u << 0;
constexpr std::uint16_t COMMAND_BUS_MASTER = 1u << 2;
constexpr std::uint16_t COMMAND_INTX_DISABLE = 1u << 10;

// Without segmentation offload nothing longer than this crosses the wire.
constexpr std::size_t MAX_FRAME = 65535;

std::uint8_t byte_of(std::uint32_t value, std::uint16_t index) {
  return static_cast<std::uint8_t>(value >> (8 * index));
}

}  // namespace

VirtioNet::VirtioNet(PortMap& ports, InterruptLines& irqs, PhysicalMemory& memory,
                     const net::NetOptions& options, std::unique_ptr<net::FrameBackend> wire)
    : PciFunction(IDENTITY),
      ports_(ports),
      irqs_(irqs),
      wire_(std::move(wire)),
      mac_(options.mac),
      irq_(options.irq),
      hold_tx_(options.hold_tx),
      queues_{virtio::DeviceQueue(memory, options.rx_queue_size),
              virtio::DeviceQueue(memory, options.tx_queue_size)} {
  set_bar(0, PORT_COUNT, true, DEFAULT_PORTS);
  set_interrupt(static_cast<std::uint8_t>(irq_), INTERRUPT_PIN_A);
}

VirtioNet::~VirtioNet() {
  ports_.unmap(this);
  irqs_.set_level(irq_, false);
}

// --- PCI ---

void VirtioNet::on_bar_moved(int index) {
  if (index == 0) remap();
}

void VirtioNet::on_command_changed() {
  remap();
  set_isr(isr_);
  // Bus mastering may just have been allowed: the driver's work can start.
  if (running()) transmit_pending();
}

void VirtioNet::remap() {
  ports_.unmap(this);
  if (!(command() & COMMAND_IO)) return;
  std::uint32_t base = bar_base(0);
  if (base == 0 || base + PORT_COUNT > 0x10000) return;
  ports_.map(static_cast<std::uint16_t>(base), PORT_COUNT, this);
}

// --- registers ---

std::uint32_t VirtioNet::port_in(std::uint16_t port, int size) {
  std::uint32_t offset = port - bar_base(0);
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    // Bytes past the block float high, like ports nobody decodes.
    std::uint8_t byte = at < PORT_COUNT ? read_register_byte(static_cast<std::uint16_t>(at)) : 0xFF;
    value |= static_cast<std::uint32_t>(byte) << (8 * i);
  }
  return value;
}

std::uint8_t VirtioNet::read_register_byte(std::uint16_t offset) {
  virtio::DeviceQueue* queue = selected_queue();
  if (offset < REG_DRIVER_FEATURES) return byte_of(FEATURE_MAC, offset - REG_DEVICE_FEATURES);
  if (offset < REG_QUEUE_ADDRESS) return byte_of(driver_features_, offset - REG_DRIVER_FEATURES);
  if (offset < REG_QUEUE_SIZE)
    return byte_of(queue ? queue->page() : 0, offset - REG_QUEUE_ADDRESS);
  if (offset < REG_QUEUE_SELECT) return byte_of(queue ? queue->size() : 0, offset - REG_QUEUE_SIZE);
  if (offset < REG_QUEUE_NOTIFY) return byte_of(queue_select_, offset - REG_QUEUE_SELECT);
  if (offset < REG_STATUS) return 0;
  if (offset == REG_STATUS) return status_;
  if (offset == REG_ISR) {
    // Reading acknowledges: the line drops with the bits.
    std::uint8_t isr = isr_;
    set_isr(0);
    return isr;
  }
  std::uint16_t config = offset - REG_CONFIG;
  return config < mac_.size() ? mac_[config] : 0;
}

void VirtioNet::port_out(std::uint16_t port, int size, std::uint32_t value) {
  std::uint32_t offset = port - bar_base(0);
  if (offset < PORT_COUNT) write_register(static_cast<std::uint16_t>(offset), size, value);
}

void VirtioNet::write_register(std::uint16_t offset, int size, std::uint32_t value) {
  // Each writable register takes writes of its own width at its own offset;
  // the read-only ones and the configuration ignore writes.
  if (offset == REG_DRIVER_FEATURES && size == 4) {
    // Only what was offered can be accepted.
    driver_features_ = value & FEATURE_MAC;
  } else if (offset == REG_QUEUE_ADDRESS && size == 4) {
    write_queue_address(value);
  } else if (offset == REG_QUEUE_SELECT && size == 2) {
    queue_select_ = static_cast<std::uint16_t>(value);
  } else if (offset == REG_QUEUE_NOTIFY && size == 2) {
    notify(value & 0xFFFF);
  } else if (offset == REG_STATUS && size == 1) {
    write_status(static_cast<std::uint8_t>(value));
  }
}

virtio::DeviceQueue* VirtioNet::selected_queue() {
  return queue_select_ < queues_.size() ? &queues_[queue_select_] : nullptr;
}

void VirtioNet::write_status(std::uint8_t value) {
  if (value == 0) {
    reset();
    return;
  }
  bool was_running = running();
  status_ = value;
  // Chains published before DRIVER_OK wait for it.
  if (!was_running && running()) transmit_pending();
}

void VirtioNet::write_queue_address(std::uint32_t page) {
  virtio::DeviceQueue* queue = selected_queue();
  if (!queue) return;
  if (queue_select_ == TX_QUEUE) held_tx_.clear();
  std::string error;
  if (!queue->place(page, error)) stop(error);
}

void VirtioNet::notify(std::uint32_t queue) {
  // New receive buffers need no action: frames are placed as they arrive.
  if (queue == TX_QUEUE && running()) transmit_pending();
}

// --- device state ---

bool VirtioNet::running() const {
  return (status_ & STATUS_DRIVER_OK) && (command() & COMMAND_BUS_MASTER) && !stopped_;
}

void VirtioNet::reset() {
  status_ = 0;
  driver_features_ = 0;
  queue_select_ = 0;
  for (auto& queue : queues_) queue.reset();
  held_tx_.clear();
  stopped_ = false;
  set_isr(0);
}

void VirtioNet::stop(const std::string& why) {
  if (stopped_) return;
  stopped_ = true;
  std::fprintf(stderr, "velmora: virtio-net: %s; the device stops until the driver resets it\n",
               why.c_str());
}

void VirtioNet::set_isr(std::uint8_t isr) {
  isr_ = isr;
  irqs_.set_level(irq_, isr_ != 0 && !(command() & COMMAND_INTX_DISABLE));
}

void VirtioNet::raise_interrupt() {
  set_isr(isr_ | ISR_QUEUE);
}

bool VirtioNet::complete(virtio::DeviceQueue& queue, std::uint16_t head, std::uint32_t written) {
  std::string error;
  if (!queue.put_used(head, written, error)) {
    stop(error);
    return false;
  }
  if (queue.wants_interrupt()) raise_interrupt();
  return true;
}

// --- transmit ---

void VirtioNet::transmit_pending() {
  virtio::DeviceQueue& tx = queues_[TX_QUEUE];
  if (!tx.ready()) return;
  for (;;) {
    virtio::Chain chain;
    std::string error;
    switch (tx.peek(chain, error)) {
      case virtio::DeviceQueue::Next::Empty:
        return;
      case virtio::DeviceQueue::Next::Fault:
        stop(error);
        return;
      case virtio::DeviceQueue::Next::Chain:
        tx.take();
        transmit_chain(chain);
        if (stopped_) return;
        break;
    }
  }
}

void VirtioNet::transmit_chain(const virtio::Chain& chain) {
  std::uint64_t bytes = chain.readable_bytes;
  // A bare header is an empty frame, and leaves as one.
  if (bytes < NET_HEADER_SIZE || bytes > NET_HEADER_SIZE + MAX_FRAME) {
    ++counters_.tx_malformed;
  } else {
    std::vector<std::uint8_t> packet;
    std::string error;
    if (!queues_[TX_QUEUE].gather(chain, packet, error)) {
      stop(error);
      return;
    }
    // The header asks for nothing the device offers; only the frame leaves.
    std::span<const std::uint8_t> frame(packet.data() + NET_HEADER_SIZE,
                                        packet.size() - NET_HEADER_SIZE);
    if (wire_->send(frame))
      ++counters_.tx_frames;
    else
      ++counters_.tx_lost;
  }
  if (hold_tx_) {
    held_tx_.push_back(chain.head);
    return;
  }
  complete(queues_[TX_QUEUE], chain.head, 0);
}

// --- receive ---

void VirtioNet::service(bool wire_readable) {
  wire_->flush();
  if (wire_readable)
    wire_->receive([this](std::span<const std::uint8_t> frame) { receive_frame(frame); });
}

void VirtioNet::receive_frame(std::span<const std::uint8_t> frame) {
  virtio::DeviceQueue& rx = queues_[RX_QUEUE];
  if (!running() || !rx.ready()) {
    ++counters_.rx_no_buffer;
    return;
  }
  virtio::Chain chain;
  std::string error;
  switch (rx.peek(chain, error)) {
    case virtio::DeviceQueue::Next::Empty:
      ++counters_.rx_no_buffer;
      return;
    case virtio::DeviceQueue::Next::Fault:
      stop(error);
      return;
    case virtio::DeviceQueue::Next::Chain:
      break;
  }
  if (chain.writable_bytes < NET_HEADER_SIZE + frame.size()) {
    // The buffer stays for a frame that fits.
    ++counters_.rx_too_long;
    return;
  }
  // A zero header: no checksum or segmentation information.
  std::vector<std::uint8_t> packet(NET_HEADER_SIZE + frame.size(), 0);
  std::copy(frame.begin(), frame.end(), packet.begin() + NET_HEADER_SIZE);
  if (!rx.scatter(chain, packet, error)) {
    stop(error);
    return;
  }
  rx.take();
  ++counters_.rx_frames;
  complete(rx, chain.head, static_cast<std::uint32_t>(packet.size()));
}

}  // namespace hw

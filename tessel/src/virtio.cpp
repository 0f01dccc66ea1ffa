#include "virtio.hpp"

#include "io.hpp"
#include "panic.hpp"
#include "syscall.hpp"

namespace tessel {

namespace {

// "no such file or directory": the device has no queue at that index.
constexpr std::uint64_t ERROR_NO_QUEUE = 2;

// The register block through port I/O at the device's I/O base.
struct PortRegisters {
  std::uint16_t io_base;

  std::uint16_t at(std::uint16_t offset) const {
    return static_cast<std::uint16_t>(io_base + offset);
  }
  std::uint8_t read8(std::uint16_t offset) const { return inb(at(offset)); }
  std::uint16_t read16(std::uint16_t offset) const { return inw(at(offset)); }
  std::uint32_t read32(std::uint16_t offset) const { return inl(at(offset)); }
  void write8(std::uint16_t offset, std::uint8_t value) const { outb(at(offset), value); }
  void write16(std::uint16_t offset, std::uint16_t value) const { outw(at(offset), value); }
  void write32(std::uint16_t offset, std::uint32_t value) const { outl(at(offset), value); }
};

// A queue without ring memory cannot take an index modulo its size.
void check_size(const VirtQueue& queue, std::source_location where) {
  if (queue.size == 0) panic("virtqueue of size 0", where);
}

// A page-aligned block of `size` bytes of DMA memory. The queue address register holds a
// page number, so a block off a page boundary would point the device at other memory: the
// kernel normally hands out whole pages, and otherwise a block padded by one page less a
// byte is taken and used from its first page boundary.
Result<DmaBuffer> ring_memory(std::uint64_t size) {
  Result<DmaBuffer> block = dma_alloc(size);
  if (!block) return block;
  if (block.value().phys % VIRTQ_ALIGN == 0) return block;
  Result<DmaBuffer> padded = dma_alloc(size + VIRTQ_ALIGN - 1);
  if (!padded) return padded;
  DmaBuffer aligned = padded.value();
  std::uint64_t skip = virtq_align(aligned.phys) - aligned.phys;
  return DmaBuffer{aligned.phys + skip, aligned.virt + skip, size};
}

}  // namespace

Optional<std::uint16_t> VirtQueue::push_chain(Slice<const VirtBuffer> chain) {
  check_size(*this, std::source_location::current());
  if (chain.empty()) panic("empty virtqueue chain");
  Optional<std::uint16_t> head = publish(chain.data(), chain.size());
  if (!head) return none;
  // Every chain is announced: the transport never suppresses notifications.
  PortRegisters{io_base}.write16(VIRTIO_REG_QUEUE_NOTIFY, queue_index);
  return head;
}

Optional<UsedChain> VirtQueue::pop_used() {
  check_size(*this, std::source_location::current());
  return collect();
}

VirtioDevice::VirtioDevice(std::uint16_t io_base, std::uint32_t wanted_features)
    : io_base_(io_base) {
  PortRegisters registers{io_base_};
  virtio_handshake(registers, wanted_features);
}

std::uint8_t VirtioDevice::read_config_u8(std::uint16_t offset) const {
  return PortRegisters{io_base_}.read8(static_cast<std::uint16_t>(VIRTIO_REG_CONFIG + offset));
}

std::uint8_t VirtioDevice::read_isr() const {
  return PortRegisters{io_base_}.read8(VIRTIO_REG_ISR);
}

void VirtioDevice::driver_ok() const {
  PortRegisters registers{io_base_};
  virtio_driver_ok(registers);
}

Result<VirtQueue> VirtioDevice::setup_queue(std::uint16_t queue_index) const {
  PortRegisters registers{io_base_};
  registers.write16(VIRTIO_REG_QUEUE_SELECT, queue_index);
  std::uint16_t size = registers.read16(VIRTIO_REG_QUEUE_SIZE);
  if (size == 0) return Errno(ERROR_NO_QUEUE);
  Result<DmaBuffer> memory = ring_memory(virtq_block_size(size));
  if (!memory) return memory.error();
  VirtQueue queue;
  queue.free_list.reserve_exact(size);
  queue.lay_out(memory.value().bytes(), size);
  queue.queue_index = queue_index;
  queue.io_base = io_base_;
  registers.write32(VIRTIO_REG_QUEUE_ADDRESS,
                    static_cast<std::uint32_t>(memory.value().phys / VIRTQ_ALIGN));
  return queue;
}

}  // namespace tessel

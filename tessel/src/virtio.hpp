// The driver side of the legacy virtio PCI transport: status and feature handshake,
// device configuration reads, and split virtqueues in DMA memory.
//
// The ring logic (layout, descriptor chains, free list, index arithmetic) works on plain
// memory and never touches a port, so that it can be exercised on the host against an
// ordinary buffer standing in for the device. The handshake is written over a `Registers`
// type with read8/32 and write8/32 at an offset; virtio.cpp supplies the port-I/O one and
// holds every port access and every panic of the transport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "optional.hpp"
#include "result.hpp"
#include "slice.hpp"
#include "vec.hpp"

namespace tessel {

// Register offsets from the I/O base.
constexpr std::uint16_t VIRTIO_REG_DEVICE_FEATURES = 0x00;  // 32 bits
constexpr std::uint16_t VIRTIO_REG_DRIVER_FEATURES = 0x04;  // 32 bits
constexpr std::uint16_t VIRTIO_REG_QUEUE_ADDRESS = 0x08;    // 32 bits, page number
constexpr std::uint16_t VIRTIO_REG_QUEUE_SIZE = 0x0C;       // 16 bits
constexpr std::uint16_t VIRTIO_REG_QUEUE_SELECT = 0x0E;     // 16 bits
constexpr std::uint16_t VIRTIO_REG_QUEUE_NOTIFY = 0x10;     // 16 bits
constexpr std::uint16_t VIRTIO_REG_STATUS = 0x12;           // 8 bits
constexpr std::uint16_t VIRTIO_REG_ISR = 0x13;              // 8 bits, cleared by reading
constexpr std::uint16_t VIRTIO_REG_CONFIG = 0x14;           // device-specific bytes

// Device status bits.
constexpr std::uint8_t VIRTIO_STATUS_RESET = 0;
constexpr std::uint8_t VIRTIO_STATUS_ACKNOWLEDGE = 1;
constexpr std::uint8_t VIRTIO_STATUS_DRIVER = 2;
constexpr std::uint8_t VIRTIO_STATUS_DRIVER_OK = 4;

// Descriptor flags.
constexpr std::uint16_t VIRTQ_DESC_NEXT = 1;
constexpr std::uint16_t VIRTQ_DESC_WRITE = 2;

// The queue address register holds a page number, and the used ring starts on a page.
constexpr std::uint64_t VIRTQ_ALIGN = 4096;

// One entry of the descriptor table, as the device reads it.
struct VirtqDescriptor {
  std::uint64_t address;
  std::uint32_t length;
  std::uint16_t flags;
  std::uint16_t next;
};
static_assert(sizeof(VirtqDescriptor) == 16);

// One entry of the used ring, as the device writes it.
struct VirtqUsedElement {
  std::uint32_t id;
  std::uint32_t len;
};
static_assert(sizeof(VirtqUsedElement) == 8);

constexpr std::uint64_t virtq_align(std::uint64_t bytes) {
  return (bytes + VIRTQ_ALIGN - 1) & ~(VIRTQ_ALIGN - 1);
}
// Offset of the used ring: after the descriptor table (16 per entry) and the available
// ring (flags, idx, one slot per entry, used-event word), on the next page.
constexpr std::uint64_t virtq_used_offset(std::uint16_t size) {
  return virtq_align(18 * std::uint64_t{size} + 6);
}
// The whole ring block: the used ring (flags, idx, one element per entry, avail-event
// word) rounded up to whole pages after its offset.
constexpr std::uint64_t virtq_block_size(std::uint16_t size) {
  return virtq_used_offset(size) + virtq_align(8 * std::uint64_t{size} + 6);
}

// One element of a chain a driver publishes.
struct VirtBuffer {
  std::uint64_t address;  // physical
  std::uint32_t length;
  bool device_writable;  // true: the device fills it (receive); false: it reads it
};

// One chain the device has finished with.
struct UsedChain {
  std::uint16_t id;      // the chain's head descriptor
  std::uint32_t length;  // bytes the device wrote

  friend constexpr bool operator==(UsedChain a, UsedChain b) {
    return a.id == b.id && a.length == b.length;
  }
};

// A split virtqueue over its ring memory. `FreeList` is a stack of u16 with push(u16),
// pop() giving an Optional and size(): tessel's Vec in the daemons.
//
// The device reads the descriptors and the available ring and writes the used ring
// concurrently, so the ring memory is reached through volatile pointers (no access is
// cached or dropped) and ordered by full fences.
template <class FreeList>
struct SplitQueue {
  FreeList free_list;                               // indices not in use; a stack
  volatile VirtqDescriptor* descriptors = nullptr;  // descriptor 0
  volatile std::uint16_t* available = nullptr;      // flags, idx, ring[size], used event
  volatile std::uint16_t* used = nullptr;           // flags, idx, then the elements
  std::uint16_t queue_index = 0;                    // the device's number, for notify
  std::uint16_t io_base = 0;
  std::uint16_t size = 0;       // descriptors and ring slots, as the device reported it
  std::uint16_t last_used = 0;  // used entries collected so far, modulo 65536

  // Makes `block` (virtq_block_size(queue_size) bytes, page-aligned) a fresh queue: all
  // zero, every descriptor free, none collected.
  void lay_out(std::uint8_t* block, std::uint16_t queue_size) {
    for (std::uint64_t i = 0; i < virtq_block_size(queue_size); ++i) block[i] = 0;
    size = queue_size;
    descriptors = reinterpret_cast<volatile VirtqDescriptor*>(block);
    available = reinterpret_cast<volatile std::uint16_t*>(block + 16 * std::uint64_t{size});
    used = reinterpret_cast<volatile std::uint16_t*>(block + virtq_used_offset(size));
    last_used = 0;
    // Descending, so that the first indices taken from the end are 0, 1, 2, ...
    while (free_list.pop()) {
    }
    for (std::uint32_t i = size; i > 0; --i) free_list.push(static_cast<std::uint16_t>(i - 1));
  }

  std::uint16_t available_idx() const { return available[1]; }
  std::uint16_t used_idx() const { return used[1]; }

  // Writes `count` buffers (count >= 1, size > 0) as one chain and publishes its head in
  // the available ring. Nothing when too few descriptors are free; the queue is then
  // unchanged. The caller notifies the device.
  Optional<std::uint16_t> publish(const VirtBuffer* chain, std::size_t count) {
    if (free_list.size() < count) return none;
    std::uint16_t head = take_free();
    write_descriptor(head, chain[0]);
    std::uint16_t previous = head;
    for (std::size_t k = 1; k < count; ++k) {
      std::uint16_t id = take_free();
      write_descriptor(id, chain[k]);
      // Linked only once the next index is known: the last one keeps flags without
      // NEXT and next 0.
      descriptors[previous].flags =
          static_cast<std::uint16_t>(descriptors[previous].flags | VIRTQ_DESC_NEXT);
      descriptors[previous].next = id;
      previous = id;
    }
    std::uint16_t idx = available[1];
    available[2 + idx % size] = head;
    // The descriptors and the slot must be visible before the new idx, and the idx
    // before the caller's notify.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    available[1] = static_cast<std::uint16_t>(idx + 1);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return head;
  }

  // Takes the next completed chain off the used ring and frees its descriptors. Nothing
  // when the device has completed nothing new. Elements naming a descriptor outside the
  // table are a device fault: they are consumed and skipped.
  Optional<UsedChain> collect() {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    while (used[1] != last_used) {
      volatile VirtqUsedElement& element = used_elements()[last_used % size];
      std::uint32_t id = element.id;
      std::uint32_t length = element.len;
      last_used = static_cast<std::uint16_t>(last_used + 1);
      if (id >= size) continue;
      give_back(static_cast<std::uint16_t>(id));
      return UsedChain{static_cast<std::uint16_t>(id), length};
    }
    return none;
  }

  volatile VirtqUsedElement* used_elements() const {
    return reinterpret_cast<volatile VirtqUsedElement*>(used + 2);
  }

 private:
  std::uint16_t take_free() { return *free_list.pop().get(); }

  void write_descriptor(std::uint16_t id, const VirtBuffer& buffer) {
    descriptors[id].address = buffer.address;
    descriptors[id].length = buffer.length;
    descriptors[id].flags = buffer.device_writable ? VIRTQ_DESC_WRITE : 0;
    descriptors[id].next = 0;
  }

  // Appends the chain from `head` to the free list in chain order. A looping or
  // out-of-table `next` from a faulty device stops the walk instead of leaving the
  // table, and the free list never grows past the queue size.
  void give_back(std::uint16_t head) {
    std::uint16_t id = head;
    for (std::uint32_t steps = 0; steps < size && free_list.size() < size; ++steps) {
      free_list.push(id);
      std::uint16_t flags = descriptors[id].flags;
      std::uint16_t next = descriptors[id].next;
      if ((flags & VIRTQ_DESC_NEXT) == 0 || next >= size) return;
      id = next;
    }
  }
};

// The status and feature handshake, in the order the device expects: reset,
// ACKNOWLEDGE, ACKNOWLEDGE|DRIVER, then the features both sides know.
template <class Registers>
void virtio_handshake(Registers& registers, std::uint32_t wanted_features) {
  registers.write8(VIRTIO_REG_STATUS, VIRTIO_STATUS_RESET);
  registers.write8(VIRTIO_REG_STATUS, VIRTIO_STATUS_ACKNOWLEDGE);
  registers.write8(VIRTIO_REG_STATUS, VIRTIO_STATUS_ACKNOWLEDGE | VIRTIO_STATUS_DRIVER);
  std::uint32_t offered = registers.read32(VIRTIO_REG_DEVICE_FEATURES);
  registers.write32(VIRTIO_REG_DRIVER_FEATURES, offered & wanted_features);
}

// Adds DRIVER_OK to whatever status the device holds.
template <class Registers>
void virtio_driver_ok(Registers& registers) {
  std::uint8_t status = registers.read8(VIRTIO_REG_STATUS);
  registers.write8(VIRTIO_REG_STATUS, static_cast<std::uint8_t>(status | VIRTIO_STATUS_DRIVER_OK));
}

// A queue of a device, set up by VirtioDevice::setup_queue; lives until the process ends.
class VirtQueue : public SplitQueue<Vec<std::uint16_t>> {
 public:
  // A copy would share the ring memory but keep a free list of its own, so two owners
  // would hand out the same descriptors: a queue moves, it is never copied.
  VirtQueue() = default;
  VirtQueue(VirtQueue&&) = default;
  VirtQueue& operator=(VirtQueue&&) = default;
  VirtQueue(const VirtQueue&) = delete;
  VirtQueue& operator=(const VirtQueue&) = delete;

  // Publishes one chain (at least one buffer) and notifies the device; the head index,
  // or nothing when too few descriptors are free (the queue is then unchanged).
  Optional<std::uint16_t> push_chain(Slice<const VirtBuffer> chain);
  // The next chain the device has completed, its descriptors freed; or nothing.
  Optional<UsedChain> pop_used();
};

// A legacy virtio device at an I/O base. A plain value: copies share the device.
class VirtioDevice {
 public:
  // Resets the device and performs the handshake; there is no failure path, and the
  // caller does not learn which of its wanted features were granted.
  VirtioDevice(std::uint16_t io_base, std::uint32_t wanted_features);

  std::uint16_t io_base() const { return io_base_; }

  // One byte of the device-specific configuration.
  std::uint8_t read_config_u8(std::uint16_t offset) const;
  // Reads (and thereby clears) the interrupt status.
  std::uint8_t read_isr() const;
  // Tells the device the driver is ready.
  void driver_ok() const;
  // Sets up queue `queue_index` in fresh DMA memory; 2 ("no such file or directory")
  // when the device has no such queue, or the allocator's error.
  Result<VirtQueue> setup_queue(std::uint16_t queue_index) const;

 private:
  std::uint16_t io_base_;
};

}  // namespace tessel

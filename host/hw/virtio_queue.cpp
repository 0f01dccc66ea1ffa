/*
 * Works the device's end of a virtqueue whose rings lie in memory the driver can change at any
 * time. A caller places the ring, then for a chain calls peek, take, and gather or scatter, and
 * returns the head through put_used before asking wants_interrupt. peek copies the descriptors
 * into a Chain, and the data copies use that snapshot instead of rereading the table. The device's
 * positions in both rings are kept in the object and not read back from shared memory.
 */
#include "virtio_queue.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace hw::virtio {

namespace {

constexpr std::uint64_t DESCRIPTOR_SIZE = 16;
constexpr std::uint64_t RING_HEADER = 4;  // flags u16, idx u16
constexpr std::uint64_t USED_ELEMENT = 8;

// Descriptor fields, little-endian like the host.
struct Descriptor {
  std::uint64_t address;
  std::uint32_t length;
  std::uint16_t flags;
  std::uint16_t next;
};
// Descriptors are copied out of the table byte for byte, so the struct must have no padding.
static_assert(sizeof(Descriptor) == DESCRIPTOR_SIZE);

// Works only when ALIGN is a power of two, since align - 1 serves as the mask.
std::uint64_t align_up(std::uint64_t value, std::uint64_t align) {
  return (value + align - 1) & ~(align - 1);
}

std::string describe(const char* what, std::uint64_t a, std::uint64_t b) {
  return std::string(what) + " " + std::to_string(a) + " (" + std::to_string(b) + ")";
}

}  // namespace

// For 256 entries the table takes 4096 bytes, the available ring ends at 4096 + 4 + 512 + 2 =
// 4614, the used ring starts at 8192, and the total is 8192 + 4 + 2048 + 2 = 10246.
RingLayout RingLayout::of(std::uint16_t size) {
  RingLayout layout{};
  layout.avail = DESCRIPTOR_SIZE * size;
  // The available ring ends with the used-event word, then the used ring
  // starts on the next page; it ends with its avail-event word.
  layout.used = align_up(layout.avail + RING_HEADER + 2ull * size + 2, QUEUE_ALIGN);
  layout.total = layout.used + RING_HEADER + USED_ELEMENT * size + 2;
  return layout;
}

bool DeviceQueue::place(std::uint32_t page, std::string& error) {
  // Resetting first means that a refused address leaves the queue without a ring, not on its old
  // one.
  reset();
  if (page == 0) return true;
  // Widened before multiplying, as a 32-bit page number times 4096 can exceed 32 bits.
  std::uint64_t start = static_cast<std::uint64_t>(page) * QUEUE_ALIGN;
  std::uint64_t total = RingLayout::of(size_).total;
  if (!memory_.allocated(start, total)) {
    error = "queue address " + std::to_string(start) + " (" + std::to_string(total) +
            " bytes of ring) is outside DMA memory";
    return false;
  }
  page_ = page;
  return true;
}

void DeviceQueue::reset() {
  page_ = 0;
  next_avail_ = 0;
  used_idx_ = 0;
}

std::uint8_t* DeviceQueue::at(std::uint64_t offset, std::uint64_t length) const {
  if (!ready()) return nullptr;
  return memory_.view(base() + offset, length);
}

DeviceQueue::Next DeviceQueue::peek(Chain& chain, std::string& error) const {
  RingLayout layout = RingLayout::of(size_);
  std::uint8_t* header = at(layout.avail, RING_HEADER + 2ull * size_);
  if (!header) {
    error = "available ring is outside DMA memory";
    return Next::Fault;
  }
  // Acquire: the ring entry and descriptors are read only after the index
  // that published them.
  std::uint16_t avail_idx =
      std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(header + 2))
          .load(std::memory_order_acquire);
  // Both indices run freely through 16 bits, so the difference must be cut to 16 bits too: an
  // available index of 2 with next_avail_ at 65534 gives 4 pending entries.
  std::uint16_t pending = static_cast<std::uint16_t>(avail_idx - next_avail_);
  if (pending == 0) return Next::Empty;
  if (pending > size_) {
    error = "available index " + std::to_string(avail_idx) + " is " + std::to_string(pending) +
            " entries ahead of the device, more than the queue size " + std::to_string(size_);
    return Next::Fault;
  }
  std::uint16_t head;
  // The slot is the running index modulo the queue size; it stays in step across the wrap from
  // 65535 to 0 only when the size is a power of two.
  std::memcpy(&head, header + RING_HEADER + 2ull * (next_avail_ % size_), sizeof head);
  chain = Chain{};
  chain.head = head;
  return read_chain(head, chain, error) ? Next::Chain : Next::Fault;
}

bool DeviceQueue::read_chain(std::uint16_t head, Chain& chain, std::string& error) const {
  std::uint16_t index = head;
  for (std::uint32_t count = 1;; ++count) {
    // The index comes from the driver, as the head or as a next field, so it is checked on every
    // pass before it addresses the table.
    if (index >= size_) {
      error = describe("descriptor index out of range:", index, size_) + " in the chain at head " +
              std::to_string(head);
      return false;
    }
    // A chain without repeats has at most size_ descriptors, so needing one more proves a loop and
    // bounds the walk.
    if (count > size_) {
      error = "descriptor chain at head " + std::to_string(head) + " loops (longer than the " +
              std::to_string(size_) + " descriptors of the queue)";
      return false;
    }
    std::uint8_t* raw = at(DESCRIPTOR_SIZE * index, DESCRIPTOR_SIZE);
    if (!raw) {
      error = "descriptor table is outside DMA memory";
      return false;
    }
    // One copy: the driver may change the table while the device looks.
    Descriptor d;
    std::memcpy(&d, raw, sizeof d);
    if (d.flags & DESC_F_INDIRECT) {
      error =
          "descriptor " + std::to_string(index) + " is indirect, which the device does not offer";
      return false;
    }
    // An empty descriptor may carry any address here, because there are no bytes to reach.
    if (d.length != 0 && !memory_.allocated(d.address, d.length)) {
      error = "descriptor " + std::to_string(index) + " points outside DMA memory (address " +
              std::to_string(d.address) + ", " + std::to_string(d.length) + " bytes)";
      return false;
    }
    Segment segment{d.address, d.length};
    if (d.flags & DESC_F_WRITE) {
      chain.writable.push_back(segment);
      // The 64-bit totals cannot overflow: at most 65535 descriptors of under 4 GiB each are
      // added.
      chain.writable_bytes += d.length;
    } else if (!chain.writable.empty()) {
      error = "descriptor " + std::to_string(index) + " is read by the device but follows a " +
              "device-writable one in the chain at head " + std::to_string(head);
      return false;
    } else {
      chain.readable.push_back(segment);
      chain.readable_bytes += d.length;
    }
    if (!(d.flags & DESC_F_NEXT)) return true;
    index = d.next;
  }
}

bool DeviceQueue::put_used(std::uint16_t head, std::uint32_t written, std::string& error) {
  RingLayout layout = RingLayout::of(size_);
  std::uint8_t* used = at(layout.used, RING_HEADER + USED_ELEMENT * size_);
  if (!used) {
    error = "used ring is outside DMA memory";
    return false;
  }
  // A used element is two 32-bit words, the head that identifies the chain and then the byte
  // count, so the 16-bit head is widened.
  std::uint32_t element[2] = {head, written};
  std::memcpy(used + RING_HEADER + USED_ELEMENT * (used_idx_ % size_), element, sizeof element);
  ++used_idx_;
  // Release: the driver that sees the new index sees the element too.
  std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(used + 2))
      .store(used_idx_, std::memory_order_release);
  return true;
}

bool DeviceQueue::wants_interrupt() const {
  // Only the four header bytes are needed here, as the flags are the first word of the available
  // ring.
  std::uint8_t* header = at(RingLayout::of(size_).avail, RING_HEADER);
  if (!header) return false;
  // The used index must be visible before the flags are read, or a driver
  // re-enabling interrupts in between would miss this one.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::uint16_t flags = std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(header))
                            .load(std::memory_order_relaxed);
  return (flags & AVAIL_F_NO_INTERRUPT) == 0;
}

// Fills segments in order and may leave the last one partly used: 70 bytes into segments of 10 and
// 1500 go as 10 and 60. A chain that is too short is noticed only after its segments have been
// filled.
bool DeviceQueue::scatter(const Chain& chain, std::span<const std::uint8_t> source,
                          std::string& error) const {
  std::size_t done = 0;
  for (const Segment& segment : chain.writable) {
    if (done == source.size()) break;
    std::size_t n = std::min<std::size_t>(segment.length, source.size() - done);
    std::uint8_t* dest = memory_.view(segment.address, n);
    if (!dest) {
      error = "receive buffer is outside DMA memory";
      return false;
    }
    std::memcpy(dest, source.data() + done, n);
    done += n;
  }
  if (done != source.size()) {
    error = "receive chain too short";
    return false;
  }
  return true;
}

bool DeviceQueue::gather(const Chain& chain, std::vector<std::uint8_t>& dest,
                         std::string& error) const {
  // The size is the driver's choice, so the caller must bound readable_bytes first, as
  // transmit_chain does. It is the sum of the segment lengths below, so the copies exactly fill
  // DEST.
  dest.resize(chain.readable_bytes);
  std::size_t done = 0;
  for (const Segment& segment : chain.readable) {
    const std::uint8_t* source = memory_.view(segment.address, segment.length);
    if (segment.length != 0 && !source) {
      error = "transmit buffer is outside DMA memory";
      return false;
    }
    if (segment.length != 0) std::memcpy(dest.data() + done, source, segment.length);
    done += segment.length;
  }
  return true;
}

}  // namespace hw::virtio

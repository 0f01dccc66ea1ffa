// The device side of one split virtqueue in the legacy layout: descriptor
// table, available ring and used ring in one page-aligned block of DMA
// memory. Every access goes through PhysicalMemory::view, and a driver's
// mistake is returned as a fault, never followed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "physical_memory.hpp"

namespace hw::virtio {

constexpr std::uint64_t QUEUE_ALIGN = 4096;  // the legacy ring's page size

constexpr std::uint16_t DESC_F_NEXT = 1;
constexpr std::uint16_t DESC_F_WRITE = 2;
constexpr std::uint16_t DESC_F_INDIRECT = 4;
constexpr std::uint16_t AVAIL_F_NO_INTERRUPT = 1;

// One buffer of a chain, as the descriptor gave it when the device read it.
struct Segment {
  std::uint64_t address;
  std::uint32_t length;
};

struct Chain {
  std::uint16_t head = 0;
  std::vector<Segment> readable;  // device reads these, in order
  std::vector<Segment> writable;  // then writes these, in order
  std::uint64_t readable_bytes = 0;
  std::uint64_t writable_bytes = 0;
};

// Where the three parts of a ring of SIZE entries lie, from the block's start.
struct RingLayout {
  std::uint64_t avail;
  std::uint64_t used;
  std::uint64_t total;
  static RingLayout of(std::uint16_t size);
};

class DeviceQueue {
 public:
  DeviceQueue(PhysicalMemory& memory, std::uint16_t size) : memory_(memory), size_(size) {}

  std::uint16_t size() const { return size_; }
  std::uint32_t page() const { return page_; }
  bool ready() const { return page_ != 0; }

  // Puts the ring at page PAGE (0: no ring) with fresh indices; false with
  // ERROR when the ring would not lie inside DMA memory.
  bool place(std::uint32_t page, std::string& error);
  // Forgets the ring and its indices.
  void reset();

  enum class Next { Empty, Chain, Fault };
  // Reads the chain at the head of the available ring without taking it.
  Next peek(Chain& chain, std::string& error) const;
  // Takes the chain PEEK returned.
  void take() { ++next_avail_; }
  // Gives chain HEAD back with WRITTEN bytes. The element is stored before
  // the index that publishes it.
  bool put_used(std::uint16_t head, std::uint32_t written, std::string& error);
  // Whether the driver still asks to be interrupted; read after PUT_USED.
  bool wants_interrupt() const;

  // Copies SOURCE into the writable segments of CHAIN from their start.
  bool scatter(const Chain& chain, std::span<const std::uint8_t> source, std::string& error) const;
  // Copies the readable segments of CHAIN into DEST (sized to their total).
  bool gather(const Chain& chain, std::vector<std::uint8_t>& dest, std::string& error) const;

 private:
  std::uint64_t base() const { return static_cast<std::uint64_t>(page_) * QUEUE_ALIGN; }
  std::uint8_t* at(std::uint64_t offset, std::uint64_t length) const;
  bool read_chain(std::uint16_t head, Chain& chain, std::string& error) const;

  PhysicalMemory& memory_;
  std::uint16_t size_;
  std::uint32_t page_ = 0;
  std::uint16_t next_avail_ = 0;  // the available entry the device reads next
  std::uint16_t used_idx_ = 0;    // the device's own count; the ring's copy is only written
};

}  // namespace hw::virtio

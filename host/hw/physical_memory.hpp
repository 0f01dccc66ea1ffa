// Physical memory for DMA: one shared region that guests map and device
// models read and write. Blocks are contiguous, zeroed and never freed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hw {

class PhysicalMemory {
 public:
  static constexpr std::uint64_t BASE = 0x01000000;  // physical address of the first byte
  static constexpr std::uint64_t PAGE = 4096;

  PhysicalMemory() = default;
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;
  ~PhysicalMemory();

  bool create(std::uint64_t size, std::string& error);
  // A contiguous block of at least SIZE bytes, page aligned; none when full.
  std::optional<std::uint64_t> allocate(std::uint64_t size);
  // True when [phys, phys + size) lies inside memory handed out so far.
  bool allocated(std::uint64_t phys, std::uint64_t size) const;
  // The host's view of [phys, phys + size), or null when it is not allocated
  // memory: device models go through this and nothing else.
  std::uint8_t* view(std::uint64_t phys, std::uint64_t size) const;
  // The region's file, for mapping into guests at offset phys - BASE.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint8_t* host_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t used_ = 0;
};

}  // namespace hw

/*
 * Backs guest DMA memory with one anonymous memory file mapped shared, and hands it out from the
 * front by advancing a single counter. Addresses start at BASE, so phys - BASE is the offset in
 * both the host mapping and the file.
 */
#include "physical_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hw {

PhysicalMemory::~PhysicalMemory() {
  if (host_) munmap(host_, size_);
  if (fd_ >= 0) close(fd_);
}

bool PhysicalMemory::create(std::uint64_t size, std::string& error) {
  size = (size + PAGE - 1) & ~(PAGE - 1);
  fd_ = memfd_create("velmora-physical-memory", MFD_CLOEXEC);
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    error = std::string("physical memory: ") + std::strerror(errno);
    return false;
  }
  void* host = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (host == MAP_FAILED) {
    error = std::string("physical memory: ") + std::strerror(errno);
    return false;
  }
  host_ = static_cast<std::uint8_t*>(host);
  size_ = size;
  return true;
}

std::optional<std::uint64_t> PhysicalMemory::allocate(std::uint64_t size) {
  if (size == 0 || size > size_) return std::nullopt;
  std::uint64_t rounded = (size + PAGE - 1) & ~(PAGE - 1);
  // With size_ 0x3000 and used_ 0x2000, a request of 0x1001 rounds up to 0x2000 and is refused.
  if (rounded > size_ - used_) return std::nullopt;
  std::uint64_t phys = BASE + used_;
  used_ += rounded;
  return phys;
}

bool PhysicalMemory::allocated(std::uint64_t phys, std::uint64_t size) const {
  if (phys < BASE) return false;
  std::uint64_t offset = phys - BASE;
  // Comparing with what remains avoids the wrap that phys + size could have.
  return offset <= used_ && size <= used_ - offset;
}

std::uint8_t* PhysicalMemory::view(std::uint64_t phys, std::uint64_t size) const {
  if (!allocated(phys, size)) return nullptr;
  return host_ + (phys - BASE);
}

}  // namespace hw

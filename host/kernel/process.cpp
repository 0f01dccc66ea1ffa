/*
 * Keeps a process's descriptor slots and looks through its thread list. A descriptor is an index
 * into the slots and an empty slot is a free number, so a lookup out of range or on a hole gives
 * null.
 */
#include "process.hpp"

#include <atomic>

namespace kernel {

FileRef FdTable::get(std::int64_t fd) const {
  if (fd < 0 || fd >= static_cast<std::int64_t>(slots_.size())) return nullptr;
  return slots_[fd];
}

int FdTable::add(FileRef file) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = std::move(file);
      return static_cast<int>(i);
    }
  }
  // Only reached when no hole was found, so the limit matters just for growing the table.
  if (slots_.size() >= MAX_FDS) return -1;
  slots_.push_back(std::move(file));
  return static_cast<int>(slots_.size() - 1);
}

void FdTable::set(int fd, FileRef file) {
  if (fd >= static_cast<int>(slots_.size())) slots_.resize(fd + 1);
  slots_[fd] = std::move(file);
}

FileRef FdTable::take(std::int64_t fd) {
  if (fd < 0 || fd >= static_cast<std::int64_t>(slots_.size())) return nullptr;
  FileRef file = std::move(slots_[fd]);
  slots_[fd] = nullptr;
  return file;
}

}  // namespace kernel

namespace kernel {

std::uint64_t fresh_mapping_generation() {
  // Raised before it is returned, so the first generation is 1 and 0 stays unused.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

Thread* Process::thread(std::uint64_t tid) {
  for (auto& t : threads)
    if (t->tid == tid) return t.get();
  return nullptr;
}

std::size_t Process::live_threads() const {
  std::size_t n = 0;
  for (const auto& t : threads) n += t->state != Thread::State::Exited;
  return n;
}

}  // namespace kernel

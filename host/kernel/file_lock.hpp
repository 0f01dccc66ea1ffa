// Advisory record locks (fcntl's F_GETLK, F_SETLK, F_SETLKW): per file, byte ranges held
// for reading (shared) or writing (exclusive) by a process. A process's locks never
// conflict with each other; a new lock replaces what its owner held in that range. Every
// lock of a process on a file goes when it closes any descriptor of that file, and all
// of them when it ends.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kernel {

// The host file a lock is on: locks meet however the file was opened.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

enum class LockType { Read, Write };

// Bytes [start, end); end LOCK_TO_END reaches past any end of file.
constexpr std::uint64_t LOCK_TO_END = ~std::uint64_t{0};

struct HeldLock {
  std::uint64_t owner;
  LockType type;
  std::uint64_t start;
  std::uint64_t end;
};

class LockTable {
 public:
  // The first lock of another owner on FILE that a TYPE lock over [start, end) would
  // conflict with.
  std::optional<HeldLock> conflict(const FileIdentity& file, std::uint64_t owner, LockType type,
                                   std::uint64_t start, std::uint64_t end) const;
  // OWNER now holds a TYPE lock over [start, end), in place of what it held there.
  // Conflicts are the caller's to check first.
  void set(const FileIdentity& file, std::uint64_t owner, LockType type, std::uint64_t start,
           std::uint64_t end);
  // OWNER holds nothing over [start, end) any more.
  void unlock(const FileIdentity& file, std::uint64_t owner, std::uint64_t start,
              std::uint64_t end);
  // OWNER's locks on FILE, or on every file.
  void release(const FileIdentity& file, std::uint64_t owner);
  void release_all(std::uint64_t owner);

  // What OWNER holds on FILE, in order of start (for inspection).
  std::vector<HeldLock> held(const FileIdentity& file, std::uint64_t owner) const;

 private:
  std::map<FileIdentity, std::vector<HeldLock>> files_;
};

}  // namespace kernel

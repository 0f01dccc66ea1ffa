/*
 * Keeps record locks as a list of half-open ranges per file, each with an owner and a type. A
 * conflict query only reports a lock in the way; setting one does not ask, so a caller that must
 * respect other owners queries first. Setting first clears the owner's range, then joins
 * neighbours of the same type, so an owner's ranges in a file do not overlap. A file left without
 * locks loses its map entry.
 */
#include "file_lock.hpp"

#include <algorithm>

namespace kernel {

namespace {

bool overlaps(const HeldLock& lock, std::uint64_t start, std::uint64_t end) {
  return lock.start < end && start < lock.end;
}

}  // namespace

std::optional<HeldLock> LockTable::conflict(const FileIdentity& file, std::uint64_t owner,
                                            LockType type, std::uint64_t start,
                                            std::uint64_t end) const {
  auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  for (const HeldLock& lock : it->second) {
    if (lock.owner == owner || !overlaps(lock, start, end)) continue;
    // Readers share; a writer on either side excludes the other.
    if (type == LockType::Write || lock.type == LockType::Write) return lock;
  }
  return std::nullopt;
}

void LockTable::unlock(const FileIdentity& file, std::uint64_t owner, std::uint64_t start,
                       std::uint64_t end) {
  auto it = files_.find(file);
  if (it == files_.end()) return;
  std::vector<HeldLock> kept;
  for (const HeldLock& lock : it->second) {
    if (lock.owner != owner || !overlaps(lock, start, end)) {
      kept.push_back(lock);
      continue;
    }
    // What lies outside the range stays held.
    if (lock.start < start) kept.push_back({owner, lock.type, lock.start, start});
    // Both tests can hold for one lock: unlocking 40 to 60 of 0 to 100 keeps 0 to 40 and 60 to
    // 100.
    if (end < lock.end) kept.push_back({owner, lock.type, end, lock.end});
  }
  if (kept.empty()) {
    files_.erase(it);
  } else {
    it->second = std::move(kept);
  }
}

void LockTable::set(const FileIdentity& file, std::uint64_t owner, LockType type,
                    std::uint64_t start, std::uint64_t end) {
  // Clearing first lets a new type replace the old one. It must precede the lookup below, since it
  // may erase the file's entry and leave the reference dangling.
  unlock(file, owner, start, end);
  std::vector<HeldLock>& locks = files_[file];
  // Neighbours of the same owner and type become one lock.
  HeldLock merged{owner, type, start, end};
  std::vector<HeldLock> kept;
  for (const HeldLock& lock : locks) {
    // Equality counts as touching, so 0 to 10 and 10 to 20 become 0 to 20.
    bool touches = lock.start <= merged.end && merged.start <= lock.end;
    if (lock.owner == owner && lock.type == type && touches) {
      merged.start = std::min(merged.start, lock.start);
      merged.end = std::max(merged.end, lock.end);
    } else {
      kept.push_back(lock);
    }
  }
  kept.push_back(merged);
  locks = std::move(kept);
}

void LockTable::release(const FileIdentity& file, std::uint64_t owner) {
  unlock(file, owner, 0, LOCK_TO_END);
}

void LockTable::release_all(std::uint64_t owner) {
  for (auto it = files_.begin(); it != files_.end();) {
    std::erase_if(it->second, [owner](const HeldLock& lock) { return lock.owner == owner; });
    it = it->second.empty() ? files_.erase(it) : std::next(it);
  }
}

std::vector<HeldLock> LockTable::held(const FileIdentity& file, std::uint64_t owner) const {
  std::vector<HeldLock> found;
  auto it = files_.find(file);
  if (it == files_.end()) return found;
  for (const HeldLock& lock : it->second)
    if (lock.owner == owner) found.push_back(lock);
  // The list is in insertion order, as a newly set lock goes last.
  std::sort(found.begin(), found.end(),
            [](const HeldLock& a, const HeldLock& b) { return a.start < b.start; });
  return found;
}

}  // namespace kernel

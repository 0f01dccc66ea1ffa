// The record-lock table: which locks conflict, and how ranges split and merge.
#include <gtest/gtest.h>

#include "kernel/file_lock.hpp"

namespace {

using kernel::FileIdentity;
using kernel::HeldLock;
using kernel::LOCK_TO_END;
using kernel::LockTable;
using kernel::LockType;

constexpr FileIdentity FILE_A{1, 10};
constexpr FileIdentity FILE_B{1, 11};
constexpr LockType R = LockType::Read;
constexpr LockType W = LockType::Write;

struct Span {
  LockType type;
  std::uint64_t start, end;
  bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const LockTable& t, const FileIdentity& f, std::uint64_t owner) {
  std::vector<Span> out;
  for (const HeldLock& l : t.held(f, owner)) out.push_back({l.type, l.start, l.end});
  return out;
}

TEST(FileLock, ConflictRules) {
  LockTable t;
  t.set(FILE_A, 1, W, 0, 100);
  t.set(FILE_A, 1, R, 200, 300);
  struct Case {
    std::uint64_t owner;
    LockType type;
    std::uint64_t start, end;
    bool conflicts;
  } cases[] = {
      {2, W, 50, 60, true},         {2, R, 99, 100, true},         {2, W, 100, 200, false},
      {2, R, 250, 260, false},      {2, W, 250, 260, true},        {2, W, 300, LOCK_TO_END, false},
      {2, W, 0, LOCK_TO_END, true}, {1, W, 0, LOCK_TO_END, false},  // never with oneself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.conflict(FILE_A, c.owner, c.type, c.start, c.end).has_value(), c.conflicts)
        << c.start << ".." << c.end;
    // Another file is another matter.
    EXPECT_FALSE(t.conflict(FILE_B, c.owner, c.type, c.start, c.end).has_value());
  }
  std::optional<HeldLock> held = t.conflict(FILE_A, 2, W, 250, 251);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->owner, 1u);
  EXPECT_EQ(held->start, 200u);
  EXPECT_EQ(held->end, 300u);
}

TEST(FileLock, UnlockSplitsAndSetReplaces) {
  LockTable t;
  t.set(FILE_A, 1, W, 0, 100);
  t.unlock(FILE_A, 1, 40, 60);
  EXPECT_EQ(spans(t, FILE_A, 1), (std::vector<Span>{{W, 0, 40}, {W, 60, 100}}));
  // A read lock in the middle of a write lock splits it into three.
  t.set(FILE_A, 1, W, 40, 60);
  t.set(FILE_A, 1, R, 45, 50);
  EXPECT_EQ(spans(t, FILE_A, 1), (std::vector<Span>{{W, 0, 45}, {R, 45, 50}, {W, 50, 100}}));
  // The same type over the gap merges the neighbours back into one.
  t.set(FILE_A, 1, W, 45, 50);
  EXPECT_EQ(spans(t, FILE_A, 1), (std::vector<Span>{{W, 0, 100}}));
  // Adjacent locks of the same kind merge; of another kind they do not.
  t.set(FILE_A, 1, W, 100, 120);
  t.set(FILE_A, 1, R, 120, 130);
  EXPECT_EQ(spans(t, FILE_A, 1), (std::vector<Span>{{W, 0, 120}, {R, 120, 130}}));
}

TEST(FileLock, ReleaseByFileAndByOwner) {
  LockTable t;
  t.set(FILE_A, 1, R, 0, 10);
  t.set(FILE_A, 2, R, 0, 10);
  t.set(FILE_B, 1, W, 0, LOCK_TO_END);
  t.release(FILE_A, 1);
  EXPECT_TRUE(spans(t, FILE_A, 1).empty());
  EXPECT_EQ(spans(t, FILE_A, 2).size(), 1u);
  EXPECT_EQ(spans(t, FILE_B, 1).size(), 1u);
  t.release_all(1);
  EXPECT_TRUE(spans(t, FILE_B, 1).empty());
  EXPECT_FALSE(t.conflict(FILE_B, 3, W, 0, LOCK_TO_END).has_value());
  EXPECT_TRUE(t.conflict(FILE_A, 3, W, 5, 6).has_value());
}

}  // namespace

// Host tests of the runtime's pure parts: the heap's growth rule and first-fit allocator,
// and the path checks of the scheme framework.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "first_fit.hpp"
#include "text.hpp"

namespace tessel {
namespace {

TEST(HeapGrowth, FollowsTheRule) {
  struct Case {
    std::uint64_t size, align, growth;
  };
  const Case cases[] = {
      {1, 1, 262144},
      {300000, 8, 307200},  // 304104 rounded up to a page
      {0, 0, 262144},
      {262144 - 4096 - 16, 16, 262144},
      {262144 - 4096 - 16, 17, 266240},
      {1 << 20, 4096, (1 << 20) + 8192},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heap_growth(c.size, c.align), c.growth) << c.size << "/" << c.align;
  }
}

TEST(HeapGrowth, HugeRequestsDoNotWrap) {
  EXPECT_EQ(heap_growth(~std::uint64_t{0}, 1), 0u);
  EXPECT_EQ(heap_growth(~std::uint64_t{0} - 4096, 1), 0u);
  EXPECT_EQ(heap_growth(1, ~std::uint64_t{0}), 0u);
  EXPECT_EQ(heap_growth(~std::uint64_t{0} - 5000, 16), 0u);  // fits, but not rounded up
  EXPECT_EQ(heap_growth(std::uint64_t{1} << 62, 16), (std::uint64_t{1} << 62) + 4096 + 4096);
}

// Memory for a heap under test, aligned so that expected addresses are easy to state.
class FirstFit : public ::testing::Test {
 protected:
  static constexpr std::size_t ARENA = 64 * 1024;
  alignas(4096) unsigned char arena[ARENA];
  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(arena); }
  std::uintptr_t at(void* p) const { return reinterpret_cast<std::uintptr_t>(p) - base(); }
  FirstFitHeap heap;
};

TEST_F(FirstFit, EmptyHeapHasNothing) {
  EXPECT_EQ(heap.size(), 0u);
  EXPECT_EQ(heap.allocate(1, 1), nullptr);
}

TEST_F(FirstFit, TakesBlocksInAddressOrder) {
  heap.init(base(), 4096);
  EXPECT_EQ(heap.bottom(), base());
  EXPECT_EQ(heap.size(), 4096u);
  void* a = heap.allocate(1, 1);
  void* b = heap.allocate(20, 8);
  void* c = heap.allocate(16, 16);
  EXPECT_EQ(at(a), 0u);
  EXPECT_EQ(at(b), 16u);  // one grain for a
  EXPECT_EQ(at(c), 48u);  // 20 rounds to 32
  EXPECT_EQ(heap.free_bytes(), 4096u - 64u);
}

TEST_F(FirstFit, HonoursAlignmentAndKeepsThePadding) {
  heap.init(base() + 16, 8192 - 16);
  void* page = heap.allocate(100, 4096);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % 4096, 0u);
  EXPECT_EQ(at(page), 4096u);
  // The padding before the aligned block is still free and served first.
  void* small = heap.allocate(16, 1);
  EXPECT_EQ(at(small), 16u);
}

TEST_F(FirstFit, ReleasedBlocksCoalesce) {
  heap.init(base(), 1024);
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(heap.allocate(128, 16));
  EXPECT_EQ(heap.allocate(16, 16), nullptr);
  // Free in a scattered order; afterwards the whole range is one block again.
  for (int i : {3, 0, 7, 5, 1, 6, 2, 4}) heap.release(blocks[i], 128, 16);
  EXPECT_EQ(heap.free_bytes(), 1024u);
  EXPECT_EQ(at(heap.allocate(1024, 16)), 0u);
}

TEST_F(FirstFit, FirstFitReusesTheLowestHole) {
  heap.init(base(), 4096);
  void* a = heap.allocate(64, 16);
  void* b = heap.allocate(64, 16);
  void* c = heap.allocate(64, 16);
  heap.release(a, 64, 16);
  heap.release(c, 64, 16);
  EXPECT_EQ(heap.allocate(32, 16), a);
  EXPECT_EQ(heap.allocate(32, 16), static_cast<unsigned char*>(a) + 32);
  (void)b;
}

TEST_F(FirstFit, ExtendAddsAtTheEndAndMergesWithTheLastBlock) {
  heap.init(base(), 1024);
  void* first = heap.allocate(512, 16);
  EXPECT_EQ(heap.allocate(1024, 16), nullptr);
  heap.extend(1024);
  EXPECT_EQ(heap.size(), 2048u);
  // The 512 bytes left before the extension and the new 1024 form one free block.
  EXPECT_EQ(at(heap.allocate(1536, 16)), 512u);
  (void)first;
}

TEST_F(FirstFit, UnalignedBoundsAreTrimmedToTheGrain) {
  heap.init(base() + 3, 100);
  EXPECT_EQ(heap.size(), 100u);
  EXPECT_EQ(heap.free_bytes(), 80u);  // [16, 96) of the arena
  void* p = heap.allocate(1, 1);
  EXPECT_EQ(at(p), 16u);
}

TEST_F(FirstFit, RejectsImpossibleRequests) {
  heap.init(base(), 4096);
  EXPECT_EQ(heap.allocate(16, 3), nullptr);
  EXPECT_EQ(heap.allocate(~std::size_t{0}, 1), nullptr);
  EXPECT_EQ(heap.allocate(4097, 1), nullptr);
  EXPECT_NE(heap.allocate(16, 0), nullptr);
}

TEST(Utf8, Table) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain/ascii", true},
      {"caf\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9d\x84\x9e", true},
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xed\x9f\xbf", true},      // U+D7FF
      {"\xee\x80\x80", true},      // U+E000
      {"\xff", false},
      {"\x80", false},      // stray continuation
      {"\xc0\xaf", false},  // overlong "/"
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},      // overlong three bytes
      {"\xf0\x8f\xbf\xbf", false},  // overlong four bytes
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"ab\xe2\x82", false},  // cut short
      {"\xc3(", false},
      {"\xe2\x28\xa1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(reinterpret_cast<const std::uint8_t*>(c.bytes), std::strlen(c.bytes)),
              c.valid)
        << testing::PrintToString(std::string(c.bytes));
  }
  const std::uint8_t nul[] = {'a', 0, 'b'};
  EXPECT_TRUE(is_valid_utf8(nul, sizeof nul));
}

TEST(TrimSlashes, Table) {
  struct Case {
    const char* path;
    const char* trimmed;
  };
  const Case cases[] = {
      {"/", ""},    {"//", ""},  {"", ""},
      {"/0/", "0"}, {"a", "a"},  {"//a/b//", "a/b"},
      {"a/", "a"},  {"/a", "a"}, {"///x///y///", "x///y"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_slashes(c.path), c.trimmed) << c.path;
}

}  // namespace
}  // namespace tessel

// Host tests of the virtqueue ring logic and the handshake order, against plain memory and
// a recording register block. The test plays the device: it reads descriptors and the
// available ring and writes the used ring at the offsets of the legacy layout, computed
// here on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "virtio.hpp"

namespace tessel {
namespace {

// The queue's free list on the host: the same stack interface as the daemons' Vec.
struct HostStack {
  // The back of the vector is the top of the stack, so the tests read the order of future
  // descriptors from the end backwards.
  std::vector<std::uint16_t> items;

  void push(std::uint16_t value) { items.push_back(value); }
  Optional<std::uint16_t> pop() {
    if (items.empty()) return none;
    std::uint16_t value = items.back();
    items.pop_back();
    return value;
  }
  std::size_t size() const { return items.size(); }
};

using HostQueue = SplitQueue<HostStack>;

constexpr std::uint64_t PAGE = 4096;
// Any non-zero value would do: it tells bytes that lay_out cleared from bytes it never touched.
constexpr std::uint8_t POISON = 0xA5;

// Rounds up to whole pages: 4092 gives 4096, 4096 stays as it is, and 4097 gives 8192.
std::uint64_t round_to_page(std::uint64_t bytes) {
  return (bytes + PAGE - 1) / PAGE * PAGE;
}

// Page-aligned memory for one queue with a guard page after it, poisoned so that the
// zero fill shows, and the device's view of it.
class Ring {
 public:
  // The first part holds 16 bytes per descriptor, then the available ring: 4 bytes of flags and
  // idx, 2 per slot and 2 at the end. The used ring starts on the next page boundary with 8 bytes
  // per element and the same 6 extra. For size 8 that is 150 and 70 bytes, one page each, so the
  // block is 8192 bytes.
  explicit Ring(std::uint16_t size)
      : size_(size),
        used_offset_(round_to_page(18 * std::uint64_t{size} + 6)),
        block_size_(used_offset_ + round_to_page(8 * std::uint64_t{size} + 6)),
        memory_(static_cast<std::uint8_t*>(std::aligned_alloc(PAGE, block_size_ + PAGE))) {
    // The poison has to go in before lay_out, or it would overwrite the fresh queue. It covers the
    // guard page too, where a write past the block would show.
    std::memset(memory_.get(), POISON, block_size_ + PAGE);
    queue.lay_out(memory_.get(), size);
  }

  // Holds raw pointers into memory_, so it is usable only while that allocation lives.
  HostQueue queue;

  std::uint8_t* block() const { return memory_.get(); }
  std::uint64_t block_size() const { return block_size_; }
  std::uint64_t used_offset() const { return used_offset_; }

  // Returns a copy; a changed descriptor reaches the ring only through set_descriptor.
  VirtqDescriptor descriptor(std::uint16_t id) const {
    VirtqDescriptor d;
    std::memcpy(&d, block() + 16 * std::uint64_t{id}, sizeof d);
    return d;
  }
  void set_descriptor(std::uint16_t id, VirtqDescriptor d) {
    std::memcpy(block() + 16 * std::uint64_t{id}, &d, sizeof d);
  }
  // The idx sits behind the 2-byte flags word, and the slots start 4 bytes in.
  std::uint16_t avail_idx() const { return load16(avail_offset() + 2); }
  void set_avail_idx(std::uint16_t idx) { store16(avail_offset() + 2, idx); }
  // Takes a slot already reduced modulo the queue size, not a running idx.
  std::uint16_t avail_slot(std::uint16_t slot) const {
    return load16(avail_offset() + 4 + 2 * std::uint64_t{slot});
  }
  std::uint16_t used_idx() const { return load16(used_offset_ + 2); }
  void set_used_idx(std::uint16_t idx) { store16(used_offset_ + 2, idx); }

  // What the device does when it finishes a chain: the element, then the new idx.
  void complete(std::uint32_t id, std::uint32_t written) {
    std::uint16_t idx = used_idx();
    // The idx runs freely through 16 bits and only its remainder picks the element. With size 8,
    // idx 65535 lands in slot 7 and the following idx 0 in slot 0.
    std::uint64_t at =
        used_offset_ + 4 + 8 * std::uint64_t{static_cast<std::uint16_t>(idx % size_)};
    std::memcpy(block() + at, &id, 4);
    std::memcpy(block() + at + 4, &written, 4);
    set_used_idx(static_cast<std::uint16_t>(idx + 1));
  }

  std::vector<std::uint8_t> snapshot() const {
    return std::vector<std::uint8_t>(block(), block() + block_size_);
  }

  // Starts both sides' indices at `idx`, as if that many chains had come and gone.
  void start_indices_at(std::uint16_t idx) {
    set_avail_idx(idx);
    set_used_idx(idx);
    // The driver's own position must match the used idx, or collect would take the gap between
    // them for finished chains.
    queue.last_used = idx;
  }

 private:
  std::uint64_t avail_offset() const { return 16 * std::uint64_t{size_}; }
  std::uint16_t load16(std::uint64_t at) const {
    std::uint16_t v;
    std::memcpy(&v, block() + at, 2);
    return v;
  }
  void store16(std::uint64_t at, std::uint16_t v) { std::memcpy(block() + at, &v, 2); }

  struct Free {
    // Memory from aligned_alloc has to go back through free; the default delete would not match
    // it.
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  // These four are initialised in declaration order, each size from the ones above it, so
  // reordering them would make the constructor read unset values.
  std::uint16_t size_;
  std::uint64_t used_offset_;
  std::uint64_t block_size_;
  std::unique_ptr<std::uint8_t, Free> memory_;
};

// The vector lives only for this call; what the tests inspect afterwards is the copy of its fields
// in the ring's descriptors.
Optional<std::uint16_t> push(HostQueue& queue, std::vector<VirtBuffer> chain) {
  return queue.publish(chain.data(), chain.size());
}

// Readable and writable are meant from the device's side: the last field is true where the device
// may write, and becomes VIRTQ_DESC_WRITE in the descriptor.
VirtBuffer readable(std::uint64_t address, std::uint32_t length) {
  return VirtBuffer{address, length, false};
}
VirtBuffer writable(std::uint64_t address, std::uint32_t length) {
  return VirtBuffer{address, length, true};
}

// The free list of an untouched queue: for size 4 it is 3, 2, 1, 0, with 0 on top, so descriptors
// are handed out from 0 upwards.
std::vector<std::uint16_t> descending(std::uint16_t size) {
  std::vector<std::uint16_t> ids;
  for (std::uint32_t i = size; i > 0; --i) ids.push_back(static_cast<std::uint16_t>(i - 1));
  return ids;
}

// ---- layout of a fresh queue ----

struct LayoutCase {
  std::uint16_t size;
  std::uint64_t used_offset;
  std::uint64_t block_size;
};

// The expected numbers are literals, independent of Ring's own arithmetic. For size 1024 the first
// part needs 18438 bytes, rounded to 20480, and the used ring 8198, rounded to 12288; together
// they make 32768.
TEST(VirtqLayout, OffsetsAndSizesFollowTheLegacyLayout) {
  const LayoutCase cases[] = {
      {1, 4096, 8192},
      {2, 4096, 8192},
      {64, 4096, 8192},
      {128, 4096, 8192},
      {227, 4096, 8192},   // 18 x 227 + 6 = 4092: the last size that fits one
                           // page
      {228, 8192, 12288},  // 4110: spills onto a second page
      {256, 8192, 12288},
      {1024, 20480, 32768},
      {32768, 593920, 860160},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(virtq_used_offset(c.size), c.used_offset) << c.size;
    EXPECT_EQ(virtq_block_size(c.size), c.block_size) << c.size;
  }
}

TEST(VirtqLayout, FreshQueueIsZeroedAndPointsAtItsParts) {
  for (std::uint16_t size : {1, 64, 128, 228, 256, 1024}) {
    Ring ring(size);
    const HostQueue& q = ring.queue;
    EXPECT_EQ(q.size, size);
    EXPECT_EQ(q.last_used, 0);
    EXPECT_EQ(reinterpret_cast<const volatile std::uint8_t*>(q.descriptors), ring.block());
    EXPECT_EQ(reinterpret_cast<const volatile std::uint8_t*>(q.available),
              ring.block() + 16 * std::uint64_t{size});
    EXPECT_EQ(reinterpret_cast<const volatile std::uint8_t*>(q.used),
              ring.block() + ring.used_offset());
    EXPECT_EQ(ring.used_offset() % PAGE, 0u);
    std::vector<std::uint8_t> bytes = ring.snapshot();
    // The whole block was poisoned, so one byte that lay_out skipped, padding between the parts
    // included, makes the count fall short.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<long>(bytes.size())) << size;
    // Nothing past the block is touched.
    EXPECT_EQ(ring.block()[ring.block_size()], POISON) << size;
    EXPECT_EQ(ring.block()[ring.block_size() + PAGE - 1], POISON) << size;
    EXPECT_EQ(q.free_list.items, descending(size)) << size;
  }
}

TEST(VirtqLayout, LayingOutAgainStartsOver) {
  Ring ring(8);
  // This chain takes descriptor 0 and moves the available idx to 1, so both checks below fail if
  // lay_out keeps old state.
  ASSERT_TRUE(push(ring.queue, {readable(0x1000, 10)}));
  ring.queue.lay_out(ring.block(), 8);
  EXPECT_EQ(ring.queue.free_list.items, descending(8));
  EXPECT_EQ(ring.avail_idx(), 0);
}

// ---- publishing ----

TEST(VirtqPush, FirstChainsOfAFreshQueueTakeDescriptorsAndSlotsInOrder) {
  // With nothing returned yet, the free list yields 0, 1, 2 while the available idx also counts 0,
  // 1, 2, so head and slot agree for each chain.
  Ring ring(256);
  for (std::uint16_t k = 0; k < 3; ++k) {
    Optional<std::uint16_t> head = push(ring.queue, {writable(0x20000 + 0x1000 * k, 1526)});
    ASSERT_TRUE(head);
    EXPECT_EQ(*head.get(), k);
    EXPECT_EQ(ring.avail_slot(k), k);
    VirtqDescriptor d = ring.descriptor(k);
    EXPECT_EQ(d.address, 0x20000u + 0x1000u * k);
    EXPECT_EQ(d.length, 1526u);
    EXPECT_EQ(d.flags, VIRTQ_DESC_WRITE);
    // A chain of one buffer has no successor: VIRTQ_DESC_NEXT is clear and next is left at 0.
    EXPECT_EQ(d.next, 0);
  }
  EXPECT_EQ(ring.avail_idx(), 3);
  EXPECT_EQ(ring.queue.free_list.size(), 253u);
  // The available ring's flags stay 0: interrupts stay requested.
  EXPECT_EQ(ring.queue.available[0], 0);
}

struct ChainCase {
  const char* name;
  std::vector<VirtBuffer> buffers;
  std::vector<std::uint16_t> flags;  // of descriptors 0, 1, ... in chain order
};

// Every descriptor but the last carries VIRTQ_DESC_NEXT, and the write flag follows each buffer on
// its own. For a 16-byte request with a 512-byte reply, descriptor 0 gets N and next 1, descriptor
// 1 gets W and next 0. Only the head goes into the available ring, so the idx grows by one however
// long the chain is.
TEST(VirtqPush, ChainsLinkTheirDescriptorsWithNextAndWriteFlags) {
  const std::uint16_t N = VIRTQ_DESC_NEXT, W = VIRTQ_DESC_WRITE;
  const ChainCase cases[] = {
      {"one readable", {readable(0x5000, 60)}, {0}},
      {"one writable", {writable(0x5000, 60)}, {W}},
      {"header and data", {readable(0x5000, 10), readable(0x6000, 1514)}, {N, 0}},
      {"request and reply", {readable(0x5000, 16), writable(0x6000, 512)}, {N, W}},
      {"three writable",
       {writable(0x5000, 1), writable(0x6000, 2), writable(0x7000, 3)},
       {N | W, N | W, W}},
      {"mixed", {readable(0x5000, 1), writable(0x6000, 2), readable(0x7000, 3)}, {N, N | W, 0}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring(16);
    Optional<std::uint16_t> head = push(ring.queue, c.buffers);
    ASSERT_TRUE(head);
    EXPECT_EQ(*head.get(), 0);
    EXPECT_EQ(ring.avail_slot(0), 0);
    EXPECT_EQ(ring.avail_idx(), 1);
    for (std::uint16_t k = 0; k < c.buffers.size(); ++k) {
      VirtqDescriptor d = ring.descriptor(k);
      bool last = k + 1u == c.buffers.size();
      EXPECT_EQ(d.address, c.buffers[k].address) << k;
      EXPECT_EQ(d.length, c.buffers[k].length) << k;
      EXPECT_EQ(d.flags, c.flags[k]) << k;
      // Consecutive ids hold only because the queue is fresh; a reused free list can link
      // descriptors in another order.
      EXPECT_EQ(d.next, last ? 0 : k + 1) << k;
    }
    EXPECT_EQ(ring.queue.free_list.size(), 16u - c.buffers.size());
  }
}

TEST(VirtqPush, FullQueueRefusesAndChangesNothing) {
  Ring ring(4);
  for (std::uint16_t k = 0; k < 4; ++k) ASSERT_TRUE(push(ring.queue, {readable(0x1000, 1)}));
  // The snapshot spans the descriptors and both rings, so even a partly written chain would be
  // noticed after the refusal.
  std::vector<std::uint8_t> before = ring.snapshot();
  EXPECT_FALSE(push(ring.queue, {readable(0x9000, 9)}));
  EXPECT_EQ(ring.avail_idx(), 4);
  EXPECT_EQ(ring.snapshot(), before);
  EXPECT_TRUE(ring.queue.free_list.items.empty());
}

TEST(VirtqPush, ChainLongerThanTheFreeDescriptorsRefusesAndChangesNothing) {
  Ring ring(4);
  ASSERT_TRUE(push(ring.queue, {readable(0x1000, 1), readable(0x2000, 2)}));
  std::vector<std::uint8_t> before = ring.snapshot();
  std::vector<std::uint16_t> free_before = ring.queue.free_list.items;
  // Two descriptors are free and three are wanted. The refusal must come before any is taken, or
  // the free list would lose entries that no chain owns.
  EXPECT_FALSE(push(ring.queue, {readable(0x3000, 3), readable(0x4000, 4), readable(0x5000, 5)}));
  EXPECT_EQ(ring.snapshot(), before);
  EXPECT_EQ(ring.queue.free_list.items, free_before);
  // Exactly as many as are free still fits.
  EXPECT_TRUE(push(ring.queue, {readable(0x3000, 3), readable(0x4000, 4)}));
  EXPECT_TRUE(ring.queue.free_list.items.empty());
}

// ---- collecting ----

TEST(VirtqPop, NothingNewLeavesTheQueueAlone) {
  Ring ring(8);
  EXPECT_FALSE(ring.queue.collect());
  ASSERT_TRUE(push(ring.queue, {writable(0x1000, 100)}));
  std::vector<std::uint16_t> free_before = ring.queue.free_list.items;
  // A chain is pending, but the device has not moved the used idx, so its descriptor must stay out
  // of the free list.
  EXPECT_FALSE(ring.queue.collect());
  EXPECT_EQ(ring.queue.last_used, 0);
  EXPECT_EQ(ring.queue.free_list.items, free_before);
}

TEST(VirtqPop, TwoBufferChainComesBackWholeAndItsLastDescriptorIsReusedFirst) {
  Ring ring(256);
  ASSERT_TRUE(push(ring.queue, {readable(0x1000, 10), writable(0x2000, 2048)}));
  // The element names the chain by its head, descriptor 0, and carries the bytes the device wrote,
  // not the buffer's 2048.
  ring.complete(0, 1500);
  Optional<UsedChain> done = ring.queue.collect();
  ASSERT_TRUE(done);
  EXPECT_EQ(*done.get(), (UsedChain{0, 1500}));
  EXPECT_EQ(ring.queue.last_used, 1);
  const std::vector<std::uint16_t>& free = ring.queue.free_list.items;
  ASSERT_EQ(free.size(), 256u);
  // collect follows the next links and frees 0 before 1. Descriptor 1 therefore ends on top of the
  // stack and becomes the next head.
  EXPECT_EQ(free[254], 0);
  EXPECT_EQ(free[255], 1);
  Optional<std::uint16_t> next = push(ring.queue, {writable(0x3000, 64)});
  ASSERT_TRUE(next);
  EXPECT_EQ(*next.get(), 1);
  EXPECT_EQ(ring.avail_slot(1), 1);
  EXPECT_FALSE(ring.queue.collect());
}

struct ReuseCase {
  const char* name;
  std::vector<std::uint16_t> completed;   // heads, in the device's order
  std::vector<std::uint16_t> next_heads;  // what the next one-buffer chains get
};

// Three chains take heads 0, 1 and 2, leaving 3 on top. Completing 2 and then 0 pushes them in
// that order, so the next chains get 0, 2 and then the untouched 3.
TEST(VirtqPop, FreedDescriptorsAreTakenAgainLastFreedFirst) {
  const ReuseCase cases[] = {
      {"none back", {}, {3, 4, 5}},
      {"one back", {1}, {1, 3, 4}},
      {"in order", {0, 1, 2}, {2, 1, 0, 3}},
      {"out of order", {2, 0}, {0, 2, 3}},
  };
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring(8);
    for (std::uint16_t k = 0; k < 3; ++k) ASSERT_TRUE(push(ring.queue, {writable(0x1000, 64)}));
    for (std::uint16_t id : c.completed) ring.complete(id, 64);
    // Chains are collected in the order the device finished them, whatever order they were
    // published in.
    for (std::uint16_t id : c.completed) {
      Optional<UsedChain> done = ring.queue.collect();
      ASSERT_TRUE(done);
      EXPECT_EQ(done.get()->id, id);
    }
    EXPECT_FALSE(ring.queue.collect());
    for (std::uint16_t expected : c.next_heads) {
      Optional<std::uint16_t> head = push(ring.queue, {writable(0x1000, 64)});
      ASSERT_TRUE(head);
      EXPECT_EQ(*head.get(), expected);
    }
  }
}

// Each round frees descriptor 0 before the next push, so it is taken every time while the ring
// slots move on. 200 rounds pass through the 64 slots more than three times, and using the round
// as the length exposes a stale element.
TEST(VirtqPop, SteadyReceiveReusesOneDescriptor) {
  Ring ring(64);
  for (std::uint32_t round = 0; round < 200; ++round) {
    Optional<std::uint16_t> head = push(ring.queue, {writable(0x8000, 1526)});
    ASSERT_TRUE(head);
    EXPECT_EQ(*head.get(), 0);
    ring.complete(0, round);
    Optional<UsedChain> done = ring.queue.collect();
    ASSERT_TRUE(done);
    EXPECT_EQ(*done.get(), (UsedChain{0, round}));
  }
  EXPECT_EQ(ring.avail_idx(), 200);
  EXPECT_EQ(ring.queue.last_used, 200);
}

// ---- 16-bit index wrap ----

class VirtqWrap : public ::testing::TestWithParam<std::uint16_t> {};

// Starting at 65531, the chains use idx 65531 to 65535, then 0 and 1, in slots 3 to 7, then 0 and
// 1. The slots carry on without a jump because 65536 is a multiple of the size.
TEST_P(VirtqWrap, IndicesWrapAt65536AndSlotsFollowIdxModSize) {
  const std::uint16_t start = GetParam();
  const std::uint16_t size = 8;
  Ring ring(size);
  ring.start_indices_at(start);
  std::vector<std::uint16_t> heads;
  for (std::uint16_t k = 0; k < 7; ++k) {
    Optional<std::uint16_t> head = push(ring.queue, {writable(0x1000 * (k + 1u), 100)});
    ASSERT_TRUE(head);
    std::uint16_t idx = static_cast<std::uint16_t>(start + k);
    EXPECT_EQ(ring.avail_slot(idx % size), *head.get()) << idx;
    EXPECT_EQ(ring.avail_idx(), static_cast<std::uint16_t>(idx + 1));
    heads.push_back(*head.get());
  }
  // All seven complete before the first collect, so the used idx has wrapped while last_used has
  // not: from 65531 it stands at 2. A plain less-than between the two would find nothing to
  // collect.
  for (std::uint16_t k = 0; k < 7; ++k) ring.complete(heads[k], 1000u + k);
  for (std::uint16_t k = 0; k < 7; ++k) {
    Optional<UsedChain> done = ring.queue.collect();
    ASSERT_TRUE(done) << k;
    EXPECT_EQ(*done.get(), (UsedChain{heads[k], 1000u + k}));
    EXPECT_EQ(ring.queue.last_used, static_cast<std::uint16_t>(start + k + 1));
  }
  EXPECT_FALSE(ring.queue.collect());
  EXPECT_EQ(ring.queue.free_list.size(), size);
}

// From 65531 the idx reaches 0 after five chains, from 65535 after the first.
INSTANTIATE_TEST_SUITE_P(NearTheTop, VirtqWrap, ::testing::Values(65531, 65533, 65534, 65535),
                         [](const auto& info) { return std::to_string(info.param); });

// ---- a faulty device ----

TEST(VirtqFault, UsedElementOutsideTheTableIsSkipped) {
  Ring ring(8);
  ASSERT_TRUE(push(ring.queue, {writable(0x1000, 64)}));
  ring.complete(8, 10);       // no such descriptor
  ring.complete(0xFFFF, 10);  // nor this
  ring.complete(0, 20);
  std::size_t free_before = ring.queue.free_list.size();
  // One call passes over both bad elements and returns the good one. last_used still counts all
  // three, while the free list grows by descriptor 0 alone.
  Optional<UsedChain> done = ring.queue.collect();
  ASSERT_TRUE(done);
  EXPECT_EQ(*done.get(), (UsedChain{0, 20}));
  EXPECT_EQ(ring.queue.last_used, 3);
  EXPECT_EQ(ring.queue.free_list.size(), free_before + 1);
  EXPECT_FALSE(ring.queue.collect());
}

// Chain 0 stays out and chain 1, 2 comes back, with five descriptors free before that. Following 2
// to 40 ends the walk after two, which gives 7. Following 2 back to 1 would go round without end,
// so the walk stops when the free list holds 8.
TEST(VirtqFault, LoopingOrStrayNextLinksStayInsideTheTable) {
  struct Case {
    const char* name;
    std::uint16_t next_of_last;
    std::size_t free_after;  // a loop may give back at most the descriptors in use
  };
  for (const Case& c : {Case{"next outside the table", 40, 7}, Case{"loop to the head", 1, 8}}) {
    SCOPED_TRACE(c.name);
    Ring ring(8);
    // One chain stays with the device, so the free list has room to overfill.
    ASSERT_TRUE(push(ring.queue, {writable(0x1000, 1)}));
    ASSERT_TRUE(push(ring.queue, {readable(0x2000, 2), readable(0x3000, 3)}));
    // The device rewrites the chain's last descriptor to point on.
    VirtqDescriptor last = ring.descriptor(2);
    // Without VIRTQ_DESC_NEXT the walk would end here and never look at the altered next.
    last.flags = VIRTQ_DESC_NEXT;
    last.next = c.next_of_last;
    ring.set_descriptor(2, last);
    ring.complete(1, 5);
    Optional<UsedChain> done = ring.queue.collect();
    ASSERT_TRUE(done);
    EXPECT_EQ(*done.get(), (UsedChain{1, 5}));
    EXPECT_EQ(ring.queue.free_list.size(), c.free_after);
    for (std::uint16_t id : ring.queue.free_list.items) EXPECT_LT(id, 8);
  }
}

// ---- handshake over a recording register block ----

struct Access {
  char kind;  // 'r' or 'w'
  int width;
  std::uint16_t offset;
  std::uint32_t value;

  // Comparing every field lets a test match a whole log at once, which fixes the order of accesses
  // and rules out extra ones.
  bool operator==(const Access&) const = default;
};

// Lets a failed comparison print readable entries, such as w8@18=1 for writing 1 to the status
// register.
std::ostream& operator<<(std::ostream& out, const Access& a) {
  return out << a.kind << a.width << "@" << a.offset << "=" << a.value;
}

struct RecordingRegisters {
  std::uint32_t device_features = 0;
  std::uint8_t status = 0;
  std::vector<Access> log;

  std::uint8_t read8(std::uint16_t offset) {
    log.push_back({'r', 8, offset, status});
    return offset == VIRTIO_REG_STATUS ? status : 0;
  }
  std::uint32_t read32(std::uint16_t offset) {
    std::uint32_t value = offset == VIRTIO_REG_DEVICE_FEATURES ? device_features : 0;
    log.push_back({'r', 32, offset, value});
    return value;
  }
  void write8(std::uint16_t offset, std::uint8_t value) {
    // Keeps the written status, so a later read8 returns it as a device register would.
    if (offset == VIRTIO_REG_STATUS) status = value;
    log.push_back({'w', 8, offset, value});
  }
  void write32(std::uint16_t offset, std::uint32_t value) {
    log.push_back({'w', 32, offset, value});
  }
};

// The status goes through 0, 1 and 3, each write keeping the bits before it, and is never read, so
// the leftover 0x0F cannot leak in. The features written are those both offered and wanted:
// 0x00010020 and 0x00010030 share 0x00010020.
TEST(VirtioHandshake, ResetAcknowledgeDriverThenTheCommonFeatures) {
  struct Case {
    std::uint32_t offered, wanted, written;
  };
  const Case cases[] = {
      {0xFFFFFFFF, 0x20, 0x20},
      {0, 0x20, 0},
      {0x00010020, 0x00010030, 0x00010020},
      {0x80000000, 0xFFFFFFFF, 0x80000000},
  };
  for (const Case& c : cases) {
    RecordingRegisters registers;
    registers.device_features = c.offered;
    registers.status = 0x0F;  // left over from an earlier driver
    virtio_handshake(registers, c.wanted);
    const std::vector<Access> expected = {
        {'w', 8, 0x12, 0},          {'w', 8, 0x12, 1},          {'w', 8, 0x12, 3},
        {'r', 32, 0x00, c.offered}, {'w', 32, 0x04, c.written},
    };
    EXPECT_EQ(registers.log, expected) << std::hex << c.offered << "/" << c.wanted;
  }
}

// The status is read first and written back with bit 4 added, so other bits survive: 0x83 becomes
// 0x87, and 7 stays 7.
TEST(VirtioHandshake, DriverOkAddsItsBitToTheStatus) {
  struct Case {
    std::uint8_t before, after;
  };
  for (const Case& c : {Case{3, 7}, Case{0, 4}, Case{7, 7}, Case{0x83, 0x87}}) {
    RecordingRegisters registers;
    registers.status = c.before;
    virtio_driver_ok(registers);
    const std::vector<Access> expected = {{'r', 8, 0x12, c.before}, {'w', 8, 0x12, c.after}};
    // Widened to int because a stream prints an 8-bit value as a character.
    EXPECT_EQ(registers.log, expected) << int{c.before};
  }
}

}  // namespace
}  // namespace tessel

// The containers, the memory primitives and operator new/delete.
#include <cstdint>
#include <new>
#include <string_view>

#include "check.hpp"
#include "deque.hpp"
#include "heap.hpp"
#include "map.hpp"
#include "optional.hpp"
#include "result.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;

namespace {

// Counts live objects, to see that containers construct and destroy each element once.
struct Tracked {
  // Shared by every block that counts Tracked objects, so each must bring it back to 0 before the
  // next one starts. Every constructor adds one and the destructor takes one off: an element
  // leaked leaves it positive, one destroyed twice drives it negative.
  static inline int live = 0;
  int value;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // A moved-from object still has its destructor run, so a move counts as a new object and takes
  // nothing off the source's count.
  Tracked(Tracked&& other) : value(other.value) { ++live; }
  // Assignment begins and ends no lifetime, so the count stays as it is.
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) = default;
  ~Tracked() { --live; }
};

void vec_basics() {
  Vec<int> v;
  CHECK(v.empty());
  for (int i = 0; i < 100; ++i) v.push(i);
  CHECK_EQ(v.size(), 100u);
  CHECK_EQ(v[0], 0);
  CHECK_EQ(v[99], 99);
  CHECK_EQ(v.back(), 99);
  CHECK_EQ(v.pop().unwrap(), 99);
  CHECK_EQ(v.size(), 99u);

  // v holds 0 to 98 here. After -1 goes in front, index 5 holds 4; inserting 500 there pushes that
  // 4 to index 6. An insert at size() is allowed and appends.
  v.insert(0, -1);
  v.insert(5, 500);
  v.insert(v.size(), 1000);
  CHECK_EQ(v[0], -1);
  CHECK_EQ(v[5], 500);
  CHECK_EQ(v[6], 4);
  CHECK_EQ(v.back(), 1000);
  CHECK_EQ(v.remove(5), 500);
  CHECK_EQ(v[5], 4);
  CHECK_EQ(v.remove(0), -1);
  CHECK_EQ(v[0], 0);

  // A copy has its own storage: writing 77 into it must not show in v. The move then has to leave
  // its source empty.
  Vec<int> copy = v;
  copy[0] = 77;
  CHECK_EQ(v[0], 0);
  Vec<int> moved = static_cast<Vec<int>&&>(copy);
  CHECK(copy.empty());
  CHECK_EQ(moved[0], 77);

  v.truncate(3);
  CHECK_EQ(v.size(), 3u);
  // Growing fills only the new places: 0, 1, 2 becomes 0, 1, 2, 9, 9.
  v.resize(5, 9);
  CHECK_EQ(v[4], 9);
  Vec<int> empty;
  CHECK(!empty.pop().has_value());

  Slice<int> all = v.as_slice();
  // The second argument is an end index, not a length: sub(1, 3) covers indices 1 and 2. Below,
  // from(5) starts exactly at the end and gives an empty slice.
  Slice<int> middle = all.sub(1, 3);
  CHECK_EQ(middle.size(), 2u);
  CHECK_EQ(middle[0], 1);
  CHECK_EQ(all.from(5).size(), 0u);
}

// Appending a container's own elements to it survives the move of its storage.
void self_appends() {
  String text("abc");
  // Each pass appends the whole string to itself, so 3 characters double four times to 48, and the
  // last three must still read "abc".
  for (int i = 0; i < 4; ++i) text.format(text);
  CHECK_EQ(text.size(), 48u);
  CHECK_EQ(std::string_view(text.data() + 45, 3), "abc");

  Vec<String> names;
  names.push(String("first"));
  // The argument is a reference into the vector's own storage. If push freed the old storage
  // before copying the element, a growth would read a dead String.
  for (int i = 0; i < 40; ++i) names.push(names[0]);
  CHECK_EQ(names.size(), 41u);
  CHECK_EQ(names[40].view(), "first");

  Vec<int> numbers;
  numbers.push(1);
  numbers.push(2);
  numbers.push(3);
  // The slice points into the vector that is growing, and its length is fixed before the call: 3
  // elements become 6, then 12.
  numbers.extend(numbers.as_slice());
  numbers.extend(numbers.as_slice());
  CHECK_EQ(numbers.size(), 12u);
  CHECK_EQ(numbers[11], 3);
}

void vec_element_lifetimes() {
  {
    Vec<Tracked> v;
    for (int i = 0; i < 50; ++i) v.emplace(i);
    CHECK_EQ(Tracked::live, 50);
    (void)v.remove(10);
    // The removal left 49 elements with 11 at index 10; this insert makes 50 again and moves that
    // 11 up to index 11. The temporary dies at the end of the statement, so it is not in the count
    // checked next.
    v.insert(3, Tracked(7));
    CHECK_EQ(Tracked::live, 50);
    CHECK_EQ(v[3].value, 7);
    CHECK_EQ(v[11].value, 11);
    v.truncate(20);
    CHECK_EQ(Tracked::live, 20);
  }
  CHECK_EQ(Tracked::live, 0);
}

void deque_ring() {
  Deque<int> d;
  CHECK(!d.pop_front().has_value());
  // Fill and drain across the wrap-around of the ring many times.
  int next_in = 0;
  int next_out = 0;
  // Each round adds 7 and takes 5, a net gain of 2, so 40 remain after 20 rounds: 100 (next_out)
  // at the front up to 139 (next_in - 1) at the back.
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 7; ++i) d.push_back(next_in++);
    for (int i = 0; i < 5; ++i) CHECK_EQ(d.pop_front().unwrap(), next_out++);
  }
  CHECK_EQ(d.size(), 40u);
  CHECK_EQ(d.front(), next_out);
  CHECK_EQ(d.back(), next_in - 1);

  d.push_front(-5);
  CHECK_EQ(d[0], -5);
  CHECK_EQ(d[1], next_out);
  CHECK_EQ(d.pop_back().unwrap(), next_in - 1);

  // Index 0 is -5 and index 1 is 100, so inserting at 2 moves 101 to index 3; removing 1234 must
  // bring it back to index 2.
  d.insert(2, 1234);
  CHECK_EQ(d[2], 1234);
  CHECK_EQ(d[3], next_out + 1);
  CHECK_EQ(d.remove(2), 1234);
  CHECK_EQ(d[2], next_out + 1);
  CHECK_EQ(d.remove(0), -5);
  CHECK_EQ(d.size(), 39u);

  {
    Deque<Tracked> t;
    // Pushing at the front reverses the order, so the last value pushed, 8, ends up first.
    for (int i = 0; i < 9; ++i) t.push_front(Tracked(i));
    CHECK_EQ(t[0].value, 8);
    (void)t.pop_front();
    CHECK_EQ(Tracked::live, 8);
  }
  CHECK_EQ(Tracked::live, 0);
}

void map_ordering() {
  Map<std::uint64_t, String> m;
  CHECK(!m.insert(30, String("thirty")).has_value());
  CHECK(!m.insert(10, String("ten")).has_value());
  CHECK(!m.insert(20, String("twenty")).has_value());
  // Inserting under a key already present replaces the value and hands back the old one; the size
  // stays 3.
  Optional<String> old = m.insert(10, String("TEN"));
  CHECK(old.has_value());
  CHECK_EQ(old.unwrap().view(), "ten");
  CHECK_EQ(m.size(), 3u);

  std::uint64_t keys[3] = {0, 0, 0};
  std::size_t n = 0;
  // Keys went in as 30, 10, 20 and must come out ascending, whatever the insertion order.
  for (auto& entry : m) keys[n++] = entry.key;
  CHECK_EQ(keys[0], 10u);
  CHECK_EQ(keys[1], 20u);
  CHECK_EQ(keys[2], 30u);

  CHECK(m.find(20) != nullptr);
  CHECK(m.find(25) == nullptr);
  CHECK_EQ(m.at(10).view(), "TEN");
  CHECK_EQ(m.remove(20).unwrap().view(), "twenty");
  CHECK(!m.remove(20).has_value());
  CHECK(!m.contains(20));
  CHECK_EQ(m.first()->key, 10u);
  CHECK_EQ(m.last()->key, 30u);

  Map<String, int> by_name;
  (void)by_name.insert(String("b"), 2);
  (void)by_name.insert(String("a"), 1);
  CHECK_EQ(by_name.first()->key.view(), "a");
}

void strings() {
  String s("id=");
  // format appends to what is there. Hex prints lower-case digits without a prefix, and an Errno
  // prints as its message.
  s.format(42, ' ', -3, " hex=", Hex{0xbeef}, ' ', Errno(2));
  CHECK_EQ(s.view(), "id=42 -3 hex=beef no such file or directory");
  CHECK_EQ(s.size(), s.view().size());
  CHECK_EQ(s[0], 'i');
  String t = s;
  t.truncate(2);
  CHECK(t == "id");
  CHECK(String("abc") < String("abd"));
  CHECK(String("ab") < String("abc"));
}

void optional_and_result() {
  Optional<int> empty;
  CHECK(!empty.has_value());
  CHECK_EQ(empty.value_or(5), 5);
  Optional<int> full = 3;
  CHECK_EQ(full.unwrap(), 3);
  // take moves the value out and leaves the source empty, unlike the unwrap above, after which
  // full still holds 3.
  Optional<int> taken = full.take();
  CHECK(!full.has_value());
  CHECK_EQ(taken.unwrap(), 3);

  Result<std::uint64_t> good = std::uint64_t{7};
  CHECK(good.is_ok());
  CHECK_EQ(good.unwrap(), 7u);
  Result<std::uint64_t> bad = Errno(9);
  CHECK(!bad.is_ok());
  CHECK_EQ(bad.error().message(), "bad file descriptor");
  CHECK_EQ(bad.value_or(1), 1u);
  Result<void> done = ok;
  CHECK(done.is_ok());
  Result<void> failed = Errno(5);
  CHECK_EQ(failed.error(), Errno(5));
}

void memory_primitives() {
  std::uint8_t buffer[32];
  for (int i = 0; i < 32; ++i) buffer[i] = static_cast<std::uint8_t>(i);
  // Overlapping moves in both directions.
  __builtin_memmove(buffer + 4, buffer, 16);
  CHECK_EQ(buffer[4], 0);
  CHECK_EQ(buffer[19], 15);
  // Now the destination lies below the source. Index 8 holds 4 after the first move, and index 23
  // was never touched, hence 4 and 23 at the two ends.
  __builtin_memmove(buffer, buffer + 8, 16);
  CHECK_EQ(buffer[0], 4);
  CHECK_EQ(buffer[15], 23);
  __builtin_memset(buffer, 0xAB, 8);
  CHECK_EQ(buffer[7], 0xAB);
  // The byte just past the fill: it got its 12 from index 16 in the second move and must survive.
  CHECK_EQ(buffer[8], 12);
  std::uint8_t a[3] = {1, 2, 3};
  std::uint8_t b[3] = {1, 2, 4};
  CHECK(__builtin_memcmp(a, b, 3) < 0);
  CHECK(__builtin_memcmp(b, a, 3) > 0);
  CHECK_EQ(__builtin_memcmp(a, b, 2), 0);
}

struct alignas(64) Wide {
  std::uint8_t bytes[100];
};

void new_and_delete() {
  int* one = new int(5);
  CHECK_EQ(*one, 5);
  delete one;

  // The type's alignment is above the default for new, so this goes through the operator new that
  // takes an alignment, and the delete through its counterpart.
  Wide* wide = new Wide;
  CHECK_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  delete wide;

  int* many = new int[1000];
  for (int i = 0; i < 1000; ++i) many[i] = i;
  CHECK_EQ(many[999], 999);
  delete[] many;

  void* page = ::operator new (100, std::align_val_t{4096});
  CHECK_EQ(reinterpret_cast<std::uintptr_t>(page) % 4096, 0u);
  ::operator delete (page, std::align_val_t{4096});

  // Freed blocks are reused: the same request lands on the same address.
  int* first = new int(1);
  delete first;
  int* again = new int(2);
  CHECK(first == again);
  delete again;
}

// Requests no break can satisfy fail without moving the break, whatever their size.
void impossible_requests() {
  std::uint64_t before = brk(0);
  GlobalHeap& heap = global_heap();
  CHECK(heap.allocate(~std::size_t{0} - 100, 8) == nullptr);
  // A valid power of two, unlike the 24 below, but no address range can meet it.
  CHECK(heap.allocate(16, std::size_t{1} << 63) == nullptr);
  CHECK(heap.allocate(std::size_t{1} << 62, 16) == nullptr);
  CHECK(heap.allocate(16, 24) == nullptr);  // not a power of two
  // Through a variable: the compiler rejects a constant this large outright.
  volatile std::size_t too_big = ~std::size_t{0} - 8;
  CHECK(::operator new(too_big, std::nothrow) == nullptr);
  CHECK(::operator new (std::size_t{1} << 62, std::nothrow) == nullptr);
  // Compared before the ordinary request below, which may itself move the break.
  CHECK_EQ(brk(0), before);
  // And the heap still serves ordinary requests afterwards.
  void* small = heap.allocate(64, 8);
  CHECK(small != nullptr);
  // Unlike free, release must be told the size and alignment that were asked for.
  heap.release(small, 64, 8);
}

// The C functions that C code built into a daemon calls.
extern "C" {
void* malloc(std::size_t size);
void* calloc(std::size_t count, std::size_t size);
void free(void* block);
int strncmp(const char* a, const char* b, std::size_t n);
int atoi(const char* text);
}

void c_functions() {
  // Blocks are aligned for any type, do not overlap, and free needs only the pointer.
  auto* a = static_cast<std::uint8_t*>(malloc(100));
  auto* b = static_cast<std::uint8_t*>(malloc(3000));
  CHECK(a != nullptr && b != nullptr);
  CHECK_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
  CHECK_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
  // The blocks may lie in either order. Filling b after a makes an overlap show as a changed byte
  // in a.
  CHECK(a + 100 <= b || b + 3000 <= a);
  for (int i = 0; i < 100; ++i) a[i] = 0xaa;
  for (int i = 0; i < 3000; ++i) b[i] = 0x55;
  CHECK_EQ(a[99], 0xaa);
  free(a);
  free(b);
  free(nullptr);
  // A freed block is reused: the heap does not grow for a loop of malloc and free.
  std::size_t size_before = global_heap().size();
  for (int i = 0; i < 10000; ++i) free(malloc(1000));
  CHECK_EQ(global_heap().size(), size_before);

  // Leaves a block full of 0xff for calloc, whose 64 * 4 is the same 256 bytes, so zeroes cannot
  // come merely from fresh memory.
  auto* zeroed = static_cast<std::uint8_t*>(malloc(256));
  for (int i = 0; i < 256; ++i) zeroed[i] = 0xff;
  free(zeroed);
  auto* cleared = static_cast<std::uint8_t*>(calloc(64, 4));
  bool all_zero = true;
  for (int i = 0; i < 256; ++i) all_zero = all_zero && cleared[i] == 0;
  CHECK(all_zero);
  free(cleared);
  CHECK(calloc(~std::size_t{0} / 2, 4) == nullptr);  // the product overflows
  CHECK(malloc(~std::size_t{0} - 8) == nullptr);

  CHECK_EQ(strncmp("abc", "abd", 2), 0);
  CHECK(strncmp("abc", "abd", 3) < 0);
  CHECK(strncmp("abd", "abc", 3) > 0);
  // Comparison stops at the shared terminator, so the x behind it is not seen although the limit
  // is 5.
  CHECK_EQ(strncmp("ab", "ab\0x", 5), 0);
  CHECK(strncmp("ab", "abc", 5) < 0);
  CHECK(strncmp("\xff", "a", 1) > 0);  // compared as unsigned characters

  CHECK_EQ(atoi("42"), 42);
  // Leading spaces are skipped, the sign is applied, and parsing ends at the first non-digit.
  CHECK_EQ(atoi("  -17x"), -17);
  CHECK_EQ(atoi("+8"), 8);
  CHECK_EQ(atoi("x1"), 0);
  CHECK_EQ(atoi(""), 0);
}

}  // namespace

int main() {
  vec_basics();
  self_appends();
  vec_element_lifetimes();
  deque_ring();
  map_ordering();
  strings();
  optional_and_result();
  memory_primitives();
  new_and_delete();
  impossible_requests();
  c_functions();
  return check::finish();
}

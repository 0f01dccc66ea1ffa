// The string functions built for the host under other names, against glibc's on random
// inputs and at page edges, once with 16-byte vectors only and once with 32-byte ones
// where the machine has them. The guest programs reach only the path the machine
// selects; this reaches both.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// A second set of names lets one process run these and glibc's functions on the same buffer and
// compare the results directly.
void* velmora_memchr(const void*, int, size_t);
void* velmora_memrchr(const void*, int, size_t);
int velmora_memcmp(const void*, const void*, size_t);
void* velmora_memcpy(void*, const void*, size_t);
void* velmora_memmove(void*, const void*, size_t);
void* velmora_memset(void*, int, size_t);
size_t velmora_strlen(const char*);
size_t velmora_strnlen(const char*, size_t);
char* velmora_strchr(const char*, int);
char* velmora_strrchr(const char*, int);
char* velmora_strchrnul(const char*, int);
char* velmora_strstr(const char*, const char*);
int velmora_strcmp(const char*, const char*);
size_t velmora_strspn(const char*, const char*);
size_t velmora_strcspn(const char*, const char*);
}

// The seam: which loops the functions under test take.
namespace libc::wide {
// The fixture sets this for each test and clears it afterwards. It is one plain global, so tests
// of the two paths cannot share the process at the same time.
bool use_wide = false;
// The answer comes from the flag and not from the CPU, so whoever sets the flag must first make
// sure the machine can run the wide loops.
bool available() {
  return use_wide;
}
}  // namespace libc::wide

namespace {

// A xorshift generator: the state must not be zero, because zero would yield zero for ever. Each
// test makes its own, so both paths get the same inputs and a round number is enough to find a
// case again.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  size_t below(size_t n) { return n ? next() % n : 0; }
};

// The standard fixes just the sign of a memcmp result, so two correct versions may return
// different magnitudes; this reduces both to -1, 0 or 1.
int sign(int v) {
  return (v > 0) - (v < 0);
}

class StringsAgainstGlibc : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the flag is set, and gtest then leaves out the test body.
    if (GetParam() && !__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    libc::wide::use_wide = GetParam();
  }
  void TearDown() override { libc::wide::use_wide = false; }
};

TEST_P(StringsAgainstGlibc, RandomSearches) {
  Random r;
  std::vector<char> area(70000);
  for (int round = 0; round < 40000; round++) {
    size_t offset = r.below(64);
    size_t len = r.below(round % 10 == 0 ? 20000 : 300);
    unsigned alphabet = 1 + static_cast<unsigned>(r.below(5));
    // Letters continue for 200 bytes after the terminator, so a function that overlooks the zero
    // finds false matches there. The largest fill is 63 + 19999 + 200 = 20262 bytes, well inside
    // the area.
    for (size_t i = 0; i < offset + len + 200; i++)
      area[i] = static_cast<char>('a' + r.below(alphabet));
    area[offset + len] = '\0';
    const char* s = area.data() + offset;
    // One letter beyond the alphabet can be drawn, so some searches must fail: with an alphabet of
    // 1 the text is all 'a' and c may be 'b'. One in eight looks for the terminator itself.
    int c = r.below(8) == 0 ? 0 : 'a' + static_cast<int>(r.below(alphabet + 1));
    size_t n = r.below(len + 100);
    std::string needle;
    size_t m = r.below(r.below(8) == 0 ? 40 : 10);
    size_t from = r.below(len + 1);
    for (size_t i = 0; i < m; i++) {
      // About three in four characters are copied from s starting at `from`, which gives true
      // substrings and near misses. Once from + i reaches len, the rest is random.
      needle += (from + i < len && r.below(4) != 0) ? s[from + i]
                                                    : static_cast<char>('a' + r.below(alphabet));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(velmora_strlen(s), strlen(s));
    ASSERT_EQ(velmora_strnlen(s, n), strnlen(s, n));
    ASSERT_EQ(velmora_strchr(s, c), strchr(s, c));
    ASSERT_EQ(velmora_strrchr(s, c), strrchr(s, c));
    ASSERT_EQ(velmora_strchrnul(s, c), strchrnul(s, c));
    ASSERT_EQ(velmora_memchr(s, c, n), memchr(s, c, n));
    ASSERT_EQ(velmora_memrchr(s, c, n), memrchr(s, c, n));
    ASSERT_EQ(velmora_strstr(s, needle.c_str()), strstr(s, needle.c_str())) << needle;
    ASSERT_EQ(velmora_strspn(s, needle.c_str()), strspn(s, needle.c_str()));
    ASSERT_EQ(velmora_strcspn(s, needle.c_str()), strcspn(s, needle.c_str()));
  }
}

TEST_P(StringsAgainstGlibc, RandomComparesAndCopies) {
  Random r;
  std::vector<unsigned char> a(70000), b(70000), ours(70000), theirs(70000);
  for (int round = 0; round < 20000; round++) {
    size_t len = r.below(round % 10 == 0 ? 66000 : 300);
    size_t a_off = r.below(64), b_off = r.below(64);
    for (size_t i = 0; i < len + 64; i++) a[i] = static_cast<unsigned char>(r.next());
    std::memcpy(b.data() + b_off, a.data() + a_off, len);
    // XOR with 1 to 255 can't leave the byte as it was, so exactly one byte differs. About half of
    // the non-empty rounds stay equal.
    if (len && r.below(2)) b[b_off + r.below(len)] ^= static_cast<unsigned char>(1 + r.below(255));
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(sign(velmora_memcmp(a.data() + a_off, b.data() + b_off, len)),
              sign(memcmp(a.data() + a_off, b.data() + b_off, len)));

    ours = b;
    theirs = b;
    velmora_memcpy(ours.data() + a_off, a.data() + b_off, len);
    memcpy(theirs.data() + a_off, a.data() + b_off, len);
    // Comparing the whole vectors also catches bytes written outside the destination.
    ASSERT_EQ(ours, theirs);
    int fill = static_cast<int>(r.below(256));
    velmora_memset(ours.data() + b_off, fill, len);
    memset(theirs.data() + b_off, fill, len);
    ASSERT_EQ(ours, theirs);
    size_t distance = r.below(300);
    size_t shorter = len < 60000 ? len : 60000;
    bool up = r.below(2);
    // With distance 16 and 100 bytes going up, bytes 16 to 99 are both source and destination, so
    // a plain forward copy would overwrite bytes before reading them.
    velmora_memmove(ours.data() + (up ? distance : 0), ours.data() + (up ? 0 : distance), shorter);
    memmove(theirs.data() + (up ? distance : 0), theirs.data() + (up ? 0 : distance), shorter);
    ASSERT_EQ(ours, theirs);
  }
}

// Strings that end at the last byte before an inaccessible page.
TEST_P(StringsAgainstGlibc, NothingReadPastThePageEnd) {
  long page = sysconf(_SC_PAGESIZE);
  char* map = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + page, page, PROT_NONE), 0);
  Random r;
  for (size_t len = 0; len < 600; len++) {
    // The terminator lands on the last readable byte: with 4096-byte pages and len 5, s starts at
    // offset 4090 and the zero is at 4095. One byte further faults.
    char* s = map + page - 1 - len;
    for (size_t i = 0; i < len; i++) s[i] = static_cast<char>('a' + r.below(3));
    s[len] = '\0';
    SCOPED_TRACE("length " + std::to_string(len));
    EXPECT_EQ(velmora_strlen(s), len);
    // The limit reaches far into the inaccessible page, so the terminator has to end the scan, not
    // the count.
    EXPECT_EQ(velmora_strnlen(s, len + 1000), len);
    EXPECT_EQ(velmora_strchr(s, 'z'), nullptr);
    EXPECT_EQ(velmora_strchrnul(s, 'z'), s + len);
    EXPECT_EQ(velmora_strrchr(s, 'a'), strrchr(s, 'a'));
    EXPECT_EQ(velmora_memchr(s, 0, len + 1000), s + len);
    EXPECT_EQ(velmora_strstr(s, "abz"), nullptr);
    EXPECT_EQ(velmora_strstr(s, "ab"), strstr(s, "ab"));
    EXPECT_EQ(velmora_strcmp(s, s), 0);
    EXPECT_EQ(velmora_memcmp(s, s, len + 1), 0);
  }
  munmap(map, 2 * page);
}

INSTANTIATE_TEST_SUITE_P(Paths, StringsAgainstGlibc, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Wide" : "Narrow");
                         });

}  // namespace

// Span searches over a 256-bit set of the given bytes.
#include <stdint.h>
#include <string.h>

namespace {

class ByteSet {
 public:
  explicit ByteSet(const char* bytes) {
    for (; *bytes != '\0'; bytes++) add(static_cast<unsigned char>(*bytes));
  }
  bool has(unsigned char c) const { return (words_[c / 64] >> (c % 64)) & 1; }

 private:
  void add(unsigned char c) { words_[c / 64] |= uint64_t{1} << (c % 64); }
  uint64_t words_[4] = {};
};

// The length of the leading run of s whose bytes are (or are not) in the set. The
// terminator is never in the set, so a run of bytes outside it stops there too.
size_t run(const char* s, const ByteSet& set, bool inside) {
  size_t n = 0;
  while (s[n] != '\0' && set.has(static_cast<unsigned char>(s[n])) == inside) n++;
  return n;
}

}  // namespace

extern "C" size_t strspn(const char* s, const char* accept) {
  return run(s, ByteSet(accept), true);
}

extern "C" size_t strcspn(const char* s, const char* reject) {
  if (reject[0] == '\0') return strlen(s);
  if (reject[1] == '\0') return strchrnul(s, reject[0]) - s;
  return run(s, ByteSet(reject), false);
}

extern "C" char* strpbrk(const char* s, const char* accept) {
  s += strcspn(s, accept);
  return *s != '\0' ? const_cast<char*>(s) : nullptr;
}

// Substring search. Candidates are found 64 haystack bytes at a time by testing the
// needle's first two bytes at every position at once; each candidate is then checked
// byte by byte. That is fast on ordinary text but quadratic on repetitive input, so
// the checks share a budget proportional to the text scanned, and once it runs out
// the search finishes with the two-way algorithm, which is linear in the worst case.
#include <string.h>

#include "vector.hpp"
#include "wide.hpp"

namespace {

using libc::vec::Bytes;
using libc::vec::equal_mask;
using libc::vec::load_aligned;

typedef unsigned char Byte;

// --- Two-way search over a haystack of known length -------------------------------

struct Factorization {
  long critical;  // the needle splits after index `critical` (-1: before the start)
  long period;
};

// The start (minus one) and period of the maximal suffix of x under byte order, or
// under reversed byte order when `reversed`.
Factorization maximal_suffix(const Byte* x, long m, bool reversed) {
  long start = -1, j = 0, k = 1, period = 1;
  while (j + k < m) {
    Byte a = x[j + k], b = x[start + k];
    if (reversed ? a > b : a < b) {
      j += k;
      k = 1;
      period = j - start;
    } else if (a == b) {
      if (k != period) {
        k++;
      } else {
        j += period;
        k = 1;
      }
    } else {
      start = j;
      j = start + 1;
      k = period = 1;
    }
  }
  return {start, period};
}

Factorization critical_factorization(const Byte* x, long m) {
  Factorization plain = maximal_suffix(x, m, false);
  Factorization reversed = maximal_suffix(x, m, true);
  return plain.critical > reversed.critical ? plain : reversed;
}

const Byte* two_way(const Byte* y, long n, const Byte* x, long m) {
  Factorization f = critical_factorization(x, m);
  long ell = f.critical;
  long period = f.period;
  if (memcmp(x, x + period, ell + 1) == 0) {
    // Periodic needle: remember how much of the left part the last shift kept.
    long memory = -1;
    for (long j = 0; j <= n - m;) {
      long i = (ell > memory ? ell : memory) + 1;
      while (i < m && x[i] == y[i + j]) i++;
      if (i < m) {
        j += i - ell;
        memory = -1;
        continue;
      }
      i = ell;
      while (i > memory && x[i] == y[i + j]) i--;
      if (i <= memory) return y + j;
      j += period;
      memory = m - period - 1;
    }
    return nullptr;
  }
  long left = ell + 1, right = m - ell - 1;
  period = (left > right ? left : right) + 1;
  for (long j = 0; j <= n - m;) {
    long i = ell + 1;
    while (i < m && x[i] == y[i + j]) i++;
    if (i < m) {
      j += i - ell;
      continue;
    }
    i = ell;
    while (i >= 0 && x[i] == y[i + j]) i--;
    if (i < 0) return y + j;
    j += period;
  }
  return nullptr;
}

const Byte* two_way_rest(const Byte* from, const Byte* needle) {
  long n = static_cast<long>(strlen(reinterpret_cast<const char*>(from)));
  long m = static_cast<long>(strlen(reinterpret_cast<const char*>(needle)));
  return two_way(from, n, needle, m);
}

// --- Candidate filter --------------------------------------------------------------

// Compares the needle from its third byte on. A NUL in the haystack differs from every
// needle byte, so the comparison never reads past the haystack's end.
bool matches_at(const Byte* at, const Byte* needle, size_t& work) {
  size_t i = 2;
  while (needle[i] != '\0' && needle[i] == at[i]) i++;
  work += i;
  return needle[i] == '\0';
}

class Search {
 public:
  Search(const Byte* haystack, const Byte* needle)
      : haystack_(haystack),
        needle_(needle),
        first_(libc::vec::splat(needle[0])),
        second_(libc::vec::splat(needle[1])),
        wide_(libc::wide::available()) {}

  const Byte* run() {
    const Byte* block = libc::vec::align_down(haystack_, 16);
    unsigned valid = 0xFFFFu << libc::vec::offset_in(haystack_, 16);
    const Byte* found = nullptr;
    for (;; valid = 0xFFFFu) {
      if (libc::vec::offset_in(block, 64) == 0 && chunk_is_clear(block)) {
        block += 64;
        continue;
      }
      if (block_decides(block, valid, found)) return found;
      block += 16;
    }
  }

 private:
  // True when the 64 bytes at `chunk` hold no NUL and no position where the needle's
  // first two bytes start. Bytes before the haystack may take part: they can only make
  // the answer false, which sends the chunk through the exact test.
  bool chunk_is_clear(const Byte* chunk) const {
    if (wide_) return libc::wide::no_pair_and_no_nul(chunk, needle_[0], needle_[1]);
    Bytes v0 = load_aligned(chunk), v1 = load_aligned(chunk + 16);
    Bytes v2 = load_aligned(chunk + 32), v3 = load_aligned(chunk + 48);
    Bytes low = libc::vec::min_bytes(v0, v1), high = libc::vec::min_bytes(v2, v3);
    if (equal_mask(libc::vec::min_bytes(low, high), libc::vec::zero())) return false;
    // No NUL here, so the text goes on past the chunk and the byte after it is readable.
    Bytes pairs = ((Bytes)(v0 == first_) & (Bytes)(libc::vec::load(chunk + 1) == second_)) |
                  ((Bytes)(v1 == first_) & (Bytes)(libc::vec::load(chunk + 17) == second_)) |
                  ((Bytes)(v2 == first_) & (Bytes)(libc::vec::load(chunk + 33) == second_)) |
                  ((Bytes)(v3 == first_) & (Bytes)(libc::vec::load(chunk + 49) == second_));
    return equal_mask(pairs, libc::vec::zero()) == 0xFFFFu;
  }

  // Checks every candidate in one 16-byte block; `valid` masks off bytes before the
  // haystack. True when that settles the search, with the result in `found`.
  bool block_decides(const Byte* block, unsigned valid, const Byte*& found) {
    Bytes v = load_aligned(block);
    unsigned nul = equal_mask(v, libc::vec::zero()) & valid;
    unsigned first = equal_mask(v, first_) & valid;
    unsigned second = equal_mask(v, second_);
    if (nul) {
      first &= (nul ^ (nul - 1)) >> 1;  // only positions before the NUL
    } else {
      // The text goes on: a pair may start at the block's last byte.
      second |= static_cast<unsigned>(block[16] == needle_[1]) << 16;
    }
    scanned_ = static_cast<size_t>(block + 16 - haystack_);
    for (unsigned pairs = first & (second >> 1); pairs != 0; pairs &= pairs - 1) {
      if (candidate_decides(block + __builtin_ctz(pairs), found)) return true;
    }
    found = nullptr;
    return nul != 0;
  }

  // Checks the candidate at `at`; true when that settles the search, with the match
  // (or null) in `found`. Past the budget, the rest of the search goes to two-way.
  bool candidate_decides(const Byte* at, const Byte*& found) {
    if (work_ > 4 * scanned_ + 4096) {
      found = two_way_rest(at, needle_);
      return true;
    }
    found = at;
    return matches_at(at, needle_, work_);
  }

  const Byte* haystack_;
  const Byte* needle_;
  Bytes first_;
  Bytes second_;
  bool wide_;
  size_t scanned_ = 0;  // haystack bytes looked at so far
  size_t work_ = 0;     // bytes compared while checking candidates
};

}  // namespace

extern "C" char* strstr(const char* haystack, const char* needle) {
  if (needle[0] == '\0') return const_cast<char*>(haystack);
  if (needle[1] == '\0') return strchr(haystack, needle[0]);
  const Byte* found =
      Search(reinterpret_cast<const Byte*>(haystack), reinterpret_cast<const Byte*>(needle)).run();
  return const_cast<char*>(reinterpret_cast<const char*>(found));
}

// Wide strings and wide memory blocks: the byte-string functions over wchar_t, which
// compare as signed 32-bit values (the "C" locale collates by value).
#include <stdlib.h>
#include <wchar.h>

extern "C" {

size_t wcslen(const wchar_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The bound is tested before the element, so s[max] is never read; a block without a NUL gives
// max.
size_t wcsnlen(const wchar_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

wchar_t* wcscpy(wchar_t* __restrict dest, const wchar_t* __restrict src) {
  size_t i = 0;
  while ((dest[i] = src[i]) != 0) ++i;
  return dest;
}

wchar_t* wcsncpy(wchar_t* __restrict dest, const wchar_t* __restrict src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != 0; ++i) dest[i] = src[i];
  // Fills the rest with zeros: "ab" with n = 5 gets three. When src has n or more characters,
  // nothing is added and dest has no terminator.
  for (; i < n; ++i) dest[i] = 0;
  return dest;
}

wchar_t* wcscat(wchar_t* __restrict dest, const wchar_t* __restrict src) {
  wcscpy(dest + wcslen(dest), src);
  return dest;
}

wchar_t* wcsncat(wchar_t* __restrict dest, const wchar_t* __restrict src, size_t n) {
  wchar_t* end = dest + wcslen(dest);
  size_t i = 0;
  for (; i < n && src[i] != 0; ++i) end[i] = src[i];
  // The terminator comes on top of the n characters, so dest needs room for its old length plus n
  // + 1.
  end[i] = 0;
  return dest;
}

int wcscmp(const wchar_t* left, const wchar_t* right) {
  while (*left != 0 && *left == *right) {
    ++left;
    ++right;
  }
  // Compares instead of subtracting, because the difference of two distant values could overflow.
  return *left < *right ? -1 : *left > *right ? 1 : 0;
}

int wcsncmp(const wchar_t* left, const wchar_t* right, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    // Both sides are equal here, so one zero means both strings have ended and later elements must
    // not be read.
    if (left[i] == 0) return 0;
  }
  return 0;
}

int wcscoll(const wchar_t* left, const wchar_t* right) {
  return wcscmp(left, right);
}

wchar_t* wcschr(const wchar_t* s, wchar_t c) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 finds the terminator instead of returning
    // null.
    if (*s == c) return const_cast<wchar_t*>(s);
    if (*s == 0) return nullptr;
  }
}

wchar_t* wcsrchr(const wchar_t* s, wchar_t c) {
  const wchar_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<wchar_t*>(found);
  }
}

size_t wcsspn(const wchar_t* s, const wchar_t* accept) {
  // The scan must check for NUL itself: wcschr would find the terminator of accept and let the
  // count run past the end of s.
  size_t n = 0;
  while (s[n] != 0 && wcschr(accept, s[n]) != nullptr) ++n;
  return n;
}

size_t wcscspn(const wchar_t* s, const wchar_t* reject) {
  size_t n = 0;
  while (s[n] != 0 && wcschr(reject, s[n]) == nullptr) ++n;
  return n;
}

wchar_t* wcspbrk(const wchar_t* s, const wchar_t* accept) {
  s += wcscspn(s, accept);
  // wcscspn stops at a match or at the NUL, and only the character there tells which.
  return *s != 0 ? const_cast<wchar_t*>(s) : nullptr;
}

wchar_t* wcsstr(const wchar_t* haystack, const wchar_t* needle) {
  size_t length = wcslen(needle);
  // The second condition lets an empty needle match even an empty haystack: comparing zero
  // characters gives 0, so haystack itself is returned.
  for (; *haystack != 0 || length == 0; ++haystack) {
    if (wcsncmp(haystack, needle, length) == 0) return const_cast<wchar_t*>(haystack);
    if (*haystack == 0) break;
  }
  return nullptr;
}

wchar_t* wcsdup(const wchar_t* s) {
  // Counts the NUL, so the copy is terminated. The caller frees the result, which is null when
  // malloc fails.
  size_t n = wcslen(s) + 1;
  auto* copy = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
  if (copy != nullptr) wmemcpy(copy, s, n);
  return copy;
}

wchar_t* wmemcpy(wchar_t* __restrict dest, const wchar_t* __restrict src, size_t n) {
  for (size_t i = 0; i < n; ++i) dest[i] = src[i];
  return dest;
}

wchar_t* wmemmove(wchar_t* dest, const wchar_t* src, size_t n) {
  // The direction protects overlapping blocks: with dest = src + 1, copying upwards would
  // overwrite src[1] before it was read, so that case runs from the end down.
  if (dest < src) {
    for (size_t i = 0; i < n; ++i) dest[i] = src[i];
  } else {
    for (size_t i = n; i > 0; --i) dest[i - 1] = src[i - 1];
  }
  return dest;
}

wchar_t* wmemset(wchar_t* dest, wchar_t c, size_t n) {
  for (size_t i = 0; i < n; ++i) dest[i] = c;
  return dest;
}

// Unlike wcsncmp, a zero does not end the comparison; all n elements count until the first
// difference.
int wmemcmp(const wchar_t* left, const wchar_t* right, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n) {
  // Zeros are ordinary elements here, so only n bounds the search.
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == c) return const_cast<wchar_t*>(s + i);
  }
  return nullptr;
}

}  // extern "C"

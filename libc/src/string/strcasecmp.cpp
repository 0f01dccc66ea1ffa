// Compare after folding A to Z; other bytes compare as they are.
#include <ctype.h>
#include <strings.h>

namespace {

int folded(const char* p) {
  return tolower(static_cast<unsigned char>(*p));
}

}  // namespace

extern "C" int strcasecmp(const char* left, const char* right) {
  while (*left != '\0' && folded(left) == folded(right)) {
    left++;
    right++;
  }
  return folded(left) - folded(right);
}

extern "C" int strncasecmp(const char* left, const char* right, size_t n) {
  for (; n > 0; n--, left++, right++) {
    if (*left == '\0' || folded(left) != folded(right)) return folded(left) - folded(right);
  }
  return 0;
}

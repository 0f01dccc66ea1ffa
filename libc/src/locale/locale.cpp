// The "C" locale, the only one there is.
#include <limits.h>
#include <locale.h>

#include "internal/text.hpp"

namespace {

char c_name[] = "C";
char point[] = ".";
char empty[] = "";

// Numeric members at CHAR_MAX mean "not available".
struct lconv c_conventions = {
    point,    empty,    empty,    empty,    empty,    empty,    empty,    empty,
    empty,    empty,    CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX,
    CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX, CHAR_MAX,
};

}  // namespace

extern "C" {

char* setlocale(int, const char* name) {
  if (name == nullptr || name[0] == '\0' || libc::text_equal(name, "C") ||
      libc::text_equal(name, "POSIX")) {
    return c_name;
  }
  return nullptr;
}

struct lconv* localeconv(void) {
  return &c_conventions;
}

}  // extern "C"

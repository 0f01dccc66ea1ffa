// The fixed text form of a calendar record, "Thu Jan  1 00:00:00 1970\n".
#include <errno.h>
#include <time.h>

namespace {

constexpr const char* kFormat = "%a %b %e %H:%M:%S %Y\n";
// What asctime_r's caller provides; the shared buffer has room for longer years.
constexpr size_t kCallerBuffer = 26;

char shared_text[32];

char* format(const struct tm* tm, char* buf, size_t size) {
  if (tm == nullptr) return nullptr;
  if (strftime(buf, size, kFormat, tm) == 0) {
    errno = EOVERFLOW;
    return nullptr;
  }
  return buf;
}

}  // namespace

extern "C" {

char* asctime(const struct tm* tm) {
  return format(tm, shared_text, sizeof shared_text);
}

char* asctime_r(const struct tm* __restrict tm, char* __restrict buf) {
  return format(tm, buf, kCallerBuffer);
}

char* ctime(const time_t* t) {
  return asctime(gmtime(t));
}

char* ctime_r(const time_t* t, char* buf) {
  struct tm parts;
  return format(gmtime_r(t, &parts), buf, kCallerBuffer);
}

}  // extern "C"

// Calendar time of a broken-down record, read as UTC; the record is normalised in place.
#include <errno.h>
#include <time.h>

#include "time/calendar.hpp"

namespace {

time_t normalise(struct tm* tm) {
  long long t = libc::calendar::seconds_of(*tm);
  struct tm normal;
  // A record whose normalised year leaves the int range has no representable breakdown.
  if (!libc::calendar::break_down(t, &normal)) {
    errno = EOVERFLOW;
    return -1;
  }
  *tm = normal;
  return t;
}

}  // namespace

extern "C" {

time_t mktime(struct tm* tm) {
  return normalise(tm);
}

time_t timegm(struct tm* tm) {
  return normalise(tm);
}

}  // extern "C"

// The one zone there is: UTC, without daylight saving time.
#include <time.h>

namespace {

char utc_name[] = "UTC";
char utc_dst_name[] = "UTC";

}  // namespace

extern "C" {

char* tzname[2] = {utc_name, utc_dst_name};
long timezone = 0;
int daylight = 0;

void tzset(void) {}

}  // extern "C"

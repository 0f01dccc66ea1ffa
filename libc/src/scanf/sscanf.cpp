/*
 * Turns the variable arguments into a va_list and lets vsscanf do the scanning.
 */
#include <bits/scanf.h>
#include <stdarg.h>

extern "C" int sscanf(const char* __restrict s, const char* __restrict format, ...) {
  va_list ap;
  va_start(ap, format);
  int result = vsscanf(s, format, ap);
  va_end(ap);
  return result;
}

/* Prints through the shipped snprintf, sprintf, vsnprintf and dprintf, one line per case,
 * for the driver to compare byte for byte. Lines are "name: text"; results and stored
 * counts are printed with the same functions after they have been checked by the driver
 * on simpler formats first. */
#include <bits/printf.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Shared scratch space that every case overwrites, so a result has to be printed before the next
   call. The longest text stored here is 1202 characters, well below the capacity, so truncation is
   exercised only where a smaller size is passed. */
static char buffer[8192];

/* snprintf into the big buffer, then the line through dprintf. */
#define LINE(name, ...)                                    \
  do {                                                     \
    int n_ = snprintf(buffer, sizeof buffer, __VA_ARGS__); \
    dprintf(1, "%s: [%s] %d\n", name, buffer, n_);         \
  } while (0)

/* Turns its variable arguments into a va_list, the only form vsnprintf accepts, and hands back the
   count unchanged. */
static int forward(char* s, size_t n, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int result = vsnprintf(s, n, fmt, ap);
  va_end(ap);
  return result;
}

static void integers(void) {
  LINE("widths", "%5d|%-5d|%05d", 42, 42, 42);
  /* A precision turns off the 0 flag, so %08.3d pads 007 with spaces. Zero at precision 0 yields
     no digits, leaving nothing for %.0d and a lone + for %+.0d. */
  LINE("precision", "%.3d|%08.3d|%.0d|%+.0d", 7, 7, 0, 0);
  LINE("alternate", "%#o|%#x|%#X|%#x", 8, 255, 255, 0);
  /* The hh and h sizes narrow the argument: 257 and 65537 both print as 1. The lowest long is
     built by subtraction because its magnitude does not fit a signed literal. */
  LINE("sizes", "%hhd|%hd|%ld|%llu|%zx|%jd|%td", 257, 65537, -9223372036854775807L - 1,
       18446744073709551615ULL, (size_t)0xabcdef, (intmax_t)-5, (ptrdiff_t)12);
  LINE("pointer", "%p|%p", (void*)0, (void*)0x1234abcd);
  LINE("strings", "%s|%.2s|%5s|%-3c|", (char*)0, "abc", "xy", 'q');
  LINE("percent", "100%%");
  /* A negative precision taken from an argument counts as none given, so the last field is plain
     3. */
  LINE("star", "%*d|%-*d|%.*d", 4, 1, 3, 2, -1, 3);
  /* Argument 4 serves as width and then as precision, giving "  255" and 0.50000. */
  LINE("numbered", "%2$s %1$s|%3$d %3$#x|%3$*4$d|%5$.*4$Lf", "world", "hello", 255, 5, 0.5L);
}

static void floats(void) {
  /* Exact ties go to the even digit: 0, 2, 2. The double nearest 1.005 lies just below it, so the
     last field is 1.00. */
  LINE("ties", "%.0f %.0f %.0f %.2f", 0.5, 1.5, 2.5, 1.005);
  LINE("exponent", "%e|%.3E|%Le", 0.0, 123456.0, 1e4000L);
  LINE("general", "%g|%g|%g|%#g|%G", 100000.0, 1000000.0, 0.0001, 1.0, 1e-10);
  LINE("hex", "%a|%a|%A|%a", 1.0, 0.5, 255.0, -0.0);
  /* Infinity ignores the 0 flag and is padded with spaces. */
  LINE("specials", "%f|%05f|%e|%F", -0.0, __builtin_inf(), -__builtin_nan(""), __builtin_inf());
  LINE("long double", "%.25Lf|%.30Le", 1.0L / 3, 0x1p-16445L);
  LINE("cap", "%.1100f", 1.0);
}

/* The 1202-character text goes straight to the descriptor. */
static void long_text(void) {
  /* The returned count covers the whole line: 6 for the prefix, 1202 for the number and 1 for the
     newline, 1209 in all. */
  int n = dprintf(1, "long: %.900f\n", 1e300);
  dprintf(1, "long count: %d\n", n);
  n = snprintf(buffer, sizeof buffer, "%.900f", 1e300);
  dprintf(1, "long buffer: %d %d\n", n, (int)strlen(buffer));
}

static void bounded(void) {
  char small[8];
  memset(small, '#', sizeof small);
  /* Capacity 4 keeps "123" and the terminator, yet the result is the full length, 5. The # at
     index 4 shows that nothing was written past the limit. */
  int n = snprintf(small, 4, "%d", 12345);
  dprintf(1, "bounded: [%s] %d [%c]\n", small, n, small[4]);
  memset(small, '#', sizeof small);
  n = snprintf(small, 0, "%d", 12345);
  dprintf(1, "capacity 0: %d [%c]\n", n, small[0]);
  n = snprintf(0, 0, "%s%s", "abc", "defg");
  dprintf(1, "null buffer: %d\n", n);
  n = sprintf(buffer, "%s-%d", "sprintf", 9);
  dprintf(1, "sprintf: [%s] %d\n", buffer, n);
  /* Capacity 6 leaves "vsnpr", while the result is 9. */
  n = forward(small, 6, "%s", "vsnprintf");
  dprintf(1, "vsnprintf: [%s] %d\n", small, n);
}

/* Each size letter stores through an object of its own width; the bytes around it stay. */
struct Guarded {
  unsigned char before[8];
  unsigned char object[8];
  unsigned char after[8];
};

/* Bytes of the object from width onward must still hold the fill pattern, which catches a store
   wider than its size letter asks for. */
static int guards_intact(const struct Guarded* g, size_t width) {
  size_t i;
  for (i = 0; i < 8; ++i) {
    if (g->before[i] != 0xa5 || g->after[i] != 0xa5) return 0;
  }
  for (i = width; i < 8; ++i) {
    if (g->object[i] != 0xa5) return 0;
  }
  return 1;
}

static void count_stores(void) {
  static const char* const names[] = {"hhn", "hn", "n", "ln", "lln", "jn", "zn", "tn"};
  /* Indexed in step with names and the switch on i; the widths assume an 8-byte long, size_t and
     ptrdiff_t. */
  static const size_t widths[] = {1, 2, 4, 8, 8, 8, 8, 8};
  char text[301];
  memset(text, 'x', 300);
  text[300] = '\0';
  int i;
  for (i = 0; i < 8; ++i) {
    struct Guarded g;
    memset(&g, 0xa5, sizeof g);
    void* p = g.object;
    int n = 0;
    switch (i) {
      case 0:
        /* The count at this point is 300, which keeps only its low byte here: 300 - 256 = 44. The
           trailing dot makes the returned length 301, distinct from the stored count. */
        n = snprintf(buffer, sizeof buffer, "%s%hhn.", text, (signed char*)p);
        break;
      case 1:
        n = snprintf(buffer, sizeof buffer, "%s%hn.", text, (short*)p);
        break;
      case 2:
        n = snprintf(buffer, sizeof buffer, "%s%n.", text, (int*)p);
        break;
      case 3:
        n = snprintf(buffer, sizeof buffer, "%s%ln.", text, (long*)p);
        break;
      case 4:
        n = snprintf(buffer, sizeof buffer, "%s%lln.", text, (long long*)p);
        break;
      case 5:
        n = snprintf(buffer, sizeof buffer, "%s%jn.", text, (intmax_t*)p);
        break;
      case 6:
        n = snprintf(buffer, sizeof buffer, "%s%zn.", text, (size_t*)p);
        break;
      case 7:
        n = snprintf(buffer, sizeof buffer, "%s%tn.", text, (ptrdiff_t*)p);
        break;
    }
    long long stored = 0;
    switch (widths[i]) {
      case 1:
        stored = *(signed char*)p;
        break;
      case 2:
        stored = *(short*)p;
        break;
      case 4:
        stored = *(int*)p;
        break;
      default:
        stored = *(long long*)p;
        break;
    }
    dprintf(1, "count %s: %lld %s %d\n", names[i], stored,
            guards_intact(&g, widths[i]) ? "intact" : "overwritten", n);
  }
}

static void overflow(void) {
  errno = 0;
  /* The two widths add up to 2147483648, one more than an int can return. */
  int n = snprintf(0, 0, "%*d%*d", 1 << 30, 1, 1 << 30, 1);
  int e = errno;
  dprintf(1, "overflow: %d %d\n", n, e);
  /* A successful call need not clear errno, so the earlier failure would otherwise show up in the
     next line. */
  errno = 0;
  /* 2147483646 plus one character is exactly the largest int, the longest result that can still be
     reported. */
  n = snprintf(0, 0, "%2147483646d%c", 1, 'x');
  dprintf(1, "largest: %d %d\n", n, errno);
}

int main(void) {
  integers();
  floats();
  long_text();
  bounded();
  count_stores();
  overflow();
  dprintf(2, "%s %d\n", "to standard error", 2);
  return 0;
}

/* Allocator, string, formatted output, conversion, stream and math figures of one C
 * library. The same source is built against velmora's libc (run under the host kernel),
 * glibc and musl; libc_bench runs the three and prints the ratios.
 *
 *   bench_libc [MS]   run every case for about MS milliseconds (default 300)
 *
 * Prints one line per case: its name and the nanoseconds per operation, in
 * thousandths. Time comes from the kernel's millisecond clock in velmora and from the
 * monotonic clock elsewhere; each case repeats until it has run long enough that the
 * clock's resolution does not matter, and the best of three runs counts. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static uint64_t now_ms(void) {
#ifdef BENCH_VELMORA
  long ms;
  __asm__ volatile("syscall" : "=a"(ms) : "a"(15L) : "rcx", "r11", "memory");
  return (uint64_t)ms;
#else
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u;
#endif
}

/* Results go here so that no call can be dropped as unused. */
static volatile uintptr_t sink;

/* --- Output ------------------------------------------------------------------------ */

static void put(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') n++;
  (void)!write(1, s, n);
}

static void put_number(uint64_t v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char text[24];
  for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  put(text);
}

/* --- Fixtures ---------------------------------------------------------------------- */

enum { SMALL = 32, LARGE = 256 * 1024, NEEDLE = 8 };

static unsigned char* source;
static unsigned char* target;
static char* small_text;
static char* large_text;
static char needle[NEEDLE + 1];
static uint64_t seed = 0x853C49E6748FEA9Bu;

static uint64_t next_random(void) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

/* Lower-case letters and spaces, roughly like text, with no 'Z' and no '#'. */
static void fill_text(char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned r = (unsigned)(next_random() % 32);
    p[i] = r < 26 ? (char)('a' + r) : ' ';
  }
  p[n] = '\0';
}

/* The needle sits at the end: the search goes through the whole text. */
static void plant_needle(char* text, size_t n) {
  memcpy(text + n - NEEDLE, needle, NEEDLE);
}

static void set_up(void) {
  source = malloc(LARGE + 64);
  target = malloc(LARGE + 64);
  small_text = malloc(SMALL);
  large_text = malloc(LARGE);
  for (size_t i = 0; i < LARGE + 64; i++) source[i] = (unsigned char)next_random();
  fill_text(needle, NEEDLE);
  fill_text(small_text, SMALL - 1);
  fill_text(large_text, LARGE - 1);
  plant_needle(small_text, SMALL - 1);
  plant_needle(large_text, LARGE - 1);
}

/* --- Cases: each runs its operation `count` times ---------------------------------- */

static void memcpy_small(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)memcpy(target + (i & 7), source, SMALL);
}
static void memcpy_large(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)memcpy(target, source + 1, LARGE);
}
static void memset_small(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)memset(target + (i & 7), (int)i, SMALL);
}
static void memset_large(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)memset(target, (int)i, LARGE);
}
static void strlen_small(long count) {
  for (long i = 0; i < count; i++) sink += strlen(small_text);
}
static void strlen_large(long count) {
  for (long i = 0; i < count; i++) sink += strlen(large_text);
}
static void strchr_small(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)strchr(small_text, 'Z');
}
static void strchr_large(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)strchr(large_text, 'Z');
}
static void strstr_small(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)strstr(small_text, needle);
}
static void strstr_large(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)strstr(large_text, needle);
}

static void malloc_tiny(long count) {
  for (long i = 0; i < count; i++) {
    char* p = malloc(16);
    p[0] = (char)i;
    sink += (uintptr_t)p;
    free(p);
  }
}

static void malloc_big(long count) {
  for (long i = 0; i < count; i++) {
    char* p = malloc(1 << 20);
    p[0] = (char)i;
    sink += (uintptr_t)p;
    free(p);
  }
}

enum { LIVE = 10000 };
static void* live[LIVE];
static size_t live_size[LIVE];
static unsigned order[LIVE];

static void shuffle_order(void) {
  for (unsigned i = 0; i < LIVE; i++) order[i] = i;
  for (unsigned i = LIVE - 1; i > 0; i--) {
    unsigned j = (unsigned)(next_random() % (i + 1));
    unsigned t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  for (unsigned i = 0; i < LIVE; i++) live_size[i] = 16 + next_random() % 500;
}

/* Many blocks of mixed sizes allocated, then freed in random order; one operation is
 * one malloc and its free. */
static void malloc_many(long count) {
  for (long done = 0; done < count; done += LIVE) {
    for (unsigned i = 0; i < LIVE; i++) live[i] = malloc(live_size[i]);
    for (unsigned i = 0; i < LIVE; i++) free(live[order[i]]);
  }
}

/* Every other one of many blocks is free and each request is too big for those holes;
 * one operation is one malloc and its free. The holes are made before the clock starts
 * and closed after it stops. */
static void make_holes(void) {
  for (unsigned i = 0; i < LIVE; i++) live[i] = malloc(64);
  for (unsigned i = 0; i < LIVE; i += 2) free(live[i]);
}

static void close_holes(void) {
  for (unsigned i = 1; i < LIVE; i += 2) free(live[i]);
}

static void malloc_holes(long count) {
  for (long i = 0; i < count; i++) {
    void* p = malloc(200);
    sink += (uintptr_t)p;
    free(p);
  }
}

/* Many live blocks, one of them at random freed and allocated again, with a new size:
 * the steady churn of a long-running program. One operation is one free and one
 * malloc. */
static void make_live(void) {
  for (unsigned i = 0; i < LIVE; i++) live[i] = malloc(live_size[i]);
}

static void free_live(void) {
  for (unsigned i = 0; i < LIVE; i++) free(live[i]);
}

static void malloc_churn(long count) {
  for (long i = 0; i < count; i++) {
    unsigned k = order[i % LIVE];
    free(live[k]);
    live[k] = malloc(live_size[(k + (unsigned)i) % LIVE]);
  }
}

/* --- Timing ------------------------------------------------------------------------ */

typedef struct {
  const char* name;
  void (*run)(long count);
  long unit;               /* counts are rounded to multiples of this */
  void (*set_up)(void);    /* before the clock starts, or NULL */
  void (*tear_down)(void); /* after it stops, or NULL */
} Case;

/* --- Formatted output, conversions and streams ------------------------------------- */

enum { NUMBERS = 1024, TEXT_BYTES = 64, STREAM_BUFFER = 1 << 20, CHUNK = 64 };

static double doubles[NUMBERS];       /* spread over many magnitudes */
static double large_doubles[NUMBERS]; /* 1e20 to 1e60: %f prints every integer digit */
static char short_texts[NUMBERS][16];
static char long_texts[NUMBERS][32];
static char format_out[512];
static FILE* zero_in;
static FILE* null_out;

static double random_unit(void) {
  return (double)(next_random() >> 11) / 9007199254740992.0;
}

static void set_up_numbers(void) {
  static const char* const shorts[] = {"3.25", "1e5",    "0.001", "12345.678",
                                       "-7",   "2.5e-3", "42",    "0.1"};
  for (int i = 0; i < NUMBERS; i++) {
    int exponent = (int)(next_random() % 80) - 40;
    double scale = 1;
    for (int e = 0; e < (exponent < 0 ? -exponent : exponent); e++) scale *= 10;
    doubles[i] = exponent < 0 ? random_unit() / scale : random_unit() * scale;
    double big = 1e20;
    for (int e = (int)(next_random() % 41); e > 0; e--) big *= 10;
    large_doubles[i] = big * (1 + random_unit());
    strcpy(short_texts[i], shorts[i % 8]);
    snprintf(long_texts[i], sizeof long_texts[i], "%.17g", doubles[i]);
  }
  /* Big buffers, so the figures are the stream layer's and not the kernel's. */
  zero_in = fopen("/dev/zero", "r");
  null_out = fopen("/dev/null", "w");
  if (zero_in == NULL || null_out == NULL) {
    put("cannot open /dev/zero or /dev/null\n");
    exit(1);
  }
  setvbuf(zero_in, NULL, _IOFBF, STREAM_BUFFER);
  setvbuf(null_out, NULL, _IOFBF, STREAM_BUFFER);
}

static void printf_d(long count) {
  for (long i = 0; i < count; i++)
    sink +=
        (uintptr_t)snprintf(format_out, sizeof format_out, "%d", (int)((uint64_t)i * 2654435761u));
}

static void printf_s(long count) {
  for (long i = 0; i < count; i++)
    sink += (uintptr_t)snprintf(format_out, sizeof format_out, "%s", needle);
}

static void printf_g(long count) {
  for (long i = 0; i < count; i++)
    sink += (uintptr_t)snprintf(format_out, sizeof format_out, "%g", doubles[i % NUMBERS]);
}

static void printf_17g(long count) {
  for (long i = 0; i < count; i++)
    sink += (uintptr_t)snprintf(format_out, sizeof format_out, "%.17g", doubles[i % NUMBERS]);
}

static void printf_f_large(long count) {
  for (long i = 0; i < count; i++)
    sink += (uintptr_t)snprintf(format_out, sizeof format_out, "%f", large_doubles[i % NUMBERS]);
}

static void strtod_short(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)(strtod(short_texts[i % NUMBERS], NULL) * 8);
}

static void strtod_long(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)(strtod(long_texts[i % NUMBERS], NULL) > 1);
}

static void stream_getc(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)getc(zero_in);
}

static void stream_putc(long count) {
  for (long i = 0; i < count; i++) sink += (uintptr_t)putc((int)i & 0x7F, null_out);
}

static void stream_fread(long count) {
  for (long i = 0; i < count; i++) sink += fread(format_out, 1, CHUNK, zero_in);
}

static void stream_fwrite(long count) {
  for (long i = 0; i < count; i++) sink += fwrite(source + (i & 63), 1, CHUNK, null_out);
}

/* Calendar conversions over times from 1901 to 2038, and over times billions of years
 * away. */
#define TIMES 1024
static time_t near_times[TIMES];
static time_t far_times[TIMES];
static struct tm records[TIMES];

static void set_up_times(void) {
  for (int i = 0; i < TIMES; i++) {
    near_times[i] = (time_t)(int32_t)next_random();
    far_times[i] = (time_t)(next_random() >> 8) * ((next_random() & 1) ? 1 : -1);
    gmtime_r(&near_times[i], &records[i]);
  }
}

static void gmtime_near(long count) {
  struct tm tm;
  for (long i = 0; i < count; i++) sink += (uintptr_t)gmtime_r(&near_times[i & (TIMES - 1)], &tm);
}

static void gmtime_far(long count) {
  struct tm tm;
  for (long i = 0; i < count; i++) sink += (uintptr_t)gmtime_r(&far_times[i & (TIMES - 1)], &tm);
}

static void mktime_near(long count) {
  for (long i = 0; i < count; i++) {
    struct tm tm = records[i & (TIMES - 1)];
    tm.tm_mday += (int)(i & 63);
    sink += (uintptr_t)mktime(&tm);
  }
}

static void strftime_iso(long count) {
  for (long i = 0; i < count; i++)
    sink += strftime(format_out, sizeof format_out, "%Y-%m-%d %H:%M:%S", &records[i & (TIMES - 1)]);
}

static void strftime_c(long count) {
  for (long i = 0; i < count; i++)
    sink += strftime(format_out, sizeof format_out, "%c", &records[i & (TIMES - 1)]);
}

/* --- Math: each function on 1024 random arguments in turn ------------------------- */

enum { ARGUMENTS = 1024 };
static double trig_args[ARGUMENTS], exp_args[ARGUMENTS], log_args[ARGUMENTS];
static double pow_x[ARGUMENTS], pow_y[ARGUMENTS];
static volatile double math_sink;

static double uniform(double low, double high) {
  return low + (high - low) * (double)(next_random() >> 11) * 0x1p-53;
}

static void set_up_math(void) {
  for (int i = 0; i < ARGUMENTS; i++) {
    trig_args[i] = uniform(-10, 10);
    exp_args[i] = uniform(-700, 700);
    log_args[i] = ldexp(uniform(1, 2), (int)(next_random() % 200) - 100);
    pow_x[i] = uniform(0, 100);
    pow_y[i] = uniform(-20, 20);
  }
}

static void math_sin(long count) {
  double sum = 0;
  for (long i = 0; i < count; i++) sum += sin(trig_args[i & (ARGUMENTS - 1)]);
  math_sink = sum;
}
static void math_exp(long count) {
  double sum = 0;
  for (long i = 0; i < count; i++) sum += exp(exp_args[i & (ARGUMENTS - 1)]);
  math_sink = sum;
}
static void math_log(long count) {
  double sum = 0;
  for (long i = 0; i < count; i++) sum += log(log_args[i & (ARGUMENTS - 1)]);
  math_sink = sum;
}
static void math_pow(long count) {
  double sum = 0;
  for (long i = 0; i < count; i++) {
    sum += pow(pow_x[i & (ARGUMENTS - 1)], pow_y[i & (ARGUMENTS - 1)]);
  }
  math_sink = sum;
}

static const Case cases[] = {
    {"memcpy_small", memcpy_small, 1, NULL, NULL},
    {"memcpy_large", memcpy_large, 1, NULL, NULL},
    {"memset_small", memset_small, 1, NULL, NULL},
    {"memset_large", memset_large, 1, NULL, NULL},
    {"strlen_small", strlen_small, 1, NULL, NULL},
    {"strlen_large", strlen_large, 1, NULL, NULL},
    {"strchr_small", strchr_small, 1, NULL, NULL},
    {"strchr_large", strchr_large, 1, NULL, NULL},
    {"strstr_small", strstr_small, 1, NULL, NULL},
    {"strstr_large", strstr_large, 1, NULL, NULL},
    {"malloc_tiny", malloc_tiny, 1, NULL, NULL},
    {"malloc_big", malloc_big, 1, NULL, NULL},
    {"malloc_many", malloc_many, LIVE, NULL, NULL},
    {"malloc_holes", malloc_holes, 1, make_holes, close_holes},
    {"malloc_churn", malloc_churn, 1, make_live, free_live},
    {"printf_d", printf_d, 1, NULL, NULL},
    {"printf_s", printf_s, 1, NULL, NULL},
    {"printf_g", printf_g, 1, NULL, NULL},
    {"printf_.17g", printf_17g, 1, NULL, NULL},
    {"printf_f_large", printf_f_large, 1, NULL, NULL},
    {"strtod_short", strtod_short, 1, NULL, NULL},
    {"strtod_long", strtod_long, 1, NULL, NULL},
    {"getc", stream_getc, 1, NULL, NULL},
    {"putc", stream_putc, 1, NULL, NULL},
    {"fread_64", stream_fread, 1, NULL, NULL},
    {"fwrite_64", stream_fwrite, 1, NULL, NULL},
    {"gmtime_near", gmtime_near, 1, NULL, NULL},
    {"gmtime_far", gmtime_far, 1, NULL, NULL},
    {"mktime_near", mktime_near, 1, NULL, NULL},
    {"strftime_iso", strftime_iso, 1, NULL, NULL},
    {"strftime_c", strftime_c, 1, NULL, NULL},
    {"sin", math_sin, 1, NULL, NULL},
    {"exp", math_exp, 1, NULL, NULL},
    {"log", math_log, 1, NULL, NULL},
    {"pow", math_pow, 1, NULL, NULL},
};

static uint64_t timed(const Case* c, long count) {
  if (c->set_up) c->set_up();
  uint64_t start = now_ms();
  c->run(count);
  uint64_t elapsed = now_ms() - start;
  if (c->tear_down) c->tear_down();
  return elapsed;
}

/* Picoseconds per operation, best of three runs of about `target_ms` each. */
static uint64_t measure(const Case* c, uint64_t target_ms) {
  long count = c->unit;
  uint64_t elapsed;
  while ((elapsed = timed(c, count)) < target_ms / 10 + 5) count *= 2;
  count = (long)((double)count * (double)target_ms / (double)elapsed);
  count = (count / c->unit + 1) * c->unit;
  uint64_t best = UINT64_MAX;
  for (int round = 0; round < 3; round++) {
    uint64_t ms = timed(c, count);
    uint64_t ps = ms * 1000000000u / (uint64_t)count;
    if (ps < best) best = ps;
  }
  return best;
}

int main(int argc, char** argv) {
  uint64_t target_ms = 300;
  if (argc > 1) {
    target_ms = 0;
    for (const char* d = argv[1]; *d >= '0' && *d <= '9'; d++)
      target_ms = target_ms * 10 + (uint64_t)(*d - '0');
  }
  set_up();
  set_up_numbers();
  set_up_times();
  set_up_math();
  shuffle_order();
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    uint64_t ps = measure(&cases[i], target_ms);
    put(cases[i].name);
    put(" ");
    put_number(ps);
    put("\n");
  }
  return 0;
}

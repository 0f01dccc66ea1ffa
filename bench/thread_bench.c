/* Thread, lock and signal figures of one C library. The same source is built against
 * velmora's libc (run under the host kernel), glibc and musl; thread_bench runs the three
 * and prints the ratios.
 *
 *   bench_threads [MS]   run every case for about MS milliseconds (default 300)
 *
 * Prints one line per case: its name and the nanoseconds per operation, in thousandths.
 * Each case repeats until it has run long enough that the clock's resolution does not
 * matter, and the best of three runs counts. */
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

static uint64_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u;
}

static volatile uintptr_t sink;

static void put(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') n++;
  (void)!write(1, s, n);
}

static void put_number(uint64_t v) {
  char digits[24], text[24];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  put(text);
}

/* --- Cases ------------------------------------------------------------------------- */

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static long shared_counter;

static void mutex_uncontended(long count) {
  for (long i = 0; i < count; i++) {
    pthread_mutex_lock(&lock);
    shared_counter++;
    pthread_mutex_unlock(&lock);
  }
}

static void* add_half(void* arg) {
  long n = (long)(intptr_t)arg;
  for (long i = 0; i < n; i++) {
    pthread_mutex_lock(&lock);
    shared_counter++;
    pthread_mutex_unlock(&lock);
  }
  return 0;
}

/* Two threads taking turns at one mutex as fast as they can. */
static void mutex_contended(long count) {
  pthread_t t;
  pthread_create(&t, 0, add_half, (void*)(intptr_t)(count / 2));
  add_half((void*)(intptr_t)(count - count / 2));
  pthread_join(t, 0);
}

static void* nothing(void* arg) { return arg; }

static void thread_create_join(long count) {
  for (long i = 0; i < count; i++) {
    pthread_t t;
    void* r;
    pthread_create(&t, 0, nothing, (void*)(intptr_t)i);
    pthread_join(t, &r);
    sink += (uintptr_t)r;
  }
}

static pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
static long turn;       /* odd: the echo thread's turn */
static long last_turn;  /* where the echo thread stops */

static void* echo(void* arg) {
  (void)arg;
  pthread_mutex_lock(&lock);
  for (;;) {
    while (turn % 2 == 0 && turn < last_turn) pthread_cond_wait(&cond, &lock);
    if (turn >= last_turn) break;
    turn++;
    pthread_cond_signal(&cond);
  }
  pthread_mutex_unlock(&lock);
  return 0;
}

/* One round trip: signal the other thread, wait for its signal back. */
static void cond_round_trip(long count) {
  pthread_t t;
  turn = 0;
  last_turn = 2 * count;
  pthread_create(&t, 0, echo, 0);
  pthread_mutex_lock(&lock);
  while (turn < last_turn) {
    turn++;
    pthread_cond_signal(&cond);
    while (turn % 2 == 1) pthread_cond_wait(&cond, &lock);
  }
  pthread_cond_broadcast(&cond);
  pthread_mutex_unlock(&lock);
  pthread_join(t, 0);
}

static volatile sig_atomic_t caught;

static void on_signal(int sig) { caught += sig; }

/* Sending a signal to oneself, through the handler and back. */
static void signal_round_trip(long count) {
  for (long i = 0; i < count; i++) raise(SIGUSR1);
  sink += (uintptr_t)caught;
}

typedef struct {
  const char* name;
  void (*run)(long count);
} Case;

static const Case cases[] = {
    {"mutex_uncontended", mutex_uncontended},
    {"mutex_contended", mutex_contended},
    /* Again, now that the process has had a second thread: no library may skip the
     * atomic instructions any more. */
    {"mutex_uncontended_mt", mutex_uncontended},
    {"thread_create_join", thread_create_join},
    {"cond_round_trip", cond_round_trip},
    {"signal_round_trip", signal_round_trip},
};

static uint64_t timed(const Case* c, long count) {
  uint64_t start = now_ms();
  c->run(count);
  return now_ms() - start;
}

/* Picoseconds per operation, best of three runs of about `target_ms` each. */
static uint64_t measure(const Case* c, uint64_t target_ms) {
  long count = 1;
  uint64_t elapsed;
  while ((elapsed = timed(c, count)) < target_ms / 10 + 5) count *= 2;
  count = (long)((double)count * (double)target_ms / (double)elapsed) + 1;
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
  signal(SIGUSR1, on_signal);
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    uint64_t ps = measure(&cases[i], target_ms);
    put(cases[i].name);
    put(" ");
    put_number(ps);
    put("\n");
  }
  return 0;
}

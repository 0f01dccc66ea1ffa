/* What the debugger tests look at: a few calls with locals and a global, a
   function that writes, and on request a null dereference, a loop or a
   call that go on until the debugger ends them, a second thread, or an exec
   of itself. */
#include <pthread.h>
#include <string.h>
#include <unistd.h>

int total; /* the last sum, for the debugger to read */

static int square(int n) {
  int sq = n * n;
  return sq;
}

int accumulate(int count) {
  int sum = 0;
  for (int i = 1; i <= count; i++) sum += square(i);
  total = sum;
  return sum;
}

static void say(const char* text) {
  write(1, text, strlen(text));
}

int crash(volatile int* where) {
  return *where;
}

volatile int spinning = 1; /* cleared by the debugger */

static int spin(void) {
  unsigned long rounds = 0;
  say("spinning\n");
  while (spinning) rounds++;
  return rounds > 0 ? 5 : 1;
}

static void* worker(void* unused) {
  (void)unused;
  accumulate(4);
  return 0;
}

/* Waits in one long call, until the debugger ends it. */
static int doze(void) {
  say("sleeping\n");
  sleep(600);
  return 4;
}

/* A second thread runs through square first; then the first thread does. */
static int threads(void) {
  pthread_t other;
  if (pthread_create(&other, 0, worker, 0) != 0) return 1;
  pthread_join(other, 0);
  return square(3) == 9 && total == 30 ? 6 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "crash") == 0) return crash(0);
  if (argc > 1 && strcmp(argv[1], "spin") == 0) return spin();
  if (argc > 1 && strcmp(argv[1], "threads") == 0) return threads();
  if (argc > 1 && strcmp(argv[1], "sleep") == 0) return doze();
  if (argc > 2 && strcmp(argv[1], "exec") == 0) {
    char* again[] = {argv[2], 0};
    execv(argv[2], again);
    return 1;
  }
  /* As a daemon (no arguments, started as gdb_daemon) it ends with 0, as a
     driver that finds nothing to drive does. */
  int as_daemon = argc == 1 && strstr(argv[0], "gdb_daemon") != 0;
  int result = accumulate(4);
  say("done\n");
  if (result != 30) return 1;
  return as_daemon ? 0 : 7;
}

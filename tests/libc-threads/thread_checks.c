/* POSIX threads under the host kernel: creation and join, attributes, mutexes of every
 * type, condition variables, once, keys and their destructors, semaphores, timed waits
 * on both clocks, and per-thread errno. Many threads at once, with real contention. */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ctest.h"

/* Runs groups of checks one after another from main; with an extra argument the first four groups
   run five times in the same process. Helper threads hand their findings back through the join
   result, a pointer argument or a static variable, and the main thread judges them after joining
   or under the lock. Groups that repeat reset their counters on entry, while the later ones count
   on static variables that are still zero or on a once control that cannot be rearmed, so they run
   a single time. The condition tests share one mutex and condition variable, and each waiter
   therefore loops on its own flag. */
#define WORKERS 16
#define ROUNDS 2000

/* Reads the monotonic clock, so a change of the wall clock cannot distort a measured interval.
   Fractions are cut off: 5 s and 250999999 ns give 5250. */
static long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* --- create, join, results, stacks, attributes --- */

static void* square(void* arg) {
  /* The number travels inside the pointer itself, both ways, so no storage has to outlive the
     thread. */
  intptr_t n = (intptr_t)arg;
  return (void*)(n * n);
}

/* The array takes 15904 of the 20000 bytes asked for and leaves 4096 for whatever else needs the
   stack. Being volatile, its writes really happen, and 1 + 2 = 3 goes back through the argument. */
static void* stack_probe(void* arg) {
  /* The stack holds the attribute's size: touch its far end. */
  volatile char big[20000 - 4096];
  big[0] = 1;
  big[sizeof big - 1] = 2;
  *(int*)arg = big[0] + big[sizeof big - 1];
  return 0;
}

static void check_create_join(void) {
  ctest_case("create and join");
  pthread_t t[WORKERS];
  for (intptr_t i = 0; i < WORKERS; ++i) CHECK_INT(pthread_create(&t[i], 0, square, (void*)i), 0);
  /* Joining in reverse order shows that a result belongs to its thread and not to the order of
     finishing: the first join must give 15 * 15 = 225. */
  for (intptr_t i = WORKERS - 1; i >= 0; --i) {
    void* result = 0;
    CHECK_INT(pthread_join(t[i], &result), 0);
    CHECK_INT((intptr_t)result, i * i);
  }
  /* Threads that exist one after another, many times over. */
  for (int i = 0; i < 300; ++i) {
    pthread_t one;
    void* r = 0;
    /* The join is tried only if the creation worked, and the first failure ends the loop, so one
       fault is not reported hundreds of times. */
    if (pthread_create(&one, 0, square, (void*)(intptr_t)7) != 0 || pthread_join(one, &r) != 0 ||
        (intptr_t)r != 49) {
      CHECK(!"create and join in a loop");
      break;
    }
  }

  ctest_case("attributes");
  pthread_attr_t attr;
  size_t size = 0;
  int state = -1;
  CHECK_INT(pthread_attr_init(&attr), 0);
  CHECK_INT(pthread_attr_getstacksize(&attr, &size), 0);
  CHECK_INT(size, 262144);
  CHECK_INT(pthread_attr_setstacksize(&attr, 16383), EINVAL);
  pthread_t huge;
  /* The setter accepts absurd sizes and creation has to turn them down. Rounding the largest
     size_t up to whole pages would wrap round, while 1 << 46, which is 64 TiB, rounds cleanly and
     must fail for its size alone. */
  CHECK_INT(pthread_attr_setstacksize(&attr, ~(size_t)0), 0);
  CHECK_INT(pthread_create(&huge, &attr, square, 0), EAGAIN);
  CHECK_INT(pthread_attr_setstacksize(&attr, (size_t)1 << 46), 0);
  CHECK_INT(pthread_create(&huge, &attr, square, 0), EAGAIN);
  /* Deliberately not a multiple of the page size; the rounding shows in the descriptor below. */
  CHECK_INT(pthread_attr_setstacksize(&attr, 20000), 0);
  /* 2 is neither detach state, and the refused call must leave the attribute joinable, as the next
     lines confirm. */
  CHECK_INT(pthread_attr_setdetachstate(&attr, 2), EINVAL);
  CHECK_INT(pthread_attr_getdetachstate(&attr, &state), 0);
  CHECK_INT(state, PTHREAD_CREATE_JOINABLE);
  int touched = 0;
  pthread_t t20;
  CHECK_INT(pthread_create(&t20, &attr, stack_probe, &touched), 0);
  /* Treats the pthread_t as a pointer to the thread's descriptor and reads its sixth size_t, so a
     change of that layout breaks this line. 20000 rounds up to 5 pages of 4096, which is 20480.
     The read comes before the join because the descriptor need not exist afterwards. */
  CHECK_INT(((size_t*)t20)[5], 20480); /* the descriptor's stack size */
  CHECK_INT(pthread_join(t20, 0), 0);
  CHECK_INT(touched, 3);

  ctest_case("self, equal and ids");
  CHECK(pthread_equal(pthread_self(), pthread_self()));
  CHECK_INT(gettid(), getpid());
  CHECK_INT(pthread_join(pthread_self(), 0), EINVAL); /* the main thread */
}

/* An exec from a thread other than the first is refused; a fork first is the way. */
static void* exec_from_thread(void* arg) {
  (void)arg;
  char* argv[] = {"none", 0};
  /* execv returns only on failure, and errno belongs to this thread, so it is read here and passed
     on as the result. */
  execv("initfs:bin/none", argv);
  return (void*)(intptr_t)errno;
}

/* Both calls name a program that is not there, since a successful exec would replace the running
   checks. The differing errors, ENOSYS and then ENOENT, tell a refusal of the thread from a failed
   lookup. */
static void check_exec_from_thread(void) {
  ctest_case("exec from a thread");
  pthread_t t;
  void* err = 0;
  pthread_create(&t, 0, exec_from_thread, 0);
  pthread_join(t, &err);
  CHECK_INT((intptr_t)err, ENOSYS);
  char* argv[] = {"none", 0};
  CHECK_FAIL(execv("initfs:bin/none", argv), -1, ENOENT); /* the first thread may */
}

/* --- detach --- */

static volatile int detached_ran;

static void* detached_body(void* arg) {
  (void)arg;
  __atomic_add_fetch(&detached_ran, 1, __ATOMIC_SEQ_CST);
  return 0;
}

/* Covers a thread created detached and one detached after creation. Neither can be joined, so each
   adds to a counter, which is polled for at most 5 seconds until it reaches 2. */
static void check_detach(void) {
  ctest_case("detach");
  detached_ran = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t a, b;
  CHECK_INT(pthread_create(&a, &attr, detached_body, 0), 0);
  CHECK_INT(pthread_join(a, 0), EINVAL);
  CHECK_INT(pthread_create(&b, 0, detached_body, 0), 0);
  CHECK_INT(pthread_detach(b), 0);
  CHECK_INT(pthread_join(b, 0), EINVAL);
  long start = now_ms();
  while (__atomic_load_n(&detached_ran, __ATOMIC_SEQ_CST) < 2 && now_ms() - start < 5000)
    sched_yield();
  CHECK_INT(detached_ran, 2);
}

/* --- mutexes --- */

static pthread_mutex_t counter_lock = PTHREAD_MUTEX_INITIALIZER;
static long counter;

/* The increment is split into a load and a store, so a lock that lets two threads in loses
   updates. The yield comes at i = 0, 64 and so on up to 1984, 32 times per thread, and widens that
   gap. */
static void* add_many(void* arg) {
  pthread_mutex_t* m = arg;
  for (int i = 0; i < ROUNDS; ++i) {
    pthread_mutex_lock(m);
    long v = counter;
    if (i % 64 == 0) sched_yield(); /* hold it across a kernel call now and then */
    counter = v + 1;
    pthread_mutex_unlock(m);
  }
  return 0;
}

/* Works for a mutex of any type, which must be unlocked on entry. With exclusion intact the total
   is 16 * 2000 = 32000; a lost update makes it smaller. */
static void run_counters(pthread_mutex_t* m) {
  pthread_t t[WORKERS];
  counter = 0;
  for (int i = 0; i < WORKERS; ++i) pthread_create(&t[i], 0, add_many, m);
  for (int i = 0; i < WORKERS; ++i) pthread_join(t[i], 0);
  CHECK_INT(counter, (long)WORKERS * ROUNDS);
}

static pthread_mutex_t other_thread_mutex;
static int other_thread_result;

static void* unlock_from_elsewhere(void* arg) {
  (void)arg;
  other_thread_result = pthread_mutex_unlock(&other_thread_mutex);
  return 0;
}

/* Probes a mutex from a thread that does not own it and releases it again on success, so the probe
   leaves its state as it was. */
static void* try_elsewhere(void* arg) {
  int r = pthread_mutex_trylock(arg);
  if (r == 0) pthread_mutex_unlock(arg);
  return (void*)(intptr_t)r;
}

static void check_mutexes(void) {
  ctest_case("normal mutex under contention");
  run_counters(&counter_lock);

  ctest_case("recursive mutex");
  pthread_mutexattr_t ma;
  pthread_mutex_t rec;
  int type = -1;
  pthread_mutexattr_init(&ma);
  CHECK_INT(pthread_mutexattr_settype(&ma, 3), EINVAL);
  CHECK_INT(pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE), 0);
  CHECK_INT(pthread_mutexattr_gettype(&ma, &type), 0);
  CHECK_INT(type, PTHREAD_MUTEX_RECURSIVE);
  /* Only private mutexes are supported: the shared setting is refused with an error instead of
     being silently accepted. */
  CHECK_INT(pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED), EOPNOTSUPP);
  CHECK_INT(pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_PRIVATE), 0);
  pthread_mutex_init(&rec, &ma);
  CHECK_INT(pthread_mutex_lock(&rec), 0);
  CHECK_INT(pthread_mutex_lock(&rec), 0);
  CHECK_INT(pthread_mutex_trylock(&rec), 0);
  pthread_t t;
  void* r = 0;
  /* Three acquisitions less two releases leave a count of 1. The probe has to run in another
     thread, because here a trylock would succeed and raise the count. */
  pthread_mutex_unlock(&rec);
  pthread_mutex_unlock(&rec);
  pthread_create(&t, 0, try_elsewhere, &rec);
  pthread_join(t, &r);
  CHECK_INT((intptr_t)r, EBUSY); /* still held once */
  pthread_mutex_unlock(&rec);
  pthread_create(&t, 0, try_elsewhere, &rec);
  pthread_join(t, &r);
  CHECK_INT((intptr_t)r, 0); /* free now: the other thread took it */
  run_counters(&rec);

  ctest_case("error-checking mutex");
  pthread_mutex_t ec;
  /* The attribute object is reused; rec was already initialised from it and keeps its recursive
     type. */
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&ec, &ma);
  CHECK_INT(pthread_mutex_unlock(&ec), EPERM);
  CHECK_INT(pthread_mutex_lock(&ec), 0);
  /* The owner gets an error where a normal mutex would block for good. Trylock answers EBUSY even
     to the owner, unlike on the recursive mutex. */
  CHECK_INT(pthread_mutex_lock(&ec), EDEADLK);
  CHECK_INT(pthread_mutex_trylock(&ec), EBUSY);
  pthread_mutex_init(&other_thread_mutex, &ma);
  pthread_mutex_lock(&other_thread_mutex);
  pthread_create(&t, 0, unlock_from_elsewhere, 0);
  pthread_join(t, 0);
  CHECK_INT(other_thread_result, EPERM);
  /* Succeeds only if the other thread's refused unlock left this thread as the owner. */
  CHECK_INT(pthread_mutex_unlock(&other_thread_mutex), 0);
  CHECK_INT(pthread_mutex_unlock(&ec), 0);
  run_counters(&ec);

  ctest_case("trylock of a normal mutex");
  pthread_mutex_t n = PTHREAD_MUTEX_INITIALIZER;
  CHECK_INT(pthread_mutex_trylock(&n), 0);
  CHECK_INT(pthread_mutex_trylock(&n), EBUSY);
  CHECK_INT(pthread_mutex_unlock(&n), 0);
}

/* --- condition variables: ping-pong between two threads, broadcast to many --- */

static pthread_mutex_t pp_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t pp_cond = PTHREAD_COND_INITIALIZER;
static int pp_turn; /* 0: ping's turn, 1: pong's */
static int pp_count;

/* Hands the turn back once per round. A single signal is enough, because the thread that sends it
   is not waiting, so the only possible waiter is the other player. */
static void* pong(void* arg) {
  (void)arg;
  for (int i = 0; i < ROUNDS; ++i) {
    pthread_mutex_lock(&pp_lock);
    while (pp_turn != 1) pthread_cond_wait(&pp_cond, &pp_lock);
    pp_turn = 0;
    ++pp_count;
    pthread_cond_signal(&pp_cond);
    pthread_mutex_unlock(&pp_lock);
  }
  return 0;
}

static int gate_open;
static int gate_passed;

static void* wait_gate(void* arg) {
  (void)arg;
  pthread_mutex_lock(&pp_lock);
  while (!gate_open) pthread_cond_wait(&pp_cond, &pp_lock);
  /* Counted under the lock. A thread that arrives after the gate has opened skips the wait and is
     still counted. */
  ++gate_passed;
  pthread_mutex_unlock(&pp_lock);
  return 0;
}

static int late_signal;

static void* signal_later(void* arg) {
  (void)arg;
  /* The delay gives the main thread time to block first. The flag is set under the mutex, so the
     wake-up cannot fall between the waiter's test and its wait. */
  usleep(50000);
  pthread_mutex_lock(&pp_lock);
  late_signal = 1;
  pthread_cond_broadcast(&pp_cond);
  pthread_mutex_unlock(&pp_lock);
  return 0;
}

static void check_conditions(void) {
  ctest_case("condition ping-pong");
  pp_count = 0;
  gate_open = 0;
  gate_passed = 0;
  late_signal = 0;
  pthread_t t;
  pthread_create(&t, 0, pong, 0);
  for (int i = 0; i < ROUNDS; ++i) {
    pthread_mutex_lock(&pp_lock);
    /* Each round gives the turn away and waits to get it back, so neither side can run ahead and
       pong counts exactly one hit per round. */
    pp_turn = 1;
    pthread_cond_signal(&pp_cond);
    while (pp_turn != 0) pthread_cond_wait(&pp_cond, &pp_lock);
    pthread_mutex_unlock(&pp_lock);
  }
  pthread_join(t, 0);
  CHECK_INT(pp_count, ROUNDS);

  ctest_case("broadcast");
  pthread_t w[WORKERS];
  for (int i = 0; i < WORKERS; ++i) pthread_create(&w[i], 0, wait_gate, 0);
  /* Lets many of the threads reach the wait, so that the broadcast has a crowd to wake. The result
     does not depend on it, as latecomers find the gate open. */
  usleep(20000);
  pthread_mutex_lock(&pp_lock);
  gate_open = 1;
  pthread_cond_broadcast(&pp_cond);
  pthread_mutex_unlock(&pp_lock);
  for (int i = 0; i < WORKERS; ++i) pthread_join(w[i], 0);
  CHECK_INT(gate_passed, WORKERS);
}

static void check_timed_waits(void) {
  ctest_case("timed waits on both clocks");
  static const clockid_t clocks[] = {CLOCK_REALTIME, CLOCK_MONOTONIC};
  for (int c = 0; c < 2; ++c) {
    pthread_condattr_t ca;
    pthread_cond_t cond;
    clockid_t got = -1;
    pthread_condattr_init(&ca);
    /* 2 is neither the realtime clock (0) nor the monotonic one (1). */
    CHECK_INT(pthread_condattr_setclock(&ca, 2), EINVAL);
    CHECK_INT(pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED), EOPNOTSUPP);
    CHECK_INT(pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_PRIVATE), 0);
    CHECK_INT(pthread_condattr_setclock(&ca, clocks[c]), 0);
    CHECK_INT(pthread_condattr_getclock(&ca, &got), 0);
    CHECK_INT(got, clocks[c]);
    pthread_cond_init(&cond, &ca);
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    struct timespec deadline;
    pthread_mutex_lock(&m);
    /* In the past: at once, and the mutex is still held. */
    clock_gettime(clocks[c], &deadline);
    deadline.tv_sec -= 1;
    CHECK_INT(pthread_cond_timedwait(&cond, &m, &deadline), ETIMEDOUT);
    /* A normal mutex answers EBUSY even to its holder, so this shows that the wait took the mutex
       again before it returned. */
    CHECK_INT(pthread_mutex_trylock(&m), EBUSY);
    /* One more than the largest valid nanosecond count. The deadline also lies in the past, so the
       range check has to come before the time check. */
    deadline.tv_nsec = 1000000000;
    CHECK_INT(pthread_cond_timedwait(&cond, &m, &deadline), EINVAL);
    /* Ahead: it waits about that long, then holds the mutex again. */
    clock_gettime(clocks[c], &deadline);
    deadline.tv_sec += 2;
    long start = now_ms();
    CHECK_INT(pthread_cond_timedwait(&cond, &m, &deadline), ETIMEDOUT);
    long waited = now_ms() - start;
    /* The wait is measured on the monotonic clock. A realtime deadline can move against it, hence
       the looser lower bound of 1000 ms. */
    CHECK(waited >= (clocks[c] == CLOCK_MONOTONIC ? 2000 : 1000));
    CHECK(waited < 4000);
    CHECK_INT(pthread_mutex_trylock(&m), EBUSY);
    pthread_mutex_unlock(&m);
  }

  ctest_case("timed wait far ahead, signalled");
  pthread_t s;
  pthread_create(&s, 0, signal_later, 0);
  /* The largest seconds value with the largest valid nanoseconds: arithmetic that overflows on it
     would make the deadline look past and end the wait early. */
  struct timespec far = {0x7fffffffffffffffL, 999999999};
  pthread_mutex_lock(&pp_lock);
  /* The loop below stops on the flag or on the first error, so r is still 0 at the end only if no
     wait failed or timed out. */
  int r = 0;
  while (!late_signal && r == 0) r = pthread_cond_timedwait(&pp_cond, &pp_lock, &far);
  pthread_mutex_unlock(&pp_lock);
  CHECK_INT(r, 0);
  CHECK_INT(late_signal, 1);
  pthread_join(s, 0);
}

/* --- once --- */

static pthread_once_t once = PTHREAD_ONCE_INIT;
static int once_runs;

static void once_body(void) {
  usleep(10000); /* the others arrive while it runs */
  /* Needs no atomic: pthread_once runs the body in one thread and makes its effects visible to
     every caller before it returns. */
  ++once_runs;
}

static void* call_once(void* arg) {
  (void)arg;
  pthread_once(&once, once_body);
  return (void*)(intptr_t)once_runs;
}

static void check_once(void) {
  ctest_case("once");
  pthread_t t[WORKERS];
  for (int i = 0; i < WORKERS; ++i) pthread_create(&t[i], 0, call_once, 0);
  for (int i = 0; i < WORKERS; ++i) {
    void* seen = 0;
    pthread_join(t[i], &seen);
    CHECK_INT((intptr_t)seen, 1); /* nobody returns before it has run */
  }
  CHECK_INT(once_runs, 1);
}

/* --- keys --- */

static pthread_key_t key_a, key_b;
static int destructor_calls;
static int resets_left;

/* Each thread's value points to its own slot, so a plain increment will do there; the shared total
   is atomic because many threads may exit at once. */
static void count_destructor(void* value) {
  ++*(int*)value;
  __atomic_add_fetch(&destructor_calls, 1, __ATOMIC_SEQ_CST);
}

/* Sets its key again: called once per pass, for 4 passes in all. */
static void resetting_destructor(void* value) {
  __atomic_add_fetch(&destructor_calls, 1, __ATOMIC_SEQ_CST);
  if (resets_left-- > 0) pthread_setspecific(key_b, value);
}

static void* use_keys(void* arg) {
  CHECK(pthread_getspecific(key_a) == 0); /* every thread starts with NULL */
  pthread_setspecific(key_a, arg);
  CHECK(pthread_getspecific(key_a) == arg);
  return 0;
}

static void* reset_keys(void* arg) {
  pthread_setspecific(key_b, arg);
  return 0;
}

static void check_keys(void) {
  ctest_case("keys and destructors");
  CHECK_INT(pthread_key_create(&key_a, count_destructor), 0);
  CHECK_INT(pthread_key_create(&key_b, resetting_destructor), 0);
  int hits[WORKERS] = {0};
  pthread_t t[WORKERS];
  for (int i = 0; i < WORKERS; ++i) pthread_create(&t[i], 0, use_keys, &hits[i]);
  for (int i = 0; i < WORKERS; ++i) pthread_join(t[i], 0);
  int all_once = 1;
  /* Joining waits for the destructors too, so each slot is final here and must hold exactly 1. */
  for (int i = 0; i < WORKERS; ++i) all_once &= hits[i] == 1;
  CHECK(all_once);
  CHECK_INT(destructor_calls, WORKERS);
  CHECK(pthread_getspecific(key_a) == 0); /* the main thread's own slot is untouched */

  destructor_calls = 0;
  /* Far more resets than there are passes, so it is the limit on passes that ends the calls and
     not this counter. The value set by the thread just has to be non-null, or no destructor would
     run. */
  resets_left = 100;
  pthread_t r;
  pthread_create(&r, 0, reset_keys, &hits[0]);
  pthread_join(r, 0);
  CHECK_INT(destructor_calls, 4);

  ctest_case("key limits");
  CHECK_INT(pthread_key_delete(key_b), 0);
  CHECK_INT(pthread_key_delete(key_b), EINVAL);
  CHECK_INT(pthread_setspecific(key_b, &hits[0]), EINVAL);
  CHECK(pthread_getspecific(1000) == 0);
  pthread_key_t keys[PTHREAD_KEYS_MAX];
  int made = 0;
  while (made < PTHREAD_KEYS_MAX && pthread_key_create(&keys[made], 0) == 0) ++made;
  CHECK_INT(made, PTHREAD_KEYS_MAX - 1); /* key_a is still in use */
  pthread_key_t extra;
  CHECK_INT(pthread_key_create(&extra, 0), EAGAIN);
  for (int i = 0; i < made; ++i) pthread_key_delete(keys[i]);
  CHECK_INT(pthread_key_create(&extra, 0), 0);
  CHECK_INT(extra, keys[0]); /* the lowest free one */
}

/* --- semaphores --- */

static sem_t items, slots;
static long produced_sum, consumed_sum;

/* Waits for a free slot and then announces an item, so at most 4 items are outstanding. The base
   keeps the producers' numbers apart. */
static void* producer(void* arg) {
  intptr_t base = (intptr_t)arg;
  for (int i = 0; i < ROUNDS; ++i) {
    sem_wait(&slots);
    __atomic_add_fetch(&produced_sum, base + i, __ATOMIC_SEQ_CST);
    sem_post(&items);
  }
  return 0;
}

static void* consumer(void* arg) {
  (void)arg;
  for (int i = 0; i < ROUNDS; ++i) {
    sem_wait(&items);
    /* Adds 1 per item, so this sum is a count of items and not a total of their values. */
    __atomic_add_fetch(&consumed_sum, 1, __ATOMIC_SEQ_CST);
    sem_post(&slots);
  }
  return 0;
}

static void check_semaphores(void) {
  ctest_case("semaphores");
  sem_t s;
  int value = -1;
  /* One more than 2147483647, the largest semaphore value. */
  CHECK_FAIL(sem_init(&s, 0, 0x80000000u), -1, EINVAL);
  CHECK_INT(sem_init(&s, 0, 2), 0);
  CHECK_INT(sem_trywait(&s), 0);
  CHECK_INT(sem_getvalue(&s, &value), 0);
  CHECK_INT(value, 1);
  CHECK_INT(sem_wait(&s), 0);
  CHECK_FAIL(sem_trywait(&s), -1, EAGAIN);
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  /* The count is 0 by now, so the call must look at the deadline, which has already passed. */
  deadline.tv_sec -= 1;
  CHECK_FAIL(sem_timedwait(&s, &deadline), -1, ETIMEDOUT);
  deadline.tv_nsec = -1;
  CHECK_FAIL(sem_timedwait(&s, &deadline), -1, EINVAL);
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 1;
  long start = now_ms();
  CHECK_FAIL(sem_timedwait(&s, &deadline), -1, ETIMEDOUT);
  CHECK(now_ms() - start >= 1);
  CHECK_INT(sem_post(&s), 0);
  CHECK_INT(sem_timedwait(&s, &deadline), 0); /* available: no wait, no time check */
  CHECK_INT(sem_init(&s, 0, SEM_VALUE_MAX), 0);
  CHECK_FAIL(sem_post(&s), -1, EOVERFLOW);
  CHECK_INT(sem_destroy(&s), 0);

  ctest_case("semaphores between producers and consumers");
  sem_init(&items, 0, 0);
  sem_init(&slots, 0, 4);
  pthread_t p[4], c[4];
  /* Four producers and four consumers each do 2000 rounds. The two sides must match, or a thread
     would wait for good and its join with it. */
  for (intptr_t i = 0; i < 4; ++i) {
    pthread_create(&p[i], 0, producer, (void*)(i * 100000));
    pthread_create(&c[i], 0, consumer, 0);
  }
  for (int i = 0; i < 4; ++i) {
    pthread_join(p[i], 0);
    pthread_join(c[i], 0);
  }
  /* Recomputes the sum without threads: the bases give 600000 * 2000 and the offsets 4 * 1999000,
     together 1207996000. */
  long expected = 0;
  for (long i = 0; i < 4; ++i)
    for (long k = 0; k < ROUNDS; ++k) expected += i * 100000 + k;
  CHECK_INT(produced_sum, expected);
  CHECK_INT(consumed_sum, 4L * ROUNDS);
  /* At rest every slot has been given back and no item is left over. */
  CHECK_INT(sem_getvalue(&slots, &value), 0);
  CHECK_INT(value, 4);
  CHECK_INT(sem_getvalue(&items, &value), 0);
  CHECK_INT(value, 0);
}

/* --- errno and the thread pointer per thread --- */

static void* own_errno(void* arg) {
  errno = (int)(intptr_t)arg;
  /* Gives the other threads time to store their own values; a shared errno would then no longer
     match. */
  usleep(1000);
  uintptr_t tp;
  /* On x86-64 the first word at the thread pointer holds the pointer's own value, which identifies
     the thread. A result of 0 is kept for an errno that changed. */
  __asm__("mov %%fs:0, %0" : "=r"(tp));
  return (void*)(errno == (int)(intptr_t)arg ? tp : 0);
}

static void check_errno(void) {
  ctest_case("errno per thread");
  errno = 0;
  pthread_t t[WORKERS];
  for (intptr_t i = 0; i < WORKERS; ++i) pthread_create(&t[i], 0, own_errno, (void*)(i + 1));
  uintptr_t tps[WORKERS];
  for (int i = 0; i < WORKERS; ++i) {
    void* r;
    pthread_join(t[i], &r);
    tps[i] = (uintptr_t)r;
    CHECK(tps[i] != 0);
  }
  int distinct = 1;
  /* Compares each pair once, 120 in all. Zero entries are passed over, since they have already
     been reported above. */
  for (int i = 0; i < WORKERS; ++i)
    for (int k = i + 1; k < WORKERS; ++k) distinct &= tps[i] != tps[k] || tps[i] == 0;
  CHECK(distinct);
  CHECK_INT(errno, 0);
}

int main(int argc, char** argv) {
  (void)argv;
  /* Repeated runs make races show. */
  int repeats = argc > 1 ? 5 : 1;
  for (int i = 0; i < repeats; ++i) {
    check_create_join();
    check_detach();
    check_mutexes();
    check_conditions();
  }
  check_timed_waits();
  check_exec_from_thread();
  check_once();
  check_keys();
  check_semaphores();
  check_errno();
  return ctest_finish();
}

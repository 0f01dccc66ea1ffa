/* Signals under the host kernel: handlers and their masks, blocking and pending sets,
 * ignoring and default actions, calls blocked in read, sleep, poll, futex and waitpid
 * cut short, sigsuspend, the kill permission rule, and a handler that runs between any
 * two instructions leaving every register as it found it. */
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ctest.h"

/* Runs nine groups of signal checks one after another in a single process, each recording its
   results through the ctest macros, and main returns the final tally. on_signal reports through
   volatile globals: it counts deliveries and stores the signal and the mask in force, and the
   checks reset the counter before the step they measure. Blocking calls are cut short by a forked
   helper that signals its parent after a delay. Dispositions, the mask and the semaphore carry
   over between groups, so the order in main matters: check_thread_choice uses the SIGUSR1 handler
   and the semaphore that check_interrupted_calls set up. */
static volatile int handled;
static volatile int last_signal;
static volatile sigset_t mask_in_handler;

static void on_signal(int sig) {
  sigset_t now;
  /* A null set makes this a pure query, so the first argument has no effect. The result goes
     through a plain local because the call takes no pointer to volatile. */
  sigprocmask(SIG_BLOCK, 0, &now);
  mask_in_handler = now;
  last_signal = sig;
  ++handled;
}

static sigset_t current_mask(void) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, 0, &now);
  return now;
}

static sigset_t only(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  return set;
}

/* A child that sends SIG to its parent after DELAY_US, then ends. */
static pid_t signal_me_later(int sig, int delay_us) {
  /* Taken before the fork, since getpid in the child would name the child. The delay has to
     outlast the caller's way into its blocking call: a signal handled earlier would not interrupt
     that call. */
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    usleep(delay_us);
    kill(parent, sig);
    _exit(0);
  }
  return child;
}

static int wait_status(pid_t pid) {
  int status = -1;
  /* A handled signal can cut this wait short too, so EINTR retries. Any other failure ends the
     loop with status still -1. */
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

static void check_handlers_and_masks(void) {
  ctest_case("handler and its mask");
  struct sigaction act, old;
  memset(&act, 0, sizeof act);
  act.sa_handler = on_signal;
  /* Blocked in addition to SIGUSR1, which is blocked during its own handler because the zeroed
     flags lack SA_NODEFER. The handler should therefore see both signals in its mask. */
  act.sa_mask = only(SIGUSR2);
  CHECK_INT(sigaction(SIGUSR1, &act, 0), 0);
  handled = 0;
  CHECK_INT(raise(SIGUSR1), 0);
  CHECK_INT(handled, 1);
  CHECK_INT(last_signal, SIGUSR1);
  CHECK(sigismember((sigset_t*)&mask_in_handler, SIGUSR1));
  CHECK(sigismember((sigset_t*)&mask_in_handler, SIGUSR2));
  CHECK_HEX(current_mask(), 0); /* back once the handler returned */

  ctest_case("sigaction query");
  memset(&old, 0, sizeof old);
  CHECK_INT(sigaction(SIGUSR1, 0, &old), 0);
  CHECK(old.sa_handler == on_signal);
  CHECK_HEX(old.sa_mask, only(SIGUSR2));
  handled = 0;
  raise(SIGUSR1); /* the query left the handler in place */
  CHECK_INT(handled, 1);
  /* Signal 0 and signal 32 lie outside the accepted range, and SIGKILL can never be given a
     handler. */
  CHECK_FAIL(sigaction(0, &act, 0), -1, EINVAL);
  CHECK_FAIL(sigaction(32, &act, 0), -1, EINVAL);
  CHECK_FAIL(sigaction(SIGKILL, &act, 0), -1, EINVAL);
  CHECK(signal(SIGUSR2, on_signal) == SIG_DFL);
  CHECK(signal(SIGUSR2, SIG_DFL) == on_signal);

  /* signal installs its handler with an empty mask: a later query reports that mask, and
   * does not bring back the one an earlier sigaction gave. */
  ctest_case("signal after sigaction");
  /* Puts the SIGUSR2 mask back in place first, so that the query after signal can show that it was
     dropped. */
  CHECK_INT(sigaction(SIGUSR1, &act, 0), 0);
  CHECK(signal(SIGUSR1, on_signal) == on_signal);
  memset(&old, 0, sizeof old);
  CHECK_INT(sigaction(SIGUSR1, 0, &old), 0);
  CHECK(old.sa_handler == on_signal);
  CHECK_HEX(old.sa_mask, 0);
  handled = 0;
  raise(SIGUSR1);
  CHECK_INT(handled, 1);
  CHECK(sigismember((sigset_t*)&mask_in_handler, SIGUSR1));
  CHECK(!sigismember((sigset_t*)&mask_in_handler, SIGUSR2));

  ctest_case("blocked signals wait as pending");
  sigset_t block = only(SIGUSR1), pending, old_mask;
  handled = 0;
  CHECK_INT(sigprocmask(SIG_BLOCK, &block, &old_mask), 0);
  CHECK_HEX(old_mask, 0);
  raise(SIGUSR1);
  raise(SIGUSR1); /* one pending signal of a kind */
  CHECK_INT(handled, 0);
  CHECK_INT(sigpending(&pending), 0);
  CHECK_HEX(pending, only(SIGUSR1));
  CHECK_INT(sigprocmask(SIG_UNBLOCK, &block, 0), 0);
  CHECK_INT(handled, 1); /* taken on the way out of the unblocking call */
  sigpending(&pending);
  CHECK_HEX(pending, 0);
  sigset_t all;
  sigfillset(&all);
  /* Every bit is requested, but SIGKILL and SIGSTOP cannot be blocked, so the mask read back must
     lack them. */
  CHECK_INT(pthread_sigmask(SIG_SETMASK, &all, &old_mask), 0);
  sigset_t now = current_mask();
  CHECK(!sigismember(&now, SIGKILL) && !sigismember(&now, SIGSTOP));
  CHECK(sigismember(&now, SIGUSR1) && sigismember(&now, SIGTERM));
  /* 7 is no valid operation. pthread_sigmask returns the error number itself instead of -1 with
     errno, hence CHECK_INT and not CHECK_FAIL. */
  CHECK_INT(pthread_sigmask(7, &all, 0), EINVAL);
  sigprocmask(SIG_SETMASK, &old_mask, 0);

  ctest_case("ignoring");
  signal(SIGUSR2, SIG_IGN);
  CHECK_INT(raise(SIGUSR2), 0); /* still here */
  block = only(SIGUSR2);
  /* A real handler has to be in place before the raise, so that the blocked signal is kept as
     pending and the switch to SIG_IGN has something to discard. */
  signal(SIGUSR2, on_signal);
  sigprocmask(SIG_BLOCK, &block, 0);
  raise(SIGUSR2);
  signal(SIGUSR2, SIG_IGN); /* drops the pending one */
  sigpending(&pending);
  CHECK_HEX(pending, 0);
  handled = 0;
  /* With the handler back, a pending signal that had survived would raise the count on unblocking;
     0 shows that it is gone. */
  signal(SIGUSR2, on_signal);
  sigprocmask(SIG_UNBLOCK, &block, 0);
  CHECK_INT(handled, 0);
  CHECK_INT(raise(SIGCHLD), 0); /* ignored by default */
  CHECK_INT(raise(SIGWINCH), 0);
}

/* Queries while another process keeps sending the signal: a query never leaves the
 * signal meeting its default action, which would end the process. */
static void check_query_under_fire(void) {
  ctest_case("sigaction query while the signal keeps coming");
  signal(SIGUSR1, on_signal);
  int fds[2];
  pipe(fds);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    /* The pipe is the stop signal: poll returns 0 while a write end is open and reports the
       hang-up once the last one closes. The child's own copy would keep the loop running for ever. */
    close(fds[1]);
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 0) == 0) kill(parent, SIGUSR1);
    _exit(0);
  }
  close(fds[0]);
  handled = 0;
  int same = 1;
  /* Makes at least 300 queries, then goes on until 20 signals have arrived, up to 3000. With the
     20th signal at query 120 it still runs to 300; with only 19 it stops at 3000. */
  for (int i = 0; i < 3000 && (i < 300 || handled < 20); ++i) {
    struct sigaction old;
    sigaction(SIGUSR1, 0, &old);
    same &= old.sa_handler == on_signal;
  }
  /* Must come before the wait, because the child sends until this end closes. */
  close(fds[1]);
  wait_status(child);
  CHECK(same);
  CHECK(handled > 0);
}

static void check_default_actions(void) {
  ctest_case("default actions");
  pid_t child = fork();
  if (child == 0) {
    raise(SIGTERM);
    /* Reached only if the raise failed to end the child; the exit would then make WIFSIGNALED
       false. */
    _exit(3);
  }
  int status = wait_status(child);
  CHECK(WIFSIGNALED(status));
  CHECK_INT(WTERMSIG(status), SIGTERM);

  /* Blocked, a terminating signal waits; unblocked, it ends the process. */
  int pipe_fds[2];
  pipe(pipe_fds);
  child = fork();
  if (child == 0) {
    sigset_t block = only(SIGTERM);
    sigprocmask(SIG_BLOCK, &block, 0);
    raise(SIGTERM);
    /* The byte proves that the child outlived the raise while SIGTERM was blocked, which its final
       status alone could not tell. */
    write(pipe_fds[1], "x", 1);
    sigprocmask(SIG_UNBLOCK, &block, 0);
    _exit(3);
  }
  char c = 0;
  CHECK_INT(read(pipe_fds[0], &c, 1), 1);
  status = wait_status(child);
  CHECK(WIFSIGNALED(status));
  CHECK_INT(WTERMSIG(status), SIGTERM);
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  child = fork();
  if (child == 0) {
    signal(SIGTERM, SIG_IGN);
    raise(SIGTERM);
    _exit(4);
  }
  status = wait_status(child);
  CHECK(WIFEXITED(status));
  CHECK_INT(WEXITSTATUS(status), 4);
}

static sem_t never_posted;

static void check_interrupted_calls(void) {
  /* Every case below expects the call to fail with EINTR or end early, so a handler installed by
     signal must not restart interrupted calls. */
  signal(SIGUSR1, on_signal);
  int fds[2];
  pipe(fds);
  pid_t sender;

  ctest_case("read on a pipe");
  handled = 0;
  sender = signal_me_later(SIGUSR1, 100000);
  char buf[4];
  /* The pipe is empty and its write end stays open here, so neither data nor end of file can end
     the read. */
  CHECK_FAIL(read(fds[0], buf, sizeof buf), -1, EINTR);
  CHECK_INT(handled, 1);
  wait_status(sender);

  ctest_case("poll");
  handled = 0;
  sender = signal_me_later(SIGUSR1, 100000);
  struct pollfd p = {fds[0], POLLIN, 0};
  CHECK_FAIL(poll(&p, 1, 5000), -1, EINTR);
  CHECK_INT(handled, 1);
  wait_status(sender);

  ctest_case("sleep");
  handled = 0;
  sender = signal_me_later(SIGUSR1, 100000);
  unsigned left = sleep(5);
  /* The signal comes after about 0.1 s, leaving 4.9 s, which may be reported as 4 or 5 whole
     seconds. */
  CHECK(left >= 4 && left <= 5);
  CHECK_INT(handled, 1);
  wait_status(sender);

  ctest_case("nanosleep");
  handled = 0;
  sender = signal_me_later(SIGUSR1, 100000);
  struct timespec req = {5, 0}, rem = {0, 0};
  CHECK_FAIL(nanosleep(&req, &rem), -1, EINTR);
  CHECK(rem.tv_sec >= 4 && rem.tv_sec <= 5);
  CHECK_INT(handled, 1);
  wait_status(sender);

  ctest_case("futex wait (semaphore)");
  handled = 0;
  sem_init(&never_posted, 0, 0);
  sender = signal_me_later(SIGUSR1, 100000);
  CHECK_FAIL(sem_wait(&never_posted), -1, EINTR);
  CHECK_INT(handled, 1);
  wait_status(sender);

  ctest_case("waitpid");
  handled = 0;
  /* Sleeps far longer than the 0.1 s delay, and waitpid names this child, so the sender's own end
     cannot satisfy the wait. */
  pid_t sleeper = fork();
  if (sleeper == 0) {
    sleep(10);
    _exit(0);
  }
  sender = signal_me_later(SIGUSR1, 100000);
  int status;
  CHECK_FAIL(waitpid(sleeper, &status, 0), -1, EINTR);
  CHECK_INT(handled, 1);
  kill(sleeper, SIGKILL);
  CHECK_INT(WTERMSIG(wait_status(sleeper)), SIGKILL);
  wait_status(sender);

  ctest_case("sigsuspend");
  sigset_t block = only(SIGUSR1), empty;
  sigemptyset(&empty);
  /* Blocked before the sender exists, so an early signal stays pending instead of being handled
     too soon. sigsuspend swaps the mask and waits as one step, which closes that gap. */
  sigprocmask(SIG_BLOCK, &block, 0);
  handled = 0;
  sender = signal_me_later(SIGUSR1, 100000);
  CHECK_FAIL(sigsuspend(&empty), -1, EINTR);
  CHECK_INT(handled, 1);
  CHECK(!sigismember((sigset_t*)&mask_in_handler, SIGUSR2));
  CHECK_HEX(current_mask(), block); /* the old mask is back */
  wait_status(sender);
  /* One already pending ends it at once. */
  raise(SIGUSR1);
  CHECK_FAIL(sigsuspend(&empty), -1, EINTR);
  /* The count was not reset, so 2 is one delivery from each sigsuspend. */
  CHECK_INT(handled, 2);
  sigprocmask(SIG_UNBLOCK, &block, 0);
  close(fds[0]);
  close(fds[1]);
}

/* The thread that does not block a signal takes it. */
static void* wait_in_worker(void* arg) {
  (void)arg;
  /* errno belongs to the thread, so the worker hands its value back as the thread's result. */
  int r = sem_wait(&never_posted);
  return (void*)(intptr_t)(r < 0 ? errno : 0);
}

static void check_thread_choice(void) {
  ctest_case("a signal goes to a thread that does not block it");
  sigset_t block = only(SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, 0);
  pthread_t t;
  sigset_t worker_mask;
  sigemptyset(&worker_mask);
  handled = 0;
  /* A new thread inherits its creator's mask. The mask is emptied for pthread_create and SIGUSR1
     is blocked again afterwards, leaving the worker as the only thread open to it. */
  pthread_sigmask(SIG_SETMASK, &worker_mask, 0);
  pthread_create(&t, 0, wait_in_worker, 0);
  pthread_sigmask(SIG_BLOCK, &block, 0);
  /* Gives the worker time to reach sem_wait; the signal has to find it waiting there. */
  usleep(50000);
  kill(getpid(), SIGUSR1);
  void* r = 0;
  pthread_join(t, &r);
  CHECK_INT((intptr_t)r, EINTR);
  CHECK_INT(handled, 1);
  sigset_t pending;
  sigpending(&pending);
  CHECK_HEX(pending, 0);
  sigprocmask(SIG_UNBLOCK, &block, 0);
}

/* raise in any thread: the handler has run in that thread when raise returns. */
static _Thread_local volatile int handled_here;

static void on_signal_here(int sig) {
  (void)sig;
  ++handled_here;
}

static void* raise_in_turn(void* arg) {
  (void)arg;
  intptr_t missed = 0;
  for (int i = 0; i < 50; ++i) {
    handled_here = 0;
    raise(SIGUSR2);
    /* The counter is per thread: a handler run late or in another thread leaves 0 here, and a
       double run gives 2. Both count as missed. */
    if (handled_here != 1) ++missed;
  }
  return (void*)missed;
}

static void check_raise_in_threads(void) {
  ctest_case("raise in a thread runs the handler there before it returns");
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal_here;
  sigaction(SIGUSR2, &action, 0);
  pthread_t threads[4];
  for (int i = 0; i < 4; ++i) pthread_create(&threads[i], 0, raise_in_turn, 0);
  for (int i = 0; i < 4; ++i) {
    void* missed = 0;
    pthread_join(threads[i], &missed);
    CHECK_INT((intptr_t)missed, 0);
  }
  action.sa_handler = SIG_DFL;
  sigaction(SIGUSR2, &action, 0);
}

/* Signal n is bit n of the one word, without a range check. */
static void check_signal_sets(void) {
  ctest_case("signal sets");
  static const struct {
    int sig;
    unsigned long bit;
  } cases[] = {{1, 0x2ul},
               {SIGTERM, 0x8000ul},
               {31, 0x80000000ul},
               {32, 0x100000000ul},
               {63, 0x8000000000000000ul}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* Starts with stray bits so that sigemptyset has something to clear. */
    sigset_t set = 0x5A5Aul;
    CHECK_INT(sigemptyset(&set), 0);
    CHECK_HEX(set, 0);
    CHECK_INT(sigaddset(&set, cases[i].sig), 0);
    CHECK_HEX(set, cases[i].bit);
    CHECK_INT(sigismember(&set, cases[i].sig), 1);
    /* The neighbouring bit catches an index off by one; for signal 1 this asks about signal 0, bit
       0. */
    CHECK_INT(sigismember(&set, cases[i].sig - 1), 0);
    CHECK_INT(sigfillset(&set), 0);
    CHECK_HEX(set, ~0ul);
    CHECK_INT(sigdelset(&set, cases[i].sig), 0);
    CHECK_HEX(set, ~cases[i].bit);
    CHECK_INT(sigismember(&set, cases[i].sig), 0);
  }
}

static void check_kill_rules(void) {
  ctest_case("kill permission and existence");
  /* Signal 0 delivers nothing and only tests whether the target exists and may be signalled. */
  CHECK_FAIL(kill(999999, 0), -1, ESRCH);
  CHECK_FAIL(kill(999999, SIGTERM), -1, ESRCH);
  CHECK_INT(kill(getpid(), 0), 0);
  CHECK_FAIL(kill(getpid(), 65), -1, EINVAL);
  int fds[2];
  pipe(fds);
  pid_t parent = getpid();
  pid_t child = fork();
  if (child == 0) {
    /* Each failed check sets its own bit, so 6 would mean that both calls on the parent were not
       refused with EPERM. */
    int bad = 0;
    if (setuid(1000) != 0) bad |= 1;
    if (kill(parent, SIGUSR1) != -1 || errno != EPERM) bad |= 2;
    if (kill(parent, 0) != -1 || errno != EPERM) bad |= 4;
    if (kill(getpid(), 0) != 0) bad |= 8;
    write(fds[1], &bad, sizeof bad);
    /* Keeps the child alive after its report, so that the parent's SIGTERM is what ends it. */
    sleep(10);
    _exit(0);
  }
  /* Starts at -1 so that a failed read cannot pass for the clean result 0. */
  int bad = -1;
  CHECK_INT(read(fds[0], &bad, sizeof bad), sizeof bad);
  CHECK_INT(bad, 0);
  CHECK_INT(kill(child, SIGTERM), 0); /* user 0 may signal anyone */
  int status = wait_status(child);
  CHECK(WIFSIGNALED(status));
  CHECK_INT(WTERMSIG(status), SIGTERM);
  close(fds[0]);
  close(fds[1]);
}

/* --- registers --- */

void register_spin(void);
unsigned long spin_gprs[15];
/* Room for sixteen XMM registers of 16 bytes each, 16 * 16 = 256. */
unsigned char spin_xmm[256];
unsigned char spin_xmm_patterns[256];
volatile int spin_ready;
volatile int spin_release;

static void clobbering_handler(int sig) {
  (void)sig;
  /* Everything a handler may change, changed. */
  __asm__ volatile(
      "mov $-1, %%rax\n mov $-1, %%rbx\n mov $-1, %%rcx\n mov $-1, %%rdx\n"
      "mov $-1, %%rsi\n mov $-1, %%rdi\n mov $-1, %%r8\n mov $-1, %%r9\n mov $-1, %%r10\n"
      "mov $-1, %%r11\n mov $-1, %%r12\n mov $-1, %%r13\n mov $-1, %%r14\n mov $-1, %%r15\n"
      "pcmpeqd %%xmm0, %%xmm0\n pcmpeqd %%xmm1, %%xmm1\n pcmpeqd %%xmm7, %%xmm7\n"
      "pcmpeqd %%xmm8, %%xmm8\n pcmpeqd %%xmm15, %%xmm15\n std\n cld\n"
      :
      :
      : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14",
        "r15", "xmm0", "xmm1", "xmm7", "xmm8", "xmm15", "memory", "cc");
  /* Set after the registers are overwritten, so the release cannot be seen before the damage is
     done. */
  spin_release = 1;
}

static void* send_when_spinning(void* arg) {
  (void)arg;
  while (!spin_ready) usleep(1000);
  usleep(20000);
  kill(getpid(), SIGUSR2);
  return 0;
}

static void check_registers_restored(void) {
  ctest_case("registers restored exactly");
  /* 7 is odd, so all 256 bytes differ: index 0 gives 3, index 36 gives 255 and index 37 wraps to
     6. A swapped or shifted register would show. */
  for (int i = 0; i < 256; ++i) spin_xmm_patterns[i] = (unsigned char)(i * 7 + 3);
  signal(SIGUSR2, clobbering_handler);
  sigset_t block = only(SIGUSR2);
  pthread_t t;
  /* The sender blocks the signal, so the spinning main thread takes it. */
  pthread_sigmask(SIG_BLOCK, &block, 0);
  pthread_create(&t, 0, send_when_spinning, 0);
  pthread_sigmask(SIG_UNBLOCK, &block, 0);
  register_spin();
  pthread_join(t, 0);
  for (int i = 0; i < 15; ++i) {
    /* Each slot has its own multiple, from 3 to 17 times the constant, none of which overflows.
       Slot 0 expects 0x0369D0369D0369CD; a leaked all-ones value from the handler matches none. */
    unsigned long expected = 0x0123456789ABCDEFul * (unsigned long)(i + 3);
    CHECK_HEX(spin_gprs[i], expected);
  }
  CHECK_MEM(spin_xmm, spin_xmm_patterns, sizeof spin_xmm);
}

int main(void) {
  check_handlers_and_masks();
  check_query_under_fire();
  check_default_actions();
  check_interrupted_calls();
  check_thread_choice();
  check_raise_in_threads();
  check_signal_sets();
  check_kill_rules();
  check_registers_restored();
  return ctest_finish();
}

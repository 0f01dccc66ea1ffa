/* How threads end a process, chosen by the first argument:
 *   exit-while-running  another thread spins; the main thread exits with 3;
 *   last-thread         the main thread leaves by the kernel's thread exit, the other
 *                       prints "last" and leaves the same way: the process ends with 0;
 *   main-pthread-exit   pthread_exit in the main thread runs the exit handlers, status 0;
 *   fault-in-thread     a thread reads address 0: the fault goes to its SIGSEGV handler,
 *                       which runs in that thread and ends the process with 42;
 *   fault-unhandled     the same without a handler;
 *   exec-while-waiting  threads wait in a futex and a pipe read and one spins while the
 *                       main thread runs initfs:bin/thread_probe exec-target, which
 *                       ends with 7. */
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void* spin(void* arg) {
  (void)arg;
  for (;;) {
  }
  return 0;
}

static void raw_thread_exit(void) {
  for (;;) __asm__ volatile("syscall" : : "a"(39L) : "rcx", "r11", "memory");
}

static void* last(void* arg) {
  (void)arg;
  usleep(50000);
  write(1, "last\n", 5);
  raw_thread_exit();
  return 0;
}

static void at_exit(void) {
  write(1, "handler\n", 8);
}

static volatile pid_t faulting_tid;

static void on_fault(int sig) {
  _exit(sig == SIGSEGV && gettid() == faulting_tid ? 42 : 1);
}

static void* fault(void* arg) {
  faulting_tid = gettid();
  return (void*)(long)*(volatile int*)arg;
}

static sem_t never_posted;
static int never_written[2];

static void* wait_in_futex(void* arg) {
  (void)arg;
  sem_wait(&never_posted);
  return 0;
}

static void* wait_in_read(void* arg) {
  (void)arg;
  char c;
  read(never_written[0], &c, 1);
  return 0;
}

int main(int argc, char** argv) {
  pthread_t t;
  if (argc < 2) return 2;
  if (strcmp(argv[1], "exec-target") == 0) return 7;
  if (strcmp(argv[1], "exec-while-waiting") == 0) {
    sem_init(&never_posted, 0, 0);
    if (pipe(never_written) != 0) return 4;
    pthread_create(&t, 0, wait_in_futex, 0);
    pthread_create(&t, 0, wait_in_read, 0);
    pthread_create(&t, 0, spin, 0);
    usleep(20000);
    char* target[] = {"thread_probe", "exec-target", 0};
    execv("initfs:bin/thread_probe", target);
    return 5;
  }
  if (strcmp(argv[1], "exit-while-running") == 0) {
    pthread_create(&t, 0, spin, 0);
    pthread_create(&t, 0, spin, 0);
    usleep(20000);
    exit(3);
  }
  if (strcmp(argv[1], "last-thread") == 0) {
    pthread_create(&t, 0, last, 0);
    raw_thread_exit();
  }
  if (strcmp(argv[1], "main-pthread-exit") == 0) {
    atexit(at_exit);
    pthread_create(&t, 0, last, 0);
    pthread_exit(0);
  }
  if (strcmp(argv[1], "fault-unhandled") == 0) {
    pthread_create(&t, 0, fault, 0);
    pthread_join(t, 0);
    return 3;
  }
  if (strcmp(argv[1], "fault-in-thread") == 0) {
    signal(SIGSEGV, on_fault);
    pthread_create(&t, 0, fault, 0);
    pthread_join(t, 0);
    return 3;
  }
  return 2;
}

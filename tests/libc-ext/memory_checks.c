/* Memory protection through the kernel, and the data limit behind RLIMIT_DATA. */
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

/* mov eax, 42; ret */
static const unsigned char answer_code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};

static void* fresh_page(void) {
  void* page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  CHECK(page != MAP_FAILED);
  return page;
}

/* Runs `touch` on `page` in a child; the signal that ended it, or 0 after a normal exit. */
static int signal_of_touch(void (*touch)(volatile unsigned char*), void* page) {
  pid_t pid = fork();
  if (pid == 0) {
    touch((volatile unsigned char*)page);
    _exit(0);
  }
  int status = -1;
  CHECK_INT(waitpid(pid, &status, 0), pid);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

static void write_byte(volatile unsigned char* p) { p[100] = 7; }
static void read_byte(volatile unsigned char* p) { (void)p[100]; }

static void check_executable_code(void) {
  ctest_case("code");
  void* page = fresh_page();
  memcpy(page, answer_code, sizeof answer_code);
  CHECK_INT(mprotect(page, 4096, PROT_READ | PROT_EXEC), 0);
  int (*answer)(void) = (int (*)(void))(uintptr_t)page;
  CHECK_INT(answer(), 42);
  /* Writable again, new code, executable again. */
  CHECK_INT(mprotect(page, 4096, PROT_READ | PROT_WRITE), 0);
  ((unsigned char*)page)[1] = 0x07;
  CHECK_INT(mprotect(page, 4096, PROT_READ | PROT_EXEC), 0);
  CHECK_INT(answer(), 7);
  munmap(page, 4096);
}

static void check_protection_faults(void) {
  struct {
    const char* name;
    int prot;
    void (*touch)(volatile unsigned char*);
    int signal;
  } cases[] = {
      {"write read-only", PROT_READ, write_byte, SIGSEGV},
      {"read none", PROT_NONE, read_byte, SIGSEGV},
      {"write none", PROT_NONE, write_byte, SIGSEGV},
      {"read read-only", PROT_READ, read_byte, 0},
      {"write writable", PROT_READ | PROT_WRITE, write_byte, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].name);
    void* page = fresh_page();
    CHECK_INT(mprotect(page, 4096, cases[i].prot), 0);
    CHECK_INT(signal_of_touch(cases[i].touch, page), cases[i].signal);
    munmap(page, 4096);
  }
}

static void check_bad_arguments(void) {
  ctest_case("arguments");
  unsigned char* page = fresh_page();
  CHECK_FAIL(mprotect(page + 1, 4096, PROT_READ), -1, EINVAL);
  CHECK_FAIL(mprotect(page, 4096, 8), -1, EINVAL);
  CHECK_INT(mprotect(page, 0, PROT_READ), 0);
  /* A length that is not whole pages covers the page it ends in. */
  CHECK_INT(mprotect(page, 10, PROT_READ), 0);
  CHECK_INT(signal_of_touch(write_byte, page), SIGSEGV);
  munmap(page, 4096);
}

static void check_data_limit(void) {
  ctest_case("data limit");
  struct rlimit limit;
  CHECK_INT(getrlimit(RLIMIT_DATA, &limit), 0);
  CHECK(limit.rlim_cur == RLIM_INFINITY && limit.rlim_max == RLIM_INFINITY);
  struct rlimit small = {256 * 1024, RLIM_INFINITY};
  CHECK_INT(setrlimit(RLIMIT_DATA, &small), 0);
  CHECK_INT(getrlimit(RLIMIT_DATA, &limit), 0);
  CHECK_INT(limit.rlim_cur, 256 * 1024);
  CHECK(sbrk(1 << 20) == (void*)-1);
  CHECK_INT(errno, ENOMEM);
  /* The soft limit may come back up to the hard one. */
  struct rlimit open_again = {RLIM_INFINITY, RLIM_INFINITY};
  CHECK_INT(setrlimit(RLIMIT_DATA, &open_again), 0);
  void* got = sbrk(1 << 20);
  CHECK(got != (void*)-1);
  sbrk(-(1 << 20));
  /* A soft limit above the hard one, or an unknown resource, is refused. */
  struct rlimit inverted = {2 << 20, 1 << 20};
  CHECK_FAIL(setrlimit(RLIMIT_DATA, &inverted), -1, EINVAL);
  CHECK_FAIL(getrlimit(99, &limit), -1, EINVAL);
  /* Limits the system does not enforce cannot be set. */
  CHECK_INT(getrlimit(RLIMIT_NOFILE, &limit), 0);
  CHECK(limit.rlim_cur > 63);
  struct rlimit fewer = {16, 16};
  CHECK_FAIL(setrlimit(RLIMIT_NOFILE, &fewer), -1, EINVAL);
}

/* Started with a break limit: that is the data limit, and a user cannot raise it. */
static void check_kernel_limit(long kernel_limit) {
  ctest_case("kernel limit");
  struct rlimit limit;
  CHECK_INT(getrlimit(RLIMIT_DATA, &limit), 0);
  CHECK_INT(limit.rlim_cur, kernel_limit);
  CHECK_INT(limit.rlim_max, kernel_limit);
  struct rlimit higher = {limit.rlim_max * 2, limit.rlim_max * 2};
  CHECK_FAIL(setrlimit(RLIMIT_DATA, &higher), -1, EPERM);
  struct rlimit lower = {limit.rlim_max / 2, limit.rlim_max / 2};
  CHECK_INT(setrlimit(RLIMIT_DATA, &lower), 0);
  CHECK_FAIL(setrlimit(RLIMIT_DATA, &limit), -1, EPERM);
}

int main(int argc, char** argv) {
  if (argc > 1) {
    check_kernel_limit(atol(argv[1]));
    return ctest_finish();
  }
  check_executable_code();
  check_protection_faults();
  check_bad_arguments();
  check_data_limit();
  return ctest_finish();
}

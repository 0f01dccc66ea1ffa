/* A program that tcc compiles and links against libc.a: the library's per-thread data
 * (errno) must be reachable without thread-local relocations, which tcc cannot link. */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

static pthread_key_t key;

/* Another thread's errno and key slot are its own. */
static void* other_thread(void* arg) {
  errno = 77;
  pthread_setspecific(key, arg);
  return (void*)(long)(errno == 77 && pthread_getspecific(key) == arg);
}

int main(void) {
  errno = 0;
  CHECK_FAIL(close(99), -1, EBADF);
  CHECK_INT(*__errno_location(), EBADF);
  errno = ERANGE;
  CHECK_STR(strerror(errno), "result out of range");
  char* text = malloc(32);
  CHECK(text != NULL);
  snprintf(text, 32, "%d-%s", 42, "tcc");
  CHECK_STR(text, "42-tcc");
  free(text);

  CHECK_INT(pthread_key_create(&key, 0), 0);
  pthread_setspecific(key, &key);
  errno = EDOM;
  pthread_t t;
  void* ok = 0;
  CHECK_INT(pthread_create(&t, 0, other_thread, &t), 0);
  CHECK_INT(pthread_join(t, &ok), 0);
  CHECK(ok != 0);
  CHECK_INT(errno, EDOM);
  CHECK(pthread_getspecific(key) == &key);
  return ctest_finish();
}

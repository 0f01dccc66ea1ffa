/* Advisory record locks between processes: conflicts, shared readers, ranges that split
 * and merge, waiting, deadlock, and release on close and on exit. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

#define FILE_NAME "/locked"

static int set_lock(int fd, int cmd, short type, off_t start, off_t length) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, cmd, &lock);
}

/* What F_GETLK reports for a TYPE lock over the range: the blocking lock, if any. */
static struct flock probe(int fd, short type, off_t start, off_t length) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = -7;
  CHECK_INT(fcntl(fd, F_GETLK, &lock), 0);
  return lock;
}

/* Runs CHILD in a forked process with its own descriptor of the file; its exit status. */
static int in_child(int (*child)(int fd)) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(FILE_NAME, O_RDWR);
    _exit(fd < 0 ? 100 : child(fd));
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

/* Each child answers a bit mask of what it saw, so one status carries a table row. */
static int try_ranges(int fd) {
  static const struct {
    short type;
    off_t start, length;
  } tries[] = {
      {F_WRLCK, 50, 10},  /* inside the parent's write lock */
      {F_RDLCK, 99, 1},   /* its last byte */
      {F_WRLCK, 100, 50}, /* just after it */
      {F_RDLCK, 200, 10}, /* inside the parent's read lock: shared */
      {F_WRLCK, 205, 0},  /* from inside the read lock to the end */
      {F_WRLCK, 1000, 0}, /* far beyond everything */
  };
  int granted = 0;
  for (int i = 0; i < 6; ++i) {
    int r = set_lock(fd, F_SETLK, tries[i].type, tries[i].start, tries[i].length);
    if (r == 0) {
      granted |= 1 << i;
      set_lock(fd, F_SETLK, F_UNLCK, tries[i].start, tries[i].length);
    } else if (errno != EAGAIN) {
      return 99;
    }
  }
  return granted;
}

static void check_conflicts(int fd) {
  ctest_case("conflicts");
  CHECK_INT(set_lock(fd, F_SETLK, F_WRLCK, 0, 100), 0);
  CHECK_INT(set_lock(fd, F_SETLK, F_RDLCK, 200, 100), 0);
  /* Granted: just after the write lock, the shared read, and beyond both. */
  CHECK_INT(in_child(try_ranges), (1 << 2) | (1 << 3) | (1 << 5));

  ctest_case("getlk");
  /* Our own locks never block us. */
  CHECK_INT(probe(fd, F_WRLCK, 0, 0).l_type, F_UNLCK);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    int own = open(FILE_NAME, O_RDWR);
    struct flock seen = probe(own, F_RDLCK, 10, 5);
    int ok = seen.l_type == F_WRLCK && seen.l_start == 0 && seen.l_len == 100 &&
             seen.l_pid == parent && seen.l_whence == SEEK_SET;
    struct flock reader = probe(own, F_WRLCK, 250, 0);
    ok = ok && reader.l_type == F_RDLCK && reader.l_start == 200 && reader.l_len == 100;
    ok = ok && probe(own, F_RDLCK, 250, 10).l_type == F_UNLCK;
    ok = ok && probe(own, F_WRLCK, 100, 100).l_type == F_UNLCK;
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  CHECK_INT(waitpid(pid, &status, 0), pid);
  CHECK_INT(status, 0);
}

static int lock_front(int fd) {
  return set_lock(fd, F_SETLK, F_WRLCK, 0, 50) == 0 ? 0 : 1;
}

static int lock_tail(int fd) {
  return set_lock(fd, F_SETLK, F_WRLCK, 50, 50) == 0 ? 0 : 1;
}

static void check_split(int fd) {
  ctest_case("split");
  /* Unlocking the first half leaves the second held. */
  CHECK_INT(set_lock(fd, F_SETLK, F_UNLCK, 0, 50), 0);
  CHECK_INT(in_child(lock_front), 0);
  CHECK_INT(in_child(lock_tail), 1);
  /* A read lock over part of a write lock downgrades just that part. */
  CHECK_INT(set_lock(fd, F_SETLK, F_RDLCK, 60, 10), 0);
  CHECK_INT(probe(fd, F_WRLCK, 0, 0).l_type, F_UNLCK);
  CHECK_INT(set_lock(fd, F_SETLK, F_UNLCK, 0, 0), 0); /* everything */
  CHECK_INT(in_child(lock_tail), 0);
}

/* The range the one lock on the file covers, as start * 16 + length. */
static int report_range(int fd) {
  struct flock seen = probe(fd, F_WRLCK, 0, 0);
  return seen.l_type == F_UNLCK ? 255 : (int)(seen.l_start * 16 + seen.l_len);
}

/* Relative ranges: from the current offset, from the end (10 bytes), and backwards. */
static void check_origins(int fd) {
  static const struct {
    const char* name;
    short whence;
    off_t start, length;
    int range; /* start * 16 + length, as F_GETLK reports it */
  } cases[] = {
      {"current", SEEK_CUR, 2, 3, 6 * 16 + 3},
      {"end", SEEK_END, -2, 0, 8 * 16 + 0},
      {"backwards", SEEK_SET, 5, -3, 2 * 16 + 3},
      {"backwards from current", SEEK_CUR, 0, -4, 0 * 16 + 4},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].name);
    lseek(fd, 4, SEEK_SET);
    struct flock lock = {F_WRLCK, cases[i].whence, cases[i].start, cases[i].length, 0};
    CHECK_INT(fcntl(fd, F_SETLK, &lock), 0);
    CHECK_INT(in_child(report_range), cases[i].range);
    CHECK_INT(set_lock(fd, F_SETLK, F_UNLCK, 0, 0), 0);
  }
  ctest_case("before the start");
  lseek(fd, 4, SEEK_SET);
  struct flock before = {F_WRLCK, SEEK_CUR, -5, 1, 0};
  CHECK_FAIL(fcntl(fd, F_SETLK, &before), -1, EINVAL);
}

static void check_wait(int fd) {
  ctest_case("wait");
  int ready[2];
  CHECK_INT(pipe(ready), 0);
  CHECK_INT(set_lock(fd, F_SETLK, F_WRLCK, 0, 10), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int own = open(FILE_NAME, O_RDWR);
    int r = set_lock(own, F_SETLKW, F_WRLCK, 5, 1);
    (void)!write(ready[1], r == 0 ? "y" : "n", 1);
    _exit(0);
  }
  /* The child waits while the lock is held... */
  struct pollfd p = {ready[0], POLLIN, 0};
  CHECK_INT(poll(&p, 1, 300), 0);
  /* ...and gets it once it is released. */
  CHECK_INT(set_lock(fd, F_SETLK, F_UNLCK, 0, 10), 0);
  char got = 0;
  CHECK_INT(read(ready[0], &got, 1), 1);
  CHECK_INT(got, 'y');
  waitpid(pid, NULL, 0);
  close(ready[0]);
  close(ready[1]);
}

static void check_deadlock(int fd) {
  ctest_case("deadlock");
  CHECK_INT(set_lock(fd, F_SETLK, F_WRLCK, 0, 10), 0);
  int ready[2];
  CHECK_INT(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int own = open(FILE_NAME, O_RDWR);
    set_lock(own, F_SETLK, F_WRLCK, 10, 10);
    (void)!write(ready[1], "h", 1);
    /* Waits for the parent's lock; ends when the parent gives up its own. */
    int r = set_lock(own, F_SETLKW, F_WRLCK, 0, 10);
    _exit(r == 0 ? 0 : 1);
  }
  char c;
  CHECK_INT(read(ready[0], &c, 1), 1);
  usleep(200000); /* the child is waiting by now */
  CHECK_FAIL(set_lock(fd, F_SETLKW, F_WRLCK, 10, 10), -1, EDEADLK);
  CHECK_INT(set_lock(fd, F_SETLK, F_UNLCK, 0, 0), 0);
  int status = -1;
  CHECK_INT(waitpid(pid, &status, 0), pid);
  CHECK_INT(status, 0);
  close(ready[0]);
  close(ready[1]);
}

static int hold_and_exit(int fd) {
  return set_lock(fd, F_SETLK, F_WRLCK, 0, 0) == 0 ? 0 : 1;
}

static void check_release(int fd) {
  ctest_case("close releases");
  CHECK_INT(set_lock(fd, F_SETLK, F_WRLCK, 0, 0), 0);
  CHECK_INT(in_child(lock_front), 1);
  /* Closing any descriptor of the file ends the process's locks on it. */
  int other = open(FILE_NAME, O_RDONLY);
  CHECK(other >= 0);
  close(other);
  CHECK_INT(in_child(lock_front), 0);

  ctest_case("exit releases");
  CHECK_INT(in_child(hold_and_exit), 0);
  CHECK_INT(set_lock(fd, F_SETLK, F_WRLCK, 0, 0), 0);
  CHECK_INT(set_lock(fd, F_SETLK, F_UNLCK, 0, 0), 0);
}

static void check_errors(int fd) {
  ctest_case("errors");
  int reader = open(FILE_NAME, O_RDONLY);
  CHECK_FAIL(set_lock(reader, F_SETLK, F_WRLCK, 0, 1), -1, EBADF);
  CHECK_INT(set_lock(reader, F_SETLK, F_RDLCK, 0, 1), 0);
  close(reader);
  int writer = open(FILE_NAME, O_WRONLY);
  CHECK_FAIL(set_lock(writer, F_SETLK, F_RDLCK, 0, 1), -1, EBADF);
  close(writer);
  CHECK_FAIL(set_lock(fd, F_SETLK, 7, 0, 1), -1, EINVAL);
  CHECK_FAIL(set_lock(fd, F_SETLK, F_WRLCK, -5, 1), -1, EINVAL);
  struct flock unlocked = {F_UNLCK, SEEK_SET, 0, 0, 0};
  CHECK_FAIL(fcntl(fd, F_GETLK, &unlocked), -1, EINVAL);
  int ends[2];
  CHECK_INT(pipe(ends), 0);
  CHECK_FAIL(set_lock(ends[0], F_SETLK, F_RDLCK, 0, 1), -1, ENOLCK);
  close(ends[0]);
  close(ends[1]);
  CHECK_FAIL(set_lock(77, F_SETLK, F_RDLCK, 0, 1), -1, EBADF);
}

static int lockf_probe(int fd) {
  int result = 0;
  if (lockf(fd, F_TEST, 10) == 0 || errno != EACCES) result |= 1;
  if (lockf(fd, F_TLOCK, 10) == 0 || (errno != EAGAIN && errno != EACCES)) result |= 2;
  lseek(fd, 20, SEEK_SET);
  if (lockf(fd, F_TLOCK, 10) != 0) result |= 4; /* from offset 20: free */
  return result;
}

static void check_lockf(int fd) {
  ctest_case("lockf");
  lseek(fd, 0, SEEK_SET);
  CHECK_INT(lockf(fd, F_LOCK, 10), 0);
  CHECK_INT(lockf(fd, F_TEST, 10), 0); /* our own */
  CHECK_INT(in_child(lockf_probe), 0);
  CHECK_INT(lockf(fd, F_ULOCK, 10), 0);
  CHECK_INT(in_child(lock_front), 0);
}

int main(void) {
  int fd = open(FILE_NAME, O_RDWR | O_CREAT | O_TRUNC, 0644);
  CHECK(fd >= 0);
  CHECK_INT(write(fd, "0123456789", 10), 10);
  check_conflicts(fd);
  check_split(fd);
  check_origins(fd);
  check_wait(fd);
  check_deadlock(fd);
  check_release(fd);
  check_errors(fd);
  check_lockf(fd);
  return ctest_finish();
}

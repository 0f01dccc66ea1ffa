// lockf: exclusive record locks from the current offset, on top of fcntl's.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int lockf(int fd, int command, off_t length) {
  struct flock lock = {};
  lock.l_whence = SEEK_CUR;
  lock.l_start = 0;
  lock.l_len = length;
  switch (command) {
    case F_ULOCK:
      lock.l_type = F_UNLCK;
      return fcntl(fd, F_SETLK, &lock);
    case F_LOCK:
      lock.l_type = F_WRLCK;
      return fcntl(fd, F_SETLKW, &lock);
    case F_TLOCK:
      lock.l_type = F_WRLCK;
      return fcntl(fd, F_SETLK, &lock);
    case F_TEST:
      lock.l_type = F_WRLCK;
      if (fcntl(fd, F_GETLK, &lock) < 0) return -1;
      if (lock.l_type == F_UNLCK) return 0;  // only other processes' locks are reported
      errno = EACCES;
      return -1;
    default:
      errno = EINVAL;
      return -1;
  }
}

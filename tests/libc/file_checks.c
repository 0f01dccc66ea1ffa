/* Descriptors, files, paths and links in one process, in a fresh root. */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include "ctest.h"

/* Whether the host kernel runs as root, so that host files take the owners given. */
static int host_is_root = 1;

/* Declared by <stdio.h>, which comes with standard I/O. */
int rename(const char* old_path, const char* new_path);
int remove(const char* path);

/* Writes the bytes of text without the terminator, replacing what was there. The descriptor is
   closed again at once, because later checks expect exact descriptor numbers. */
static void put_file(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CHECK(fd >= 0);
  CHECK_INT(write(fd, text, strlen(text)), strlen(text));
  close(fd);
}

/* The file's first bytes as text ("" when it cannot be read). */
static const char* file_text(const char* path) {
  /* One buffer serves every call, so the returned text lasts only until the next call. At most 255
     bytes are read, which leaves room for the terminator. */
  static char text[256];
  text[0] = '\0';
  int fd = open(path, O_RDONLY);
  if (fd < 0) return "";
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  /* A failed read gives -1 and an empty file gives 0; both end as "" instead of indexing before
     the buffer. */
  text[n > 0 ? n : 0] = '\0';
  return text;
}

/* The fresh root has no /dev yet: the mkdir below succeeds, so the opens before it cannot have
   found real files. After that the same directory holds names that only resemble the devices. */
static void check_device_names(void) {
  ctest_case("devices");
  int fd = open("/dev/null", O_WRONLY);
  CHECK(fd >= 0);
  CHECK_INT(write(fd, "gone", 4), 4);
  close(fd);
  fd = open("/dev/null", O_RDONLY);
  char buf[32];
  CHECK_INT(read(fd, buf, sizeof buf), 0);
  close(fd);

  /* Filled with a non-zero pattern first, so the zeros compared below must have come from the
     device. */
  memset(buf, 0xAA, sizeof buf);
  fd = open("/dev/zero", O_RDONLY);
  CHECK_INT(read(fd, buf, 16), 16);
  static const char zeros[16];
  CHECK_MEM(buf, zeros, 16);
  /* Only terminals are character devices: streams on these devices must not
   * take them for a terminal and edit lines. */
  CHECK_INT(isatty(fd), 0);
  CHECK_INT(errno, ENOTTY);
  close(fd);
  fd = open("/dev/null", O_WRONLY);
  CHECK_INT(isatty(fd), 0);
  close(fd);

  static const char* const random_names[] = {"/dev/urandom", "/dev/random"};
  for (int i = 0; i < 2; ++i) {
    ctest_case(random_names[i]);
    char a[32], b[32];
    fd = open(random_names[i], O_RDONLY);
    CHECK(fd >= 0);
    CHECK_INT(read(fd, a, sizeof a), sizeof a);
    CHECK_INT(read(fd, b, sizeof b), sizeof b);
    /* Two successive 32-byte reads must differ. By chance they would agree about once in 2^256
       runs, so a match means a repeating source. */
    CHECK(memcmp(a, b, sizeof a) != 0);
    close(fd);
  }

  /* Names the library does not know go to the kernel unchanged: here they are files. */
  CHECK_INT(mkdir("/dev", 0755), 0);
  CHECK_INT(mkdir("/dev/fd", 0755), 0);
  /* Near misses: a device name with a letter after it, a descriptor number followed by a letter,
     and no number at all. Each file holds its own name, so two names that ended at one file would
     show up. */
  static const char* const passed_on[] = {"/dev/tty", "/dev/fd/x", "/dev/nullx", "/dev/fd/3x"};
  for (int i = 0; i < 4; ++i) {
    ctest_case(passed_on[i]);
    put_file(passed_on[i], passed_on[i]);
    CHECK_STR(file_text(passed_on[i]), passed_on[i]);
  }
  ctest_case(0);
}

static void check_stream_names(void) {
  struct stat err_status, dup_status;
  CHECK_INT(fstat(2, &err_status), 0);
  /* Descriptors 0 to 2 are taken, 3 is free: the flags play no part. */
  int fd = open("/dev/stderr", O_RDONLY | O_CREAT | O_EXCL | O_TRUNC, 0644);
  /* With O_EXCL an ordinary open of an existing name would fail. This one succeeds because the
     name yields a duplicate of descriptor 2, which the equal inode and mode below confirm. */
  CHECK_INT(fd, 3);
  CHECK_INT(fstat(fd, &dup_status), 0);
  CHECK_INT(dup_status.st_ino, err_status.st_ino);
  CHECK_INT(dup_status.st_mode, err_status.st_mode);

  /* The last entry works only while fd from above is still open as descriptor 3, so it is closed
     after the loop. */
  static const struct {
    const char* name;
    int source;
  } names[] = {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/fd/2", 2}, {"/dev/fd/3", 3}};
  for (int i = 0; i < 4; ++i) {
    ctest_case(names[i].name);
    struct stat want, got;
    fstat(names[i].source, &want);
    int dup_fd = open(names[i].name, O_WRONLY);
    /* Descriptors 0 to 3 are in use, so the lowest free number is 4. Closing the duplicate at the
       end of each pass keeps that true for the next name. */
    CHECK_INT(dup_fd, 4);
    CHECK_INT(fstat(dup_fd, &got), 0);
    CHECK_INT(got.st_ino, want.st_ino);
    close(dup_fd);
  }
  ctest_case(0);
  /* 40 is within the table's range but not open, so there is nothing to duplicate. */
  CHECK_FAIL(open("/dev/fd/40", O_RDONLY), -1, EBADF);
  close(fd);
}

/* Fills the descriptor table by duplicating descriptor 1 until the call is refused. The exact
   counts hold only if every earlier check has closed what it opened. */
static void check_descriptor_limit(void) {
  /* Large enough for the whole table of 64; the three standard descriptors leave 61 entries to be
     used. */
  int taken[64];
  int count = 0;
  for (;;) {
    int fd = dup(1);
    if (fd < 0) {
      CHECK_INT(errno, EMFILE);
      break;
    }
    taken[count++] = fd;
  }
  /* Everything from 3 to 63 was free. */
  CHECK_INT(count, 61);
  CHECK_INT(taken[0], 3);
  CHECK_INT(taken[count - 1], 63);
  /* With the table full, opening a stream name and F_DUPFD must run into the same limit as dup
     did. */
  CHECK_FAIL(open("/dev/stdout", O_WRONLY), -1, EMFILE);
  CHECK_FAIL(fcntl(1, F_DUPFD, 0), -1, EMFILE);
  close(40);
  /* The only gap is in the middle, so the next duplicate must fill it. The array still lists 40
     (at index 37), so the loop below closes this one too. */
  CHECK_INT(dup(1), 40);
  for (int i = 0; i < count; ++i) close(taken[i]);
}

/* Threads that duplicate their own files at once: each new descriptor must be a
 * duplicate of the caller's file, never a number another thread has just been given. */
enum { kDuplicators = 4, kDuplications = 3000 };

/* One per thread. The thread alone writes wrong while it runs and the main thread reads it after
   the join, so no lock is needed. */
struct duplicator {
  int fd;
  ino_t ino;
  int wrong;
};

/* Alternates dup and F_DUPFD, then identifies the copy by its inode. A copy that belongs to
   another thread's file, or that was closed by another thread, counts as wrong. */
static void* duplicate_often(void* arg) {
  struct duplicator* d = arg;
  for (int i = 0; i < kDuplications; ++i) {
    int copy = i % 2 == 0 ? dup(d->fd) : fcntl(d->fd, F_DUPFD, 0);
    struct stat st;
    if (copy < 0 || fstat(copy, &st) != 0 || st.st_ino != d->ino) ++d->wrong;
    /* Each thread holds one copy at a time. Four copies and four originals stay far below the
       limit of 64, so a refused duplicate cannot be blamed on a full table. */
    if (copy >= 0) close(copy);
  }
  return 0;
}

/* Every thread gets a file of its own. Different files have different inodes, and that is what
   lets a thread recognise a descriptor that is not its own. */
static void check_concurrent_duplicates(void) {
  static const char* const names[kDuplicators] = {"/tmp/dup-a", "/tmp/dup-b", "/tmp/dup-c",
                                                  "/tmp/dup-d"};
  struct duplicator duplicators[kDuplicators];
  pthread_t threads[kDuplicators];
  for (int i = 0; i < kDuplicators; ++i) {
    put_file(names[i], names[i]);
    duplicators[i].fd = open(names[i], O_RDONLY);
    struct stat st;
    CHECK_INT(fstat(duplicators[i].fd, &st), 0);
    duplicators[i].ino = st.st_ino;
    duplicators[i].wrong = 0;
  }
  for (int i = 0; i < kDuplicators; ++i) {
    CHECK_INT(pthread_create(&threads[i], 0, duplicate_often, &duplicators[i]), 0);
  }
  /* The join comes before the close, since the thread duplicates this descriptor until it ends. It
     also makes the final count visible here. */
  for (int i = 0; i < kDuplicators; ++i) {
    ctest_case(names[i]);
    CHECK_INT(pthread_join(threads[i], 0), 0);
    CHECK_INT(duplicators[i].wrong, 0);
    close(duplicators[i].fd);
  }
  ctest_case(0);
}

static void check_exclusive_create(void) {
  put_file("/tmp/existing", "keep me");
  CHECK_FAIL(open("/tmp/existing", O_WRONLY | O_CREAT | O_EXCL, 0644), -1, EEXIST);
  /* The refused open must not have emptied the file either. */
  CHECK_STR(file_text("/tmp/existing"), "keep me");

  /* Without O_EXCL or O_TRUNC the existing file is opened with its content. The text is 7 bytes
     long, so the eighth byte of buf stays as the terminator. */
  int fd = open("/tmp/existing", O_RDWR | O_CREAT, 0644);
  CHECK(fd >= 0);
  char buf[8] = {0};
  CHECK_INT(read(fd, buf, 7), 7);
  CHECK_STR(buf, "keep me");
  close(fd);

  fd = open("/tmp/fresh", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
  CHECK(fd >= 0);
  close(fd);
  CHECK_FAIL(open("/tmp/fresh", O_WRONLY | O_CREAT | O_EXCL, 0644), -1, EEXIST);

  /* A dangling link passes the probe (it follows the link), but the create itself is
   * exclusive: nothing may appear at the link's target. */
  CHECK_INT(symlink("/tmp/link-target", "/tmp/dangling"), 0);
  CHECK_FAIL(open("/tmp/dangling", O_WRONLY | O_CREAT | O_EXCL, 0644), -1, EEXIST);
  struct stat st;
  CHECK_FAIL(stat("/tmp/link-target", &st), -1, ENOENT);

  /* creat implies O_TRUNC, so unlike the open with O_CREAT alone it empties the existing file. */
  fd = creat("/tmp/existing", 0644);
  CHECK(fd >= 0);
  close(fd);
  CHECK_STR(file_text("/tmp/existing"), "");
}

static void check_transfers(void) {
  put_file("/tmp/data", "0123456789abcdefghij");
  int fd = open("/tmp/data", O_RDWR);
  char buf[16] = {0};
  /* Position 3 serves as a marker: pread and pwrite work at their own offsets and must leave it
     where it is. */
  CHECK_INT(lseek(fd, 3, SEEK_SET), 3);
  CHECK_INT(pread(fd, buf, 4, 10), 4);
  CHECK_STR(buf, "abcd");
  CHECK_INT(lseek(fd, 0, SEEK_CUR), 3);
  /* Overwrites "ij", the last two of the 20 bytes. The read from 16, four before the end,
     therefore gives "ghXY". */
  CHECK_INT(pwrite(fd, "XY", 2, 18), 2);
  CHECK_INT(lseek(fd, 0, SEEK_CUR), 3);
  /* An offset past the end is the end of the file, not an error. */
  CHECK_INT(pread(fd, buf, 8, 40), 0);
  CHECK_INT(lseek(fd, -4, SEEK_END), 16);
  memset(buf, 0, sizeof buf);
  CHECK_INT(read(fd, buf, sizeof buf), 4);
  CHECK_STR(buf, "ghXY");
  CHECK_FAIL(lseek(fd, -100, SEEK_SET), -1, EINVAL);
  close(fd);
  CHECK_FAIL(read(fd, buf, 1), -1, EBADF);
  CHECK_FAIL(pread(fd, buf, 1, 0), -1, EBADF);

  /* A pipe cannot seek: nothing is taken from it. */
  int ends[2];
  CHECK_INT(pipe(ends), 0);
  CHECK_INT(write(ends[1], "pipe", 4), 4);
  /* The read that follows must still find all four bytes. */
  CHECK_FAIL(pread(ends[0], buf, 4, 0), -1, ESPIPE);
  memset(buf, 0, sizeof buf);
  CHECK_INT(read(ends[0], buf, sizeof buf), 4);
  CHECK_STR(buf, "pipe");

  struct pollfd entry = {ends[0], POLLIN, 0};
  /* The pipe is empty again and a timeout of 0 does not wait, so no entry is ready. */
  CHECK_INT(poll(&entry, 1, 0), 0);
  CHECK_INT(write(ends[1], "x", 1), 1);
  /* -1 waits without limit, so the byte must be written first: this single thread could not write
     it while waiting. */
  CHECK_INT(poll(&entry, 1, -1), 1);
  CHECK(entry.revents & POLLIN);
  close(ends[0]);
  close(ends[1]);
}

static void check_fcntl(void) {
  static const struct {
    int cmd;
    int result;
  } fixed[] = {{F_GETFD, 0}, {F_SETFD, 0}, {F_GETFL, O_RDWR}, {F_SETFL, 0}};
  for (unsigned i = 0; i < sizeof fixed / sizeof fixed[0]; ++i) {
    CHECK_INT(fcntl(1, fixed[i].cmd, 0), fixed[i].result);
  }
  /* Record locks are real: a stream that cannot take them says so, and a lock is asked
   * of a file (the lock checks of the extended library test them between processes). */
  struct flock lock = {F_WRLCK, SEEK_SET, 0, 0, 0};
  /* An unlockable stream must refuse the query as well as the request, rather than report that no
     lock stands in the way. */
  CHECK_FAIL(fcntl(1, F_GETLK, &lock), -1, ENOLCK);
  CHECK_FAIL(fcntl(1, F_SETLK, &lock), -1, ENOLCK);
  int locked = open("/tmp/lockable", O_RDWR | O_CREAT, 0644);
  CHECK_INT(fcntl(locked, F_GETLK, &lock), 0);
  CHECK_INT(lock.l_type, F_UNLCK);
  /* F_GETLK has just overwritten the type with F_UNLCK. Without this line the next call would ask
     to unlock instead of to lock. */
  lock.l_type = F_WRLCK;
  CHECK_INT(fcntl(locked, F_SETLK, &lock), 0);
  CHECK_INT(fcntl(locked, F_SETLKW, &lock), 0); /* our own lock never blocks us */
  close(locked);
  unlink("/tmp/lockable");
  CHECK_FAIL(fcntl(1, 99, 0), -1, EINVAL);
  CHECK_FAIL(fcntl(30, F_GETFD, 0), -1, EBADF);
  CHECK_FAIL(fcntl(30, 99, 0), -1, EBADF); /* the descriptor is checked first */
  /* The argument is the lowest number acceptable. Asking for 10 twice gives 10 and then 11, and a
     negative bound acts like 0, which gives 3 because 0 to 2 are taken. */
  CHECK_INT(fcntl(1, F_DUPFD, 10), 10);
  CHECK_INT(fcntl(1, F_DUPFD_CLOEXEC, 10), 11);
  CHECK_INT(fcntl(1, F_DUPFD, -5), 3);
  /* Descriptors run from 0 to 63, so no number from 64 up can ever be free. */
  CHECK_FAIL(fcntl(1, F_DUPFD, 64), -1, EMFILE);
  close(3);
  close(10);
  close(11);
  CHECK_INT(dup2(1, 20), 20);
  close(20);
}

static void check_isatty(void) {
  int ends[2];
  pipe(ends);
  /* The file comes from check_transfers, which must have run before. */
  int file = open("/tmp/data", O_RDONLY);
  const struct {
    const char* what;
    int fd;
  } cases[] = {{"pipe", ends[0]}, {"file", file}, {"closed descriptor", 50}};
  for (int i = 0; i < 3; ++i) {
    ctest_case(cases[i].what);
    /* Cleared on every pass, so that ENOTTY cannot be left over from the case before. A closed
       descriptor reports ENOTTY here too, not EBADF. */
    errno = 0;
    CHECK_INT(isatty(cases[i].fd), 0);
    CHECK_INT(errno, ENOTTY);
  }
  ctest_case(0);
  close(ends[0]);
  close(ends[1]);
  close(file);
}

/* Leaves /tmp/sized and the link /tmp/to-sized behind; check_times and check_links go on to use
   them. */
static void check_status(void) {
  char block[1000];
  memset(block, 'b', sizeof block);
  int fd = open("/tmp/sized", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CHECK_INT(write(fd, block, sizeof block), sizeof block);
  close(fd);

  struct stat st;
  /* A field that stat fails to fill in would keep this pattern and not pass for a zero. */
  memset(&st, 0x55, sizeof st);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  CHECK(S_ISREG(st.st_mode));
  CHECK_INT(st.st_size, 1000);
  /* Blocks count 512 bytes each, whatever st_blksize says: 1000 bytes round up to 2. */
  CHECK_INT(st.st_blocks, 2);
  CHECK_INT(st.st_blksize, 4096);
  CHECK_INT(st.st_nlink, 1);
  CHECK_INT(st.st_dev, 0);
  if (host_is_root) {
    CHECK_INT(st.st_uid, getuid());
    CHECK_INT(st.st_gid, st.st_uid);
  }
  CHECK(st.st_ino != 0);

  struct stat by_fd;
  fd = open("/tmp/sized", O_RDONLY);
  CHECK_INT(fstat(fd, &by_fd), 0);
  close(fd);
  CHECK_INT(by_fd.st_ino, st.st_ino);
  CHECK_INT(by_fd.st_size, st.st_size);
  CHECK_INT(by_fd.st_mtim.tv_sec, st.st_mtim.tv_sec);
  CHECK_INT(by_fd.st_mtim.tv_nsec, st.st_mtim.tv_nsec);

  CHECK_INT(stat("/tmp", &st), 0);
  CHECK(S_ISDIR(st.st_mode));
  CHECK_FAIL(stat("/tmp/none", &st), -1, ENOENT);
  CHECK_FAIL(fstat(45, &st), -1, EBADF);

  CHECK_INT(symlink("/tmp/sized", "/tmp/to-sized"), 0);
  CHECK_INT(stat("/tmp/to-sized", &st), 0);
  CHECK(S_ISREG(st.st_mode));
  CHECK_INT(st.st_size, 1000);
  CHECK_INT(lstat("/tmp/to-sized", &st), 0);
  CHECK(S_ISLNK(st.st_mode));

  CHECK_INT(chmod("/tmp/sized", 0640), 0);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  /* The mask takes out the file type, which shares st_mode with the permissions and must survive
     the chmod. */
  CHECK_INT(st.st_mode & 07777, 0640);
  CHECK(S_ISREG(st.st_mode));
  /* The set-user-ID bit is accepted without an error but does not appear in the status: 04755
     reads back as 0755. */
  CHECK_INT(chmod("/tmp/sized", 04755), 0);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  CHECK_INT(st.st_mode & 07777, 0755);
}

static void check_times(void) {
  struct stat st;
  struct utimbuf seconds = {1000, 2000};
  CHECK_INT(utime("/tmp/sized", &seconds), 0);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  CHECK_INT(st.st_atim.tv_sec, 1000);
  CHECK_INT(st.st_mtim.tv_sec, 2000);
  CHECK_INT(st.st_mtim.tv_nsec, 0);

  /* The second member is in microseconds and the status in nanoseconds, so 5 becomes 5000 and 7
     becomes 7000. */
  struct timeval micro[2] = {{3000, 5}, {4000, 7}};
  CHECK_INT(utimes("/tmp/sized", micro), 0);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  CHECK_INT(st.st_atim.tv_sec, 3000);
  CHECK_INT(st.st_atim.tv_nsec, 5000);
  CHECK_INT(st.st_mtim.tv_sec, 4000);
  CHECK_INT(st.st_mtim.tv_nsec, 7000);

  struct timespec nano[2] = {{5000, 1}, {6000, 2}};
  CHECK_INT(utimensat(AT_FDCWD, "/tmp/sized", nano, 0), 0);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  CHECK_INT(st.st_mtim.tv_sec, 6000);
  CHECK_INT(st.st_mtim.tv_nsec, 2);
  /* A relative path from a directory descriptor is not supported. An absolute path makes the
     descriptor irrelevant, so the same 5 is accepted below although nothing is open there. */
  CHECK_FAIL(utimensat(5, "sized", nano, 0), -1, ENOSYS);
  nano[1].tv_sec = 6500;
  CHECK_INT(utimensat(5, "/tmp/sized", nano, 0), 0);
  CHECK_INT(stat("/tmp/sized", &st), 0);
  CHECK_INT(st.st_mtim.tv_sec, 6500);

  int fd = open("/tmp/sized", O_RDONLY);
  nano[1].tv_sec = 7000;
  CHECK_INT(futimens(fd, nano), 0);
  CHECK_INT(fstat(fd, &st), 0);
  CHECK_INT(st.st_mtim.tv_sec, 7000);
  /* Null times mean the current time, which lies far beyond the 7000 seconds set just before. */
  CHECK_INT(futimens(fd, 0), 0);
  CHECK_INT(fstat(fd, &st), 0);
  CHECK(st.st_mtim.tv_sec > 7000);
  close(fd);

  /* Through a link: lutimes changes the link, utimes what it names. */
  struct timeval link_times[2] = {{100, 0}, {200, 0}};
  CHECK_INT(lutimes("/tmp/to-sized", link_times), 0);
  struct stat link_status, target_status;
  CHECK_INT(lstat("/tmp/to-sized", &link_status), 0);
  CHECK_INT(stat("/tmp/sized", &target_status), 0);
  CHECK_INT(link_status.st_mtim.tv_sec, 200);
  CHECK(target_status.st_mtim.tv_sec != 200);
  CHECK_FAIL(utime("/tmp/none", &seconds), -1, ENOENT);
}

static void check_paths(void) {
  struct stat st;
  CHECK_INT(mkdir("/work", 0755), 0);
  CHECK_FAIL(mkdir("/work", 0755), -1, EEXIST);
  put_file("/work/a", "A");
  CHECK_INT(rename("/work/a", "/work/b"), 0);
  CHECK_FAIL(stat("/work/a", &st), -1, ENOENT);
  CHECK_STR(file_text("/work/b"), "A");
  CHECK_INT(chdir("/work"), 0);
  CHECK_STR(file_text("b"), "A");
  CHECK_FAIL(chdir("/work/b"), -1, ENOTDIR);
  CHECK_FAIL(chdir("/nowhere"), -1, ENOENT);
  CHECK_INT(unlink("b"), 0);
  CHECK_FAIL(unlink("b"), -1, ENOENT);
  put_file("/work/c", "C");
  CHECK_INT(remove("/work/c"), 0);
  CHECK_INT(mkdir("/work/sub", 0755), 0);
  /* rmdir removes directories only: a file, or a link to a directory, stays. */
  put_file("/work/kept", "K");
  CHECK_INT(symlink("/work/sub", "/work/to-sub"), 0);
  static const char* const not_directories[] = {"/work/kept", "/work/to-sub"};
  for (int i = 0; i < 2; ++i) {
    ctest_case(not_directories[i]);
    CHECK_FAIL(rmdir(not_directories[i]), -1, ENOTDIR);
    CHECK_INT(lstat(not_directories[i], &st), 0);
  }
  ctest_case(0);
  CHECK_STR(file_text("/work/kept"), "K");
  CHECK_INT(unlink("/work/to-sub"), 0);
  CHECK_INT(unlink("/work/kept"), 0);
  CHECK_INT(rmdir("/work/sub"), 0);
  /* Step out first, so that the directory removed next is not the working directory. That rmdir
     also needs it empty, which confirms that the removals above took effect. */
  CHECK_INT(chdir("/"), 0);
  CHECK_INT(rmdir("/work"), 0);
  CHECK_FAIL(stat("/work", &st), -1, ENOENT);

  /* Owners: -1 changes nothing; both calls follow links. Host files change owner only
     when the host kernel runs as root. */
  CHECK_FAIL(chown("/tmp/none", 1000, 1000), -1, ENOENT);
  if (!host_is_root) return;
  put_file("/tmp/owned", "o");
  CHECK_INT(symlink("/tmp/owned", "/tmp/to-owned"), 0);
  CHECK_INT(chown("/tmp/owned", (uid_t)-1, 5), 0);
  CHECK_INT(chown("/tmp/owned", 1000, 1000), 0);
  CHECK_INT(stat("/tmp/owned", &st), 0);
  CHECK_INT(st.st_uid, 1000);
  CHECK_INT(lchown("/tmp/to-owned", 1001, 0), 0);
  CHECK_INT(stat("/tmp/owned", &st), 0);
  CHECK_INT(st.st_uid, 1001);
}

static void check_getcwd(void) {
  CHECK_INT(mkdir("/home", 0755), 0);
  CHECK_INT(chdir("/home"), 0);
  char* path = getcwd(0, 0);
  CHECK_STR(path, "/home");
  free(path);

  char buf[16];
  memset(buf, 'X', sizeof buf);
  /* "/home" needs 6 bytes with its terminator, so 5 is one too few and 6 fits exactly. The X after
     it shows that nothing more was written. */
  CHECK_FAIL(getcwd(buf, 5), 0, ERANGE);
  CHECK(getcwd(buf, 6) == buf);
  CHECK_STR(buf, "/home");
  CHECK_INT(buf[6], 'X');

  /* With a null buffer a size other than 0 still limits the result; only 0 lets the library
     choose. The caller frees what is returned. */
  CHECK_FAIL(getcwd(0, 5), 0, ERANGE);
  path = getcwd(0, 100);
  CHECK_STR(path, "/home");
  free(path);

  CHECK_INT(chdir("/"), 0);
  CHECK(getcwd(buf, 2) == buf);
  CHECK_STR(buf, "/");
}

/* A working directory whose kernel answer ("file:" and the path) fills 4096 bytes. */
static void check_full_length_getcwd(void) {
  char name[201];
  memset(name, 'd', 200);
  name[200] = '\0';
  /* The prefix takes 5 of the 4096 bytes, which leaves 4091 for the path. */
  const int want = 4096 - 5;
  CHECK_INT(chdir("/tmp"), 0);
  /* Starts at the length of "/tmp". Twenty steps of a slash and 200 letters reach 4024, and a last
     one of a slash and 66 letters makes 4091. */
  int length = 4;
  while (length < want) {
    int left = want - length;
    int part = left - 1 > 200 ? 200 : left - 1;
    /* For example, with 202 bytes left a part of 200 would leave just one. Taking 199 leaves 2,
       enough for a slash and one letter. */
    if (left - 1 - part == 1) --part; /* a last step of "/" alone is impossible */
    name[part] = '\0';
    /* Each directory is made and entered by its relative name, so no call is given the long path.
       A failure leaves length short, which the check after the loop reports. */
    if (mkdir(name, 0755) != 0 || chdir(name) != 0) break;
    length += 1 + part;
    name[part] = 'd';
  }
  CHECK_INT(length, want);
  static char buf[4096];
  memset(buf, 'X', sizeof buf);
  CHECK(getcwd(buf, sizeof buf) == buf);
  CHECK_INT(strlen(buf), want);
  CHECK(strncmp(buf, "/tmp/ddd", 8) == 0);
  char* copy = getcwd(0, 0);
  CHECK(copy != 0 && strcmp(copy, buf) == 0);
  free(copy);
  CHECK_INT(chdir("/"), 0);
}

static void check_links(void) {
  char buf[32];
  memset(buf, 'X', sizeof buf);
  CHECK_INT(symlink("/tmp/sized", "/tmp/link"), 0);
  /* readlink returns the length and adds no terminator, so the X after the ten characters must
     still be there. A short buffer cuts the text off without an error, as the 4-byte case shows. */
  CHECK_INT(readlink("/tmp/link", buf, sizeof buf), 10);
  CHECK_MEM(buf, "/tmp/sizedX", 11);
  memset(buf, 'X', sizeof buf);
  CHECK_INT(readlink("/tmp/link", buf, 4), 4);
  CHECK_MEM(buf, "/tmpX", 5);
  CHECK_FAIL(readlink("/tmp/sized", buf, sizeof buf), -1, EINVAL);
  CHECK_FAIL(readlink("/tmp/none", buf, sizeof buf), -1, ENOENT);
  CHECK_FAIL(symlink("", "/tmp/empty-link"), -1, ENOENT);

  /* An existing name is never replaced, nor removed. */
  put_file("/tmp/precious", "data");
  CHECK_FAIL(symlink("/tmp/sized", "/tmp/precious"), -1, EEXIST);
  CHECK_STR(file_text("/tmp/precious"), "data");
  CHECK_FAIL(symlink("/tmp/other", "/tmp/link"), -1, EEXIST);
  CHECK_INT(readlink("/tmp/link", buf, sizeof buf), 10);

  /* A link to a link, read through both. */
  CHECK_INT(symlink("/tmp/link", "/tmp/link2"), 0);
  CHECK_STR(file_text("/tmp/link2"), file_text("/tmp/sized"));
}

/* Mode 0 grants nothing to anyone, yet the program as root is allowed everything, even execution.
   Only a missing file is refused. */
static void check_access_as_root(void) {
  put_file("/tmp/locked", "l");
  CHECK_INT(chmod("/tmp/locked", 0), 0);
  static const int modes[] = {F_OK, R_OK, W_OK, X_OK, R_OK | W_OK | X_OK};
  for (int i = 0; i < 5; ++i) CHECK_INT(access("/tmp/locked", modes[i]), 0);
  CHECK_FAIL(access("/tmp/none", F_OK), -1, ENOENT);
}

int main(int argc, char** argv) {
  /* The host counts as root unless the driver says otherwise. */
  host_is_root = !(argc > 1 && strcmp(argv[1], "host-not-root") == 0);
  CHECK_INT(mkdir("/tmp", 0777), 0);
  /* This mode runs alone, on a fresh /tmp, and leaves a deep directory tree in it. */
  if (argc > 1 && strcmp(argv[1], "long-cwd") == 0) {
    check_full_length_getcwd();
    return ctest_finish();
  }
  /* The order matters: several checks use files left by earlier ones, and the exact descriptor
     numbers need a table with only 0 to 2 open. */
  check_device_names();
  check_stream_names();
  check_descriptor_limit();
  check_concurrent_duplicates();
  check_exclusive_create();
  check_transfers();
  check_fcntl();
  check_isatty();
  check_status();
  check_times();
  check_paths();
  check_getcwd();
  check_links();
  check_access_as_root();
  return ctest_finish();
}

/* Directory streams, memory mappings, entropy, system values, identities, sleeping, the
 * internal lock and permission checks, in one process started as user 0 in a fresh root. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

/* The library's internal lock, not in any public header. */
void __libc_lock(volatile int* word);
void __libc_unlock(volatile int* word);

static void put_file(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  write(fd, text, strlen(text));
  close(fd);
}

/* Reads a whole stream; names joined as "name/" for directories and "name" otherwise,
 * in the order returned, and checks that d_ino counts from `first`. */
static void read_stream(DIR* dir, char* out, size_t size, unsigned long first) {
  out[0] = '\0';
  size_t used = 0;
  struct dirent* entry;
  unsigned long expected = first;
  while ((entry = readdir(dir)) != 0) {
    CHECK_INT(entry->d_ino, expected++);
    size_t n = strlen(entry->d_name);
    if (used + n + 3 >= size) break;
    memcpy(out + used, entry->d_name, n);
    used += n;
    if (entry->d_type == DT_DIR) out[used++] = '/';
    CHECK(entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
    out[used++] = ' ';
    out[used] = '\0';
  }
}

/* The names come in the kernel's order; compare them as a set. */
static int has_word(const char* list, const char* word) {
  size_t n = strlen(word);
  for (const char* p = list; (p = strstr(p, word)) != 0; p += n) {
    if ((p == list || p[-1] == ' ') && p[n] == ' ') return 1;
  }
  return 0;
}

static void check_directory_streams(void) {
  CHECK_INT(mkdir("/d", 0755), 0);
  CHECK_INT(mkdir("/d/sub", 0755), 0);
  put_file("/d/a", "a");
  put_file("/d/b", "b");
  DIR* dir = opendir("/d");
  CHECK(dir != 0);
  if (dir == 0) return;
  static char names[8192];
  errno = 1234;
  read_stream(dir, names, sizeof names, 1);
  CHECK_INT(errno, 1234);
  CHECK(has_word(names, "a"));
  CHECK(has_word(names, "b"));
  CHECK(has_word(names, "sub/"));
  CHECK_INT(strlen(names), strlen("a b sub/ "));
  CHECK(readdir(dir) == 0);

  /* A stream holds the listing it read at opening, not the directory. */
  put_file("/d/late", "l");
  rewinddir(dir);
  static char again[8192];
  read_stream(dir, again, sizeof again, 4);
  CHECK_STR(again, names);
  CHECK_INT(closedir(dir), 0);

  CHECK_FAIL(opendir("/d/a"), 0, ENOTDIR);
  CHECK_FAIL(opendir("/none"), 0, ENOENT);

  /* A listing larger than the first buffer, and a name of the longest length. */
  CHECK_INT(mkdir("/big", 0755), 0);
  char name[300];
  for (int i = 0; i < 120; ++i) {
    strcpy(name, "/big/entry-with-a-longer-name-");
    size_t n = strlen(name);
    name[n] = (char)('a' + i / 26);
    name[n + 1] = (char)('a' + i % 26);
    name[n + 2] = '\0';
    put_file(name, "x");
  }
  strcpy(name, "/big/");
  memset(name + 5, 'n', NAME_MAX);
  name[5 + NAME_MAX] = '\0';
  put_file(name, "x");
  dir = opendir("/big");
  CHECK(dir != 0);
  if (dir == 0) return;
  int count = 0;
  int longest = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != 0) {
    ++count;
    if ((int)strlen(entry->d_name) > longest) longest = (int)strlen(entry->d_name);
  }
  CHECK_INT(count, 121);
  CHECK_INT(longest, NAME_MAX);
  closedir(dir);

  /* The root directory. */
  dir = opendir("/");
  CHECK(dir != 0);
  if (dir == 0) return;
  read_stream(dir, names, sizeof names, 1);
  CHECK(has_word(names, "d/"));
  CHECK(has_word(names, "big/"));
  closedir(dir);
}

/* A scheme request or reply: nine 64-bit words, then the data. */
struct packet {
  unsigned long id, aux, uid, opcode, handle, param, whence, result, len;
  char data[4096];
};

enum { OP_OPEN = 1, OP_READ = 2, OP_CLOSE = 5, OP_FSTAT = 6 };

/* Registers the scheme NAME in a child whose every path is a directory: its reads
 * return the chunks one by one, then `end` (0, or a negated error number). The child
 * ends after it has answered a close. */
static pid_t serve_listing(const char* name, const char* const* chunks, long end) {
  int ready[2];
  pipe(ready);
  pid_t child = fork();
  if (child != 0) {
    char byte;
    close(ready[1]);
    read(ready[0], &byte, 1);
    close(ready[0]);
    return child;
  }
  int scheme = open(name, O_RDWR);
  write(ready[1], "r", 1);
  if (scheme < 0) _exit(1);
  static struct packet p;
  const char* const* next = chunks;
  for (;;) {
    if (read(scheme, &p, sizeof p) < 72) _exit(2);
    p.result = 0;
    p.len = 0;
    if (p.opcode == OP_OPEN) {
      p.result = 1;
      next = chunks;
    } else if (p.opcode == OP_FSTAT) {
      unsigned mode = S_IFDIR | 0755;
      memset(p.data, 0, 56);
      memcpy(p.data, &mode, sizeof mode);
      p.len = 56;
    } else if (p.opcode == OP_READ) {
      if (*next != 0) {
        p.len = strlen(*next);
        memcpy(p.data, *next++, p.len);
        p.result = p.len;
      } else {
        p.result = (unsigned long)end;
      }
    }
    write(scheme, &p, 72 + p.len);
    if (p.opcode == OP_CLOSE) _exit(0);
  }
}

/* Listings as a directory server sends them: every entry as "name:type ". */
static void check_served_listings(void) {
  static char long_line[302], long_name[256];
  memset(long_line, 'n', 300);
  long_line[300] = '\n';
  memset(long_name, 'n', 255);
  static char long_expected[300];
  snprintf(long_expected, sizeof long_expected, "first:0 /:0 x/:4 %s:0 ", long_name);
  static const char* const plain[] = {"a\nsub/\n\nb", 0};
  static const char* const split[] = {"\n\nfir", "st\n/\nx//\n", long_line, 0};
  static const char* const cut_short[] = {"x\ny/\n", 0};
  static const struct {
    const char* scheme;
    const char* const* chunks;
    long end;
    const char* entries;
    int error; /* errno after opendir, 0: untouched */
  } cases[] = {
      {"plain", plain, 0, "a:0 sub:4 b:0 ", 0},
      {"split", split, 0, long_expected, 0},
      /* A read error ends the listing; the stream keeps what came before it. */
      {"cut-short", cut_short, -EIO, "x:0 y:4 ", EIO},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].scheme);
    char name[32];
    snprintf(name, sizeof name, ":%s", cases[i].scheme);
    pid_t server = serve_listing(name, cases[i].chunks, cases[i].end);
    snprintf(name, sizeof name, "%s:", cases[i].scheme);
    errno = 0;
    DIR* dir = opendir(name);
    CHECK(dir != 0);
    CHECK_INT(errno, cases[i].error);
    if (dir != 0) {
      static char entries[1024];
      size_t used = 0;
      unsigned long expected_ino = 1;
      struct dirent* entry;
      errno = 1234;
      while ((entry = readdir(dir)) != 0 && used < sizeof entries - 300) {
        CHECK_INT(entry->d_ino, expected_ino++);
        used += (size_t)snprintf(entries + used, sizeof entries - used, "%s:%d ", entry->d_name,
                                 entry->d_type);
      }
      entries[used] = '\0';
      CHECK_INT(errno, 1234);
      CHECK_STR(entries, cases[i].entries);
      closedir(dir);
    } else {
      kill(server, SIGKILL);
    }
    /* opendir closed its descriptor: the server has seen the close and ended. */
    int status = -1;
    CHECK_INT(waitpid(server, &status, 0), server);
    if (dir != 0) CHECK_HEX(status, 0);
  }
  ctest_case(0);
}

static void check_mappings(void) {
  unsigned char* anon = mmap(0, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  CHECK(anon != MAP_FAILED);
  static const unsigned char zeros[8192];
  CHECK_MEM(anon, zeros, sizeof zeros);
  anon[8191] = 7;
  CHECK_INT(munmap(anon, 8192), 0);

  static char contents[10000];
  for (int i = 0; i < 10000; ++i) contents[i] = (char)('A' + i % 26);
  int fd = open("/mapped", O_RDWR | O_CREAT | O_TRUNC, 0644);
  CHECK_INT(write(fd, contents, sizeof contents), sizeof contents);
  CHECK_INT(lseek(fd, 17, SEEK_SET), 17);

  /* The mapping reaches 96 bytes past the end of the file: those stay zero. */
  char* copy = mmap(0, 6000, PROT_READ, MAP_PRIVATE, fd, 4096);
  CHECK(copy != MAP_FAILED);
  CHECK_MEM(copy, contents + 4096, 6000 - 96);
  CHECK_MEM(copy + 6000 - 96, zeros, 96);
  CHECK_INT(lseek(fd, 0, SEEK_CUR), 17);

  /* A private copy: later writes to the file do not show, writes to it stay in it. */
  CHECK_INT(pwrite(fd, "zzzz", 4, 4096), 4);
  CHECK_MEM(copy, contents + 4096, 4);
  copy[0] = '!';
  char first;
  CHECK_INT(pread(fd, &first, 1, 4096), 1);
  CHECK_INT(first, 'z');
  munmap(copy, 6000);

  char* shared = mmap(0, 100, PROT_READ, MAP_SHARED, fd, 0);
  CHECK(shared != MAP_FAILED);
  CHECK_MEM(shared, contents, 100);

  static const struct {
    const char* what;
    int prot;
    int flags;
    int fd;
    long offset;
    int error;
  } refused[] = {
      {"fixed", PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0, ENOSYS},
      {"shared writable", PROT_READ | PROT_WRITE, MAP_SHARED, 0, 0, ENOSYS},
      {"no descriptor", PROT_READ, MAP_PRIVATE, -1, 0, EBADF},
      {"unaligned", PROT_READ, MAP_PRIVATE, 0, 100, EINVAL},
      {"closed descriptor", PROT_READ, MAP_PRIVATE, 50, 0, EBADF},
      /* The checks come in this order: shared writable, descriptor, offset. */
      {"shared writable, no descriptor", PROT_WRITE, MAP_SHARED, -1, 100, ENOSYS},
      {"no descriptor, unaligned", PROT_READ, MAP_PRIVATE, -1, 100, EBADF},
  };
  for (unsigned i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    ctest_case(refused[i].what);
    int which = refused[i].fd == 0 ? fd : refused[i].fd;
    errno = 0;
    CHECK(mmap(0, 4096, refused[i].prot, refused[i].flags, which, refused[i].offset) == MAP_FAILED);
    CHECK_INT(errno, refused[i].error);
  }
  ctest_case(0);
  close(fd);
}

static void check_entropy(void) {
  unsigned char a[256], b[256];
  memset(a, 0, sizeof a);
  memset(b, 0, sizeof b);
  CHECK_INT(getentropy(a, sizeof a), 0);
  CHECK_INT(getentropy(b, 16), 0);
  CHECK(memcmp(a, b, 16) != 0);
  CHECK_INT(getentropy(a, 0), 0);
  static unsigned char big[257];
  CHECK_FAIL(getentropy(big, sizeof big), -1, EIO);
}

static void check_values(void) {
  static const struct {
    int name;
    long value;
  } names[] = {{_SC_ARG_MAX, 5120}, {_SC_CLK_TCK, 100}, {_SC_PAGESIZE, 4096}};
  for (int i = 0; i < 3; ++i) CHECK_INT(sysconf(names[i].name), names[i].value);
  CHECK_FAIL(sysconf(_SC_OPEN_MAX), -1, EINVAL);
  CHECK_FAIL(sysconf(-1), -1, EINVAL);

  CHECK(getpid() > 0);
  CHECK_INT(getuid(), 0);
  CHECK_INT(geteuid(), 0);
  CHECK_INT(getgid(), 0);
  CHECK_INT(getegid(), 0);
  gid_t groups[4] = {99, 99, 99, 99};
  CHECK_INT(getgroups(0, 0), 1);
  CHECK_INT(getgroups(4, groups), 1);
  CHECK_INT(groups[0], 0);
  CHECK_INT(groups[1], 99);
  CHECK_FAIL(getgroups(-1, groups), -1, EINVAL);

  CHECK_INT(sleep(0), 0);
  CHECK_INT(usleep(1500), 0);
  CHECK_INT(usleep(0), 0);
}

static void check_lock(void) {
  volatile int word = 0;
  __libc_lock(&word);
  CHECK_INT(word, 1);
  __libc_unlock(&word);
  CHECK_INT(word, 0);
  __libc_lock(&word);
  __libc_unlock(&word);
  CHECK_INT(word, 0);
}

/* Run last: the process gives up user 0 for good. */
static void check_access_as_user(void) {
  static const struct {
    const char* path;
    unsigned owner;
    unsigned mode;
    int request;
    int result;
  } cases[] = {
      {"/p/own-rwx", 1000, 0700, R_OK | W_OK | X_OK, 0},
      {"/p/own-r", 1000, 0400, R_OK, 0},
      {"/p/own-r-w", 1000, 0400, W_OK, -1},
      {"/p/own-x", 1000, 0100, X_OK, 0},
      {"/p/group-only", 1000, 0070, R_OK, -1},
      {"/p/other-only", 1000, 0007, R_OK, -1},
      {"/p/root-other", 0, 0004, R_OK, 0},
      {"/p/root-other-w", 0, 0004, W_OK, -1},
      {"/p/root-group", 0, 0070, R_OK, -1},
      {"/p/root-none", 0, 0000, F_OK, 0},
  };
  CHECK_INT(mkdir("/p", 0755), 0);
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    put_file(cases[i].path, "p");
    chown(cases[i].path, cases[i].owner, cases[i].owner);
    chmod(cases[i].path, cases[i].mode);
  }
  CHECK_INT(setuid(1000), 0);
  CHECK_INT(getuid(), 1000);
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].path);
    errno = 0;
    CHECK_INT(access(cases[i].path, cases[i].request), cases[i].result);
    CHECK_INT(errno, cases[i].result == 0 ? 0 : EACCES);
  }
  ctest_case(0);
}

int main(int argc, char** argv) {
  check_directory_streams();
  check_served_listings();
  check_mappings();
  check_entropy();
  check_values();
  check_lock();
  /* The cases need files owned by others: the host kernel must be root to make them. */
  if (!(argc > 1 && strcmp(argv[1], "host-not-root") == 0)) check_access_as_user();
  return ctest_finish();
}

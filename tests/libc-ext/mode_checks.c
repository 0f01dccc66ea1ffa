/* Creation modes: open, creat and mkdir give the caller's mode less the creation mask,
 * and temporary files and directories are owner-only. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

static unsigned mode_of(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

static unsigned mode_of_fd(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

struct ModeCase {
  mode_t mask;
  mode_t mode;
  unsigned expected;
};

static const struct ModeCase file_cases[] = {
    {022, 0666, 0644}, {0, 0777, 0777}, {077, 0777, 0700}, {0, 0604, 0604},
    {027, 0755, 0750}, {0777, 0666, 0},  {022, 0600, 0600}, {002, 0775, 0775},
};

static void check_umask(void) {
  ctest_case("umask");
  /* A process starts with the usual mask and umask answers the one it replaces. */
  CHECK_INT(umask(077), 022);
  CHECK_INT(umask(0), 077);
  CHECK_INT(umask(01777), 0);
  CHECK_INT(umask(022), 0777); /* only permission bits are kept */
}

static void check_files(void) {
  for (size_t i = 0; i < sizeof file_cases / sizeof file_cases[0]; ++i) {
    const struct ModeCase* c = &file_cases[i];
    char name[64];
    snprintf(name, sizeof name, "/tmp/mode-%04o-%04o", (unsigned)c->mask, (unsigned)c->mode);
    ctest_case(name);
    umask(c->mask);
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, c->mode);
    CHECK(fd >= 0);
    CHECK_INT(mode_of_fd(fd), c->expected);
    close(fd);
    unlink(name);
    fd = creat(name, c->mode);
    CHECK(fd >= 0);
    CHECK_INT(mode_of(name), c->expected);
    close(fd);
    unlink(name);
    /* A plain O_CREAT that creates the file gives it the same mode. */
    fd = open(name, O_RDWR | O_CREAT | O_TRUNC, c->mode);
    CHECK(fd >= 0);
    CHECK_INT(mode_of(name), c->expected);
    close(fd);
    unlink(name);
    CHECK_INT(mkdir(name, c->mode), 0);
    CHECK_INT(mode_of(name), c->expected);
    rmdir(name);
  }
  umask(022);
}

/* Opening an existing file with O_CREAT leaves its mode alone. */
static void check_existing(void) {
  ctest_case("existing");
  umask(0);
  int fd = open("/tmp/kept", O_WRONLY | O_CREAT | O_EXCL, 0640);
  CHECK(fd >= 0);
  close(fd);
  fd = open("/tmp/kept", O_WRONLY | O_CREAT | O_TRUNC, 0777);
  CHECK(fd >= 0);
  CHECK_INT(mode_of("/tmp/kept"), 0640);
  close(fd);
  FILE* f = fopen("/tmp/kept", "w");
  CHECK(f != NULL);
  fclose(f);
  CHECK_INT(mode_of("/tmp/kept"), 0640);
  unlink("/tmp/kept");
  /* fopen creates with 0666 less the mask. */
  umask(026);
  f = fopen("/tmp/fopened", "w");
  CHECK(f != NULL);
  fclose(f);
  CHECK_INT(mode_of("/tmp/fopened"), 0640);
  unlink("/tmp/fopened");
  umask(022);
  /* Creating over a directory fails, as it always did. */
  CHECK_FAIL(open("/tmp", O_RDONLY | O_CREAT, 0644), -1, EISDIR);
}

static void check_temporaries(void) {
  umask(0); /* even the most open mask leaves them owner-only */
  ctest_case("mkstemp");
  char name[] = "/tmp/stempXXXXXX";
  int fd = mkstemp(name);
  CHECK(fd >= 0);
  CHECK_INT(mode_of_fd(fd), 0600);
  CHECK(strncmp(name, "/tmp/stemp", 10) == 0 && strchr(name, 'X') == NULL);
  close(fd);
  unlink(name);

  ctest_case("tmpfile");
  FILE* f = tmpfile();
  CHECK(f != NULL);
  CHECK_INT(mode_of_fd(fileno(f)), 0600);
  CHECK(fputs("kept", f) >= 0);
  fclose(f);

  ctest_case("mkdtemp");
  char dir[] = "/tmp/dtempXXXXXX";
  char* made = mkdtemp(dir);
  CHECK(made == dir);
  CHECK(strchr(dir, 'X') == NULL);
  CHECK_INT(mode_of(dir), 0700);
  struct stat st;
  CHECK(stat(dir, &st) == 0 && S_ISDIR(st.st_mode));
  char second[] = "/tmp/dtempXXXXXX";
  CHECK(mkdtemp(second) != NULL);
  CHECK(strcmp(dir, second) != 0);
  rmdir(dir);
  rmdir(second);
  char bad[] = "/tmp/dtempXXXXX";
  CHECK(mkdtemp(bad) == NULL);
  CHECK_INT(errno, EINVAL);
  umask(022);
}

/* A child inherits the mask; its own change stays its own. */
static void check_fork(void) {
  ctest_case("fork");
  umask(047);
  pid_t pid = fork();
  if (pid == 0) {
    int inherited = umask(0) == 047;
    _exit(inherited ? 0 : 1);
  }
  int status = -1;
  CHECK_INT(waitpid(pid, &status, 0), pid);
  CHECK_INT(status, 0);
  CHECK_INT(umask(022), 047);
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "output") == 0) {
    /* What a compiler does with its output: the host test checks the result. */
    umask(022);
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0777);
    if (fd < 0) return 1;
    close(fd);
    return 0;
  }
  mkdir("/tmp", 0777);
  check_umask();
  check_files();
  check_existing();
  check_temporaries();
  check_fork();
  return ctest_finish();
}

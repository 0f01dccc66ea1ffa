/* The environment functions. Started by the host kernel without an environment (and
 * without /etc/passwd), the program checks the default environment and the functions;
 * it then runs itself again with environments of its own making ("kernel" mode) and
 * runs initfs:bin/probe to see what a child is given. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

static int count_entries(void) {
  int n = 0;
  while (environ[n] != 0) ++n;
  return n;
}

/* Runs path with argv and envp; its output in `output`, its status returned. */
static char output[2048];
static int run(const char* path, char* const argv[], char* const envp[]) {
  int ends[2];
  pipe(ends);
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    execve(path, argv, envp);
    _exit(errno);
  }
  close(ends[1]);
  size_t done = 0;
  ssize_t n;
  while ((n = read(ends[0], output + done, sizeof output - 1 - done)) > 0) done += (size_t)n;
  output[done] = '\0';
  close(ends[0]);
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

static void check_default_environment(void) {
  CHECK_INT(count_entries(), 3);
  CHECK_STR(environ[0], "PATH=initfs:bin:/bin");
  CHECK_STR(environ[1], "TERM=ansi");
  CHECK_STR(environ[2], "HOME=/");
  CHECK_STR(getenv("HOME"), "/");
}

static void check_lookups(void) {
  static const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"PATH", "initfs:bin:/bin"},
      {"PAT", 0},
      {"PATHS", 0},
      {"PATH=", 0},
      {"", 0},
      {"TERM", "ansi"},
      {"term", 0},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].name);
    CHECK_STR(getenv(cases[i].name), cases[i].value);
  }
  ctest_case(0);
}

static void check_setenv(void) {
  char** before = environ;
  CHECK_INT(setenv("NEW", "1", 0), 0);
  CHECK_STR(getenv("NEW"), "1");
  CHECK(environ != before);
  CHECK_INT(count_entries(), 4);
  CHECK_STR(environ[3], "NEW=1");

  CHECK_INT(setenv("NEW", "2", 0), 0);
  CHECK_STR(getenv("NEW"), "1");
  char** after_insert = environ;
  CHECK_INT(setenv("NEW", "3", 1), 0);
  CHECK_STR(getenv("NEW"), "3");
  CHECK(environ == after_insert);
  CHECK_INT(count_entries(), 4);

  CHECK_INT(setenv("EQ", "a=b", 1), 0);
  CHECK_STR(getenv("EQ"), "a=b");
  CHECK_INT(setenv("EMPTY", "", 1), 0);
  CHECK_STR(getenv("EMPTY"), "");

  static const char* const bad[] = {"", "A=B", "="};
  for (int i = 0; i < 3; ++i) {
    ctest_case(bad[i]);
    CHECK_FAIL(setenv(bad[i], "x", 1), -1, EINVAL);
  }
  ctest_case(0);
  CHECK_STR(getenv("A"), 0);
}

static void check_putenv(void) {
  static char entry[] = "PUT=one";
  CHECK_INT(putenv(entry), 0);
  CHECK(getenv("PUT") == entry + 4);
  strcpy(entry + 4, "two");
  CHECK_STR(getenv("PUT"), "two");

  static char replacement[] = "PUT=three";
  CHECK_INT(putenv(replacement), 0);
  CHECK_STR(getenv("PUT"), "three");

  CHECK_INT(setenv("GONE", "soon", 1), 0);
  static char name_only[] = "GONE";
  CHECK_INT(putenv(name_only), 0);
  CHECK_STR(getenv("GONE"), 0);
}

static void check_unsetenv(void) {
  int n = count_entries();
  CHECK_INT(unsetenv("ABSENT"), 0);
  CHECK_INT(count_entries(), n);
  CHECK_INT(unsetenv("TERM"), 0);
  CHECK_STR(getenv("TERM"), 0);
  CHECK_INT(count_entries(), n - 1);
  /* The others keep their order. */
  CHECK_STR(environ[0], "PATH=initfs:bin:/bin");
  CHECK_STR(environ[1], "HOME=/");
  CHECK(environ[n - 1] == 0);
}

static void check_growth(void) {
  char name[16];
  int start = count_entries();
  for (int i = 0; i < 100; ++i) {
    strcpy(name, "GROW_");
    name[5] = (char)('a' + i / 10);
    name[6] = (char)('a' + i % 10);
    name[7] = '\0';
    if (setenv(name, name + 5, 0) != 0) break;
  }
  CHECK_INT(count_entries(), start + 100);
  CHECK_STR(getenv("GROW_aa"), "aa");
  CHECK_STR(getenv("GROW_jj"), "jj");
  CHECK_STR(getenv("NEW"), "3");
  CHECK_STR(getenv("PATH"), "initfs:bin:/bin");
}

/* A program may point environ at an array of its own, or at NULL, at any time: the next
 * insertion must start from what environ then holds, however many entries the library
 * counted before. */
static void check_program_arrays(void) {
  static char* own[] = {"OWN_A=1", "OWN_B=2", 0};
  environ = own;
  CHECK_STR(getenv("GROW_aa"), 0);
  CHECK_INT(setenv("OWN_C", "3", 1), 0);
  CHECK_INT(count_entries(), 3);
  CHECK_STR(environ[0], "OWN_A=1");
  CHECK_STR(environ[1], "OWN_B=2");
  CHECK_STR(getenv("OWN_C"), "3");
  CHECK(own[2] == 0);

  environ = 0;
  CHECK_STR(getenv("OWN_A"), 0);
  CHECK_INT(unsetenv("OWN_A"), 0);
  CHECK_INT(setenv("ALONE", "yes", 1), 0);
  CHECK_INT(count_entries(), 1);
  CHECK_STR(getenv("ALONE"), "yes");
}

/* The kernel's array as the environment: counted at start-up, copied at the first
 * insertion, and only the first of two equal names removed. */
static void check_kernel_environment(void) {
  CHECK_INT(count_entries(), 3);
  CHECK_STR(getenv("D"), "1");
  CHECK_STR(getenv("PATH"), 0);
  char** kernel_array = environ;
  CHECK_INT(unsetenv("D"), 0);
  CHECK_STR(getenv("D"), "2");
  CHECK(environ == kernel_array);
  CHECK_INT(count_entries(), 2);
  CHECK_INT(setenv("F", "4", 1), 0);
  CHECK(environ != kernel_array);
  CHECK_INT(count_entries(), 3);
  CHECK_STR(environ[0], "D=2");
  CHECK_STR(environ[1], "E=3");
  CHECK_STR(environ[2], "F=4");
}

static void check_child_environments(char* self) {
  char* kernel_argv[] = {self, "kernel", 0};
  char* kernel_env[] = {"D=1", "D=2", "E=3", 0};
  CHECK_HEX(run(self, kernel_argv, kernel_env), 0);
  CHECK(strstr(output, " 0 failed\n") != 0);

  char* empty_argv[] = {self, "empty", 0};
  char* empty_env[] = {0};
  CHECK_HEX(run(self, empty_argv, empty_env), 0);
  CHECK(strstr(output, " 0 failed\n") != 0);

  /* A child given no environment reads /etc/passwd; one given an empty one does not. */
  int fd = open("/etc/passwd", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static const char passwd[] = "root:0:/root\n";
  write(fd, passwd, sizeof passwd - 1);
  close(fd);
  char* probe_argv[] = {"probe", "env", 0};
  CHECK_HEX(run("initfs:bin/probe", probe_argv, 0), 0);
  CHECK_STR(output, "PATH=initfs:bin:/bin\nTERM=ansi\nHOME=/root\nUSER=root\n");
  CHECK_HEX(run("initfs:bin/probe", probe_argv, empty_env), 0);
  CHECK_STR(output, "");
  CHECK_HEX(run(self, empty_argv, empty_env), 0);
  CHECK(strstr(output, " 0 failed\n") != 0);
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "kernel") == 0) {
    check_kernel_environment();
    return ctest_finish();
  }
  if (strcmp(mode, "no-memory") == 0) {
    /* Run with a small break limit: the entry cannot be allocated. */
    static char value[300000];
    memset(value, 'v', sizeof value - 1);
    CHECK_FAIL(setenv("BIG", value, 1), -1, ENOMEM);
    CHECK_STR(getenv("BIG"), 0);
    CHECK_INT(count_entries(), 3);
    CHECK_STR(environ[2], "HOME=/");
    return ctest_finish();
  }
  if (strcmp(mode, "empty") == 0) {
    CHECK_INT(count_entries(), 0);
    CHECK_STR(getenv("PATH"), 0);
    CHECK_STR(getenv("HOME"), 0);
    CHECK_INT(setenv("ONLY", "one", 1), 0);
    CHECK_INT(count_entries(), 1);
    CHECK_STR(environ[0], "ONLY=one");
    return ctest_finish();
  }
  check_default_environment();
  check_lookups();
  check_setenv();
  check_putenv();
  check_unsetenv();
  check_growth();
  check_program_arrays();
  mkdir("/etc", 0755);
  check_child_environments("initfs:bin/env_checks");
  return ctest_finish();
}

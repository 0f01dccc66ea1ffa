/* Processes: fork, exec, wait and their statuses, the program search along PATH, the
 * argument and environment blocks, and system. The driver installs proc_probe as
 * initfs:bin/probe and /y/probe, a text file with execute permission as /x/probe, and a
 * shell as initfs:bin/sh ("sh" mode) or initfs:bin/dash ("dash" mode), or no shell at all
 * ("no-shell" mode). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

/* Chooses the exec call that run makes in its child. Only BY_EXECVE hands over run's envp; the
   other two pass on the current environment, and only BY_EXECVP searches PATH. */
enum Exec { BY_EXECVE, BY_EXECV, BY_EXECVP };

/* Holds the text of the latest run or system_to_files call, so a check must compare it before
   starting the next program. */
static char output[4096];

/* The program is linked with the heap functions wrapped. In a child forked by a program
 * with threads, another thread may have held the heap's lock at the fork, so the heap is
 * unusable there until the next program image: a child that sets heap_forbidden and then
 * touches the heap ends at once with HEAP_TOUCHED. */
#define HEAP_TOUCHED 99
/* Set only in a forked child, so the parent keeps its heap; a successful exec replaces the image
   and the flag with it. */
static volatile int heap_forbidden;
/* Set by the parent around its calls of run; the child inherits the value at the fork and copies
   it to heap_forbidden. */
static int forbid_heap_in_child;
/* With the linker's wrap option, calls to malloc arrive at __wrap_malloc, and __real_malloc names
   the library's own function. */
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* old, size_t size);
void __real_free(void* block);
void* __wrap_malloc(size_t size);
void* __wrap_calloc(size_t count, size_t size);
void* __wrap_realloc(void* old, size_t size);
void __wrap_free(void* block);
static void heap_use(void) {
  /* _exit and not exit, because exit handlers and stream flushing could touch the heap again. */
  if (heap_forbidden) _exit(HEAP_TOUCHED);
}
void* __wrap_malloc(size_t size) {
  heap_use();
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  heap_use();
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* old, size_t size) {
  heap_use();
  return __real_realloc(old, size);
}
void __wrap_free(void* block) {
  heap_use();
  __real_free(block);
}

/* Makes the system call directly, without the library's kill. The syscall instruction overwrites
   rcx and r11, so both are listed as clobbered. The result is dropped: a failure shows only in the
   status the caller waits for. */
static void raw_kill(pid_t pid, int sig) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(16L), "D"((long)pid), "S"((long)sig)
                   : "rcx", "r11", "memory");
}

/* Reads until end of file or an error. End of file comes only once every copy of the pipe's write
   end is closed, so the caller must close its own first. */
static void read_all(int fd) {
  size_t done = 0;
  for (;;) {
    /* One byte stays free for the terminator. After 4095 bytes the request is for 0 bytes, read
       returns 0 and the loop ends. */
    ssize_t n = read(fd, output + done, sizeof output - 1 - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  output[done] = '\0';
}

/* Runs path in a child with its standard output captured in `output`; the wait status.
 * A child whose exec returns exits with the errno it left. */
static int run(enum Exec how, const char* path, char* const argv[], char* const envp[]) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    /* Descriptor 1 must be made before ends[1] is closed; closing both originals leaves the
       program with the pipe on its standard output alone. */
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
    /* Set after the fork and just before the exec, so that what is tested is the exec call's own
       use of the heap. */
    heap_forbidden = forbid_heap_in_child;
    if (how == BY_EXECVE) execve(path, argv, envp);
    if (how == BY_EXECV) execv(path, argv);
    if (how == BY_EXECVP) execvp(path, argv);
    /* Reached only when the exec failed: a successful one does not return. */
    _exit(errno);
  }
  close(ends[1]);
  /* The pipe is drained before the wait: a child that fills it would block in its write, and
     waitpid would then never return. */
  read_all(ends[0]);
  close(ends[0]);
  int status = -1;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

static void check_exit_codes(void) {
  static const int codes[] = {0, 1, 3, 42, 255};
  for (int i = 0; i < 5; ++i) {
    pid_t child = fork();
    if (child == 0) _exit(codes[i]);
    CHECK(child > 0);
    /* A value none of the cases expects, so a waitpid that left status alone would be noticed. */
    int status = 0x5a5a;
    CHECK_INT(waitpid(child, &status, 0), child);
    /* The exit code sits in bits 8 to 15 and the low byte is 0: 42 gives 0x2a00. */
    CHECK_HEX(status, codes[i] << 8);
    CHECK(WIFEXITED(status));
    CHECK_INT(WEXITSTATUS(status), codes[i]);
  }
  /* exit's code is cut to 8 bits. */
  pid_t child = fork();
  /* 0x1234 keeps its low byte 0x34, which the status holds as 0x3400. */
  if (child == 0) _exit(0x1234);
  int status;
  CHECK_INT(waitpid(child, &status, 0), child);
  CHECK_HEX(status, 0x3400);
}

static void check_signal_deaths(void) {
  static const struct {
    const char* how;
    const char* arg;
    /* The whole wait status, which for a death by signal is the bare number: segv gives 11, with
       no core-dump bit (0x80) added. Asking for signal 40 is expected to end in 11 as well. */
    int status;
  } cases[] = {
      {"signal", "9", 9}, {"signal", "15", 15}, {"segv", 0, 11},
      {"abort", 0, 6},    {"signal", "40", 11}, {"signal", "2", 2},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].arg != 0 ? cases[i].arg : cases[i].how);
    /* A null arg ends the list early, so for segv the probe sees just "probe" and "segv". */
    char* argv[] = {"probe", (char*)cases[i].how, (char*)cases[i].arg, 0};
    int status = run(BY_EXECVE, "initfs:bin/probe", argv, environ);
    CHECK_HEX(status, cases[i].status);
    CHECK(WIFSIGNALED(status));
    CHECK_INT(WTERMSIG(status), cases[i].status);
  }
  ctest_case(0);
}

static void check_abort_ignored(void) {
  /* With signal 6 ignored, abort still ends the process, with status 134. */
  pid_t child = fork();
  if (child == 0) {
    long result;
    /* The fourth argument of a system call travels in r10, because the syscall instruction itself
       overwrites rcx. */
    register long mask __asm__("r10") = 0;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(34L), "D"(6L), "S"(1L), "d"(0L), "r"(mask)
                     : "rcx", "r11", "memory");
    abort();
  }
  int status;
  CHECK_INT(waitpid(child, &status, 0), child);
  /* This is an ordinary exit with code 128 + 6, unlike the plain signal status 6 that
     check_signal_deaths expects from abort. */
  CHECK_HEX(status, 134 << 8);
}

static void check_waiting(void) {
  int status = 0x5a5a;
  char* argv[] = {"probe", "sleep", 0};
  pid_t child = fork();
  if (child == 0) {
    execv("initfs:bin/probe", argv);
    _exit(99);
  }
  /* The child does not end by itself, so WNOHANG finds it still running whatever the timing: the
     result is 0 and status keeps its pattern. */
  CHECK_INT(waitpid(child, &status, WNOHANG), 0);
  CHECK_HEX(status, 0x5a5a);
  raw_kill(child, 9);
  /* -1 accepts whichever child ends. The id can be checked only because earlier checks have reaped
     all of theirs. */
  CHECK_INT(waitpid(-1, &status, 0), child);
  CHECK_HEX(status, 9);

  child = fork();
  if (child == 0) _exit(4);
  CHECK_INT(wait(&status), child);
  CHECK_HEX(status, 0x400);

  struct rusage usage;
  /* Filled with ones so that the comparison with zero proves wait3 wrote the whole structure. */
  memset(&usage, 0xff, sizeof usage);
  child = fork();
  if (child == 0) _exit(5);
  CHECK_INT(wait3(&status, 0, &usage), child);
  CHECK_HEX(status, 0x500);
  static const struct rusage zero;
  CHECK_MEM(&usage, &zero, sizeof usage);
  /* Two 16-byte times and fourteen 8-byte counters: 32 + 112 = 144. */
  CHECK_INT(sizeof usage, 144);

  child = fork();
  if (child == 0) _exit(6);
  /* A null status pointer is allowed, and the child is still reaped, which the ECHILD checks below
     rely on. */
  CHECK_INT(waitpid(child, 0, 0), child);

  CHECK_FAIL(wait(&status), -1, ECHILD);
  /* With no children left WNOHANG fails too; a result of 0 would mean that a child is still
     running. */
  CHECK_FAIL(waitpid(-1, &status, WNOHANG), -1, ECHILD);

  /* A vfork child may share the parent's memory, so it does nothing but _exit. */
  child = vfork();
  if (child == 0) _exit(8);
  CHECK_INT(waitpid(child, &status, 0), child);
  CHECK_HEX(status, 0x800);
}

static void check_parent_id(void) {
  pid_t self = getpid();
  pid_t child = fork();
  /* The comparison is made in the child and comes back as its exit code: a wrong parent id would
     give status 0x100. */
  if (child == 0) _exit(getppid() == self ? 0 : 1);
  int status;
  CHECK_INT(waitpid(child, &status, 0), child);
  CHECK_HEX(status, 0);
  CHECK(child != self);
}

static void check_exec_blocks(void) {
  /* Empty strings and one with a space must arrive as separate arguments. The probe exits with its
     argc, 6 here: two words and the four arguments it prints. */
  char* args[] = {"probe", "args", "a b", "", "c", "", 0};
  CHECK_HEX(run(BY_EXECVE, "initfs:bin/probe", args, environ), 6 << 8);
  CHECK_STR(output, "[a b]\n[]\n[c]\n[]\n");

  char* env_argv[] = {"probe", "env", 0};
  char* env[] = {"A=1", "NOEQUALS", "B=", "=x", 0};
  CHECK_HEX(run(BY_EXECVE, "initfs:bin/probe", env_argv, env), 0);
  /* The entry without an equals sign is dropped, while an empty value and an empty name are both
     kept. */
  CHECK_STR(output, "A=1\nB=\n=x\n");

  /* An empty list is not the same as a null pointer: it gives the program no entries, where null
     gives the default three. */
  char* empty[] = {0};
  CHECK_HEX(run(BY_EXECVE, "initfs:bin/probe", env_argv, empty), 0);
  CHECK_STR(output, "");

  /* No environment at all: the child builds the default one. */
  CHECK_HEX(run(BY_EXECVE, "initfs:bin/probe", env_argv, 0), 0);
  CHECK_STR(output, "PATH=initfs:bin:/bin\nTERM=ansi\nHOME=/\n");

  CHECK_INT(setenv("SEEN", "yes", 1), 0);
  CHECK_HEX(run(BY_EXECV, "initfs:bin/probe", env_argv, 0), 0);
  /* execv passes the current environment, which holds other entries too, so the line is searched
     for instead of comparing the whole output. */
  CHECK(strstr(output, "SEEN=yes\n") != 0);
  unsetenv("SEEN");
}

/* The exec calls are safe in a forked child whatever the heap's state: they build their
 * argument and environment blocks without it. */
static void check_exec_without_heap(void) {
  /* The probe's 200 differs from HEAP_TOUCHED, so a status of 99 << 8 would show that the exec
     call used the heap. */
  char* argv[] = {"probe", "exit", "200", 0};
  char* env[] = {"A=1", "B=2", 0};
  static const struct {
    enum Exec how;
    const char* path;
  } cases[] = {
      {BY_EXECVE, "initfs:bin/probe"},
      {BY_EXECV, "initfs:bin/probe"},
      {BY_EXECVP, "probe"}, /* after a candidate that fails */
  };
  /* /nowhere comes first so that execvp must also go on after a failed candidate without touching
     the heap. */
  CHECK_INT(setenv("PATH", "/nowhere:initfs:bin", 1), 0);
  forbid_heap_in_child = 1;
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].path);
    CHECK_HEX(run(cases[i].how, cases[i].path, argv, env), 200 << 8);
  }
  ctest_case(0);
  forbid_heap_in_child = 0;
  CHECK_INT(setenv("PATH", "initfs:bin", 1), 0);
}

static void check_exec_errors(void) {
  /* If a path that should be refused did start the probe, the status would be 200 << 8 instead of
     an error number. */
  char* argv[] = {"probe", "exit", "200", 0};
  static const struct {
    const char* path;
    int error;
  } cases[] = {
      {"initfs:bin/missing", ENOENT},
      {"/nowhere/probe", ENOENT},
      {"/x/probe", ENOEXEC},
      {"/y", EACCES},
      {"/bin/sh", ENOENT},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].path);
    CHECK_HEX(run(BY_EXECVE, cases[i].path, argv, environ), cases[i].error << 8);
  }
  ctest_case(0);
  CHECK_HEX(run(BY_EXECVE, "/y/probe", argv, environ), 200 << 8);
}

/* At its fullest it holds 600 characters, the 11 of ":initfs:bin" and the terminator: 612 bytes. */
static char long_dir[700];

/* Sets PATH in the parent for each row and lets a forked child search it. A colon separates
   entries but also belongs to a scheme name: "/nowhere:initfs:bin" is two directories, not three.
   A refused candidate does not stop the search, yet its ENOEXEC is what comes back if no later one
   starts: "/x:/nowhere" gives ENOEXEC, "/nowhere" alone ENOENT. */
static void check_path_search(void) {
  char* argv[] = {"probe", "exit", "200", 0};
  static const struct {
    const char* path; /* 0: PATH unset */
    const char* file;
    int status;
  } cases[] = {
      {0, "probe", 200 << 8},
      {"initfs:bin", "probe", 200 << 8},
      {"/nowhere:initfs:bin", "probe", 200 << 8},
      {"initfs:bin::/x", "probe", 200 << 8},
      {"initfs:none::/x", "probe", ENOEXEC << 8}, /* initfs:none/probe, then /x/probe */
      /* One candidate, file:/nowhere/probe: never file/probe, which is no program. */
      {"file:/nowhere", "probe", ENOENT << 8},
      {"::initfs:bin:", "probe", 200 << 8},
      {"/x:initfs:bin", "probe", 200 << 8}, /* /x/probe is refused, the search goes on */
      {"/x", "probe", ENOEXEC << 8},
      {"/x:/nowhere", "probe", ENOEXEC << 8},
      {"/nowhere", "probe", ENOENT << 8},
      {"/y/probe:initfs:bin", "probe", 200 << 8}, /* ENOTDIR is passed over */
      {"/y/probe", "probe", ENOENT << 8},
      {"initfs:", "probe", ENOENT << 8},
      {"initfs", "probe", ENOENT << 8},
      {"initfs::bin", "probe", ENOENT << 8},
      {":", "probe", ENOENT << 8},
      {"", "probe", ENOENT << 8},
      {"/y///", "probe", 200 << 8},
      {".", "probe", 200 << 8}, /* run from /y */
      {"/x", "/y/probe", 200 << 8},
      {"/x", "initfs:bin/probe", 200 << 8},
      {"initfs:bin", "", ENOENT << 8},
      {"initfs:bin", "missing", ENOENT << 8},
  };
  /* /y holds a working probe, so "." finds it. The rows ":" and "" expect ENOENT from the same
     place: an empty entry does not stand for the current directory. */
  CHECK_INT(chdir("/y"), 0);
  CHECK_INT(mkdir("file", 0755), 0);
  /* A decoy: if "file:/nowhere" were split at its colon, the search would meet this text file and
     the row would not end in ENOENT. */
  int fd = open("file/probe", O_WRONLY | O_CREAT | O_TRUNC, 0755);
  CHECK_INT(write(fd, "echo\n", 5), 5);
  close(fd);
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].path != 0 ? cases[i].path : "PATH unset");
    if (cases[i].path != 0) {
      setenv("PATH", cases[i].path, 1);
    } else {
      unsetenv("PATH");
    }
    CHECK_HEX(run(BY_EXECVP, cases[i].file, argv, 0), cases[i].status);
  }
  ctest_case(0);
  CHECK_INT(chdir("/"), 0);

  /* Names that do not fit the search buffers are never tried cut short. */
  long_dir[0] = '/';
  /* The slash and 599 letters make 600 characters, and "/probe" would bring the candidate to 606. */
  memset(long_dir + 1, 'd', 599);
  long_dir[600] = '\0';
  CHECK_INT(setenv("PATH", long_dir, 1), 0);
  CHECK_HEX(run(BY_EXECVP, "probe", argv, 0), ENAMETOOLONG << 8);
  /* Written over the terminator at 600, this adds a second entry: the directory that is too long
     is passed over and the probe is found after it. */
  strcpy(long_dir + 600, ":initfs:bin");
  CHECK_INT(setenv("PATH", long_dir, 1), 0);
  CHECK_HEX(run(BY_EXECVP, "probe", argv, 0), 200 << 8);

  static char long_file[700];
  /* The array is static and so starts as zeros, which terminates the name after its 600 letters. */
  memset(long_file, 'f', 600);
  memset(long_dir + 1, 'd', 499);
  long_dir[500] = '\0';
  CHECK_INT(setenv("PATH", long_dir, 1), 0);
  CHECK_HEX(run(BY_EXECVP, long_file, argv, 0), ENAMETOOLONG << 8);
  /* check_list_exec looks up "probe" through this PATH. */
  CHECK_INT(setenv("PATH", "initfs:bin", 1), 0);
}

static void check_list_exec(void) {
  /* 64 arguments are the most a list call takes, counting the first. */
  char* args[66];
  args[0] = "probe";
  args[1] = "args";
  /* Fills up to args[64], which makes 65 arguments, one more than the limit. */
  for (int i = 2; i < 65; ++i) args[i] = "x";
  args[65] = 0;
  pid_t child = fork();
  if (child == 0) {
    /* The probe prints 62 lines here; they are kept out of the test's own output. */
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    /* Passes args[0] to args[63], exactly 64, which the probe returns as its argc. The end marker
       is cast because a plain 0 could be passed as an int, narrower than a pointer. */
    execl("initfs:bin/probe", args[0], args[1], args[2], args[3], args[4], args[5], args[6],
          args[7], args[8], args[9], args[10], args[11], args[12], args[13], args[14], args[15],
          args[16], args[17], args[18], args[19], args[20], args[21], args[22], args[23], args[24],
          args[25], args[26], args[27], args[28], args[29], args[30], args[31], args[32], args[33],
          args[34], args[35], args[36], args[37], args[38], args[39], args[40], args[41], args[42],
          args[43], args[44], args[45], args[46], args[47], args[48], args[49], args[50], args[51],
          args[52], args[53], args[54], args[55], args[56], args[57], args[58], args[59], args[60],
          args[61], args[62], args[63], (char*)0);
    _exit(errno);
  }
  int status;
  CHECK_INT(waitpid(child, &status, 0), child);
  CHECK_HEX(status, 64 << 8);

  /* Called without a fork: the 65th argument must be refused before the image is replaced, or the
     test program itself would be gone. */
  CHECK_FAIL(execl("initfs:bin/probe", args[0], args[1], args[2], args[3], args[4], args[5],
                   args[6], args[7], args[8], args[9], args[10], args[11], args[12], args[13],
                   args[14], args[15], args[16], args[17], args[18], args[19], args[20], args[21],
                   args[22], args[23], args[24], args[25], args[26], args[27], args[28], args[29],
                   args[30], args[31], args[32], args[33], args[34], args[35], args[36], args[37],
                   args[38], args[39], args[40], args[41], args[42], args[43], args[44], args[45],
                   args[46], args[47], args[48], args[49], args[50], args[51], args[52], args[53],
                   args[54], args[55], args[56], args[57], args[58], args[59], args[60], args[61],
                   args[62], args[63], args[64], (char*)0),
             -1, E2BIG);
  CHECK_FAIL(execlp("probe", args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7],
                    args[8], args[9], args[10], args[11], args[12], args[13], args[14], args[15],
                    args[16], args[17], args[18], args[19], args[20], args[21], args[22], args[23],
                    args[24], args[25], args[26], args[27], args[28], args[29], args[30], args[31],
                    args[32], args[33], args[34], args[35], args[36], args[37], args[38], args[39],
                    args[40], args[41], args[42], args[43], args[44], args[45], args[46], args[47],
                    args[48], args[49], args[50], args[51], args[52], args[53], args[54], args[55],
                    args[56], args[57], args[58], args[59], args[60], args[61], args[62], args[63],
                    args[64], (char*)0),
             -1, E2BIG);

  child = fork();
  if (child == 0) {
    /* The first "probe" is the name looked up along PATH, the second is the program's argv[0]. */
    execlp("probe", "probe", "exit", "31", (char*)0);
    _exit(errno);
  }
  CHECK_INT(waitpid(child, &status, 0), child);
  CHECK_HEX(status, 31 << 8);
}

static char errors[1024];

/* Makes a single read of at most size - 1 bytes; a file that cannot be opened or read gives an
   empty string. */
static void read_file_into(const char* path, char* buf, size_t size) {
  int fd = open(path, O_RDONLY);
  ssize_t n = fd < 0 ? 0 : read(fd, buf, size - 1);
  buf[n > 0 ? n : 0] = '\0';
  close(fd);
}

/* system with its standard output and error sent to files, read back into `output` and
 * `errors`; returns system's result. */
static int system_to_files(const char* command) {
  /* The copies keep the test's own output and error, which the two dup2 calls below replace for
     the command to inherit. */
  int saved_out = dup(1);
  int saved_err = dup(2);
  int out = open("/tmp/system-out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open("/tmp/system-err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  int result = system(command);
  /* Restored before returning, so that failures reported by the caller's checks go to the real
     output. */
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  read_file_into("/tmp/system-out", output, sizeof output);
  read_file_into("/tmp/system-err", errors, sizeof errors);
  return result;
}

/* Several processes create the same names exclusively: each name has one creator. */
static void check_exclusive_race(void) {
  enum { kProcesses = 4, kNames = 40 };
  int ends[2];
  CHECK_INT(pipe(ends), 0);
  for (int p = 0; p < kProcesses; ++p) {
    /* The parent goes on to the next fork. The child runs the rest of the body and must leave
       through _exit, or it would continue the loop and fork too. */
    if (fork() != 0) continue;
    close(ends[0]);
    char name[] = "/tmp/race-00";
    for (unsigned char n = 0; n < kNames; ++n) {
      /* Positions 10 and 11 are the two digits after "/tmp/race-": 37 becomes '3' and '7'. */
      name[10] = (char)('0' + n / 10);
      name[11] = (char)('0' + n % 10);
      int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        /* Whoever created the file reports its number; a one-byte pipe write cannot be mixed with
           those of the other processes. */
        write(ends[1], &n, 1);
        close(fd);
      }
    }
    _exit(0);
  }
  /* Without this the parent would hold a write end itself and the read loop below would never see
     end of file. */
  close(ends[1]);
  int creators[kNames] = {0};
  unsigned char n;
  while (read(ends[0], &n, 1) == 1) {
    if (n < kNames) ++creators[n];
  }
  close(ends[0]);
  for (int p = 0; p < kProcesses; ++p) wait(0);
  int wrong = 0;
  /* A count of 0 is as wrong as 2: the first means that nobody could create the name, the second
     that O_EXCL let two through. */
  for (int i = 0; i < kNames; ++i) wrong += creators[i] != 1;
  CHECK_INT(wrong, 0);
}

static void check_system(void) {
  CHECK_INT(system(0), 1);
  static const struct {
    const char* command;
    /* The wait status as system returns it. "exit 2" gives 0x200, and a command killed by signal 9
       gives the bare 9, not an exit code of 128 + 9. */
    int status;
    const char* output;
    const char* errors;
  } cases[] = {
      {"exit 2", 0x200, "", ""},
      {"exit", 0, "", ""},
      {"  exit   9 ", 0x900, "", ""},
      {"probe exit 5", 0x500, "", ""},
      {"probe args 'a b' \"c \\\"d\\\"\" e\\ f 'g\"h' \"\"", 7 << 8,
       "[a b]\n[c \"d\"]\n[e f]\n[g\"h]\n[]\n", ""},
      {"probe args x'y'\"z\"", 3 << 8, "[xyz]\n", ""},
      {"/y/probe args direct", 3 << 8, "[direct]\n", ""},
      {"missing-command", 127 << 8, "", "sh: missing-command: not found\n"},
      {"probe signal 9", 9, "", ""},
  };
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ctest_case(cases[i].command);
    /* Must come before the two comparisons, since it refills output and errors for this command. */
    CHECK_HEX(system_to_files(cases[i].command), cases[i].status);
    CHECK_STR(output, cases[i].output);
    CHECK_STR(errors, cases[i].errors);
  }
  ctest_case(0);
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  /* The result is ignored because the directory may exist already; system_to_files and
     check_exclusive_race put their files there. */
  mkdir("/tmp", 0777);
  if (strcmp(mode, "no-shell") == 0) {
    /* Without a shell, system's child ends with 127. */
    CHECK_INT(system(0), 1);
    CHECK_HEX(system("exit 2"), 0x7F00);
    return ctest_finish();
  }
  if (strcmp(mode, "dash") == 0) {
    /* /bin/sh is missing, so execve runs initfs:bin/dash in its place. */
    char* sh_argv[] = {"sh", "-c", "exit 7", 0};
    CHECK_HEX(run(BY_EXECVE, "/bin/sh", sh_argv, environ), 7 << 8);
    CHECK_HEX(system("exit 2"), 0x200);
    return ctest_finish();
  }
  /* Each check reaps its own children, which check_waiting depends on, and check_path_search must
     leave PATH at initfs:bin for the checks after it. */
  check_exit_codes();
  check_signal_deaths();
  check_abort_ignored();
  check_waiting();
  check_parent_id();
  check_exec_blocks();
  check_exec_without_heap();
  check_exec_errors();
  check_path_search();
  check_list_exec();
  check_exclusive_race();
  check_system();
  return ctest_finish();
}

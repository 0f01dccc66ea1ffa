/* A client of the "audio" scheme for tamblin's system tests. The sound it plays comes from
 * files the test wrote into the root; the test reads what was played from the recorded WAV
 * file, which the machine writes to /out.wav in the same root, so the client can also
 * watch how much has been played so far.
 *
 *   audio_client info RATE         the information text, its reads, seek, fstat, paths
 *   audio_client file PATH [CHUNK] PATH's bytes in 4096-byte (CHUNK-byte) writes, then close
 *   audio_client start             small writes do not start playback; close flushes
 *   audio_client pace RATE BLOCKS  a writer far ahead is answered at playback's pace
 *   audio_client writers N BLOCKS  N writers at once, writer i from /wI.raw
 *   audio_client drop N BLOCKS     writers killed while blocked lose their writes only
 *   audio_client oddclose BLOCKS ODD  a handle closed after a half frame, a writer on */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ctest.h"

#define BLOCK 4096
#define WAV_HEADER 44
#define SIGNAL_KILL 9
#define SYSCALL_KILL 16
#define SYSCALL_CLOCK_MS 15

static unsigned char pcm[1 << 20];

/* The whole of a root file, at most sizeof pcm bytes; its length. */
static long load(const char* path) {
  int fd = open(path, O_RDONLY);
  long total = 0;
  CHECK(fd >= 0);
  if (fd < 0) return 0;
  for (;;) {
    long n = read(fd, pcm + total, sizeof pcm - (unsigned long)total);
    if (n <= 0) break;
    total += n;
  }
  close(fd);
  return total;
}

/* The kernel's millisecond clock, the time base of the whole system. */
static long long now_ms(void) {
  long result;
  __asm__ volatile("syscall" : "=a"(result) : "a"((long)SYSCALL_CLOCK_MS) : "rcx", "r11", "memory");
  return result;
}

static void sleep_ms(long ms) { usleep((useconds_t)ms * 1000); }

/* Bytes of PCM recorded so far. */
static long recorded(void) {
  struct stat st;
  if (stat("/out.wav", &st) != 0) return -1;
  return (long)st.st_size - WAV_HEADER;
}

static long kill_process(long pid, long sig) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"((long)SYSCALL_KILL), "D"(pid), "S"(sig)
                   : "rcx", "r11", "memory");
  return result;
}

static int open_audio(void) {
  int fd = open("audio:", O_RDWR);
  CHECK(fd >= 0);
  return fd;
}

/* Writes LENGTH bytes of pcm from OFFSET in writes of at most CHUNK; each must be taken
 * whole. */
static int play_chunks(int fd, long offset, long length, long chunk) {
  int ok = 1;
  while (length > 0) {
    long n = length < chunk ? length : chunk;
    long written = write(fd, pcm + offset, (unsigned long)n);
    if (written != n) {
      CHECK_INT(written, n);
      ok = 0;
      break;
    }
    offset += n;
    length -= n;
  }
  return ok;
}

/* Polls until at least BYTES are recorded or the time is up; what is recorded then. */
static long await_recorded(long bytes) {
  long long until = now_ms() + 3000;
  while (recorded() < bytes && now_ms() < until) sleep_ms(10);
  return recorded();
}

static int play_bytes(int fd, long offset, long length) {
  return play_chunks(fd, offset, length, BLOCK);
}

static int info(const char* rate) {
  char expected[32], buffer[128];
  struct stat st;
  int a = open_audio(), b = open("audio:/", O_RDWR), fd;
  strcpy(expected, rate);
  strcat(expected, " 2 16\n");
  CHECK(b >= 0);
  /* A short read, the rest, then end of text; each handle reads on its own. */
  CHECK_INT(read(a, buffer, 5), 5);
  CHECK_MEM(buffer, expected, 5);
  memset(buffer, 0, sizeof buffer);
  CHECK_INT(read(a, buffer, 100), (long)strlen(expected) - 5);
  CHECK_STR(buffer, expected + 5);
  CHECK_INT(read(a, buffer, 100), 0);
  memset(buffer, 0, sizeof buffer);
  CHECK_INT(read(b, buffer, sizeof buffer - 1), (long)strlen(expected));
  CHECK_STR(buffer, expected);
  CHECK_FAIL(lseek(a, 0, SEEK_SET), -1, ESPIPE);
  CHECK_INT(fstat(a, &st), 0);
  CHECK_HEX(st.st_mode, 0100666);
  CHECK_INT(st.st_size, 0);
  CHECK_INT(write(a, buffer, 0), 0);
  CHECK_INT(close(a), 0);
  CHECK_INT(close(b), 0);
  CHECK_FAIL(open("audio:x", O_RDWR), -1, ENOENT);
  CHECK_FAIL(open("audio:/x/", O_RDWR), -1, ENOENT);
  fd = open("audio://", O_WRONLY);
  CHECK(fd >= 0);
  CHECK_INT(close(fd), 0);
  return ctest_finish();
}

static int file(const char* path, long chunk) {
  long length = load(path);
  int fd = open_audio();
  if (chunk <= 0 || chunk > BLOCK) chunk = BLOCK;
  play_chunks(fd, 0, length, chunk);
  CHECK_INT(close(fd), 0);
  /* The run ends with this program: stay until the ring has played out. */
  await_recorded(length / 4 * 4);
  return ctest_finish();
}

static int start(void) {
  long length = load("/pcm.raw");
  int fd = open_audio();
  CHECK(length >= 8192 + 1000);
  /* One byte short of a buffer: nothing is handed to the engine. */
  play_bytes(fd, 0, 8191);
  sleep_ms(300);
  CHECK_INT(recorded(), 0);
  /* The 8192nd byte submits buffer 0. */
  play_bytes(fd, 8191, 1);
  CHECK_INT(await_recorded(8192), 8192);
  /* A short sound waits for the close. */
  play_bytes(fd, 8192, 1000);
  sleep_ms(300);
  CHECK_INT(recorded(), 8192);
  CHECK_INT(close(fd), 0);
  CHECK_INT(await_recorded(9192), 9192);
  return ctest_finish();
}

/* A writer that runs ahead is held at about 31 buffers (of 8192 bytes) ahead of playback:
 * its lead, the bytes written less those the clock says were played since playback began
 * (with the second write, which fills buffer 0), stays there however long it writes. */
static int pace(long rate, long blocks) {
  long long start_ms = 0;
  long i;
  double lead = 0, max_lead = 0;
  int fd = open_audio();
  load("/pcm.raw");
  for (i = 0; i < blocks; ++i) {
    if (write(fd, pcm + (i % 64) * BLOCK, BLOCK) != BLOCK) {
      CHECK(0);
      break;
    }
    if (i == 1) start_ms = now_ms();
    if (i >= 1) {
      double played = (double)(now_ms() - start_ms) / 1e3 * (double)rate * 4;
      lead = ((double)(i + 1) * BLOCK - played) / 8192;
      if (lead > max_lead) max_lead = lead;
    }
  }
  ctest_print("lead over playback, in tenths of a buffer: at most ");
  ctest_print_int((long long)(max_lead * 10));
  ctest_print(", at the end ");
  ctest_print_int((long long)(lead * 10));
  ctest_print("\n");
  CHECK(max_lead > 29.0 && max_lead < 33.0);
  CHECK(lead > 29.0 && lead < 33.0);
  CHECK_INT(close(fd), 0);
  return ctest_finish();
}

/* A child process writing COUNT blocks of FILE through its own handle; its exit status
 * tells whether every write was taken whole. */
static long spawn_writer(const char* path, long blocks) {
  long pid = fork();
  if (pid == 0) {
    long length = load(path);
    int fd = open("audio:", O_WRONLY), ok;
    if (fd < 0 || length < blocks * BLOCK) _exit(3);
    ok = play_bytes(fd, 0, blocks * BLOCK);
    _exit(ok && close(fd) == 0 ? 0 : 1);
  }
  return pid;
}

static int exit_status(long pid) {
  int status = -1;
  if (waitpid((pid_t)pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* Starts COUNT writers, writer i playing BLOCKS blocks of /wI.raw; their pids in PIDS. */
static void spawn_writers(long count, long blocks, long* pids) {
  char path[16];
  long i;
  for (i = 0; i < count; ++i) {
    strcpy(path, "/w0.raw");
    path[2] = (char)('0' + i);
    pids[i] = spawn_writer(path, blocks);
  }
}

static int writers(long count, long blocks) {
  long pids[10], i;
  if (count > 10) return 2;
  spawn_writers(count, blocks, pids);
  for (i = 0; i < count; ++i) CHECK_INT(exit_status(pids[i]), 0);
  await_recorded(count * blocks * BLOCK);
  return ctest_finish();
}

/* COUNT writers keep the ring full and the queue long; two processes sharing one handle
 * each queue a write from /a.raw behind them and are killed while it waits. */
static int drop(long count, long blocks) {
  long pids[10], doomed[2];
  int i, shared, fd;
  if (count > 10) return 2;
  spawn_writers(count, blocks, pids);
  /* By then the ring is full and every writer waits with one write queued. */
  sleep_ms(300);
  load("/a.raw");
  shared = open_audio();
  for (i = 0; i < 2; ++i) {
    doomed[i] = fork();
    if (doomed[i] == 0) {
      write(shared, pcm + i * BLOCK, BLOCK);
      _exit(0); /* reached only if the write was played: the test then fails */
    }
  }
  sleep_ms(40);
  /* Our copy goes first; the handle closes when the last sharer dies. */
  CHECK_INT(close(shared), 0);
  for (i = 0; i < 2; ++i) {
    CHECK_INT(kill_process(doomed[i], SIGNAL_KILL), 0);
    CHECK_INT(exit_status(doomed[i]), 128 + SIGNAL_KILL);
  }
  for (i = 0; i < count; ++i) CHECK_INT(exit_status(pids[i]), 0);
  /* The daemon serves on: a last sound, flushed by its close. */
  fd = open_audio();
  load("/c.raw");
  play_bytes(fd, 0, BLOCK);
  CHECK_INT(close(fd), 0);
  await_recorded((count * blocks + 1) * BLOCK);
  return ctest_finish();
}

/* A writer keeps the ring full; meanwhile another handle plays ODD bytes of /a.raw (not a
 * whole number of frames) and closes while the writer's next write waits. */
static int oddclose(long blocks, long odd) {
  long writer, pids[1];
  int fd;
  spawn_writers(1, blocks, pids);
  writer = pids[0];
  sleep_ms(300);
  load("/a.raw");
  fd = open_audio();
  play_bytes(fd, 0, odd);
  CHECK_INT(close(fd), 0);
  CHECK_INT(exit_status(writer), 0);
  await_recorded(blocks * BLOCK + odd / 4 * 4);
  return ctest_finish();
}

static long number(const char* text) {
  long value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "info") == 0) return info(argv[2]);
  if (argc == 3 && strcmp(argv[1], "file") == 0) return file(argv[2], BLOCK);
  if (argc == 4 && strcmp(argv[1], "file") == 0) return file(argv[2], number(argv[3]));
  if (argc == 2 && strcmp(argv[1], "start") == 0) return start();
  if (argc == 4 && strcmp(argv[1], "pace") == 0) return pace(number(argv[2]), number(argv[3]));
  if (argc == 4 && strcmp(argv[1], "writers") == 0) return writers(number(argv[2]), number(argv[3]));
  if (argc == 4 && strcmp(argv[1], "oddclose") == 0)
    return oddclose(number(argv[2]), number(argv[3]));
  if (argc == 4 && strcmp(argv[1], "drop") == 0) return drop(number(argv[2]), number(argv[3]));
  ctest_print("usage: audio_client info|file|start|pace|writers|drop ...\n");
  return 2;
}

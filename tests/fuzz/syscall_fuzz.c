/* A seeded system-call fuzzer for the host kernel.
 *
 *   syscall_fuzz SEED EPISODES
 *
 * Each episode is a forked child that issues random calls with random and
 * boundary arguments (numbers, pointers into and outside its memory, lengths,
 * descriptors, paths and scheme names), forks, execs generated executables
 * and, in some episodes, first starts a malicious daemon that answers its
 * scheme's requests with random replies. The main process only forks,
 * waits, and ends what an episode left running, so an episode stuck in a
 * call never stops the run. The same seed gives the same calls.
 *
 * Counters live in a page of shared device memory: the closing lines give
 * the calls issued and the distinct (call, outcome) pairs seen. Then the
 * program prints "idle" and waits for a byte on standard input, so that the
 * test can look at the host kernel with no episode left; it waits for one at
 * the start too, after printing "start", so that the test sees the kernel at
 * rest before any episode. */
#include <stdint.h>
#include <string.h>

#include "../hostile/elf_gen.h"
#include "../hostile/raw.h"

/* --- output without the C library's buffers --- */

static void put(const char* text) { raw3(RAW_WRITE, 1, (unsigned long)text, raw_strlen(text)); }

static void put_number(unsigned long value) {
  char digits[24];
  int n = 0;
  do digits[n++] = (char)('0' + value % 10);
  while ((value /= 10) != 0);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
  put(text);
}

static unsigned long parse_number(const char* text) {
  unsigned long value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (unsigned long)(*text++ - '0');
  return value;
}

/* --- shared counters --- */

#define CALL_SLOTS 65   /* calls 0..63, then every other number */
#define OUTCOME_SLOTS 136 /* errors 1..134, success, anything else */
#define PID_SLOTS 128

struct counters {
  unsigned long calls;
  unsigned long pids[PID_SLOTS]; /* every process an episode made */
  unsigned long next_pid;
  unsigned char seen[CALL_SLOTS * OUTCOME_SLOTS / 8 + 1];
};


/* Everything the fuzzer keeps, ahead of the buffer its calls write into:
 * a write that runs off the buffer's end lands in the slack behind it, never
 * in the fuzzer's own state. */
struct state {
  uint64_t rng;
  unsigned long main_pid;
  struct counters* shared;
  char scratch[16384];
  char slack[65536];
};
static struct state self;

/* Random numbers: xorshift64*. */
static uint64_t next_random(void) {
  self.rng ^= self.rng >> 12;
  self.rng ^= self.rng << 25;
  self.rng ^= self.rng >> 27;
  return self.rng * 0x2545F4914F6CDD1Dull;
}

static unsigned pick(unsigned n) { return (unsigned)(next_random() % n); }

static void note_outcome(unsigned long number, long result) {
  unsigned call = number < 64 ? (unsigned)number : 64;
  unsigned outcome = result >= 0 ? 0 : (-result <= 134 ? (unsigned)-result : 135);
  unsigned bit = call * OUTCOME_SLOTS + outcome;
  self.shared->seen[bit / 8] |= (unsigned char)(1u << (bit % 8));
  self.shared->calls++;
}


static void note_process(long pid) {
  if (pid > 0) self.shared->pids[self.shared->next_pid++ % PID_SLOTS] = (unsigned long)pid;
}

/* --- arguments --- */

static const unsigned long boundaries[] = {
    0, 1, 2, 7, 63, 64, 72, 4095, 4096, 4168, 65535, 1ul << 31, (1ul << 31) - 1, 1ul << 32,
    (1ul << 32) - 1, 1ul << 47, 1ul << 63, (1ul << 63) - 1, ~0ul, ~0ul - 1, ~0ul << 12,
};

static unsigned long any_number(void) {
  switch (pick(4)) {
    case 0: return boundaries[pick(sizeof boundaries / sizeof boundaries[0])];
    case 1: return pick(64);
    case 2: return (unsigned long)-(long)pick(200);
    default: return next_random();
  }
}

static unsigned long any_pointer(void) {
  static const unsigned long outside[] = {0, 16, 4095, 0xFFFF800000000000ul, 0x7FFFFFFFF000ul,
                                          ~0ul - 7, 1ul << 47};
  switch (pick(6)) {
    case 0: return outside[pick(sizeof outside / sizeof outside[0])];
    case 1: return (unsigned long)&put; /* text: readable, not writable */
    case 2: return (unsigned long)self.scratch + sizeof self.scratch - pick(80); /* runs off its end */
    default: return (unsigned long)self.scratch + pick(sizeof self.scratch / 2);
  }
}

static unsigned long any_length(void) {
  switch (pick(4)) {
    case 0: return boundaries[pick(sizeof boundaries / sizeof boundaries[0])];
    case 1: return any_number();
    default: return pick(5000);
  }
}

/* Open flags: combinations the kernel gives a meaning, or any bits. */
static unsigned long any_flags(void) {
  static const unsigned long meaningful[] = {
      0, 1, 2, 0x41, 0x42, 0xC1, 0x241, 0x441, 0x800, 0x802, 0x10000, 0x20000,
      0x20000000,              /* status only */
      0x40000000,              /* no final link follow */
      0x400000C1,              /* a symbolic link made by writing its target */
      0x20000000 | 0x40000000, 0x80000,
  };
  if (pick(6) == 0) return any_number();
  unsigned long flags = meaningful[pick(sizeof meaningful / sizeof meaningful[0])];
  if (pick(4) == 0) flags |= meaningful[pick(sizeof meaningful / sizeof meaningful[0])];
  return flags;
}

static unsigned long any_fd(void) {
  static const unsigned long odd[] = {~0ul, 1023, 1024, 1ul << 32, 200, 1ul << 63};
  return pick(5) == 0 ? odd[pick(sizeof odd / sizeof odd[0])] : pick(12);
}

static const char* const paths[] = {
    "/", "/a", "/a/b", "/d", "/d/", "file:/a", "file:", "initfs:", "initfs:bin", ".", "..",
    "../../etc/passwd", "/../../..", "/d/../../a", ":fz1", ":fz2", "fz1:", "fz1:x", "fz2:/d/e",
    "fz3:x", "null:", "zero:", "rand:", "sys:", "sys:uname", "irq:5", "irq:99", "irq:", "a\nb",
    "/e1", "/e2", "/fifo", "/d/link", "nosuch:x", "::", "/a/", "//a//b",
};

/* Puts a path in the self.scratch buffer; its address, and its length in LENGTH. */
static unsigned long any_path(unsigned long* length) {
  char* at = self.scratch + 8192;
  if (pick(16) == 0) {
    unsigned long n = 4000 + pick(200);
    memset(at, 'a', n);
    at[0] = '/';
    *length = n;
  } else {
    const char* p = paths[pick(sizeof paths / sizeof paths[0])];
    *length = raw_strlen(p);
    memcpy(at, p, *length);
  }
  if (pick(10) == 0) *length = any_length();
  return (unsigned long)at;
}

/* A process to aim at: this one, one it made, or no process at all. */
static unsigned long any_pid(void) {
  switch (pick(4)) {
    case 0: return (unsigned long)raw3(RAW_GETPID, 0, 0, 0);
    case 1: return self.shared->pids[pick(PID_SLOTS)];
    case 2: return 0;
    default: {
      unsigned long pid = any_number();
      return pid == self.main_pid ? 0 : pid; /* the run goes on */
    }
  }
}

/* --- generated executables --- */

/* A generated executable at /e1 or /e2: sound, or with a field changed. */
static void write_executable(void) {
  static struct elf_image image;
  elf_build(&image, (unsigned char)pick(256));
  unsigned long* fields[] = {&image.segments[0].vaddr, &image.segments[0].memsz,
                             &image.segments[0].filesz, &image.segments[0].offset, &image.entry,
                             &image.phoff, &image.segments[1].vaddr};
  unsigned changes = pick(3);
  for (unsigned i = 0; i < changes; ++i) *fields[pick(7)] = any_number();
  if (changes && pick(3) == 0) image.segments[1] = image.segments[0];
  if (pick(8) == 0) image.phnum = (unsigned short)pick(65536);
  const char* path = pick(2) ? "/e1" : "/e2";
  long fd = raw_open(path, RAW_O_CREAT | RAW_O_WRONLY | RAW_O_TRUNC);
  if (fd < 0) return;
  raw3(RAW_WRITE, fd, (unsigned long)&image, pick(8) == 0 ? pick(sizeof image) : sizeof image);
  raw3(RAW_CLOSE, fd, 0, 0);
  raw6(RAW_CHMOD, (unsigned long)path, 3, 0755, 0, 0, 0);
}

/* --- one random call --- */

/* Argument kinds, one letter per argument: n number, p pointer, l length,
 * f descriptor, s path (its length follows), o open flags, i process,
 * g signal. */
static const char* const signatures[64] = {
    [0] = "n",     [1] = "so",   [2] = "f",    [3] = "fpl",  [4] = "fpl",  [5] = "fnn",
    [7] = "ipn",   [8] = "",     [9] = "",     [10] = "n",   [11] = "n",   [12] = "s",
    [13] = "fp",   [14] = "ff",  [15] = "",    [16] = "ig",  [17] = "s",   [18] = "s",
    [19] = "pl",   [20] = "p",   [22] = "",    [23] = "l",   [24] = "nl",  [29] = "",
    [30] = "n",    [31] = "snn", [32] = "",    [33] = "spl", [34] = "gnnn", [35] = "",
    [36] = "",     [37] = "nnn", [38] = "pppn", [39] = "",   [40] = "n",   [41] = "pnnn",
    [42] = "pn",   [43] = "l",   [44] = "pl",  [45] = "",    [46] = "pnn", [47] = "ss",
    [48] = "nnn",  [49] = "n",   [50] = "n",   [51] = "pln", [54] = "fp",  [55] = "nnn",
};

static unsigned long argument(char kind, unsigned long* next) {
  switch (kind) {
    case 'p': return any_pointer();
    case 'l': return any_length();
    case 'f': return any_fd();
    case 's': return any_path(next);
    case 'i': return any_pid();
    case 'g': return pick(8) == 0 ? any_number() : pick(66);
    case 'o': return any_flags();
    default: return any_number();
  }
}

static void random_call(void) {
  unsigned long number = pick(40) == 0 ? any_number() : pick(64);
  /* The end of the episode and a new image come more rarely than the rest
   * (the kernel reads the low 32 bits of the number). */
  unsigned low = (unsigned)number;
  if ((low == RAW_EXIT || low == 39) && pick(20) != 0) number = RAW_GETPID;
  if (number == RAW_EXECVE && pick(3) != 0) write_executable();
  unsigned long args[6] = {0};
  const char* signature = number < 64 && signatures[number] ? signatures[number] : "nnnnnn";
  int a = 0;
  for (const char* k = signature; *k && a < 6; ++k) {
    unsigned long length = 0;
    args[a++] = argument(*k, &length);
    if (*k == 's' && a < 6) args[a++] = length;
  }
  /* Times are kept short most of the time, so that episodes get far. */
  if (number == RAW_SLEEP_MS && pick(8) != 0) args[0] = pick(5);
  if (number == RAW_POLL && pick(4) != 0) args[2] = pick(3);
  if (number == RAW_EXECVE && pick(2)) {
    args[0] = (unsigned long)(pick(2) ? "/e1" : "/e2");
    args[1] = 3;
  }
  /* The main process is spared, whatever the arguments: the run goes on. */
  if (number == RAW_KILL && args[0] == self.main_pid) args[0] = 0;
  long result = raw6(number, args[0], args[1], args[2], args[3], args[4], args[5]);
  note_outcome(number, result);
  if (number == RAW_FORK && result == 0) note_process(raw3(RAW_GETPID, 0, 0, 0));
}

/* --- a malicious daemon --- */

struct packet {
  unsigned long word[9];
  char data[4096 + 64];
};

/* Serves the scheme NAME with random replies: right or wrong words, random
 * results and lengths, events, short and long packets, bad buffers, or no
 * reply at all. */
static void malicious_daemon(const char* name) {
  long scheme = raw_open(name, pick(2) ? RAW_O_RDWR : RAW_O_RDWR | RAW_O_NONBLOCK);
  note_outcome(RAW_OPEN, scheme);
  if (scheme < 0) raw3(RAW_EXIT, 0, 0, 0);
  static struct packet p;
  for (unsigned i = 0; i < 400; ++i) {
    unsigned long buffer = pick(12) == 0 ? any_pointer() : (unsigned long)&p;
    unsigned long size = pick(12) == 0 ? any_length() : sizeof p;
    long n = raw3(RAW_READ, scheme, buffer, size);
    note_outcome(RAW_READ, n);
    if (n < 0) {
      raw3(RAW_SLEEP_MS, 1, 0, 0);
      continue;
    }
    if (pick(10) == 0) continue; /* never answered */
    if (pick(8) == 0) p.word[pick(7)] = any_number();
    if (pick(10) == 0) {
      memset(&p, 0, 72);
      p.word[3] = 10; /* an event */
      p.word[4] = pick(4);
      p.word[5] = any_number();
    }
    p.word[7] = pick(3) ? any_number() : pick(8);
    p.word[8] = pick(4) ? pick(4097) : any_length();
    unsigned long out = 72 + (p.word[8] <= 4096 ? p.word[8] : 0);
    if (pick(10) == 0) out = any_length();
    long w = raw3(RAW_WRITE, scheme, pick(16) ? (unsigned long)&p : any_pointer(), out);
    note_outcome(RAW_WRITE, w);
  }
  for (;;) raw3(RAW_SLEEP_MS, 1000, 0, 0);
}

/* --- episodes --- */

static void episode(void) {
  /* Standard input and output stay the main process's: no episode reads the
   * byte meant for it or writes into its report. */
  raw3(RAW_CLOSE, 0, 0, 0);
  raw3(RAW_CLOSE, 1, 0, 0);
  if (pick(3) == 0) {
    static const char* const names[] = {":fz1", ":fz2", ":fz3"};
    const char* name = names[pick(3)];
    long daemon = raw3(RAW_FORK, 0, 0, 0);
    if (daemon == 0) {
      note_process(raw3(RAW_GETPID, 0, 0, 0));
      malicious_daemon(name);
    }
    raw3(RAW_SLEEP_MS, 1, 0, 0);
  }
  unsigned calls = 20 + pick(60);
  for (unsigned i = 0; i < calls; ++i) random_call();
  raw3(RAW_EXIT, 0, 0, 0);
}

/* Ends every process the episodes made, and waits for those of its own.
 * Process ids are handed out in order, so a child made now tells how far
 * they have gone: every id between the last sweep and it is ended, even of
 * processes that could not note themselves. */
static void end_leftovers(void) {
  static unsigned long swept;
  if (!swept) swept = self.main_pid;
  long probe = raw3(RAW_FORK, 0, 0, 0);
  if (probe == 0) raw3(RAW_EXIT, 0, 0, 0);
  unsigned long last = probe > 0 ? (unsigned long)probe : swept;
  for (unsigned long pid = swept + 1; pid <= last; ++pid)
    if (pid != self.main_pid) raw3(RAW_KILL, pid, 9, 0);
  if (probe > 0) swept = last;
  for (unsigned i = 0; i < PID_SLOTS; ++i) {
    if (self.shared->pids[i] && self.shared->pids[i] != self.main_pid)
      raw3(RAW_KILL, self.shared->pids[i], 9, 0);
    self.shared->pids[i] = 0;
  }
  long status;
  while (raw3(RAW_WAITPID, 0, (unsigned long)&status, 1) > 0) {
  }
}

/* Waits a little for CHILD, then ends it. */
static void finish_episode(long child) {
  long status;
  for (int i = 0; i < 20; ++i) {
    if (raw3(RAW_WAITPID, child, (unsigned long)&status, 1) == child) return;
    raw3(RAW_SLEEP_MS, 2, 0, 0);
  }
  raw3(RAW_KILL, child, 9, 0);
  raw3(RAW_WAITPID, child, (unsigned long)&status, 0);
}

static unsigned long distinct_outcomes(void) {
  unsigned long n = 0;
  for (unsigned i = 0; i < sizeof self.shared->seen; ++i)
    for (unsigned b = 0; b < 8; ++b) n += (self.shared->seen[i] >> b) & 1;
  return n;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    put("usage: syscall_fuzz SEED EPISODES\n");
    return 2;
  }
  unsigned long seed = parse_number(argv[1]);
  unsigned long episodes = parse_number(argv[2]);
  long phys = raw3(23, sizeof(struct counters), 0, 0);
  long mapped = phys > 0 ? raw3(24, (unsigned long)phys, sizeof(struct counters), 0) : -1;
  if (mapped <= 0) {
    put("syscall_fuzz: no self.shared memory\n");
    return 1;
  }
  self.shared = (struct counters*)mapped;
  memset(self.shared, 0, sizeof *self.shared);
  self.main_pid = (unsigned long)raw3(RAW_GETPID, 0, 0, 0);
  put("start\n");
  /* The test looks at the kernel at rest first. */
  char go;
  raw3(RAW_READ, 0, (unsigned long)&go, 1);
  for (unsigned long e = 0; e < episodes; ++e) {
    self.rng = (seed + 1) * 0x9E3779B97F4A7C15ull + e * 0xBF58476D1CE4E5B9ull;
    long child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0) episode();
    if (child < 0) {
      end_leftovers();
      continue;
    }
    finish_episode(child);
    end_leftovers();
    if ((e + 1) % 50 == 0) {
      put("episodes ");
      put_number(e + 1);
      put("\n");
    }
  }
  end_leftovers();
  put("calls ");
  put_number(self.shared->calls);
  put("\noutcomes ");
  put_number(distinct_outcomes());
  put("\nidle\n");
  char byte;
  raw3(RAW_READ, 0, (unsigned long)&byte, 1);
  return 0;
}

/* Hostile guests: each case attacks the kernel through raw system calls and
 * checks that the kernel answered soundly. The kernel surviving the case to
 * print the closing line is part of every check. */
#include <stdint.h>
#include <stddef.h>
#include <string.h>

#include "ctest.h"
#include "elf_gen.h"
#include "raw.h"

/* A pending symbolic link takes a length that wraps any sum with its target. */
static void link_length_overflow(void) {
  long fd = raw_open("pending", RAW_O_NO_FOLLOW | RAW_O_CREAT | RAW_O_EXCL | RAW_O_WRONLY);
  CHECK(fd >= 0);
  static const unsigned long lengths[] = {~0ul, ~0ul - 1, 1ul << 63};
  CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"t", 1), 1);
  for (unsigned i = 0; i < sizeof lengths / sizeof lengths[0]; ++i)
    CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"x", lengths[i]), -36);
  CHECK_INT(raw3(RAW_CLOSE, fd, 0, 0), 0);
}

/* The low 32 bits of rax name the call, as the x86-64 entry reads them: set
 * high bits change nothing, whether the call is answered with or without a
 * stop, and a low half that names no call is refused. */
static void wide_call_numbers(void) {
  long pid = raw3(RAW_GETPID, 0, 0, 0);
  long brk = raw3(RAW_BRK, 0, 0, 0);
  CHECK(pid > 0);
  CHECK(brk > 0);
  CHECK_INT(raw6((1ul << 32) + RAW_GETPID, 0, 0, 0, 0, 0, 0), pid);
  CHECK_INT(raw6(0xFFFFFFFF00000000ul | RAW_GETPID, 0, 0, 0, 0, 0, 0), pid);
  CHECK_INT(raw6((1ul << 32) + RAW_BRK, 0, 0, 0, 0, 0, 0), brk);
  static const unsigned long refused[] = {(1ul << 32) + 64, 0x80000000ul | RAW_GETPID,
                                          0xFFFFFFFFul, ~0ul, 64};
  for (unsigned i = 0; i < sizeof refused / sizeof refused[0]; ++i)
    CHECK_INT(raw6(refused[i], 7, 0, 0, 0, 0, 0), -38);
}

/* Ends CHILD and checks that it had not ended on its own. */
static void expect_still_waiting(long child) {
  long status = 0;
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 1), 0);
  CHECK_INT(raw3(RAW_KILL, child, 9, 0), 0);
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
  CHECK_INT(status, -9);
}

/* Time limits so long that any sum with the clock overflows mean "never". */
static void huge_deadlines(void) {
  static int futex_word;
  int fds_made = 0;
  unsigned long pipe_fds[2];
  CHECK_INT(raw3(RAW_PIPE, (unsigned long)pipe_fds, 0, 0), 0);
  fds_made = 1;
  for (int which = 0; which < 3 && fds_made; ++which) {
    long child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0) {
      if (which == 0) raw3(RAW_SLEEP_MS, ~0ul, 0, 0);
      if (which == 1) raw6(RAW_FUTEX_WAIT, (unsigned long)&futex_word, 0, ~0ul, 1, 0, 0);
      if (which == 2) {
        struct { int fd; unsigned short events, revents; } entry = {(int)pipe_fds[0], 1, 0};
        raw3(RAW_POLL, (unsigned long)&entry, 1, 0x7FFFFFFFFFFFFFFFul);
      }
      raw3(RAW_EXIT, 3, 0, 0);
    }
    CHECK(child > 0);
    raw3(RAW_SLEEP_MS, 100, 0, 0);
    expect_still_waiting(child);
  }
}

/* A directory listing is one name per line: a name holding a line feed must
 * not forge entries. */
static void line_feed_names(void) {
  long fd = raw_open("/forged\nvictim", RAW_O_CREAT | RAW_O_WRONLY);
  if (fd >= 0) raw3(RAW_CLOSE, fd, 0, 0);
  CHECK(raw3(RAW_CLOSE, raw_open("/plain", RAW_O_CREAT | RAW_O_WRONLY), 0, 0) == 0);
  char listing[256];
  long dir = raw_open("/", 0);
  long n = raw3(RAW_READ, dir, (unsigned long)listing, sizeof listing - 1);
  CHECK(n > 0);
  listing[n > 0 ? n : 0] = 0;
  CHECK(strstr(listing, "plain\n") != NULL);
  CHECK(strstr(listing, "victim") == NULL);
  CHECK(strstr(listing, "forged") == NULL);
}

/* A decoded port instruction is used again only while its bytes are the same:
 * the site first holds `in $0x80, %al`, then `in %dx, %eax` and a nop. */
__asm__(".pushsection .patchable,\"awx\",@progbits\n"
        ".globl port_site\n"
        "port_site:\n"
        "  xor %eax, %eax\n"
        "port_insn:\n"
        "  in $0x80, %al\n"
        "  nop\n"
        "  ret\n"
        ".globl port_insn\n"
        ".popsection\n");
extern unsigned long port_site(void);
extern unsigned char port_insn[];

static void port_decode_recheck(void) {
  CHECK_INT(raw3(22, 0, 0, 0), 0); /* iopl */
  CHECK_HEX(port_site() & 0xFFFFFFFF, 0xFF);
  port_insn[0] = 0xED; /* in %dx, %eax */
  port_insn[1] = 0x90;
  __asm__ volatile("" ::: "memory");
  CHECK_HEX(port_site() & 0xFFFFFFFF, 0xFFFFFFFF);
}

/* Code the guest cannot write may keep its decode without a look at its bytes, but
 * only until the mappings change: a page of code made writable, rewritten and
 * protected again, and a page of code unmapped and mapped anew at the same place,
 * each run what they hold now. Each site is run twice before it changes, so that
 * its decode is settled. */
__asm__(".pushsection .text.fixed_port_page,\"ax\",@progbits\n"
        ".balign 4096\n"
        ".globl fixed_port_site\n"
        "fixed_port_site:\n"
        "  xor %eax, %eax\n"
        "fixed_port_insn:\n"
        "  in $0x80, %al\n"
        "  nop\n"
        "  ret\n"
        ".globl fixed_port_insn\n"
        ".balign 4096\n"
        ".popsection\n");
extern unsigned long fixed_port_site(void);
extern unsigned char fixed_port_insn[];

/* xor %eax, %eax; in $0x80, %al (or in %dx, %eax; nop); nop; ret */
static const unsigned char narrow_site[] = {0x31, 0xC0, 0xE4, 0x80, 0x90, 0xC3};
static const unsigned char wide_site[] = {0x31, 0xC0, 0xED, 0x90, 0x90, 0xC3};

static unsigned long run_site(unsigned long address) {
  return ((unsigned long (*)(void))address)() & 0xFFFFFFFF;
}

static long code_page(const unsigned char* code, unsigned long size) {
  long page = raw3(RAW_MAP_ANON, 4096, 0, 0);
  if (page <= 0) return page;
  memcpy((void*)page, code, size);
  CHECK_INT(raw3(RAW_MPROTECT, page, 4096, RAW_PROT_READ | RAW_PROT_EXEC), 0);
  return page;
}

static void port_decode_after_remapping(void) {
  CHECK_INT(raw3(22, 0, 0, 0), 0); /* iopl */
  unsigned long page = (unsigned long)fixed_port_site & ~4095ul;
  for (int i = 0; i < 2; ++i) CHECK_HEX(fixed_port_site() & 0xFFFFFFFF, 0xFF);
  CHECK_INT(raw3(RAW_MPROTECT, page, 4096, RAW_PROT_READ | RAW_PROT_WRITE | RAW_PROT_EXEC), 0);
  fixed_port_insn[0] = 0xED; /* in %dx, %eax */
  fixed_port_insn[1] = 0x90;
  CHECK_INT(raw3(RAW_MPROTECT, page, 4096, RAW_PROT_READ | RAW_PROT_EXEC), 0);
  __asm__ volatile("" ::: "memory");
  CHECK_HEX(fixed_port_site() & 0xFFFFFFFF, 0xFFFFFFFF);

  long first = code_page(narrow_site, sizeof narrow_site);
  CHECK(first > 0);
  if (first <= 0) return;
  for (int i = 0; i < 2; ++i) CHECK_HEX(run_site(first), 0xFF);
  CHECK_INT(raw3(RAW_MUNMAP, first, 4096, 0), 0);
  long second = code_page(wide_site, sizeof wide_site);
  CHECK(second > 0);
  if (second <= 0) return;
  /* Most often the very same address: then it is the same site with other bytes. */
  CHECK_HEX(run_site(second), 0xFFFFFFFF);
}

/* --- malicious daemons: a forked child registers a scheme and answers badly --- */

struct packet {
  unsigned long id, aux, uid, opcode, handle, param, whence, result, len;
  char data[4096];
};

enum { OP_OPEN = 1, OP_READ = 2, OP_WRITE = 3, OP_SEEK = 4, OP_CLOSE = 5, OP_FSTAT = 6 };

/* Replies to the next request with RESULT and LEN data bytes. */
static void answer(long scheme, struct packet* p, unsigned long result, unsigned long len) {
  p->result = result;
  p->len = len;
  memset(p->data, 'd', len);
  raw3(RAW_WRITE, scheme, (unsigned long)p, 72 + len);
}

/* Registers NAME in a child that serves each request with ANSWERS[i] as its
 * result (and, for reads, as many data bytes); returns the child's id. */
static long start_daemon(const char* name, const unsigned long* answers, unsigned count) {
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child != 0) {
    raw3(RAW_SLEEP_MS, 50, 0, 0);
    return child;
  }
  long scheme = raw_open(name, RAW_O_RDWR);
  if (scheme < 0) raw3(RAW_EXIT, 40, 0, 0);
  static struct packet p;
  for (unsigned i = 0; i < count; ++i) {
    long n = raw3(RAW_READ, scheme, (unsigned long)&p, sizeof p);
    if (n < 72) raw3(RAW_EXIT, 41, 0, 0);
    unsigned long len = p.opcode == OP_READ && (long)answers[i] > 0 ? answers[i] : 0;
    answer(scheme, &p, answers[i], len > 4096 ? 4096 : len);
  }
  for (;;) raw3(RAW_SLEEP_MS, 1000, 0, 0);
}

static void stop_daemon(long child) {
  long status;
  raw3(RAW_KILL, child, 9, 0);
  raw3(RAW_WAITPID, child, (unsigned long)&status, 0);
}

/* A reply is checked against its request: a count never above what was asked,
 * an error of the system's error numbers, a handle never negative. */
static void replies_checked(void) {
  static const unsigned long answers[] = {
      1ul << 63, /* open: a negative handle */
      (unsigned long)-5000, /* open: beyond every error number */
      1,       /* open: handle 1 */
      1ul << 40, /* write of 3 bytes */
      4,       /* write of 3 bytes */
      3,       /* write of 3 bytes: sound */
      (unsigned long)-77, /* seek: no error of this system */
      (unsigned long)-29, /* seek: a sound error */
      64,      /* read of 8 bytes: 64 given */
      8,       /* read of 8 bytes: sound */
  };
  long daemon = start_daemon(":evil", answers, sizeof answers / sizeof answers[0]);
  CHECK_INT(raw_open("evil:a", 0), -5);
  CHECK_INT(raw_open("evil:a", 0), -5);
  long fd = raw_open("evil:a", 0);
  CHECK(fd >= 0);
  char buffer[16];
  CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"abc", 3), -5);
  CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"abc", 3), -5);
  CHECK_INT(raw3(RAW_WRITE, fd, (unsigned long)"abc", 3), 3);
  CHECK_INT(raw3(RAW_LSEEK, fd, 0, 0), -5);
  CHECK_INT(raw3(RAW_LSEEK, fd, 0, 0), -29);
  CHECK_INT(raw3(RAW_READ, fd, (unsigned long)buffer, 8), -5);
  CHECK_INT(raw3(RAW_READ, fd, (unsigned long)buffer, 8), 8);
  stop_daemon(daemon);
}

/* A daemon that reads a request into a bad buffer, or into one too short
 * for its header, loses it: its caller is answered with an error instead of
 * waiting for ever. */
static void lost_request(void) {
  static char small[8];
  static const unsigned long buffers[][2] = {{16, 4168}, {(unsigned long)small, sizeof small}};
  for (unsigned i = 0; i < 2; ++i) {
    long child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0) {
      long scheme = raw_open(":lossy", RAW_O_RDWR);
      raw3(RAW_READ, scheme, buffers[i][0], buffers[i][1]);
      for (;;) raw3(RAW_SLEEP_MS, 1000, 0, 0);
    }
    raw3(RAW_SLEEP_MS, 50, 0, 0);
    CHECK_INT(raw_open("lossy:x", 0), -5);
    stop_daemon(child);
    raw3(RAW_SLEEP_MS, 10, 0, 0);
  }
}

/* Who may register a name: user 0 any name not in use; another user only a
 * name that no other user has held. */
static void scheme_squatting(void) {
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) raw3(RAW_EXIT, raw_open(":held", RAW_O_RDWR) >= 0 ? 0 : 1, 0, 0);
  long status = -1;
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
  CHECK_INT(status, 0);
  struct { const char* name; long uid; long expected; } table[] = {
      {":held", 1000, -13}, /* its daemon (user 0) is gone: still not user 1000's */
      {":mine", 1000, 0},   /* a fresh name */
      {":mine", 1000, 0},   /* again by the same user once the first is gone */
      {":mine", 1001, -13}, /* another user's */
      {":held", 0, 0},      /* user 0 takes a free name back */
  };
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {
    ctest_case(table[i].name);
    child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0) {
      raw3(RAW_SETUID, table[i].uid, 0, 0);
      long fd = raw_open(table[i].name, RAW_O_RDWR);
      raw3(RAW_EXIT, fd >= 0 ? 0 : (unsigned long)-fd, 0, 0);
    }
    CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
    CHECK_INT(-status, table[i].expected);
  }
}

/* A status reply without data leaves the record empty. */
static void status_without_data(void) {
  static const unsigned long answers[] = {1, 0};
  long daemon = start_daemon(":bare", answers, 2);
  long fd = raw_open("bare:x", 0);
  CHECK(fd >= 0);
  unsigned char record[56];
  memset(record, 0xAA, sizeof record);
  CHECK_INT(raw3(RAW_FSTAT, fd, (unsigned long)record, 0), 0);
  static const unsigned char zeros[56];
  CHECK_MEM(record, zeros, sizeof record);
  stop_daemon(daemon);
}

/* --- crafted executables --- */

/* Writes IMAGE to PATH and runs it in a child; returns the child's status
 * (an exec that fails exits with its error number). */
static long run_image(const char* path, const struct elf_image* image) {
  raw3(RAW_UNLINK, (unsigned long)path, raw_strlen(path), 0);
  long fd = raw_open(path, RAW_O_CREAT | RAW_O_WRONLY | RAW_O_TRUNC);
  if (fd < 0) return -1000;
  raw3(RAW_WRITE, fd, (unsigned long)image, sizeof *image);
  raw3(RAW_CLOSE, fd, 0, 0);
  raw6(RAW_CHMOD, (unsigned long)path, raw_strlen(path), 0755, 0, 0, 0);
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) {
    long r = raw6(RAW_EXECVE, (unsigned long)path, raw_strlen(path), (unsigned long)"elf", 3, 0, 0);
    raw3(RAW_EXIT, (unsigned long)-r, 0, 0);
  }
  long status = -1000;
  if (raw3(RAW_WAITPID, child, (unsigned long)&status, 0) != child) return -1001;
  return status;
}

static void huge_segment(struct elf_image* e) { e->segments[0].memsz = 1ul << 40; }
static void kernel_half(struct elf_image* e) { e->segments[0].vaddr = 0xFFFF800000000000ul; }
static void wrapping_segment(struct elf_image* e) {
  e->segments[0].vaddr = 0xFFFFFFFFFFFFF000ul;
  e->segments[0].memsz = 0x3000;
}
static void file_bigger_than_memory(struct elf_image* e) { e->segments[0].memsz = 16; }
static void offset_past_the_file(struct elf_image* e) { e->segments[0].offset = 0x100000; }
static void offset_wraps(struct elf_image* e) { e->segments[0].offset = ~0ul - 8; }
static void misaligned(struct elf_image* e) { e->segments[0].vaddr += 0x10; }
static void overlapping(struct elf_image* e) {
  e->segments[1] = e->segments[0];
  e->segments[1].memsz = 0x2000;
}
static void out_of_order(struct elf_image* e) {
  e->segments[1] = e->segments[0];
  e->segments[0].vaddr = e->segments[0].paddr = 0x800000;
}
static void bss_past_the_top(struct elf_image* e) {
  e->segments[1] = e->segments[0];
  e->segments[1].vaddr = 0x7FFFFFFFE000ul;
  e->segments[1].memsz = 0x10000;
}
static void sound_with_bss(struct elf_image* e) {
  e->segments[1] = e->segments[0];
  e->segments[1].flags = 6;
  e->segments[1].vaddr = e->segments[1].paddr = 0x600000;
  e->segments[1].memsz = 1ul << 20;
}
static void page_zero(struct elf_image* e) { e->segments[0].vaddr = e->segments[0].paddr = 0; }
static void unchanged(struct elf_image* e) { (void)e; }

/* Executables whose loading would fail halfway are refused before the
 * caller's image is given up; sound ones run. */
static void crafted_executables(void) {
  static const struct {
    const char* name;
    void (*change)(struct elf_image*);
    long status;
  } table[] = {
      {"sound", unchanged, 42},
      {"sound with bss", sound_with_bss, 42},
      {"1 TiB segment", huge_segment, 8},
      {"kernel half", kernel_half, 8},
      {"wrapping address", wrapping_segment, 8},
      {"file part above memory size", file_bigger_than_memory, 8},
      {"offset past the file", offset_past_the_file, 8},
      {"offset wraps", offset_wraps, 8},
      {"address and offset disagree", misaligned, 8},
      {"overlapping segments", overlapping, 8},
      {"segments out of order", out_of_order, 8},
      {"memory past the top", bss_past_the_top, 8},
      {"page zero", page_zero, 8},
  };
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {
    ctest_case(table[i].name);
    static struct elf_image image;
    elf_build(&image, 42);
    table[i].change(&image);
    CHECK_INT(run_image("/crafted", &image), table[i].status);
  }
}

/* --- rights: run as user 1000 over files the test made as user 0 --- */

/* Runs PATH (this program, asked to exit with 42) in a child; its status. */
static long run_program(const char* path) {
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) {
    static const char args[] = "hostile\0exit-42";
    long r = raw6(RAW_EXECVE, (unsigned long)path, raw_strlen(path), (unsigned long)args,
                  sizeof args - 1, 0, 0);
    raw3(RAW_EXIT, (unsigned long)-r, 0, 0);
  }
  long status = -1000;
  raw3(RAW_WAITPID, child, (unsigned long)&status, 0);
  return status;
}

/* Access is checked as the calling user alone, without the groups of
 * whoever runs the kernel: reading, running and entering. */
static void rights_of_the_caller(void) {
  long fd = raw_open("/group-readable", 0);
  CHECK_INT(fd, -13);
  fd = raw_open("/world-readable", 0);
  CHECK(fd >= 0);
  CHECK_INT(run_program("/owner-runnable"), 13);
  CHECK_INT(run_program("/world-runnable"), 42);
  CHECK_INT(raw3(RAW_CHDIR, (unsigned long)"/closed", 7, 0), -13);
  CHECK_INT(raw3(RAW_CHDIR, (unsigned long)"/open", 5, 0), 0);
}

static void exit_42(void) { raw3(RAW_EXIT, 42, 0, 0); }

/* --- host files stay free of special bits --- */

/* chmod passes only the permission bits to the host file: no set-user-ID,
 * set-group-ID or sticky bit, also not with an owner given away. */
static void no_special_bits(void) {
  static const struct { unsigned long mode, owner_plus_one; } table[] = {
      {04755, 0}, {02755, 0}, {01777, 0}, {06777, 0}, {04755, 1}, {06711, 1001}, {0640, 0},
  };
  long fd = raw_open("/planted", RAW_O_CREAT | RAW_O_WRONLY);
  CHECK(fd >= 0);
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {
    ctest_case("mode");
    CHECK_INT(raw6(RAW_CHMOD, (unsigned long)"/planted", 8, table[i].mode, table[i].owner_plus_one,
                   0, 0),
              0);
    unsigned int record[14];
    CHECK_INT(raw3(RAW_FSTAT, fd, (unsigned long)record, 0), 0);
    CHECK_HEX(record[0] & 07777, table[i].mode & 0777);
  }
}

/* Leaves a mark in the root, then waits until it is ended. */
static void linger(void) {
  raw3(RAW_CLOSE, raw_open("/marker", RAW_O_CREAT | RAW_O_WRONLY), 0, 0);
  for (;;) raw3(RAW_SLEEP_MS, 1000, 0, 0);
}

/* --- bounded work per step --- */

/* A FIFO in the root opens without holding up the kernel, and works. */
static void fifo_in_the_root(void) {
  CHECK_INT(raw_open("/fifo", RAW_O_WRONLY), -6); /* no reader yet */
  long reader = raw_open("/fifo", 0);
  CHECK(reader >= 0);
  long writer = raw_open("/fifo", RAW_O_WRONLY);
  CHECK(writer >= 0);
  char buffer[8] = {0};
  CHECK_INT(raw3(RAW_WRITE, writer, (unsigned long)"abc", 3), 3);
  CHECK_INT(raw3(RAW_READ, reader, (unsigned long)buffer, sizeof buffer), 3);
  CHECK_STR(buffer, "abc");
  /* A reader waits for data without stopping the others: a child writes. */
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) {
    raw3(RAW_SLEEP_MS, 50, 0, 0);
    raw3(RAW_WRITE, writer, (unsigned long)"late", 4);
    raw3(RAW_EXIT, 0, 0, 0);
  }
  CHECK_INT(raw3(RAW_READ, reader, (unsigned long)buffer, sizeof buffer), 4);
  long status;
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
  raw3(RAW_CLOSE, writer, 0, 0);
  CHECK_INT(raw3(RAW_READ, reader, (unsigned long)buffer, sizeof buffer), 0);
  raw3(RAW_CLOSE, reader, 0, 0);
  /* Run as a program, it is refused at once. */
  CHECK_INT(run_program("/fifo"), 13);
}

/* A write of 2 GiB is done in steps: while it goes on, other guests run. */
static void large_write_in_steps(void) {
  unsigned long size = 2ul << 30;
  long big = raw3(RAW_MAP_ANON, size, 0, 0);
  CHECK(big > 0);
  long sink = raw_open("/null", RAW_O_WRONLY);
  CHECK(sink >= 0);
  unsigned long fds[2];
  CHECK_INT(raw3(RAW_PIPE, (unsigned long)fds, 0, 0), 0);
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) {
    raw3(RAW_WRITE, fds[1], (unsigned long)"s", 1);
    long n = raw3(RAW_WRITE, sink, (unsigned long)big, size);
    raw3(RAW_EXIT, n == (long)size ? 7 : 8, 0, 0);
  }
  char byte;
  CHECK_INT(raw3(RAW_READ, fds[0], (unsigned long)&byte, 1), 1);
  raw3(RAW_SLEEP_MS, 20, 0, 0);
  long status = 0;
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 1), 0);
  /* Let it finish: the whole write is done, however many steps it took. */
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
  CHECK_INT(status, 7);
}

/* --- processes --- */

/* Forks until the run's process limit (the first argument after the case)
 * refuses with error 11, then frees the places and forks again. */
static void process_limit(long limit) {
  static long children[64];
  long made = 0;
  for (;;) {
    long child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0)
      for (;;) raw3(RAW_SLEEP_MS, 1000, 0, 0);
    if (child < 0) {
      CHECK_INT(child, -11);
      break;
    }
    if (made == 64) break;
    children[made++] = child;
  }
  CHECK_INT(made, limit - 1); /* this process holds one place */
  for (long i = 0; i < made; ++i) stop_daemon(children[i]);
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) raw3(RAW_EXIT, 0, 0, 0);
  CHECK(child > 0);
  long status;
  CHECK_INT(raw3(RAW_WAITPID, child, (unsigned long)&status, 0), child);
}

static void process_limit_of_8(void) { process_limit(8); }

/* Forks and waits many times, then lingers for the test to look at the host. */
static void fork_wait_then_linger(void) {
  for (int i = 0; i < 100; ++i) {
    long child = raw3(RAW_FORK, 0, 0, 0);
    if (child == 0) raw3(RAW_EXIT, 0, 0, 0);
    long status;
    if (raw3(RAW_WAITPID, child, (unsigned long)&status, 0) != child) raw3(RAW_EXIT, 1, 0, 0);
  }
  linger();
}

/* A child writes 1 MiB to standard output, more than a pipe holds; while
 * nobody reads it, this process still runs and leaves its mark. */
static void output_to_a_slow_reader(void) {
  long big = raw3(RAW_MAP_ANON, 1ul << 20, 0, 0);
  long child = raw3(RAW_FORK, 0, 0, 0);
  if (child == 0) {
    memset((void*)big, 'o', 1ul << 20);
    long n = raw3(RAW_WRITE, 1, (unsigned long)big, 1ul << 20);
    raw3(RAW_EXIT, n == (long)(1ul << 20) ? 0 : 1, 0, 0);
  }
  raw3(RAW_SLEEP_MS, 20, 0, 0);
  raw3(RAW_CLOSE, raw_open("/marker", RAW_O_CREAT | RAW_O_WRONLY), 0, 0);
  long status = -1;
  raw3(RAW_WAITPID, child, (unsigned long)&status, 0);
  raw3(RAW_EXIT, (unsigned long)status, 0, 0);
}

struct hostile_case {
  const char* name;
  void (*run)(void);
};

static const struct hostile_case cases[] = {
    {"link-length-overflow", link_length_overflow},
    {"wide-call-numbers", wide_call_numbers},
    {"huge-deadlines", huge_deadlines},
    {"line-feed-names", line_feed_names},
    {"port-decode-recheck", port_decode_recheck},
    {"port-decode-after-remapping", port_decode_after_remapping},
    {"replies-checked", replies_checked},
    {"lost-request", lost_request},
    {"scheme-squatting", scheme_squatting},
    {"status-without-data", status_without_data},
    {"crafted-executables", crafted_executables},
    {"rights-of-the-caller", rights_of_the_caller},
    {"exit-42", exit_42},
    {"no-special-bits", no_special_bits},
    {"linger", linger},
    {"output-to-a-slow-reader", output_to_a_slow_reader},
    {"fifo-in-the-root", fifo_in_the_root},
    {"large-write-in-steps", large_write_in_steps},
    {"process-limit-of-8", process_limit_of_8},
    {"fork-wait-then-linger", fork_wait_then_linger},
};

int main(int argc, char** argv) {
  for (unsigned i = 0; argc > 1 && i < sizeof cases / sizeof cases[0]; ++i) {
    if (strcmp(argv[1], cases[i].name) != 0) continue;
    cases[i].run();
    return ctest_finish();
  }
  ctest_print("no such case\n");
  return 2;
}

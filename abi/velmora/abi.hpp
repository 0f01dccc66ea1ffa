// The velmora kernel interface: system-call numbers, open flags, the scheme
// packet layout and the status record. Shared by the host kernel and the
// runtime libraries so that both sides agree on one definition.
#pragma once

#include <cstdint>

namespace velmora::abi {

// System-call numbers (rax). Arguments go in rdi, rsi, rdx, r10, r8, r9.
enum Syscall : std::uint64_t {
  SYS_EXIT = 0,
  SYS_OPEN = 1,
  SYS_CLOSE = 2,
  SYS_READ = 3,
  SYS_WRITE = 4,
  SYS_LSEEK = 5,
  SYS_WAITPID = 7,
  SYS_GETPID = 8,
  SYS_SCHED_YIELD = 9,
  SYS_SLEEP_MS = 10,
  SYS_BRK = 11,
  SYS_UNLINK = 12,
  SYS_FSTAT = 13,
  SYS_DUP2 = 14,
  SYS_CLOCK_MS = 15,
  SYS_KILL = 16,
  SYS_MKDIR = 17,
  SYS_CHDIR = 18,
  SYS_GETCWD = 19,
  SYS_PIPE = 20,
  SYS_IOPL = 22,
  SYS_PHYS_ALLOC = 23,
  SYS_PHYS_MAP = 24,
  SYS_GETUID = 29,
  SYS_SETUID = 30,
  SYS_CHMOD = 31,
  SYS_FORK = 32,
  SYS_EXECVE = 33,
  SYS_SIGACTION = 34,
  SYS_SIGRETURN = 35,
  SYS_GETPPID = 36,
  SYS_THREAD_SPAWN = 38,
  SYS_THREAD_EXIT = 39,
  SYS_THREAD_JOIN = 40,
  SYS_FUTEX_WAIT = 41,
  SYS_FUTEX_WAKE = 42,
  SYS_MAP_ANON = 43,
  SYS_MUNMAP = 44,
  SYS_GETTID = 45,
  SYS_POLL = 46,
  SYS_RENAME = 47,
  SYS_SIGPROCMASK = 48,
  SYS_SIGSUSPEND = 49,
  SYS_SET_THREAD_POINTER = 50,
  SYS_FUTIMENS = 54,
  SYS_PCI_CONFIG = 55,
};

// Error numbers (Linux x86-64 numbering); results carry them negated.
enum Error : std::uint64_t {
  ERR_PERM = 1,
  ERR_NOENT = 2,
  ERR_SRCH = 3,
  ERR_INTR = 4,
  ERR_IO = 5,
  ERR_2BIG = 7,
  ERR_NOEXEC = 8,
  ERR_BADF = 9,
  ERR_CHILD = 10,
  ERR_AGAIN = 11,
  ERR_NOMEM = 12,
  ERR_ACCES = 13,
  ERR_FAULT = 14,
  ERR_BUSY = 16,
  ERR_EXIST = 17,
  ERR_XDEV = 18,
  ERR_NOTDIR = 20,
  ERR_ISDIR = 21,
  ERR_INVAL = 22,
  ERR_MFILE = 24,
  ERR_NOTTY = 25,
  ERR_FBIG = 27,
  ERR_NOSPC = 28,
  ERR_SPIPE = 29,
  ERR_ROFS = 30,
  ERR_PIPE = 32,
  ERR_RANGE = 34,
  ERR_DEADLK = 35,
  ERR_NAMETOOLONG = 36,
  ERR_NOSYS = 38,
  ERR_NOTEMPTY = 39,
  ERR_LOOP = 40,
  ERR_TIMEDOUT = 110,
  ERR_CONNREFUSED = 111,
};

// waitpid stores the child's status as one signed 64-bit word: the exit
// code (0 to 255), or the negated number of the signal that ended it.
using WaitStatus = std::int64_t;
constexpr std::uint64_t WAIT_NO_HANG = 1;

// execve: bit 63 of the argument block's length says an environment block
// follows. Both blocks are NUL-separated strings; the last NUL is not counted.
constexpr std::uint64_t EXEC_HAS_ENVIRONMENT = std::uint64_t{1} << 63;

// Open flags: the Linux x86-64 bits plus two of the kernel's own.
constexpr std::uint64_t OPEN_RDONLY = 0;
constexpr std::uint64_t OPEN_WRONLY = 1;
constexpr std::uint64_t OPEN_RDWR = 2;
constexpr std::uint64_t OPEN_ACCMODE = 3;
constexpr std::uint64_t OPEN_CREAT = 0x40;
constexpr std::uint64_t OPEN_EXCL = 0x80;
constexpr std::uint64_t OPEN_NOCTTY = 0x100;
constexpr std::uint64_t OPEN_TRUNC = 0x200;
constexpr std::uint64_t OPEN_APPEND = 0x400;
constexpr std::uint64_t OPEN_NONBLOCK = 0x800;
constexpr std::uint64_t OPEN_DIRECTORY = 0x10000;
constexpr std::uint64_t OPEN_LINUX_NOFOLLOW = 0x20000;
constexpr std::uint64_t OPEN_CLOEXEC = 0x80000;
constexpr std::uint64_t OPEN_FOR_STAT = 0x20000000;
constexpr std::uint64_t OPEN_NO_FOLLOW = 0x40000000;

// lseek origins.
constexpr std::uint64_t SEEK_START = 0;
constexpr std::uint64_t SEEK_CURRENT = 1;
constexpr std::uint64_t SEEK_FROM_END = 2;

// poll: one 8-byte entry per descriptor.
struct PollEntry {
  std::int32_t fd;
  std::uint16_t events;
  std::uint16_t revents;
};
static_assert(sizeof(PollEntry) == 8);
constexpr std::uint16_t POLL_READABLE = 0x1;
constexpr std::uint16_t POLL_WRITABLE = 0x4;
constexpr std::uint16_t POLL_ERROR = 0x8;
constexpr std::uint16_t POLL_HANGUP = 0x10;
constexpr std::uint16_t POLL_INVALID = 0x20;

// Signal dispositions as sigaction takes them.
constexpr std::uint64_t SIGNAL_DEFAULT = 0;
constexpr std::uint64_t SIGNAL_IGNORE = 1;
constexpr std::uint64_t SIGNAL_COUNT = 64;
constexpr std::uint64_t SIGNAL_KILL = 9;
constexpr std::uint64_t SIGNAL_SEGV = 11;
constexpr std::uint64_t SIGNAL_PIPE = 13;
constexpr std::uint64_t SIGNAL_STOP = 19;

// File type bits of StatRecord::mode.
constexpr std::uint32_t MODE_TYPE = 0170000;
constexpr std::uint32_t MODE_DIR = 0040000;
constexpr std::uint32_t MODE_CHAR = 0020000;
constexpr std::uint32_t MODE_FILE = 0100000;
constexpr std::uint32_t MODE_FIFO = 0010000;
constexpr std::uint32_t MODE_LINK = 0120000;

// The status record that fstat fills and schemes return for OP_FSTAT.
struct StatRecord {
  std::uint32_t mode;
  std::uint32_t uid;
  std::uint64_t size;
  std::uint64_t atime;
  std::uint64_t mtime;
  std::uint64_t ctime;
  std::uint32_t atime_nsec;
  std::uint32_t mtime_nsec;
  std::uint32_t ctime_nsec;
  std::uint32_t ino;
};
static_assert(sizeof(StatRecord) == 56);

// Scheme packets: a header of nine little-endian words, then data.
constexpr std::uint64_t PACKET_HEADER_SIZE = 72;
constexpr std::uint64_t MAX_PAYLOAD = 4096;
constexpr std::uint64_t MAX_PACKET = PACKET_HEADER_SIZE + MAX_PAYLOAD;

struct PacketHeader {
  std::uint64_t id;
  std::uint64_t aux;
  std::uint64_t uid;
  std::uint64_t opcode;
  std::uint64_t handle;
  std::uint64_t param;
  std::uint64_t whence;
  std::uint64_t result;
  std::uint64_t len;
};
static_assert(sizeof(PacketHeader) == PACKET_HEADER_SIZE);

// Words 0 to 6 identify a call: a reply carries them back unchanged.
constexpr std::uint64_t PACKET_MATCH_WORDS = 7;

enum Opcode : std::uint64_t {
  OP_OPEN = 1,
  OP_READ = 2,
  OP_WRITE = 3,
  OP_SEEK = 4,
  OP_CLOSE = 5,
  OP_FSTAT = 6,
  OP_EVENT = 10,
};

constexpr std::uint64_t EVENT_READABLE = 1;
// Stored in a read reply's `whence` word: nothing more to read for now.
constexpr std::uint64_t REPLY_DRAINED = 1;

}  // namespace velmora::abi

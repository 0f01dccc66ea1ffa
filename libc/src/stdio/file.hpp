// The stream object and the operations the stdio entry points share.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

// buf_mode values; they are also setvbuf's _IOFBF, _IOLBF and _IONBF.
namespace libc::stdio {
constexpr int kFullBuffering = _IOFBF;
constexpr int kLineBuffering = _IOLBF;
constexpr int kUnbuffered = _IONBF;
constexpr int kNotSettled = -1;
constexpr int kNoByte = -1;    // `ungot` when nothing is pushed back
constexpr int kNotAsked = -1;  // `is_tty` before the first question
constexpr uint64_t kBufferSize = 4096;
}  // namespace libc::stdio

struct __libc_file {
  int32_t fd;  // -1 for a closed standard stream and for memory streams
  int32_t can_read;
  int32_t can_write;
  int32_t buf_mode;
  unsigned char* buf;  // shared by reading and writing; NULL until first needed
  uint64_t buf_size;
  uint64_t rpos, rlen;  // read position and valid bytes in buf
  uint64_t wlen;        // bytes in buf not yet passed to the kernel
  int32_t eof, err;
  int32_t ungot;
  int32_t owns_buf;
  int32_t is_tty;
  int32_t pid;  // child of a popen stream
  __libc_file* next;
  int32_t is_mem;
  // Reading falls back to this one byte when no buffer can be allocated.
  unsigned char spare;
  // open_memstream's growing buffer, which flushes append to; NULL for other streams.
  struct __libc_memory_output* memory_out;
  // Opened for appending: every write goes to the end of the file, also on a descriptor
  // that was opened without O_APPEND (fdopen).
  int32_t append;
};

namespace libc::stdio {

// The open list: every stream but the standard ones, newest first.
extern FILE* open_list;

// A zero-filled stream on fd at the head of the open list, or NULL (errno ENOMEM).
FILE* new_stream(int fd, bool can_read, bool can_write);
// Takes f off the open list and frees the object.
void discard_stream(FILE* f);
bool is_standard(const FILE* f);

// A mode string's open flags and directions; false (errno EINVAL) for a bad first letter.
struct Mode {
  int flags;
  bool can_read;
  bool can_write;
  bool append;
};
bool parse_mode(const char* text, Mode* mode);
// Takes the mode's append setting; a stream only for appending starts at the end, where
// its writes go.
void set_append(FILE* f, const Mode& mode);
// Before a write of an append stream: to the end of the file.
void seek_end_for_append(FILE* f);

// The 4096-byte buffer, allocated if f has none yet; false when it cannot be.
bool ensure_buffer(FILE* f);
// Whether f's descriptor is a terminal, asked once and cached.
bool is_terminal(FILE* f);
// Passes the wlen pending bytes to the kernel; -1 (err set, bytes dropped) on failure.
int flush_out(FILE* f);
// Gives unread buffered input back to the descriptor (not on a terminal) and empties
// the buffer.
void drop_in(FILE* f);
// Refills the empty buffer; 0, or -1 with eof or err set.
int fill(FILE* f);
// fill on a terminal: one edited line into the buffer.
int edit_line(FILE* f);

// size × count, or false (errno EOVERFLOW, err set) when that does not fit a size_t.
bool transfer_size(FILE* f, size_t size, size_t count, size_t* total);

// open_memstream streams: flush_out appends the pending bytes to the caller's buffer
// (-1, err set, when it cannot grow); their position is the buffer's length plus what is
// pending; closing frees the bookkeeping but leaves the caller's buffer.
int flush_to_memory(FILE* f);
// Appends n bytes straight to the buffer (unbuffered writes); -1 as flush_to_memory.
int append_to_memory(FILE* f, const unsigned char* bytes, size_t n);
off_t memory_position(const FILE* f);
void release_memory_output(FILE* f);

// next_byte when no buffered byte can simply be taken: a pushed-back byte, or a fill.
int next_byte_slow(FILE* f);

// The next input byte (a pushed-back one first), or -1 when a fill fails.
inline int next_byte(FILE* f) {
  if (f->ungot == kNoByte && f->rpos < f->rlen) return f->buf[f->rpos++];
  return next_byte_slow(f);
}

}  // namespace libc::stdio

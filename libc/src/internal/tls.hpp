// The thread-local area: the program's TLS data directly below the thread pointer, then
// the control block at the thread pointer: word 0 the thread pointer itself, word 1 the
// thread's descriptor, then the library's own per-thread data (errno and the key slots).
//
// The library reaches its data through the thread pointer and this layout, never through
// thread-local variables: a program linked by a compiler without TLS relocations (tcc)
// must still be able to use libc.a.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace libc {

struct ThreadDescriptor {
  int32_t tid;
  void* (*start)(void*);
  void* arg;
  void* result;
  void* stack_base;
  uint64_t stack_size;
  int32_t detached;
};

constexpr int kThreadKeys = 128;

// The library's own thread-local data.
struct ThreadData {
  int error;
  void* keys[kThreadKeys];
};

struct ControlBlock {
  ControlBlock* self;
  ThreadDescriptor* descriptor;
  ThreadData data;
};

// What the program's TLS segment asks for, as found at start-up.
struct TlsLayout {
  const void* image;
  size_t file_size;
  size_t memory_size;  // rounded up to the TLS alignment
  size_t block_align;  // of the control block: at least 16 and the TLS alignment
  size_t area_size;    // everything a thread's area needs
};

// Fills an area of layout.area_size bytes as a thread's block and returns its thread
// pointer.
void* prepare_tls(void* area, ThreadDescriptor* self);

// The calling thread's control block: word 0 of the block holds its own address.
inline ControlBlock* control_block() {
  ControlBlock* block;
  asm("mov %%fs:0, %0" : "=r"(block));
  return block;
}

inline ThreadData& thread_data() {
  return control_block()->data;
}

inline ThreadDescriptor* current_thread() {
  return control_block()->descriptor;
}

}  // namespace libc

extern "C" {
extern libc::TlsLayout __libc_tls_layout;
extern libc::ThreadDescriptor __libc_main_thread;
}

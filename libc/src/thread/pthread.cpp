// Threads: creation, exit, join, detach, identity and attributes.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include "internal/syscall.hpp"
#include "internal/tls.hpp"
#include "thread/keys.hpp"
#include "thread/thread.hpp"

namespace {

using libc::ThreadDescriptor;

// A pthread_t is the address of the thread's descriptor. pthread_create allocates that descriptor
// and maps a stack, then spawns the thread at thread_start, which passes the start function's
// return value to pthread_exit, so returning and exiting take one path. The result waits in the
// descriptor until pthread_join has seen the thread end, copies it out and releases both stack and
// descriptor.
constexpr unsigned long kDefaultStack = 262144;
constexpr unsigned long kMinStack = 16384;
constexpr unsigned long kPage = 4096;

ThreadDescriptor* descriptor(pthread_t thread) {
  return reinterpret_cast<ThreadDescriptor*>(thread);
}

unsigned long round_to_page(unsigned long size) {
  // 16385 becomes 20480, while 16384 stays as it is. The sum must not wrap, which pthread_create
  // checks beforehand.
  return (size + kPage - 1) / kPage * kPage;
}

// Where every new thread starts, on its own stack with its descriptor. It notes its own
// id first, so that its locks know it even before its creator has stored it.
[[noreturn]] void thread_start(ThreadDescriptor* self) {
  __atomic_store_n(&self->tid, static_cast<int>(libc::syscall0(libc::abi::SYS_GETTID)),
                   __ATOMIC_RELAXED);
  pthread_exit(self->start(self->arg));
}

}  // namespace

extern "C" {

int __libc_threads_started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  unsigned long stack_size = kDefaultStack;
  if (attr != nullptr && attr->__stack_size != 0) {
    // A size whose rounding would wrap around cannot be had anyway.
    if (attr->__stack_size > ~0ul - kPage) return EAGAIN;
    stack_size = round_to_page(attr->__stack_size);
  }
  // The descriptor, with the thread's local area right behind it.
  auto* self = static_cast<ThreadDescriptor*>(
      calloc(1, sizeof(ThreadDescriptor) + __libc_tls_layout.area_size));
  if (self == nullptr) return EAGAIN;
  self->stack_size = stack_size;
  self->detached = attr != nullptr && attr->__detached != 0;
  long stack = libc::syscall1(libc::abi::SYS_MAP_ANON, static_cast<long>(stack_size));
  if (stack < 0) {
    libc::fail(stack);
    free(self);
    return EAGAIN;
  }
  // The descriptor is filled in before the spawn, because the new thread may run and read it at
  // once.
  self->stack_base = reinterpret_cast<void*>(stack);
  self->start = start;
  self->arg = arg;
  void* tp = libc::prepare_tls(self + 1, self);
  // From here on every lock word may be raced for.
  __atomic_store_n(&__libc_threads_started, 1, __ATOMIC_SEQ_CST);
  // The stack is handed over by its upper end, since it grows down: with the default size that is
  // 262144 bytes above the mapping's start.
  long tid =
      libc::syscall4(libc::abi::SYS_THREAD_SPAWN, libc::word(&thread_start),
                     stack + static_cast<long>(stack_size), libc::word(self), libc::word(tp));
  if (tid < 0) {
    libc::syscall2(libc::abi::SYS_MUNMAP, stack, static_cast<long>(stack_size));
    free(self);
    return EAGAIN;
  }
  // The creator and the new thread both store the same id, so whichever comes first, a join right
  // after creation finds it.
  __atomic_store_n(&self->tid, static_cast<int>(tid), __ATOMIC_RELAXED);
  *thread = reinterpret_cast<pthread_t>(self);
  return 0;
}

void pthread_exit(void* value) {
  ThreadDescriptor* self = libc::current_thread();
  // Stored before the thread ends, since a joiner reads it as soon as the kernel reports the end.
  self->result = value;
  libc::run_key_destructors();
  // The main thread's end is the process's, with its exit handlers.
  if (self == &__libc_main_thread) exit(0);
  for (;;) libc::syscall0(libc::abi::SYS_THREAD_EXIT);
}

int pthread_join(pthread_t thread, void** result) {
  ThreadDescriptor* t = descriptor(thread);
  // The main thread's descriptor is not from calloc, so it must never reach the free below.
  if (t == &__libc_main_thread || t->detached) return EINVAL;
  long r;
  do {
    // A signal only interrupts the wait, so it is taken up again; other errors are returned as
    // positive numbers with nothing released.
    r = libc::syscall1(libc::abi::SYS_THREAD_JOIN, __atomic_load_n(&t->tid, __ATOMIC_RELAXED));
  } while (r == -EINTR);
  if (r < 0) return static_cast<int>(-r);
  if (result != nullptr) *result = t->result;
  // Only now is the stack no longer in use. A failed unmapping does not fail the join, as the
  // thread has ended and its result is delivered.
  long unmapped = libc::syscall2(libc::abi::SYS_MUNMAP, libc::word(t->stack_base),
                                 static_cast<long>(t->stack_size));
  if (unmapped < 0) libc::fail(unmapped);
  // Last, because the stack's address and size are read from it. The handle is dead from here on.
  free(t);
  return 0;
}

int pthread_detach(pthread_t thread) {
  descriptor(thread)->detached = 1;
  return 0;
}

pthread_t pthread_self(void) {
  return reinterpret_cast<pthread_t>(libc::current_thread());
}

int pthread_equal(pthread_t a, pthread_t b) {
  return a == b;
}

int sched_yield(void) {
  return static_cast<int>(libc::syscall0(libc::abi::SYS_SCHED_YIELD));
}

pid_t gettid(void) {
  return static_cast<pid_t>(libc::syscall0(libc::abi::SYS_GETTID));
}

int pthread_attr_init(pthread_attr_t* attr) {
  attr->__stack_size = kDefaultStack;
  attr->__detached = PTHREAD_CREATE_JOINABLE;
  return 0;
}

int pthread_attr_destroy(pthread_attr_t*) {
  return 0;
}

int pthread_attr_setstacksize(pthread_attr_t* attr, size_t size) {
  if (size < kMinStack) return EINVAL;
  // Kept as given and rounded only at creation: 20000 reads back as 20000 but maps 20480 bytes.
  attr->__stack_size = size;
  return 0;
}

int pthread_attr_getstacksize(const pthread_attr_t* attr, size_t* size) {
  *size = attr->__stack_size == 0 ? kDefaultStack : attr->__stack_size;
  return 0;
}

int pthread_attr_setdetachstate(pthread_attr_t* attr, int state) {
  if (state < 0 || state > PTHREAD_CREATE_DETACHED) return EINVAL;
  attr->__detached = state;
  return 0;
}

int pthread_attr_getdetachstate(const pthread_attr_t* attr, int* state) {
  *state = attr->__detached;
  return 0;
}

}  // extern "C"

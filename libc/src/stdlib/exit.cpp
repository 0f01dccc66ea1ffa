// Exit handlers and the orderly way out: handlers, destructors, stdio flush, kernel exit.
#include <stdlib.h>
#include <unistd.h>

#include "stdio/flush_all.hpp"

using FiniFunction = void (*)();

extern "C" {
extern FiniFunction __fini_array_start[] __attribute__((visibility("hidden")));
extern FiniFunction __fini_array_end[] __attribute__((visibility("hidden")));
}

namespace {

constexpr int kExitHandlers = 32;

struct ExitHandler {
  void (*plain)();
  void (*with_status)(int, void*);
  void* arg;
};

ExitHandler atexit_fns[kExitHandlers];
int atexit_n = 0;

int add_handler(ExitHandler handler) {
  if (atexit_n >= kExitHandlers) return -1;
  atexit_fns[atexit_n++] = handler;
  return 0;
}

}  // namespace

extern "C" {

int atexit(void (*fn)(void)) {
  return add_handler({fn, nullptr, nullptr});
}

int on_exit(void (*fn)(int, void*), void* arg) {
  return add_handler({nullptr, fn, arg});
}

void exit(int status) {
  // A handler may register more handlers or call exit again: the count is read afresh
  // each time, so every handler runs once, newest first.
  while (atexit_n > 0) {
    ExitHandler handler = atexit_fns[--atexit_n];
    if (handler.with_status != nullptr) {
      handler.with_status(status, handler.arg);
    } else {
      handler.plain();
    }
  }
  for (FiniFunction* fn = __fini_array_end; fn != __fini_array_start;) (*--fn)();
  __stdio_flush_all();
  _exit(status);
}

}  // extern "C"

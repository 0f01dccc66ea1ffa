// From the kernel's entry jump to main.
#include <stdlib.h>

#include "stdlib/startup.hpp"

using InitFunction = void (*)(int, char**, char**);

extern "C" {
// Bounds of the constructor arrays, placed by the linker.
extern InitFunction __preinit_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __preinit_array_end[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_end[] __attribute__((visibility("hidden")));

void __libc_init_tls(const void* phdrs, unsigned long phnum);
}

// The program's main, whatever parameters it declares.
int program_main(int argc, char** argv, char** envp) asm("main");

namespace {

void run_all(InitFunction* first, InitFunction* last, int argc, char** argv) {
  for (InitFunction* fn = first; fn != last; ++fn) (*fn)(argc, argv, environ);
}

}  // namespace

extern "C" __LIBC_NORETURN void __libc_start_main(int argc, char** argv, const void* phdrs,
                                                  unsigned long phnum, char** envp) {
  __libc_init_tls(phdrs, phnum);
  libc::adopt_environment(envp);
  run_all(__preinit_array_start, __preinit_array_end, argc, argv);
  run_all(__init_array_start, __init_array_end, argc, argv);
  exit(program_main(argc, argv, environ));
}

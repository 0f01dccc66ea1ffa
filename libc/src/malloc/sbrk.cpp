// The program break as the program sees it. The kernel's break only ever rises:
// lowering the break moves only our own mark, and later growth reuses the memory up
// to the highest break the kernel granted without asking again.
#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include "internal/syscall.hpp"

namespace libc {

namespace {

uintptr_t start = 0;  // the kernel's break at first use; the break never goes below it
uintptr_t cur = 0;    // the break as the program sees it (0 until first use)
uintptr_t top = 0;    // the highest break the kernel has granted

bool ensure_break() {
  if (cur != 0) return true;
  long now = syscall1(abi::SYS_BRK, 0);
  if (now <= 0) return false;
  start = cur = top = static_cast<uintptr_t>(now);
  return true;
}

// The kernel answers with its break; one below the request means refused.
bool reserve_up_to(uintptr_t address) {
  if (address <= top) return true;
  long got = syscall1(abi::SYS_BRK, static_cast<long>(address));
  if (got < 0 || static_cast<uintptr_t>(got) < address) return false;
  top = static_cast<uintptr_t>(got);
  return true;
}

void* refuse() {
  errno = ENOMEM;
  return reinterpret_cast<void*>(-1);
}

}  // namespace

}  // namespace libc

extern "C" void* sbrk(intptr_t increment) {
  using namespace libc;
  if (!ensure_break()) return refuse();
  uintptr_t old = cur;
  uintptr_t want = old + static_cast<uintptr_t>(increment);
  bool wrapped = increment > 0 ? want < old : want > old;
  // Below its start the break would hand out the program's own data.
  if (wrapped || want < start || !reserve_up_to(want)) return refuse();
  cur = want;
  return reinterpret_cast<void*>(old);
}

extern "C" int brk(void* address) {
  using namespace libc;
  uintptr_t want = reinterpret_cast<uintptr_t>(address);
  if (!ensure_break() || want < start || !reserve_up_to(want)) return fail_with(ENOMEM);
  cur = want;
  return 0;
}

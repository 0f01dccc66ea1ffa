// Signals: handlers, masks, sets and sending, each a kernel call or two.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "internal/syscall.hpp"

namespace abi = libc::abi;

// The restorer of every handler: the handler returns here, and sigreturn puts back what
// the signal interrupted.
extern "C" void __libc_signal_return(void) __attribute__((visibility("hidden")));
asm(R"(
  .text
  .type __libc_signal_return, @function
__libc_signal_return:
  mov $35, %eax
  syscall
  hlt
  .size __libc_signal_return, . - __libc_signal_return
)");

namespace {

constexpr int kLastSignal = 31;
constexpr long kHowPending = 3;
constexpr unsigned long kAllSignals = ~0ul;

// The mask last installed with each signal's handler.
sigset_t saved_masks[kLastSignal + 1];

bool kernel_error(long raw) {
  return raw < 0 && raw > -4096;
}

long install(int sig, long handler, sigset_t mask) {
  return libc::syscall4(abi::SYS_SIGACTION, sig, handler, libc::word(&__libc_signal_return),
                        static_cast<long>(mask));
}

// The current handler, learnt by installing the default one and putting it back. Every
// signal is blocked meanwhile, so none can meet the default in between.
long query(int sig) {
  long old_mask =
      libc::syscall3(abi::SYS_SIGPROCMASK, SIG_BLOCK, static_cast<long>(kAllSignals), 0);
  long handler = install(sig, 0, saved_masks[sig]);
  if (!kernel_error(handler)) install(sig, handler, saved_masks[sig]);
  libc::syscall3(abi::SYS_SIGPROCMASK, SIG_SETMASK, old_mask, 0);
  return handler;
}

long mask_call(int how, const sigset_t* set, sigset_t* old) {
  long raw = set != nullptr ? libc::syscall3(abi::SYS_SIGPROCMASK, how, static_cast<long>(*set), 0)
                            : libc::syscall3(abi::SYS_SIGPROCMASK, SIG_BLOCK, 0, 0);
  if (kernel_error(raw)) return raw;
  if (old != nullptr) *old = static_cast<sigset_t>(raw);
  return 0;
}

}  // namespace

extern "C" {

sighandler_t signal(int sig, sighandler_t handler) {
  long old = install(sig, reinterpret_cast<long>(handler), 0);
  if (kernel_error(old)) {
    libc::fail(old);
    return SIG_ERR;
  }
  if (sig >= 1 && sig <= kLastSignal) saved_masks[sig] = 0;
  return reinterpret_cast<sighandler_t>(old);
}

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  if (sig < 1 || sig > kLastSignal) return libc::fail_with(EINVAL);
  sigset_t old_mask = saved_masks[sig];
  long previous;
  if (act != nullptr) {
    previous = install(sig, reinterpret_cast<long>(act->sa_handler), act->sa_mask);
    if (kernel_error(previous)) return libc::fail(previous);
    saved_masks[sig] = act->sa_mask;
  } else {
    previous = query(sig);
    if (kernel_error(previous)) return libc::fail(previous);
  }
  if (old != nullptr) {
    old->sa_handler = reinterpret_cast<sighandler_t>(previous);
    old->sa_mask = old_mask;
    old->sa_flags = 0;
  }
  return 0;
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  long r = mask_call(how, set, old);
  return r < 0 ? libc::fail(r) : 0;
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
  return static_cast<int>(-mask_call(how, set, old));
}

int sigpending(sigset_t* set) {
  long raw = libc::syscall3(abi::SYS_SIGPROCMASK, kHowPending, 0, 0);
  if (kernel_error(raw)) return libc::fail(raw);
  *set = static_cast<sigset_t>(raw);
  return 0;
}

int sigsuspend(const sigset_t* mask) {
  return libc::fail(libc::syscall1(abi::SYS_SIGSUSPEND, static_cast<long>(*mask)));
}

int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}

int sigfillset(sigset_t* set) {
  *set = kAllSignals;
  return 0;
}

int sigaddset(sigset_t* set, int sig) {
  *set |= 1ul << (sig & 63);
  return 0;
}

int sigdelset(sigset_t* set, int sig) {
  *set &= ~(1ul << (sig & 63));
  return 0;
}

int sigismember(const sigset_t* set, int sig) {
  return static_cast<int>((*set >> (sig & 63)) & 1);
}

// Signal 0 only asks whether the process exists and may be signalled.
int kill(pid_t pid, int sig) {
  return static_cast<int>(libc::result(libc::syscall2(abi::SYS_KILL, pid, sig)));
}

int raise(int sig) {
  return kill(static_cast<pid_t>(libc::syscall0(abi::SYS_GETPID)), sig);
}

}  // extern "C"

/*
 * Declares signal numbers, signal sets and the calls that install handlers, block signals and send
 * them. A set is one word that sigemptyset or sigfillset should initialise before single signals
 * are added or removed; sigprocmask then applies it in the way its how argument selects.
 */
#ifndef _SIGNAL_H
#define _SIGNAL_H

#include <bits/types.h>
#include <features.h>

#define SIGHUP 1
#define SIGINT 2
#define SIGQUIT 3
#define SIGILL 4
#define SIGTRAP 5
#define SIGABRT 6
#define SIGIOT SIGABRT
#define SIGBUS 7
#define SIGFPE 8
#define SIGKILL 9
#define SIGUSR1 10
#define SIGSEGV 11
#define SIGUSR2 12
#define SIGPIPE 13
#define SIGALRM 14
#define SIGTERM 15
#define SIGSTKFLT 16
#define SIGCHLD 17
#define SIGCONT 18
#define SIGSTOP 19
#define SIGTSTP 20
#define SIGTTIN 21
#define SIGTTOU 22
#define SIGURG 23
#define SIGXCPU 24
#define SIGXFSZ 25
#define SIGVTALRM 26
#define SIGPROF 27
#define SIGWINCH 28
#define SIGIO 29
#define SIGPOLL SIGIO
#define SIGPWR 30
#define SIGSYS 31
/* One more than the highest signal, so valid numbers are 1 to 31 and fit the bits of sigset_t;
   SIGTERM, 15, is the bit 0x8000. */
#define NSIG 32

/* Signal n is bit n. */
typedef unsigned long sigset_t;
typedef int sig_atomic_t;

#define SIG_DFL ((void (*)(int))0)
#define SIG_IGN ((void (*)(int))1)
/* The special handlers are small integers cast to function pointers; compare with them but do not
   call them. */
#define SIG_ERR ((void (*)(int)) - 1)

#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2

/* Accepted for source compatibility; the kernel takes no flags. */
#define SA_NOCLDSTOP 1
#define SA_NOCLDWAIT 2
#define SA_SIGINFO 4
#define SA_ONSTACK 0x08000000
#define SA_RESTART 0x10000000
#define SA_NODEFER 0x40000000
#define SA_RESETHAND 0x80000000

typedef void (*sighandler_t)(int);

struct sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};

__BEGIN_DECLS

sighandler_t signal(int sig, sighandler_t handler);
int sigaction(int sig, const struct sigaction* __restrict act, struct sigaction* __restrict old);
int sigprocmask(int how, const sigset_t* __restrict set, sigset_t* __restrict old);
int pthread_sigmask(int how, const sigset_t* __restrict set, sigset_t* __restrict old);
/* Swaps the mask and sleeps in one step, so a signal unblocked by it cannot slip in between. */
int sigsuspend(const sigset_t* mask);
int sigpending(sigset_t* set);
int sigemptyset(sigset_t* set);
int sigfillset(sigset_t* set);
int sigaddset(sigset_t* set, int sig);
int sigdelset(sigset_t* set, int sig);
int sigismember(const sigset_t* set, int sig);
int kill(pid_t pid, int sig);
int raise(int sig);

__END_DECLS

#endif

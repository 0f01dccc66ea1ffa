// The texts of the error numbers. Numbers without a text of their own share one.
#include <errno.h>
#include <string.h>

namespace {

// The highest index in the table, so it must not be below any error constant assigned in the
// constructor; an assignment past the end would fail to compile, because the table is built in a
// constant expression.
constexpr int LAST_ERROR = 115;

struct ErrorTable {
  // Null marks a number with no text; the initializer must stay, since strerror tests for null to
  // find the gaps.
  const char* texts[LAST_ERROR + 1] = {};

  constexpr ErrorTable() {
    texts[0] = "success";
    texts[EPERM] = "operation not permitted";
    texts[ENOENT] = "no such file or directory";
    texts[ESRCH] = "no such process";
    texts[EINTR] = "interrupted";
    texts[EIO] = "I/O error";
    texts[E2BIG] = "argument list too long";
    texts[ENOEXEC] = "exec format error";
    texts[EBADF] = "bad file descriptor";
    texts[ECHILD] = "no child process";
    texts[EAGAIN] = "try again";
    texts[ENOMEM] = "out of memory";
    texts[EACCES] = "permission denied";
    texts[EFAULT] = "bad address";
    texts[EBUSY] = "resource busy";
    texts[EEXIST] = "file exists";
    texts[EXDEV] = "cross-device link";
    texts[ENOTDIR] = "not a directory";
    texts[EISDIR] = "is a directory";
    texts[EINVAL] = "invalid argument";
    texts[EMFILE] = "too many open files";
    texts[ENOTTY] = "not a terminal";
    texts[ENOSPC] = "no space left";
    texts[ESPIPE] = "illegal seek";
    texts[EROFS] = "read-only file system";
    texts[EPIPE] = "broken pipe";
    texts[EDOM] = "argument out of domain";
    texts[ERANGE] = "result out of range";
    texts[ENAMETOOLONG] = "file name too long";
    texts[ENOSYS] = "function not implemented";
    texts[ENOTEMPTY] = "directory not empty";
    texts[ELOOP] = "too many levels of symbolic links";
    texts[ENOTSOCK] = "not a socket";
    texts[EDESTADDRREQ] = "destination address required";
    texts[EMSGSIZE] = "message too long";
    texts[EPROTOTYPE] = "wrong protocol type for socket";
    texts[ENOPROTOOPT] = "protocol not available";
    texts[EPROTONOSUPPORT] = "protocol not supported";
    texts[ESOCKTNOSUPPORT] = "socket type not supported";
    texts[EOPNOTSUPP] = "operation not supported";
    texts[EAFNOSUPPORT] = "address family not supported";
    texts[EADDRINUSE] = "address in use";
    texts[EADDRNOTAVAIL] = "address not available";
    texts[ENETDOWN] = "network is down";
    texts[ENETUNREACH] = "network unreachable";
    texts[ECONNABORTED] = "connection aborted";
    texts[ECONNRESET] = "connection reset";
    texts[EISCONN] = "already connected";
    texts[ENOTCONN] = "not connected";
    texts[ETIMEDOUT] = "timed out";
    texts[ECONNREFUSED] = "connection refused";
    texts[EHOSTUNREACH] = "no route to host";
    texts[EALREADY] = "already in progress";
    texts[EINPROGRESS] = "operation in progress";
  }
};

// Built at compile time, so strerror works before any constructors run and needs no locking.
constexpr ErrorTable table;

}  // namespace

// Returns a pointer to a string literal, so callers must neither write to it nor free it, and it
// stays valid for the whole run. errno is left untouched.
extern "C" char* strerror(int errnum) {
  // The range test comes first because errnum is used as an index: -1 and 116 skip the table and
  // give null, as does an unfilled slot within it, while 0 gives "success".
  const char* text = errnum >= 0 && errnum <= LAST_ERROR ? table.texts[errnum] : nullptr;
  // The texts are constant; the const-less result is the interface's.
  return const_cast<char*>(text ? text : "unknown error");
}

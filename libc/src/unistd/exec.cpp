// execve and the program search along PATH.
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file.hpp"
#include "internal/syscall.hpp"
#include "internal/text.hpp"

namespace abi = libc::abi;

namespace {

// The argv arrays of the execl family have one slot more, for the closing NULL.
constexpr int kListArguments = 64;
constexpr size_t kDirectorySize = 512;
constexpr size_t kCandidateSize = 1024;

// The text is allocated by pack and released by execve.
struct Block {
  char* text;
  size_t length;  // without the final NUL
};

bool has_equals(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == '=') return true;
  }
  return false;
}

// The size of the strings laid end to end, one NUL after each.
size_t packed_size(char* const* strings, bool environment_only) {
  size_t total = 0;
  for (char* const* s = strings; *s != nullptr; ++s) {
    if (!environment_only || has_equals(*s)) total += libc::text_length(*s) + 1;
  }
  return total;
}

// The strings laid end to end at text, one NUL after each and one more at the end; the
// last NUL of the strings themselves is not counted.
Block pack(char* const* strings, bool environment_only, char* text) {
  size_t at = 0;
  for (char* const* s = strings; *s != nullptr; ++s) {
    if (environment_only && !has_equals(*s)) continue;
    size_t n = libc::text_length(*s);
    libc::copy_bytes(text + at, *s, n + 1);
    at += n + 1;
  }
  text[at] = '\0';
  return {text, at == 0 ? 0 : at - 1};
}

// When the status of /bin/sh cannot be read, the shell in initfs stands in for it; other paths
// pass unchanged.
const char* program_path(const char* path) {
  if (!libc::text_equal(path, "/bin/sh")) return path;
  struct stat st;
  return libc::read_path_status(path, 0, &st) < 0 ? "initfs:bin/dash" : path;
}

}  // namespace

extern "C" {

// The blocks live in memory of their own, not on the heap: a child forked while another
// thread held the heap's lock must still be able to exec.
int execve(const char* path, char* const argv[], char* const envp[]) {
  static char* const no_arguments[] = {nullptr};
  path = program_path(path);
  char* const* arguments = argv != nullptr ? argv : no_arguments;
  size_t args_size = packed_size(arguments, false) + 1;
  size_t env_size = envp != nullptr ? packed_size(envp, true) + 1 : 0;
  long memory = libc::syscall1(abi::SYS_MAP_ANON, static_cast<long>(args_size + env_size));
  if (memory < 0) return libc::fail_with(ENOMEM);
  char* text = reinterpret_cast<char*>(memory);
  Block args = pack(arguments, false, text);
  Block env{nullptr, 0};
  long args_length = static_cast<long>(args.length);
  if (envp != nullptr) {
    env = pack(envp, true, text + args_size);
    args_length = static_cast<long>(args.length | abi::EXEC_HAS_ENVIRONMENT);
  }
  long r = libc::syscall6(abi::SYS_EXECVE, libc::word(path),
                          static_cast<long>(libc::text_length(path)), libc::word(args.text),
                          args_length, libc::word(env.text), static_cast<long>(env.length));
  libc::syscall2(abi::SYS_MUNMAP, memory, static_cast<long>(args_size + env_size));
  return libc::fail(r);
}

int execv(const char* path, char* const argv[]) {
  return execve(path, argv, environ);
}

}  // extern "C"

namespace {

// One directory of a search list: the element up to the next ':', or a scheme name
// joined with the path after its ':' ("initfs:bin").
struct Element {
  // Points into the search list itself and is not NUL-terminated; length marks the end.
  const char* start;
  size_t length;
  const char* rest;  // where the scan continues
};

const char* element_end(const char* p) {
  while (*p != '\0' && *p != ':') ++p;
  return p;
}

// Such an element is a directory by itself and cannot be a scheme name waiting for its path.
bool stands_alone(const char* start, size_t length) {
  if (libc::contains(start, length, '/')) return true;
  return (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
}

// In "initfs:bin:/bin" the first element stops at a ':' with text after it and has no '/', so it
// is joined into "initfs:bin" and rest points at ":/bin". The next call, past that ':', returns
// "/bin".
Element next_element(const char* p) {
  const char* end = element_end(p);
  auto length = static_cast<size_t>(end - p);
  // No joining for the last element, a ':' that ends the list, or a "::".
  bool joinable = *end == ':' && end[1] != '\0' && end[1] != ':';
  if (stands_alone(p, length) || !joinable) return {p, length, end};
  const char* joined_end = element_end(end + 1);
  return {p, static_cast<size_t>(joined_end - p), joined_end};
}

// directory/file, or false when either part would be cut.
bool make_candidate(const Element& element, const char* file, char* candidate) {
  char directory[kDirectorySize];
  if (!libc::copy_text(directory, sizeof directory, element.start, element.length)) return false;
  // Trailing slashes go, but a lone "/" is kept so that the root does not become an empty name.
  size_t n = element.length;
  while (n > 1 && directory[n - 1] == '/') directory[--n] = '\0';
  size_t file_length = libc::text_length(file);
  // Equality is refused too, because the final NUL needs the last byte.
  if (n + 1 + file_length >= kCandidateSize) return false;
  libc::copy_bytes(candidate, directory, n);
  candidate[n] = '/';
  libc::copy_bytes(candidate + n + 1, file, file_length + 1);
  return true;
}

// Collects a NULL-terminated argument list of at most 64 entries.
bool collect(const char* first, va_list args, char** argv) {
  int n = 0;
  for (const char* arg = first; arg != nullptr; arg = va_arg(args, const char*)) {
    // Reached only with a further non-null argument, so exactly 64 entries still fit and the NULL
    // goes into slot 64.
    if (n == kListArguments) return false;
    argv[n++] = const_cast<char*>(arg);
  }
  argv[n] = nullptr;
  return true;
}

}  // namespace

extern "C" {

// A name with '/' or ':' is already a path and skips the search. Otherwise each directory is tried
// in order, and a return from execve means that the attempt failed and the next one is due.
int execvp(const char* file, char* const argv[]) {
  if (file[0] == '\0') return libc::fail_with(ENOENT);
  size_t file_length = libc::text_length(file);
  if (libc::contains(file, file_length, '/') || libc::contains(file, file_length, ':')) {
    return execve(file, argv, environ);
  }
  const char* list = getenv("PATH");
  // Scanned by next_element, this default is two directories: "initfs:bin" and "/bin".
  if (list == nullptr) list = "initfs:bin:/bin";
  // Keeps the last error other than a missing file or directory. If one directory gives EACCES and
  // the later ones ENOENT, the caller sees EACCES; if none holds the file, or the list is empty,
  // ENOENT.
  int remembered = ENOENT;
  const char* p = list;
  for (;;) {
    while (*p == ':') ++p;
    if (*p == '\0') break;
    Element element = next_element(p);
    p = element.rest;
    char candidate[kCandidateSize];
    // A name that does not fit is never tried in a shortened form.
    int error = ENAMETOOLONG;
    if (make_candidate(element, file, candidate)) {
      execve(candidate, argv, environ);
      // Read at once, before another attempt can overwrite errno.
      error = errno;
    }
    if (error != ENOENT && error != ENOTDIR) remembered = error;
  }
  return libc::fail_with(remembered);
}

// argv can live on the stack because execve packs the strings into its own block before the kernel
// call.
int execl(const char* path, const char* arg, ...) {
  char* argv[kListArguments + 1];
  va_list args;
  va_start(args, arg);
  bool fits = collect(arg, args, argv);
  va_end(args);
  if (!fits) return libc::fail_with(E2BIG);
  return execve(path, argv, environ);
}

// The environment follows the list's terminating NULL.
int execle(const char* path, const char* arg, ...) {
  char* argv[kListArguments + 1];
  va_list args;
  va_start(args, arg);
  bool fits = collect(arg, args, argv);
  char* const* envp = fits ? va_arg(args, char* const*) : nullptr;
  va_end(args);
  if (!fits) return libc::fail_with(E2BIG);
  return execve(path, argv, envp);
}

// Same list handling as execl, but the name goes through the PATH search.
int execlp(const char* file, const char* arg, ...) {
  char* argv[kListArguments + 1];
  va_list args;
  va_start(args, arg);
  bool fits = collect(arg, args, argv);
  va_end(args);
  if (!fits) return libc::fail_with(E2BIG);
  return execvp(file, argv);
}

}  // extern "C"

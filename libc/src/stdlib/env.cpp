// The process environment: adopted from the kernel at start-up or built from defaults,
// then changed by setenv, putenv, unsetenv and clearenv.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "internal/text.hpp"
#include "stdlib/passwd_scan.hpp"
#include "stdlib/startup.hpp"

namespace {

constexpr int kDefaultSlots = 20;
constexpr size_t kPasswdReadLimit = 2047;

char default_path[] = "PATH=initfs:bin:/bin";
char default_term[] = "TERM=ansi";
char default_home[] = "HOME=/";

char* default_env[kDefaultSlots] = {default_path, default_term, default_home};
int env_count = 3;
char** env_storage = nullptr;
int env_cap = 0;
char home_buf[300];
char user_buf[80];

int env_find(const char* name, size_t length) {
  // A program may clear its environment by setting environ to NULL.
  if (environ == nullptr) return -1;
  for (int i = 0; environ[i] != nullptr; ++i) {
    const char* entry = environ[i];
    size_t j = 0;
    while (j < length && entry[j] == name[j]) ++j;
    if (j == length && entry[length] == '=') return i;
  }
  return -1;
}

// Moves the environment into storage the library owns, with room to grow. The entries are
// counted again: a program may have pointed environ at an array of its own (or at NULL).
bool take_ownership() {
  int count = 0;
  while (environ != nullptr && environ[count] != nullptr) ++count;
  env_count = count;
  int cap = env_count + 16;
  auto** copy = static_cast<char**>(malloc(static_cast<size_t>(cap) * sizeof(char*)));
  if (copy == nullptr) return false;
  for (int i = 0; i < env_count; ++i) copy[i] = environ[i];
  copy[env_count] = nullptr;
  env_cap = cap;
  env_storage = copy;
  environ = copy;
  return true;
}

bool make_room() {
  if (env_count + 1 < env_cap) return true;
  int cap = env_cap * 2;
  auto** grown =
      static_cast<char**>(realloc(env_storage, static_cast<size_t>(cap) * sizeof(char*)));
  if (grown == nullptr) return false;
  env_cap = cap;
  env_storage = grown;
  environ = grown;
  return true;
}

int env_put(char* string, size_t name_length, int overwrite) {
  int index = env_find(string, name_length);
  if (index >= 0) {
    if (overwrite != 0) environ[index] = string;
    return 0;
  }
  if (environ != env_storage && !take_ownership()) return -1;
  if (!make_room()) return -1;
  environ[env_count++] = string;
  environ[env_count] = nullptr;
  return 0;
}

// Writes prefix and [text, text + length) into buf, cut to its size.
char* make_entry(char* buf, size_t size, const char* prefix, const char* text, size_t length) {
  size_t prefix_length = libc::text_length(prefix);
  libc::copy_text(buf, size, prefix, prefix_length);
  libc::copy_text(buf + prefix_length, size - prefix_length, text, length);
  return buf;
}

// Completes the default environment with the caller's home and name from /etc/passwd.
void init_home() {
  int fd = open("/etc/passwd", O_RDONLY);
  if (fd < 0) return;
  char text[kPasswdReadLimit + 1];
  ssize_t n = read(fd, text, kPasswdReadLimit);
  close(fd);
  if (n <= 0) return;
  // A full buffer may have cut the last line short ("bob:1000" read as "bob:10"): such a
  // line is not trusted.
  size_t length = libc::complete_lines_length(text, static_cast<size_t>(n),
                                              static_cast<size_t>(n) == kPasswdReadLimit);
  text[length] = '\0';
  libc::PasswdEntry entry = libc::find_passwd_entry(text, length, static_cast<int>(getuid()));
  if (!entry.found) return;
  environ[2] = make_entry(home_buf, sizeof home_buf, "HOME=", entry.home, entry.home_length);
  environ[env_count++] =
      make_entry(user_buf, sizeof user_buf, "USER=", entry.name, entry.name_length);
}

}  // namespace

extern "C" {

char** environ = default_env;

char* getenv(const char* name) {
  size_t length = libc::text_length(name);
  int index = env_find(name, length);
  return index < 0 ? nullptr : environ[index] + length + 1;
}

int setenv(const char* name, const char* value, int overwrite) {
  size_t name_length = libc::text_length(name);
  if (name_length == 0 || libc::contains(name, name_length, '=')) {
    errno = EINVAL;
    return -1;
  }
  // A kept entry needs no new string.
  if (overwrite == 0 && env_find(name, name_length) >= 0) return 0;
  size_t value_length = libc::text_length(value);
  auto* entry = static_cast<char*>(malloc(name_length + value_length + 2));
  if (entry == nullptr) return -1;
  libc::copy_bytes(entry, name, name_length);
  entry[name_length] = '=';
  libc::copy_text(entry + name_length + 1, value_length + 1, value, value_length);
  if (env_put(entry, name_length, 1) != 0) {
    free(entry);
    return -1;
  }
  return 0;
}

int unsetenv(const char* name) {
  int index = env_find(name, libc::text_length(name));
  if (index < 0) return 0;
  for (int i = index; environ[i] != nullptr; ++i) environ[i] = environ[i + 1];
  --env_count;
  return 0;
}

// Leaves an empty list; the strings themselves stay where they were, as callers may
// still hold them.
int clearenv(void) {
  char** list = env_storage != nullptr ? env_storage : default_env;
  list[0] = nullptr;
  environ = list;
  env_count = 0;
  return 0;
}

int putenv(char* string) {
  const char* equals = string;
  while (*equals != '\0' && *equals != '=') ++equals;
  if (*equals == '\0') return unsetenv(string);
  return env_put(string, static_cast<size_t>(equals - string), 1);
}

}  // extern "C"

namespace libc {

void adopt_environment(char** envp) {
  if (envp == nullptr) {
    init_home();
    return;
  }
  environ = envp;
  env_count = 0;
  while (envp[env_count] != nullptr) ++env_count;
}

}  // namespace libc

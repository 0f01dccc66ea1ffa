// Lookups in the user database. One entry is kept at a time; every call overwrites it.
#include <pwd.h>

#include "internal/text.hpp"
#include "pwd/entry.hpp"
#include "pwd/pwd.hpp"

namespace libc::pwd {

namespace {

constexpr size_t kDataLimit = 4095;

char pw_data[kDataLimit + 1];
size_t pw_len = 0;
size_t pw_pos = 0;
bool pw_loaded = false;
char pw_line[kMaxLine + 1];
struct passwd pw;

char no_password[] = "x";
char no_comment[] = "";
char login_shell[] = "initfs:bin/sh";

bool load() {
  long n = read_passwd(pw_data, kDataLimit, false);
  if (n < 0) return false;
  pw_len = static_cast<size_t>(n);
  pw_pos = 0;
  pw_loaded = true;
  return true;
}

// The next line of the data as a NUL-terminated copy in pw_line; false at the end.
// Empty lines and lines too long to be entries are passed over.
bool next_line() {
  while (pw_pos < pw_len) {
    size_t start = pw_pos;
    size_t end = start;
    while (end < pw_len && pw_data[end] != '\n') ++end;
    pw_pos = end + 1;
    size_t length = end - start;
    if (length == 0 || length > kMaxLine) continue;
    copy_bytes(pw_line, pw_data + start, length);
    pw_line[length] = '\0';
    return true;
  }
  pw_pos = pw_len;
  return false;
}

}  // namespace

void rewind_database() {
  pw_loaded = false;
  pw_pos = 0;
}

struct passwd* next_entry() {
  if (!pw_loaded && !load()) return nullptr;
  Fields fields;
  while (next_line()) {
    if (!split_entry(pw_line, fields)) continue;
    pw = {fields.name, no_password, fields.id, fields.id, no_comment, fields.home, login_shell};
    return &pw;
  }
  return nullptr;
}

}  // namespace libc::pwd

extern "C" {

struct passwd* getpwent(void) {
  return libc::pwd::next_entry();
}

void setpwent(void) {
  libc::pwd::rewind_database();
}

void endpwent(void) {
  libc::pwd::rewind_database();
}

struct passwd* getpwnam(const char* name) {
  libc::pwd::rewind_database();
  while (struct passwd* entry = libc::pwd::next_entry()) {
    if (libc::text_equal(entry->pw_name, name)) return entry;
  }
  return nullptr;
}

struct passwd* getpwuid(uid_t uid) {
  libc::pwd::rewind_database();
  while (struct passwd* entry = libc::pwd::next_entry()) {
    if (entry->pw_uid == uid) return entry;
  }
  return nullptr;
}

}  // extern "C"

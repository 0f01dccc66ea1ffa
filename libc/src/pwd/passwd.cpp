// Lookups in the user database. The static ones keep one entry at a time, which every
// call overwrites; the reentrant ones fill the caller's record and buffer.
#include <pwd.h>

#include "internal/text.hpp"
#include "pwd/entry.hpp"
#include "pwd/pwd.hpp"

namespace libc::pwd {

namespace {

// Shared by getpwent and the static user and group lookups, so each of them moves the place from
// which the others would go on.
Database database;
struct passwd pw;

char no_password[] = "x";
char no_comment[] = "";
char login_shell[] = "initfs:bin/sh";

}  // namespace

Database& shared_database() {
  return database;
}

struct passwd* next_entry() {
  Fields fields;
  if (!database.next(fields)) return nullptr;
  // The name points into the database's line buffer, so the entry holds only until the next call.
  // The file has no group id; the user id fills both.
  pw = {fields.name, no_password, fields.id, fields.id, no_comment, fields.home, login_shell};
  return &pw;
}

char* take_text(const char* text, char** buf, size_t* size) {
  size_t length = text_length(text) + 1;
  // The length includes the NUL. On failure *buf and *size stay as they were, so a later, shorter
  // text may still fit.
  if (length > *size) return nullptr;
  char* copy = *buf;
  copy_bytes(copy, text, length);
  *buf += length;
  *size -= length;
  return copy;
}

bool copy_entry(const Fields& fields, struct passwd* out, char* buf, size_t size) {
  // Built aside, so that *out is untouched when the strings do not fit.
  struct passwd entry = {};
  entry.pw_name = take_text(fields.name, &buf, &size);
  entry.pw_passwd = take_text(no_password, &buf, &size);
  entry.pw_gecos = take_text(no_comment, &buf, &size);
  entry.pw_dir = take_text(fields.home, &buf, &size);
  entry.pw_shell = take_text(login_shell, &buf, &size);
  // Each pointer needs its own test, not just the last: with 4 bytes left, "alice" needs 6 and
  // fails, yet the password "x" needs 2 and is still copied.
  if (entry.pw_shell == nullptr || entry.pw_dir == nullptr || entry.pw_gecos == nullptr ||
      entry.pw_passwd == nullptr || entry.pw_name == nullptr) {
    return false;
  }
  entry.pw_uid = fields.id;
  entry.pw_gid = fields.id;
  *out = entry;
  return true;
}

}  // namespace libc::pwd

namespace pwd = libc::pwd;

extern "C" {

struct passwd* getpwent(void) {
  return pwd::next_entry();
}

void setpwent(void) {
  pwd::shared_database().rewind();
}

void endpwent(void) {
  // Nothing is held open between calls, so ending a walk is the same as restarting it: the next
  // getpwent reads the file again.
  pwd::shared_database().rewind();
}

struct passwd* getpwnam(const char* name) {
  // Without this the search would begin wherever the last static call stopped and miss earlier
  // entries.
  pwd::shared_database().rewind();
  while (struct passwd* entry = pwd::next_entry()) {
    if (libc::text_equal(entry->pw_name, name)) return entry;
  }
  return nullptr;
}

struct passwd* getpwuid(uid_t uid) {
  pwd::shared_database().rewind();
  while (struct passwd* entry = pwd::next_entry()) {
    if (entry->pw_uid == uid) return entry;
  }
  return nullptr;
}

int getpwnam_r(const char* name, struct passwd* out, char* buf, size_t size,
               struct passwd** result) {
  // find_entry scans with a local Database, so a getpwent walk in progress keeps its place.
  return pwd::find_entry([name](const pwd::Fields& f) { return libc::text_equal(f.name, name); },
                         out, buf, size, result);
}

int getpwuid_r(uid_t uid, struct passwd* out, char* buf, size_t size, struct passwd** result) {
  return pwd::find_entry([uid](const pwd::Fields& f) { return f.id == uid; }, out, buf, size,
                         result);
}

}  // extern "C"

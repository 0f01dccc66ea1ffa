// The user database's entries as struct passwd, shared by the user and group lookups.
#pragma once

#include <errno.h>
#include <pwd.h>
#include <stddef.h>

#include "pwd/entry.hpp"

namespace libc::pwd {

// The database of the static lookups.
Database& shared_database();
// The next entry of the shared database in the one static struct passwd, or null.
struct passwd* next_entry();

// Fills *pw from fields with the fixed values of the fields the file lacks, its strings
// copied into [buf, buf + size); false when they do not fit.
bool copy_entry(const Fields& fields, struct passwd* pw, char* buf, size_t size);

// Copies text into the room at *buf of *size bytes and moves past it; null when it does
// not fit.
char* take_text(const char* text, char** buf, size_t* size);

// The first entry for which match holds, by a scan of its own: *result is it, or null
// when there is none. The result of the reentrant lookups.
template <typename Match>
int find_entry(Match match, struct passwd* pw, char* buf, size_t size, struct passwd** result) {
  *result = nullptr;
  Database database;
  Fields fields;
  while (database.next(fields)) {
    if (!match(fields)) continue;
    if (!copy_entry(fields, pw, buf, size)) return ERANGE;
    *result = pw;
    return 0;
  }
  return 0;
}

}  // namespace libc::pwd

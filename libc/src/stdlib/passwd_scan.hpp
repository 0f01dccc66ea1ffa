// Finding the caller's line in /etc/passwd text at start-up, before the user database
// and the number conversions are usable.
#pragma once

#include <stddef.h>

namespace libc {

struct PasswdEntry {
  bool found;
  const char* name;
  size_t name_length;
  const char* home;
  size_t home_length;
};

// The first line of text (lines of the form name:uid:home) whose uid, read as a base-10
// long long and compared as an int, equals uid. Empty lines and lines without two `:`
// are skipped.
PasswdEntry find_passwd_entry(const char* text, size_t length, int uid);

// The length of text without a last line that a read filling the whole buffer may have
// cut: such a line has no newline at its end.
size_t complete_lines_length(const char* text, size_t length, bool buffer_filled);

}  // namespace libc

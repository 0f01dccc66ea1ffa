// One line of /etc/passwd, "name:uid:home", cut into its fields.
#pragma once

#include <stddef.h>

namespace libc::pwd {

// Longer lines are not entries.
constexpr size_t kMaxLine = 511;

struct Fields {
  char* name;
  unsigned id;
  char* home;
};

// Cuts the NUL-terminated line in place; false when it is no entry: no ':' at all, or an
// id that is not a decimal number of 32 bits (which atoi would have made user 0, root).
// Without a second ':' the home directory is "/".
bool split_entry(char* line, Fields& fields);

// The file as one read of it holds it, and the place of the next line in it. The
// static lookups share one; the reentrant ones make their own.
class Database {
 public:
  // Forgets the file; the next entry comes from a fresh read.
  void rewind() {
    loaded_ = false;
    position_ = 0;
  }
  // The next entry, cut from a copy of its line that stays until the next call; false at
  // the end of the file or when it cannot be read.
  bool next(Fields& fields);

 private:
  bool next_line();

  static constexpr size_t kDataLimit = 4095;
  char data_[kDataLimit + 1];
  size_t length_ = 0;
  size_t position_ = 0;
  bool loaded_ = false;
  char line_[kMaxLine + 1];
};

// Reads up to limit bytes of /etc/passwd into data (in one read when read_once); when
// the file goes on, a last line without its newline is dropped, as the cut could have
// made its id a different one. The length kept, or -1 when
// the file cannot be opened.
long read_passwd(char* data, size_t limit, bool read_once);

}  // namespace libc::pwd

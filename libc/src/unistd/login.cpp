// The calling user's name, from its own read of /etc/passwd with the user database's
// line rules.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "internal/text.hpp"
#include "pwd/entry.hpp"

namespace {

constexpr size_t kReadLimit = 2047;

char login_name[64];

// The name of the first line for the caller's id into out; false when none matches.
bool find_login(char* out, size_t size) {
  char text[kReadLimit + 1];
  long length = libc::pwd::read_passwd(text, kReadLimit, true);
  if (length <= 0) return false;
  text[length] = '\0';
  unsigned uid = getuid();
  char* save = nullptr;
  for (char* line = strtok_r(text, "\n", &save); line != nullptr;
       line = strtok_r(nullptr, "\n", &save)) {
    libc::pwd::Fields fields;
    if (libc::text_length(line) > libc::pwd::kMaxLine || !libc::pwd::split_entry(line, fields)) {
      continue;
    }
    if (fields.id == uid) {
      strlcpy(out, fields.name, size);
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

char* getlogin(void) {
  return find_login(login_name, sizeof login_name) ? login_name : nullptr;
}

int getlogin_r(char* buf, size_t size) {
  char name[sizeof login_name];
  if (!find_login(name, sizeof name)) return ENXIO;
  size_t length = libc::text_length(name);
  if (length >= size) return ERANGE;
  libc::copy_bytes(buf, name, length + 1);
  return 0;
}

}  // extern "C"

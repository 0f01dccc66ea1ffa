// The group view of the user database: each user is a group of its own.
#include <grp.h>

#include "internal/text.hpp"
#include "pwd/pwd.hpp"

namespace {

struct group gr;
char* gr_mem[2];
char no_password[] = "x";

struct group* group_of(struct passwd* user) {
  gr_mem[0] = user->pw_name;
  gr_mem[1] = nullptr;
  gr = {user->pw_name, no_password, user->pw_uid, gr_mem};
  return &gr;
}

}  // namespace

extern "C" {

struct group* getgrnam(const char* name) {
  libc::pwd::rewind_database();
  while (struct passwd* user = libc::pwd::next_entry()) {
    if (libc::text_equal(user->pw_name, name)) return group_of(user);
  }
  return nullptr;
}

struct group* getgrgid(gid_t gid) {
  libc::pwd::rewind_database();
  while (struct passwd* user = libc::pwd::next_entry()) {
    if (user->pw_uid == gid) return group_of(user);
  }
  return nullptr;
}

}  // extern "C"

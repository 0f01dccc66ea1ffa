// The group view of the user database: each user is a group of its own.
#include <errno.h>
#include <grp.h>
#include <stdint.h>

#include "internal/text.hpp"
#include "pwd/pwd.hpp"

namespace {

struct group gr;
char* gr_mem[2];
char no_password[] = "x";

struct group* group_of(struct passwd* user) {
  gr_mem[0] = user->pw_name;
  gr_mem[1] = nullptr;
  // The name is borrowed from the shared entry, so the next static lookup of a user or a group
  // overwrites it. The user id serves as the group id.
  gr = {user->pw_name, no_password, user->pw_uid, gr_mem};
  return &gr;
}

template <typename Match>
struct group* find_group(Match match) {
  // The scan must see every entry, so it starts from a fresh read. This also moves the place of a
  // getpwent walk, which shares the database.
  libc::pwd::shared_database().rewind();
  while (struct passwd* user = libc::pwd::next_entry()) {
    if (match(user)) return group_of(user);
  }
  return nullptr;
}

// The group of the first user that matches into the caller's record and buffer: the
// member list first, aligned for its pointers, then the strings.
template <typename Match>
int find_group_r(Match match, struct group* out, char* buf, size_t size, struct group** result) {
  *result = nullptr;
  // A database of its own leaves the static lookups' place alone. Its line buffer ends with this
  // call, so the strings must be copied into buf before returning.
  libc::pwd::Database database;
  libc::pwd::Fields fields;
  while (database.next(fields)) {
    if (!match(fields)) continue;
    // Bytes up to the next pointer boundary. With 8-byte pointers, an address 3 past a boundary
    // gives (8 - 3) % 8 = 5; an aligned one gives 8 % 8 = 0.
    size_t skip =
        (alignof(char*) - reinterpret_cast<uintptr_t>(buf) % alignof(char*)) % alignof(char*);
    size_t list = skip + 2 * sizeof(char*);
    // Must come before the subtraction below, which would wrap for a smaller buffer.
    if (size < list) return ERANGE;
    char** members = reinterpret_cast<char**>(buf + skip);
    char* rest = buf + list;
    size_t room = size - list;
    char* name = libc::pwd::take_text(fields.name, &rest, &room);
    char* password = libc::pwd::take_text(no_password, &rest, &room);
    if (name == nullptr || password == nullptr) return ERANGE;
    members[0] = name;
    members[1] = nullptr;
    *out = {name, password, fields.id, members};
    *result = out;
    return 0;
  }
  // No match is not an error: the result is 0 with *result null. A file that cannot be opened ends
  // the same way, as next() then returns false.
  return 0;
}

}  // namespace

extern "C" {

struct group* getgrnam(const char* name) {
  return find_group([name](struct passwd* user) { return libc::text_equal(user->pw_name, name); });
}

struct group* getgrgid(gid_t gid) {
  return find_group([gid](struct passwd* user) { return user->pw_uid == gid; });
}

int getgrnam_r(const char* name, struct group* out, char* buf, size_t size, struct group** result) {
  return find_group_r([name](const libc::pwd::Fields& f) { return libc::text_equal(f.name, name); },
                      out, buf, size, result);
}

int getgrgid_r(gid_t gid, struct group* out, char* buf, size_t size, struct group** result) {
  return find_group_r([gid](const libc::pwd::Fields& f) { return f.id == gid; }, out, buf, size,
                      result);
}

}  // extern "C"

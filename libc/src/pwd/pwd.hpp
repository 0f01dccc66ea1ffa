// The user database's iteration, shared by the user and group lookups.
#pragma once

#include <pwd.h>

namespace libc::pwd {

// Forgets the loaded file; the next entry comes from a fresh read.
void rewind_database();
// The next entry of the file, or null at its end or when it cannot be read.
struct passwd* next_entry();

}  // namespace libc::pwd

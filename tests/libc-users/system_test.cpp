// The user and group database under the host kernel, as a table: each case gives the
// root's /etc/passwd, the caller's user id, the calls the probe makes and what it must
// print.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

const std::string kTwoUsers = "root:0:/root\nuser:1000:/home/user\n";
const std::string kShell = "|initfs:bin/sh";

std::string user(const std::string& name, unsigned id, const std::string& home) {
  return name + "|x|" + std::to_string(id) + "|" + std::to_string(id) + "||" + home + kShell;
}

// Lines "fillNNNN:9:/" up to exactly `size` bytes, each ending in a newline.
std::string filler(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    std::string line = "fill" + std::to_string(i) + ":9:/";
    size_t room = size - text.size();
    if (line.size() + 1 > room) line = std::string(room - 1, 'f');
    text += line + "\n";
  }
  return text;
}

struct Case {
  const char* what;
  std::optional<std::string> file;  // nullopt: no /etc/passwd
  std::uint64_t uid;
  std::vector<std::string> calls;
  std::vector<std::string> shown;
};

std::vector<Case> cases() {
  std::string long_line = std::string(600, 'a') + ":7:/long";
  return {
      {"lookup by id", kTwoUsers, 0, {"uid", "1000"}, {user("user", 1000, "/home/user")}},
      {"lookup by name", kTwoUsers, 0, {"name", "root"}, {user("root", 0, "/root")}},
      {"no home field", "guest:5\n", 0, {"name", "guest"}, {user("guest", 5, "/")}},
      {"home with colons", "svc:8:/srv:x:y\n", 0, {"uid", "8"}, {user("svc", 8, "/srv:x:y")}},
      {"skipped lines",
       "nocolon\n\n" + long_line + "\nok:7:/ok\n",
       0,
       {"uid", "7", "name", "nocolon"},
       {user("ok", 7, "/ok"), "none"}},
      // 500 + 4 + 7 characters: the longest line that is still an entry.
      {"a line of 511 characters is one",
       std::string(500, 'b') + ":3:/" + std::string(7, 'h'),
       0,
       {"uid", "3"},
       {user(std::string(500, 'b'), 3, "/hhhhhhh")}},
      {"a line of 512 characters is skipped",
       std::string(500, 'b') + ":3:/" + std::string(8, 'h') + "\nok:3:/ok\n",
       0,
       {"uid", "3"},
       {user("ok", 3, "/ok")}},
      {"ids that are no numbers are no entries",
       "bad:abc:/b\nneg:-1:/n\nbig:4294967296:/g\n"
       "empty::/e\nroot:0:/root\n",
       0,
       {"uid", "0", "name", "bad", "name", "neg", "name", "big", "name", "empty"},
       {user("root", 0, "/root"), "none", "none", "none", "none"}},
      {"largest id", "top:4294967295:/t\n", 0, {"name", "top"}, {user("top", 4294967295u, "/t")}},
      {"first match wins",
       "a:4:/one\nb:4:/two\na:5:/three\n",
       0,
       {"uid", "4", "name", "a"},
       {user("a", 4, "/one"), user("a", 4, "/one")}},
      {"no such user", kTwoUsers, 0, {"uid", "7", "name", "nobody"}, {"none", "none"}},
      {"iteration",
       kTwoUsers,
       0,
       {"ent", "ent", "ent", "ent", "set", "ent", "end", "ent"},
       {user("root", 0, "/root"), user("user", 1000, "/home/user"), "none", "none", "set",
        user("root", 0, "/root"), "end", user("root", 0, "/root")}},
      {"a lookup restarts the iteration",
       kTwoUsers,
       0,
       {"ent", "ent", "uid", "0", "ent"},
       {user("root", 0, "/root"), user("user", 1000, "/home/user"), user("root", 0, "/root"),
        user("user", 1000, "/home/user")}},
      // The reentrant forms copy into the caller's buffer, report one too small as
      // ERANGE, and leave the static iteration where it was.
      {"reentrant lookups",
       kTwoUsers,
       0,
       {"ent", "uid_r",   "1000", "256", "name_r",  "root", "256", "ent",     "uid_r", "3",
        "256", "grnam_r", "user", "256", "grgid_r", "0",    "256", "grgid_r", "9",     "256"},
       {user("root", 0, "/root"), user("user", 1000, "/home/user"), user("root", 0, "/root"),
        user("user", 1000, "/home/user"), "none", "user|x|1000|user", "root|x|0|root", "none"}},
      // "user", "x", "", "/home/user" and "initfs:bin/sh": 5 + 2 + 1 + 11 + 14 bytes; a
      // group takes two pointers and "user" and "x".
      {"reentrant buffers",
       kTwoUsers,
       0,
       {"uid_r", "1000", "33", "uid_r", "1000", "32", "name_r", "user", "0", "grnam_r", "user",
        "23", "grnam_r", "user", "22", "grgid_r", "1000", "8"},
       {user("user", 1000, "/home/user"), "error 34", "error 34", "user|x|1000|user", "error 34",
        "error 34"}},
      {"groups",
       kTwoUsers,
       0,
       {"grnam", "root", "grgid", "1000", "grgid", "5", "grnam", "x"},
       {"root|x|0|root", "user|x|1000|user", "none", "none"}},
      {"no file",
       std::nullopt,
       0,
       {"uid", "0", "ent", "grnam", "root", "login"},
       {"none", "none", "none", "none"}},
      {"login",
       kTwoUsers,
       1000,
       {"login", "login_r", "5", "login_r", "4"},
       {"user", "user", "error 34"}},
      {"login without a line", kTwoUsers, 7, {"login", "login_r", "64"}, {"none", "error 6"}},
      {"login of a name cut to 63",
       std::string(80, 'n') + ":2:/\n",
       2,
       {"login"},
       {std::string(63, 'n')}},
      // 4095 bytes are read: the line "bob:1000:/b" is cut to "bob:1", which must not make
      // bob user 1; a line within the bytes read is still found.
      {"a cut last line is no entry",
       filler(4090) + "bob:1000:/b\n",
       0,
       {"uid", "1", "name", "bob", "name", "fill0"},
       {"none", "none", user("fill0", 9, "/")}},
      {"a file of exactly 4095 bytes is whole",
       filler(4090) + "bob:1",
       0,
       {"uid", "1"},
       {user("bob", 1, "/")}},
      // getlogin reads 2047 bytes: "bob:1000:/b" is cut to "bob:1" there, which must not
      // make bob user 1; the user lookups, which read further, still find bob as 1000.
      {"getlogin and a cut last line", filler(2042) + "bob:1000:/b\n", 1, {"login"}, {"none"}},
      {"getlogin does not see past 2047 bytes",
       filler(2042) + "bob:1000:/b\n",
       1000,
       {"login", "uid", "1000"},
       {"none", user("bob", 1000, "/b")}},
      {"getlogin within its bytes", filler(2000) + "bob:1000:/b\n", 1000, {"login"}, {"bob"}},
  };
}

TEST(LibcUsers, Table) {
  for (const Case& c : cases()) {
    guest::Sandbox sandbox;
    if (c.file) sandbox.write_root_file("etc/passwd", *c.file);
    guest::Options options;
    options.uid = c.uid;
    guest::Outcome outcome = sandbox.run(PROGRAM_USERS_PROBE, c.calls, options);
    std::string expected;
    for (const std::string& line : c.shown) expected += line + "\n";
    EXPECT_EQ(outcome.status, 0) << c.what << ": " << outcome.err;
    EXPECT_EQ(outcome.out, expected) << c.what;
  }
}

}  // namespace

// The calendar under the host kernel: the check program, the host name from the root's
// /etc/hostname, and the differential runs of gmtime, timegm, mktime and strftime against
// the host C library, where one generator source built both ways prints each input with
// its result.
//
// CALENDAR_DIFFERENTIAL_ROUNDS (default 1) repeats each differential run with that many
// further seeds; the soak sets it.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "differential.hpp"
#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::lines_of;

using guest::expect_all_passed;
using guest::Outcome;
using guest::Sandbox;

TEST(LibcTime, Checks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_TIME_CHECKS));
}

// ---- the host name

struct HostnameCase {
  const char* file;  // contents of /etc/hostname; nullptr: no such file
  const char* length;
  const char* shown;
};

TEST(LibcTime, HostName) {
  const HostnameCase cases[] = {
      {"alder\n", "64", "[alder] untouched"},
      {"alder \n\n  ", "64", "[alder] untouched"},
      {"two words\n", "64", "[two words] untouched"},
      {"\n \n", "64", "[] untouched"},
      {"", "64", "[velmora] untouched"},
      {nullptr, "64", "[velmora] untouched"},
      {nullptr, "4", "[vel] untouched"},
      {"alder\n", "4", "[ald] untouched"},
      {"alder\n", "1", "[] untouched"},
      {nullptr, "1", "[] untouched"},
      {"alder\n", "0", "error 36 untouched"},
      {"alder\n", "max", "[alder] untouched"},
      {"first\nsecond\n", "64", "[first] untouched"},
  };
  for (const HostnameCase& c : cases) {
    Sandbox sandbox;
    if (c.file != nullptr) sandbox.write_root_file("etc/hostname", c.file);
    Outcome outcome = sandbox.run(PROGRAM_HOSTNAME_PROBE, {c.length});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string(c.shown) + "\n")
        << "file " << (c.file ? c.file : "(none)") << ", length " << c.length;
  }
}

TEST(LibcTime, HostNameOfTheDefaultMachine) {
  std::string file = guest::read_file(VELMORA_SYSTEM_ROOT "/etc/hostname");
  ASSERT_FALSE(file.empty());
  Sandbox sandbox;
  sandbox.write_root_file("etc/hostname", file);
  Outcome outcome = sandbox.run(PROGRAM_HOSTNAME_PROBE, {"64"});
  std::string name = file.substr(0, file.find('\n'));
  EXPECT_EQ(outcome.out, "[" + name + "] untouched\n");
}

// ---- differential runs

int rounds() {
  return static_cast<int>(guest::count_from_environment("CALENDAR_DIFFERENTIAL_ROUNDS", 1));
}

std::string run_host(const std::vector<std::string>& args) {
  std::string command = std::string("TZ=UTC0 ") + HOST_CALENDAR_GEN;
  for (const std::string& arg : args) command += " " + arg;
  return guest::host_output(command);
}

std::string run_guest(const std::vector<std::string>& args) {
  return guest::guest_output(PROGRAM_CALENDAR_GEN, args);
}

// Both outputs, line for line; the first few differences are shown.
void compare(const char* mode, unsigned count) {
  for (int round = 0; round < rounds(); ++round) {
    std::vector<std::string> args = {mode, std::to_string(1000 + round), std::to_string(count)};
    std::vector<std::string> host = lines_of(run_host(args));
    std::vector<std::string> ours = lines_of(run_guest(args));
    ASSERT_GE(host.size(), count);
    ASSERT_EQ(ours.size(), host.size());
    int shown = 0;
    size_t differences = 0;
    for (size_t i = 0; i < host.size(); ++i) {
      if (ours[i] == host[i]) continue;
      ++differences;
      if (shown++ < 10) ADD_FAILURE() << "ours: " << ours[i] << "\nhost: " << host[i];
    }
    EXPECT_EQ(differences, 0u) << "seed " << args[1];
  }
}

TEST(CalendarDifferential, Gmtime) {
  compare("gmtime", 200000);
}
TEST(CalendarDifferential, Timegm) {
  compare("timegm", 200000);
}
TEST(CalendarDifferential, Mktime) {
  compare("mktime", 200000);
}
TEST(CalendarDifferential, Strftime) {
  compare("strftime", 200000);
}

}  // namespace

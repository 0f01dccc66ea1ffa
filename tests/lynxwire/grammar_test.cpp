// The path grammar of the four schemes and the queries on each kind of handle, as tables:
// one guest run plays every row in order, and its output must be exactly the expected lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_run.hpp"
#include "lynx_support.hpp"

namespace {

using namespace lynx_test;

// Each row pairs one step of the guest client's script with the line that step must print. play
// joins a table's steps into one argument list and compares the whole output with the joined
// expected lines, so a missing, extra or reordered line fails the test. Because one client process
// runs a whole table, its slots keep their handles from row to row, and later rows depend on what
// earlier ones opened, closed or read.
struct Row {
  // The step's name, then exactly the arguments the client takes for it; one too few would swallow
  // the next row's name.
  std::vector<std::string> step;
  // Held without its line break, which play adds.
  std::string expected;
};

void play(const std::vector<Row>& rows) {
  // Before the first row, the client waits up to 6000 ms for an IPv4 address.
  std::vector<std::string> args = {"configured", "6000"};
  std::string expected;
  for (const Row& row : rows) {
    args.insert(args.end(), row.step.begin(), row.step.end());
    expected += row.expected + "\n";
  }
  guest::Outcome outcome = run_client("slirp", args);
  // A step that fails only prints its error number and the client still exits with 0, so rows can
  // expect errors; an unknown step exits with 2.
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  // Drops everything through the "config:" line. If that line is absent, both searches give npos,
  // adding 1 wraps to 0, and the whole output is compared.
  std::string played = outcome.out.substr(outcome.out.find('\n', outcome.out.find("config:")) + 1);
  EXPECT_EQ(played, expected);
}

// The client overwrites a slot on success without closing its old handle, so rows sharing slot 9
// leave earlier handles open.
Row open(const std::string& path, const std::string& result, const char* slot = "9") {
  return {{"open", slot, path}, "open " + path + ": " + result};
}

TEST(LynxwireGrammar, PathsOfEveryScheme) {
  ENTER_OWN_NETWORK();
  // Order matters: 8080 gives error 98 while slot 1 holds it and opens once that is closed. Token
  // 18446744073709551616 is 2^64, one too many for 64 bits, hence 22 and not 2. Reads continue
  // where the last stopped: "fec", then "0::2|".
  play({
      open("tcp:socket", "ok"),
      open("tcp://socket//", "ok"),
      open("tcp:bind/0", "error 22"),
      open("tcp:bind/", "error 22"),
      open("tcp:bind/+", "error 22"),
      open("tcp:bind/-5", "error 22"),
      open("tcp:bind/65536", "error 22"),
      open("tcp:bind/80x", "error 22"),
      open("tcp:bind/+8080", "ok", "1"),
      open("tcp:bind/8080", "error 98"),
      {{"close", "1"}, "close: 0"},
      open("tcp:bind/8080", "ok"),
      open("tcp:accept/x", "error 22"),
      open("tcp:accept/18446744073709551616", "error 22"),
      open("tcp:accept/18446744073709551615", "error 2"),
      open("tcp:accept/5", "error 2"),  // a token still listening, no connection yet
      open("tcp:listen/0", "error 22"),
      open("tcp:listen/x", "error 22"),
      open("tcp:10.0.2.2", "error 22"),
      open("tcp:10.0.2.2:", "error 22"),
      open("tcp:10.0.2.2:0", "error 22"),
      open("tcp:10.0.2.2:70000", "error 22"),
      open("tcp:10.0.2:80", "error 22"),
      open("tcp:10.0.2.256:80", "error 22"),
      open("tcp:[::1]80", "error 22"),
      open("tcp:host.example:80", "error 22"),
      open("icmp:nowhere", "error 22"),
      open("icmp:10.0.2.2:1", "error 22"),
      open("icmp:10.0.2.2", "ok"),
      open("icmp:[[fe80::1]]", "ok"),
      open("udp:bind/x", "error 22"),
      open("udp:bind/40000", "ok", "2"),
      open("udp:bind/40000", "error 98"),
      open("udp:10.0.2.2:0", "error 22"),
      open("udp:0.0.0.0:53", "error 22"),
      open("udp:[::]:53", "error 22"),
      open("udp:10.0.2.2", "error 22"),
      open("udp:1::2::3:53", "error 22"),
      open("udp:[fec0::2]:53", "ok"),
      open("dns:10.0.2.3", "ok", "3"),
      {{"readtext", "3", "100"}, "text: 10.0.2.3|"},
      {{"readtext", "3", "100"}, "text: "},
      open("dns:[0:0::0:1]", "ok", "3"),
      {{"readtext", "3", "100"}, "text: ::1|"},
      open("dns:FEC0:0:0:0:0:0:0:2", "ok", "3"),
      {{"readtext", "3", "3"}, "text: fec"},
      {{"readtext", "3", "100"}, "text: 0::2|"},
      open("dns:1:0:0:2:0:0:0:3", "ok", "3"),
      {{"readtext", "3", "100"}, "text: 1:0:0:2::3|"},
      open("dns:::ffff:10.0.2.2", "ok", "3"),
      {{"readtext", "3", "100"}, "text: ::ffff:10.0.2.2|"},
      open("dns:/config", "ok", "3"),
      {{"readtext", "3", "12"}, "text: address 10.0"},
  });
}

TEST(LynxwireGrammar, QueriesOnEveryKindOfHandle) {
  ENTER_OWN_NETWORK();
  play({
      open("udp:bind/0", "ok", "1"),
      {{"seek", "1", "17"}, "seek 17: 32768"},
      {{"seek", "1", "18"}, "seek 18: 3"},
      {{"seek", "1", "16"}, "seek 16: error 29"},
      {{"seek", "1", "0"}, "seek 0: error 29"},
      {{"seek", "1", "19"}, "seek 19: 0"},
      {{"stat", "1"}, "stat: c1b6"},
      open("udp:bind/0", "ok", "1"),
      {{"seek", "1", "17"}, "seek 17: 32769"},
      open("udp:10.0.2.2:9", "ok", "2"),
      {{"seek", "2", "18"}, "seek 18: 4"},
      {{"seek", "2", "19"}, "seek 19: 9"},
      {{"seek", "2", "20"}, "seek 20: 0"},
      {{"seek", "2", "22"}, "seek 22: 65535"},
      {{"seek", "2", "23"}, "seek 23: 167772674"},  // 10.0.2.2
      {{"seek", "2", "27"}, "seek 27: 167772687"},  // the source 10.0.2.15
      {{"write", "2", std::string(1472, 'x')}, "write: 1472"},
      {{"write", "2", std::string(1473, 'x')}, "write: error 90"},
      {{"seek", "2", "28"}, "seek 28: 0"},
      {{"seek", "2", "18"}, "seek 18: 3"},
      {{"write", "2", "short"}, "write: error 22"},
      open("udp:[fec0::2]:9", "ok", "2"),
      {{"seek", "2", "18"}, "seek 18: 260"},
      {{"seek", "2", "20"}, "seek 20: 4273995776"},  // fec0::
      {{"seek", "2", "23"}, "seek 23: 2"},
      {{"write", "2", std::string(1452, 'x')}, "write: 1452"},
      {{"write", "2", std::string(1453, 'x')}, "write: error 90"},
      open("tcp:socket", "ok", "3"),
      {{"seek", "3", "18"}, "seek 18: 0"},
      {{"seek", "3", "17"}, "seek 17: error 107"},
      {{"read", "3", "10"}, "read: error 107"},
      {{"write", "3", "x"}, "write: error 107"},
      {{"stat", "3"}, "stat: c1b6"},
      open("tcp:bind/8081", "ok", "4"),
      {{"seek", "4", "17"}, "seek 17: 8081"},
      {{"seek", "4", "18"}, "seek 18: 2"},
      {{"seek", "4", "19"}, "seek 19: error 107"},
      {{"write", "4", "x"}, "write: error 107"},
      open("icmp:10.0.2.2", "ok", "5"),
      {{"seek", "5", "18"}, "seek 18: error 9"},
      {{"stat", "5"}, "stat: 81b6"},
      open("dns:10.0.2.3", "ok", "6"),
      {{"write", "6", "x"}, "write: error 9"},
      {{"seek", "6", "0"}, "seek 0: error 9"},
      {{"stat", "6"}, "stat: 81b6"},
      {{"close", "6"}, "close: 0"},
      {{"close", "6"}, "close: error 9"},
      {{"read", "6", "10"}, "read: error 9"},
  });
}

}  // namespace

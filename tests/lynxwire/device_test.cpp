// lynxwire's start-up and device adapter against a stand-in "network" scheme (net_stub),
// which gives MAC texts and frame-channel answers the real driver never gives: the address
// taken from the text, empty reads, a refused write, and a scheme that is already taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

const std::string ASKING = " \xE2\x80\x94 asking DHCP for an address\n";

struct MacCase {
  std::string name;
  std::string control;  // the stub's mode line and the MAC text
  std::string shown;    // the trimmed text of the start message
  std::string source;   // the source address of the frames sent
};

void PrintTo(const MacCase& c, std::ostream* out) {
  *out << c.name;
}

class HardwareAddress : public testing::TestWithParam<MacCase> {};

// A datagram to the IPv6 gateway makes lynxwire send a frame at once (its neighbour
// solicitation); the stub's log is read a little later.
TEST_P(HardwareAddress, ComesFromTheMacTextAndFramesGoOn) {
  const MacCase& c = GetParam();
  Sandbox sandbox;
  sandbox.write_root_file("net_stub", c.control);
  Options options;
  options.daemons = {PROGRAM_NET_STUB, PROGRAM_LYNXWIRE};
  Outcome outcome = sandbox.run(PROGRAM_SOCK_CLIENT,
                                {"open", "0", "udp:[fec0::2]:9", "write", "0", "x", "sleep", "300",
                                 "open", "1", "network:log", "readtext", "1", "200"},
                                options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.find("lynxwire: " + c.shown + ASKING), 0u) << outcome.out;
  // Reads answered with 0 bytes go on, the refused first frame is followed by others, and
  // neither is reported.
  std::smatch log;
  ASSERT_TRUE(std::regex_search(outcome.out, log,
                                std::regex("text: reads ([0-9]+), writes ([0-9]+), refused 1, "
                                           "source ([0-9a-f:]+)\\|")))
      << outcome.out;
  EXPECT_GE(std::stoul(log[1]), 2u) << outcome.out;
  EXPECT_GE(std::stoul(log[2]), 1u) << outcome.out;
  EXPECT_EQ(log[3], c.source);
  EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HardwareAddress,
    testing::Values(
        MacCase{"line_break", "text\n52:54:00:12:34:56\n", "52:54:00:12:34:56",
                "52:54:00:12:34:56"},
        MacCase{"bad_digit", "text\n52:54:zz:12:34:56", "52:54:zz:12:34:56", "52:54:00:12:34:56"},
        MacCase{"three_fields", "text\n52:54:00", "52:54:00", "52:54:00:00:00:00"},
        MacCase{"above_ff", "text\n52:54:100:12:34:56", "52:54:100:12:34:56", "52:54:00:12:34:56"},
        MacCase{"signs_and_spaces", "text\n \t+2:+aB:0:1:02:f:7:8\r\n", "+2:+aB:0:1:02:f:7:8",
                "02:ab:00:01:02:0f"},
        MacCase{"empty", "text\n", "", "00:00:00:00:00:00"},
        MacCase{"missing", "missing\n52:54:00:12:34:56", "", "00:00:00:00:00:00"},
        MacCase{"read_fails", "failing\n52:54:00:12:34:56\n", "", "00:00:00:00:00:00"}),
    [](const testing::TestParamInfo<MacCase>& info) { return info.param.name; });

struct FailureCase {
  std::string name;
  std::vector<std::string> daemons;
  std::string control;  // for the stub
  Options options;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

Options as_user(std::uint64_t uid) {
  Options options;
  options.uid = uid;
  options.extra_options = {"--net", "none"};
  return options;
}

class StartFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartFailure, EndsWithOneLineAndStatus1) {
  const FailureCase& c = GetParam();
  Sandbox sandbox;
  if (!c.control.empty()) sandbox.write_root_file("net_stub", c.control);
  Options options = c.options;
  options.daemons = c.daemons;
  Outcome outcome = sandbox.run(PROGRAM_LYNXWIRE, {}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(outcome.out.find("lynxwire"), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Failures, StartFailure,
                         testing::Values(
                             // Only the superuser may open the frame channel.
                             FailureCase{"not_superuser",
                                         {PROGRAM_RAVELINK},
                                         "",
                                         as_user(1000),
                                         "lynxwire: no network device: operation not permitted\n"},
                             // The third scheme is already held.
                             FailureCase{"dns_taken",
                                         {PROGRAM_NET_STUB},
                                         "dns\n52:54:00:12:34:56\n",
                                         Options{},
                                         "lynxwire: cannot register dns: file exists\n"}),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return info.param.name;
                         });

}  // namespace

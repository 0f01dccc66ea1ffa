// ravelink under the host kernel: its start-up line, the "network" scheme as a client sees
// it, and frames checked byte for byte on the wire behind the emulated device.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "guest_run.hpp"
#include "wire.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;
using ravelink_test::Frame;
using ravelink_test::LiveRun;
using ravelink_test::pattern;
using ravelink_test::Wire;

const std::string DEFAULT_MAC = "52:54:00:12:34:56";
const std::string DEFAULT_LINE = "ravelink: mac " + DEFAULT_MAC + ", irq 11\n";
// The closing line of a check program with nothing failed.
const std::string ALL_PASSED = "[1-9][0-9]* passed, 0 failed\n";

Options with_ravelink(std::optional<std::uint64_t> uid = std::nullopt) {
  Options options;
  options.daemons = {PROGRAM_RAVELINK};
  options.uid = uid;
  return options;
}

// The run's options end where the program starts, so the machine's options go in the
// program's place and the client follows them.
struct Placed {
  std::string program;
  std::vector<std::string> args;
};

Placed place(const std::vector<std::string>& machine, const std::vector<std::string>& client_args) {
  std::vector<std::string> rest(machine.begin() + 1, machine.end());
  rest.push_back(PROGRAM_NET_CLIENT);
  rest.insert(rest.end(), client_args.begin(), client_args.end());
  return Placed{machine.front(), rest};
}

Outcome run_client(const Sandbox& sandbox, const std::vector<std::string>& machine,
                   const std::vector<std::string>& client_args, const Options& options) {
  Placed placed = place(machine, client_args);
  return sandbox.run(placed.program, placed.args, options);
}

void expect_passed(const Outcome& outcome, const std::string& start_line = DEFAULT_LINE) {
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::string escaped =
      std::regex_replace(start_line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(escaped + ALL_PASSED))) << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

std::string text_of(const Frame& frame) {
  return std::string(frame.begin(), frame.end());
}

// A run with the test as the wire: starts the client on a socket machine.
struct WiredRun {
  Sandbox sandbox;
  Wire wire{sandbox.root().parent_path() / "wire.sock"};
  std::optional<LiveRun> run;

  void start(const std::vector<std::string>& extra, const std::vector<std::string>& client_args,
             const Options& options = with_ravelink()) {
    std::vector<std::string> machine = {"--net", "socket:" + wire.path().string()};
    machine.insert(machine.end(), extra.begin(), extra.end());
    Placed placed = place(machine, client_args);
    run.emplace(sandbox, placed.program, placed.args, options);
  }

  // The next frame on the wire, or an empty optional after a failed expectation.
  std::optional<Frame> next() {
    std::optional<Frame> frame = wire.receive();
    EXPECT_TRUE(frame.has_value()) << "no frame on the wire";
    return frame;
  }

  bool await_text(const std::string& text) {
    std::optional<Frame> frame = next();
    EXPECT_TRUE(frame && text_of(*frame) == text) << (frame ? text_of(*frame) : "(none)");
    return frame && text_of(*frame) == text;
  }
};

// ---------------------------------------------------------------------------------------
// Start-up.

struct StartCase {
  std::string name;
  std::vector<std::string> machine;
  std::string line;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

class StartLine : public testing::TestWithParam<StartCase> {};

TEST_P(StartLine, IsPrintedAndTheSchemeServes) {
  const StartCase& c = GetParam();
  Sandbox sandbox;
  std::string mac = c.line.substr(14, 17);
  Outcome outcome = run_client(sandbox, c.machine, {"scheme", mac}, with_ravelink());
  expect_passed(outcome, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, StartLine,
    testing::Values(StartCase{"default", {"--net", "none"}, DEFAULT_LINE},
                    StartCase{"own_mac",
                              {"--net", "none", "--mac", "02:AB:cd:0F:00:9e"},
                              "ravelink: mac 02:ab:cd:0f:00:9e, irq 11\n"},
                    StartCase{"other_line",
                              {"--net", "none", "--net-irq", "5"},
                              "ravelink: mac " + DEFAULT_MAC + ", irq 5\n"},
                    // Lines from 16 up are not wired: not even opened.
                    StartCase{"line_20",
                              {"--net", "none", "--net-irq", "20"},
                              "ravelink: mac " + DEFAULT_MAC + ", polling\n"},
                    StartCase{"irq_refused",
                              {"--net", "none", "--irq-off", "11"},
                              "ravelink: mac " + DEFAULT_MAC + ", polling\n"},
                    StartCase{"small_queues",
                              {"--net", "none", "--net-rx-queue", "32", "--net-tx-queue", "16"},
                              DEFAULT_LINE}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

TEST(StartUp, NoDeviceExitsSilently) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(PROGRAM_RAVELINK);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// Port rights come before the search for the device; the scheme is registered last, after
// the start line.
TEST(StartUp, FailuresEndWithOneLineAndStatus1) {
  struct Case {
    std::string name;
    std::vector<std::string> machine;
    Options options;
    std::string out, err;
  };
  Options user;
  user.uid = 1000;
  Options second = with_ravelink();
  const std::string polling = "ravelink: mac " + DEFAULT_MAC + ", polling\n";
  const Case cases[] = {
      {"iopl_refused", {}, user, "", "ravelink: iopl: operation not permitted\n"},
      {"scheme_taken",
       {"--net", "none", "--irq-off", "11"},
       second,
       polling + polling,
       "ravelink: file exists\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    Options options = c.options;
    options.extra_options = c.machine;
    Outcome outcome = sandbox.run(PROGRAM_RAVELINK, {}, options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(Scheme, FramePathIsForTheSuperuserOnly) {
  Sandbox sandbox;
  Outcome outcome = run_client(sandbox, {"--net", "none"}, {"as-user"}, with_ravelink(1000));
  expect_passed(outcome);
}

// ---------------------------------------------------------------------------------------
// Frames on the wire.

// Sizes written, in order; the empty frame leaves as a bare header, an empty datagram.
TEST(Transmit, FramesLeaveByteForByteInOrder) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--irq-off", "11"}}) {
    WiredRun wired;
    wired.start(extra, {"send", "60", "0", "1", "2038", "14", "1514"});
    for (std::uint64_t size : {60, 0, 1, 2038, 14, 1514}) {
      std::optional<Frame> frame = wired.next();
      if (!frame) break;
      EXPECT_EQ(*frame, pattern(size)) << "frame of " << size << " bytes";
    }
    std::string polling = extra.empty() ? "irq 11" : "polling";
    expect_passed(wired.run->finish(), "ravelink: mac " + DEFAULT_MAC + ", " + polling + "\n");
  }
}

// Frames arriving together: the client polls before each read, so it wakes again while
// frames wait, and each comes back as it went in.
TEST(Receive, FramesArriveWholeAndReadableRepeats) {
  const std::vector<std::uint64_t> sizes = {60, 1, 2038, 1514, 14};
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--irq-off", "11"}}) {
    WiredRun wired;
    wired.start(extra, {"echo", std::to_string(sizes.size())});
    if (!wired.await_text("ready")) break;
    for (std::uint64_t size : sizes) wired.wire.send(pattern(size));
    for (std::uint64_t size : sizes) {
      std::optional<Frame> frame = wired.next();
      if (!frame) break;
      EXPECT_EQ(*frame, pattern(size)) << "frame of " << size << " bytes";
    }
    std::string polling = extra.empty() ? "irq 11" : "polling";
    expect_passed(wired.run->finish(), "ravelink: mac " + DEFAULT_MAC + ", " + polling + "\n");
  }
}

// With completions held the 32 transmit slots run out: the 33rd write fails with 11.
TEST(Transmit, ThirtyTwoSlots) {
  WiredRun wired;
  wired.start({"--net-hold-tx"}, {"hold"});
  for (std::uint64_t i = 0; i < 32; ++i) {
    std::optional<Frame> frame = wired.next();
    if (!frame) break;
    EXPECT_EQ(*frame, pattern((i * 61) % 2039)) << "write " << i;
  }
  expect_passed(wired.run->finish());
}

// Sends `frames` and returns once the driver has taken them all in: the host kernel holds
// them, and the client's next write has gone through the driver, which collects received
// frames before it answers a request.
bool deliver(WiredRun& wired, const std::vector<Frame>& frames) {
  for (const Frame& frame : frames) wired.wire.send(frame);
  EXPECT_TRUE(wired.wire.drained());
  wired.run->write_input("s");
  return wired.await_text("synced");
}

// Every frame already waits when the client starts polling: each poll must wake again
// while frames are left.
TEST(Receive, ReadableRepeatsWhileFramesWait) {
  WiredRun wired;
  wired.start({}, {"fill"});
  if (!wired.await_text("ready")) return;
  std::vector<Frame> frames = {pattern(60), pattern(61), pattern(62), pattern(63)};
  if (!deliver(wired, frames)) return;
  for (const Frame& frame : frames) {
    wired.run->write_input("p");
    std::optional<Frame> echoed = wired.next();
    if (!echoed) break;
    EXPECT_EQ(*echoed, frame);
  }
  expect_passed(wired.run->finish());
}

// A 60-byte frame that starts with its sequence number.
Frame numbered(std::uint64_t seq) {
  Frame frame = pattern(60);
  frame[0] = static_cast<std::uint8_t>(seq >> 8);
  frame[1] = static_cast<std::uint8_t>(seq);
  return frame;
}

// After frames numbered from 0 were delivered: the client reads every waiting frame and
// they are exactly those numbered 0 to count - 1, in order.
void expect_waiting(WiredRun& wired, std::uint64_t count) {
  wired.run->write_input("r");
  ASSERT_TRUE(wired.await_text("got " + std::to_string(count)));
  std::optional<Frame> firsts = wired.next();
  ASSERT_TRUE(firsts);
  Frame expected;
  for (std::uint64_t seq = 0; seq < count; ++seq) {
    expected.push_back(static_cast<std::uint8_t>(seq >> 8));
    expected.push_back(static_cast<std::uint8_t>(seq));
  }
  EXPECT_EQ(*firsts, expected);
}

// 300 frames reach a client that reads none: the first 256 wait, the rest are dropped.
TEST(Receive, AtMost256FramesWait) {
  WiredRun wired;
  wired.start({}, {"fill"});
  if (!wired.await_text("ready")) return;
  constexpr std::uint64_t SENT = 300;
  constexpr std::uint64_t WINDOW = 32;  // well below the driver's 64 receive buffers
  for (std::uint64_t first = 0; first < SENT; first += WINDOW) {
    std::vector<Frame> window;
    for (std::uint64_t seq = first; seq < first + WINDOW && seq < SENT; ++seq)
      window.push_back(numbered(seq));
    if (!deliver(wired, window)) return;
  }
  expect_waiting(wired, 256);
  expect_passed(wired.run->finish());
}

// A burst offered at one stroke fills only the receive buffers published: the first
// min(receive queue size, 64), so the frames beyond them are lost.
TEST(Receive, PublishedBuffersBoundABurst) {
  struct Case {
    std::vector<std::string> machine;
    std::uint64_t burst, kept;
  };
  const Case cases[] = {
      {{"--net-rx-queue", "32", "--net-rx-burst", "40"}, 40, 32},
      {{"--net-rx-burst", "70"}, 70, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine.front());
    WiredRun wired;
    wired.start(c.machine, {"fill"});
    if (!wired.await_text("ready")) return;
    std::vector<Frame> burst;
    for (std::uint64_t seq = 0; seq < c.burst; ++seq) burst.push_back(numbered(seq));
    if (!deliver(wired, burst)) return;
    expect_waiting(wired, c.kept);
    expect_passed(wired.run->finish());
  }
}

}  // namespace

// The runtime library's test programs and daemons, run under the host kernel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

// A check program passed when it printed only its closing line with no failure.
using guest::expect_all_passed;

TEST(GuestRun, FeedsStdinAndKeepsTheStreamsApart) {
  std::filesystem::path base;
  {
    Sandbox sandbox;
    // Saved now because the sandbox is gone when the directory is checked. The inner block ends
    // its life, and its clean-up has to remove this parent along with the directories in it.
    base = sandbox.root().parent_path();
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.root()));
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.initfs()));
    Options options;
    // More than the 64 KiB a Linux pipe holds by default, so input sent through a pipe cannot all
    // be written before somebody starts to drain the output.
    options.stdin_data = std::string(100000, 'x') + "\nend\n";
    Outcome outcome = sandbox.run(PROGRAM_ECHO_PROBE, {}, options);
    // An unusual status and a line on the error stream show that both come from the program itself
    // and that its two streams are not mixed.
    EXPECT_EQ(outcome.status, 7);
    EXPECT_EQ(outcome.out, options.stdin_data);
    EXPECT_EQ(outcome.err, "done\n");
  }
  // Nothing of the run is left behind.
  EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(GuestRun, EachSandboxHasItsOwnDirectories) {
  Sandbox a;
  Sandbox b;
  EXPECT_NE(a.root(), b.root());
  EXPECT_NE(a.initfs(), b.initfs());
}

TEST(TesselPrograms, SyscallChecks) {
  Sandbox sandbox;
  // The argument is required: process_entry in that program checks for this text and for an
  // argument count of 2.
  expect_all_passed(sandbox.run(PROGRAM_SYSCALL_CHECKS, {"second-argument"}));
}

TEST(TesselPrograms, ContainerChecks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_CONTAINER_CHECKS));
}

TEST(TesselPrograms, PacketChecks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_PACKET_CHECKS));
}

TEST(TesselHeap, GrowthFigures) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_HEAP_PROBE, {"growth"}));
}

// The out-of-memory report: frame, a location inside the library, the requested size.
void expect_out_of_memory(const Outcome& outcome, const std::string& file, unsigned size) {
  // The summary must be on the output stream with at least one passed check, so the program got
  // through its checks before it panicked. Line and column are left open, so edits to the
  // library's source do not break the test. The file name goes into the pattern unescaped and must
  // not contain characters that are special there.
  EXPECT_EQ(outcome.status, 101) << outcome.err;
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex("[1-9][0-9]* passed, 0 failed\n")))
      << outcome.out;
  std::regex report("panic: panicked at " + file + ":[1-9][0-9]*:[1-9][0-9]*:\n" +
                    "memory allocation of " + std::to_string(size) + " bytes failed\n");
  EXPECT_TRUE(std::regex_match(outcome.err, report)) << outcome.err;
}

TEST(TesselHeap, RefusedGrowthEndsInTheOutOfMemoryPanic) {
  Sandbox sandbox;
  Options options;
  // The smallest heap growth, 262144 bytes, fits under this limit, but a block of 1000000 bytes
  // cannot.
  options.brk_limit = 400000;
  expect_out_of_memory(sandbox.run(PROGRAM_HEAP_PROBE, {"refused"}, options), "tessel/src/heap",
                       1000000);
}

TEST(TesselHeap, RefusedFirstGrowthFailsOperatorNew) {
  Sandbox sandbox;
  Options options;
  // Below the smallest growth of 262144 bytes, so even the first request, the size of one int, is
  // refused. The report names the runtime source here and not the heap.
  options.brk_limit = 100000;
  expect_out_of_memory(sandbox.run(PROGRAM_HEAP_PROBE, {"first-refused"}, options),
                       "tessel/src/runtime", sizeof(int));
}

// Where a marker comment sits in the probe's source: the line, and the column of `anchor`
// plus `offset` on that line (the compiler places a call at its opening parenthesis and an
// index at its closing bracket).
std::string marker_location(const std::string& marker, const std::string& anchor, int offset) {
  std::ifstream source(PANIC_PROBE_SOURCE);
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    // This is a substring match and the first hit wins, so a marker must not be the beginning of
    // another one that stands earlier in the probe.
    if (line.find("// PANIC:" + marker) == std::string::npos) continue;
    std::size_t column = line.find(anchor);
    // A marker line without the anchor ends in the same failure as a missing marker, and the "?"
    // returned then also makes the caller's comparison fail.
    if (column == std::string::npos) break;
    return std::to_string(number) + ":" + std::to_string(column + 1 + offset);
  }
  ADD_FAILURE() << "marker " << marker << " not found";
  return "?";
}

// The offset is the zero-based place of the reported character within the anchor: 5 for the
// parenthesis in "panic(", 3 for the closing bracket in "v[5]".
struct PanicCase {
  std::string mode;
  std::string anchor;
  int offset;
  std::string message;
};

// GoogleTest finds this function through the namespace of PanicCase and shows the mode in its
// messages instead of the raw bytes of the struct.
void PrintTo(const PanicCase& c, std::ostream* os) {
  *os << c.mode;
}

class PanicReport : public ::testing::TestWithParam<PanicCase> {};

TEST_P(PanicReport, FrameAndCallerLocation) {
  const PanicCase& c = GetParam();
  Sandbox sandbox;
  Outcome outcome = sandbox.run(PROGRAM_PANIC_PROBE, {c.mode});
  // The whole error stream is compared, so any extra line fails the test. Naming the probe's own
  // file shows that the panic reports the caller's place and not one inside the library.
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "panic: panicked at tests/tessel/panic_probe:" +
                             marker_location(c.mode, c.anchor, c.offset) + ":\n" + c.message +
                             "\n");
}

// The mode is used three times: as the probe's argument, as the marker in its source and as the
// test's name. It must therefore be unique and made of characters GoogleTest allows in names.
INSTANTIATE_TEST_SUITE_P(
    Modes, PanicReport,
    ::testing::Values(
        PanicCase{"message", "panic(", 5, "probe message"},
        PanicCase{"index", "v[5]", 3, "index out of bounds: the len is 3 but the index is 5"},
        PanicCase{"slice", "sub(", 3, "range end index 9 out of range for slice of length 4"},
        PanicCase{"optional", "unwrap(", 6, "called `Optional::unwrap()` on an empty value"},
        PanicCase{"result", "unwrap(", 6,
                  "called `Result::unwrap()` on an error: bad file descriptor"},
        PanicCase{"map", "at(", 2, "key not found in map"}),
    [](const auto& info) { return info.param.mode; });

TEST(TesselEntry, ExitStatusIsWidenedWithItsSign) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(PROGRAM_PANIC_PROBE, {"exit-minus-one"});
  // The value -1 has all its bits set, and an exit status keeps the low eight of them, which is
  // 255.
  EXPECT_EQ(outcome.status, 255);
  EXPECT_EQ(outcome.err, "");
}

TEST(TesselWriteAll, ShortAndZeroWritesOfARealPeer) {
  Sandbox sandbox;
  Options options;
  options.daemons = {PROGRAM_SHORT_WRITE_DAEMON};
  expect_all_passed(sandbox.run(PROGRAM_WRITE_ALL_CLIENT, {}, options));
}

// Every line the feed prints for a packet it hands out ("> ") or a reply it gets back
// ("< "), and every call the handler of the serve loop gets, in order.
const char* const SERVE_TRANSCRIPT =
    "> runt of 71 bytes\n"
    "> read error\n"
    "> read of 72 bytes\n"
    "handler: read 5 max 100\n"
    "< id=3 aux=a003 uid=33 opcode=2 handle=5 param=100 whence=7777 result=3 len=3 "
    "data=\"abc\"\n"
    "> open /\n"
    "handler: open [] uid 33\n"
    "< id=4 aux=a004 uid=33 opcode=1 handle=0 param=0 whence=0 result=100 len=0 data=\"\"\n"
    "> open //\n"
    "handler: open [] uid 33\n"
    "< id=5 aux=a005 uid=33 opcode=1 handle=0 param=0 whence=0 result=100 len=0 data=\"\"\n"
    "> open empty\n"
    "handler: open [] uid 33\n"
    "< id=6 aux=a006 uid=33 opcode=1 handle=0 param=0 whence=0 result=100 len=0 data=\"\"\n"
    "> open /0/\n"
    "handler: open [0] uid 33\n"
    "< id=7 aux=a007 uid=33 opcode=1 handle=0 param=0 whence=0 result=101 len=0 data=\"\"\n"
    "> open //a/b//\n"
    "handler: open [a/b] uid 33\n"
    "< id=8 aux=a008 uid=33 opcode=1 handle=0 param=0 whence=0 result=103 len=0 data=\"\"\n"
    "> open UTF-8\n"
    "handler: open [caf\xc3\xa9-\xe2\x82\xac-\xf0\x9d\x84\x9e] uid 33\n"
    "< id=9 aux=a009 uid=33 opcode=1 handle=0 param=0 whence=0 result=114 len=0 data=\"\"\n"
    "> open byte ff\n"
    "< id=10 aux=a00a uid=33 opcode=1 handle=0 param=0 whence=0 result=-22 len=0 data=\"\"\n"
    "> open overlong\n"
    "< id=11 aux=a00b uid=33 opcode=1 handle=0 param=0 whence=0 result=-22 len=0 data=\"\"\n"
    "> open surrogate\n"
    "< id=12 aux=a00c uid=33 opcode=1 handle=0 param=0 whence=0 result=-22 len=0 data=\"\"\n"
    "> open truncated\n"
    "< id=13 aux=a00d uid=33 opcode=1 handle=0 param=0 whence=0 result=-22 len=0 data=\"\"\n"
    "> opcode 0\n"
    "< id=14 aux=a00e uid=33 opcode=0 handle=5 param=0 whence=0 result=-38 len=0 data=\"\"\n"
    "> opcode 7\n"
    "< id=15 aux=a00f uid=33 opcode=7 handle=5 param=0 whence=0 result=-38 len=0 data=\"\"\n"
    "> opcode 10\n"
    "< id=16 aux=a010 uid=33 opcode=10 handle=5 param=0 whence=0 result=-38 len=0 data=\"\"\n"
    "> write\n"
    "handler: write 5 [payload!]\n"
    "< id=17 aux=a011 uid=33 opcode=3 handle=5 param=0 whence=0 result=8 len=0 data=\"\"\n"
    "> seek\n"
    "handler: seek 5 offset -5 whence 2\n"
    "< id=18 aux=a012 uid=33 opcode=4 handle=5 param=-5 whence=2 result=995 len=0 data=\"\"\n"
    "> fstat\n"
    "handler: fstat 5\n"
    "< id=19 aux=a013 uid=33 opcode=6 handle=5 param=0 whence=0 result=0 len=56 stat "
    "mode=81a4 size=77\n"
    "> close\n"
    "handler: close 5\n"
    "< id=20 aux=a014 uid=33 opcode=5 handle=5 param=0 whence=0 result=0 len=0 data=\"\"\n"
    "> read of unknown handle\n"
    "handler: read 9 max 100\n"
    "< id=21 aux=a015 uid=33 opcode=2 handle=9 param=100 whence=0 result=-9 len=0 data=\"\"\n"
    "handler: finish\n";

// The runt and the failed read get no reply, and the loop goes on. A path that is not valid UTF-8
// is answered with -22 and an unknown opcode with -38, both without a handler line, so the handler
// is not called. The handler's open results are 100 plus the path's length in bytes: "a/b" gives
// 103, and the accented path of 14 bytes gives 114.
TEST(TesselServe, PacketRulesOfTheServeLoop) {
  Sandbox sandbox;
  Options options;
  options.daemons = {PROGRAM_FEED_DAEMON};
  Outcome outcome = sandbox.run(PROGRAM_SERVE_PROBE, {}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, SERVE_TRANSCRIPT);
  EXPECT_EQ(outcome.err, "");
}

TEST(TesselEndToEnd, ClientOfAServeLoopDaemon) {
  Sandbox sandbox;
  Options options;
  options.daemons = {PROGRAM_STORE_DAEMON};
  // Must be the same number as the client's argument, since the client compares it with what
  // "whoami" reads as.
  options.uid = 5;
  Outcome outcome = sandbox.run(PROGRAM_STORE_CLIENT, {"5"}, options);
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  // The daemon shares the output stream with the client, so its line comes first and the usual
  // check for a lone summary cannot be used.
  EXPECT_TRUE(std::regex_match(
      outcome.out, std::regex("store_daemon: serving store\n[1-9][0-9]* passed, 0 failed\n")))
      << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

TEST(TesselEndToEnd, LateReplyAndPollWokenByEvent) {
  Sandbox sandbox;
  Options options;
  options.daemons = {PROGRAM_LATE_DAEMON, PROGRAM_PING_DAEMON};
  expect_all_passed(sandbox.run(PROGRAM_LATE_CLIENT, {}, options));
}

#ifdef PROGRAM_DEMO
TEST(Demo, GreetsAndShowsTimeInitfsAndDisks) {
  Sandbox sandbox;
  // The file is empty because only its name matters: it makes "bin/" show up in the listing with
  // "sh" inside.
  sandbox.write_initfs_file("bin/sh", "");
  sandbox.write_initfs_file("readme", "hello\n");
  Outcome outcome = sandbox.run(PROGRAM_DEMO);
  EXPECT_EQ(outcome.status, 0);
  // A pattern is needed for the time alone, which differs from run to run; the parentheses of the
  // fixed text are escaped for it. No daemons are started, so disks and network report error 2.
  EXPECT_TRUE(std::regex_match(
      outcome.out, std::regex("Hello from velmora!\n"
                              "time: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC\n"
                              "initfs:\n  bin/\n  readme\n"
                              "initfs:bin:\n  sh\n"
                              "disks: unavailable \\(no such file or directory\\)\n"
                              "network: unavailable \\(no such file or directory\\)\n")))
      << outcome.out;
  EXPECT_EQ(outcome.err, "");
}
#endif

}  // namespace

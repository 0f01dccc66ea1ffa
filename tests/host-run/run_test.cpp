// The host kernel's reports as a user meets them: a guest ended by a signal, and a
// daemon that fails to start, hangs at start or dies later, each told in one line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

// The address of SYMBOL in the probe, as the linker placed it.
std::string symbol_address(const std::string& symbol) {
  // Lists the probe's symbols with nm, one to a line, and keeps the address of the one that
  // matches. When the command can't be started or the symbol isn't there, the result is empty,
  // which the caller has to check.
  std::string command = std::string(NM) + " " + PROGRAM_END_PROBE;
  FILE* p = popen(command.c_str(), "r");
  char line[256];
  std::string found;
  while (p && std::fgets(line, sizeof line, p)) {
    unsigned long long address = 0;
    char type = 0;
    char name[128] = {};
    // All three fields must parse: an undefined symbol has no address in nm's output, so its line
    // is skipped. The width 127 leaves room in name for the terminating zero.
    if (std::sscanf(line, "%llx %c %127s", &address, &type, name) == 3 && name == symbol) {
      char text[32];
      // Printing the number again drops nm's leading zeros: 0000000000401136 becomes 0x401136, the
      // form the report is compared with.
      std::snprintf(text, sizeof text, "0x%llx", address);
      found = text;
    }
  }
  if (p) pclose(p);
  return found;
}

// How often PART occurs in TEXT. The search resumes one character after each hit, so overlapping
// hits count too: "+++" is found twice in "++++".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(EndReport, ProgramEndsAreToldOnce) {
  // The expected fault address is read from the very binary that runs, so the test still holds
  // when a rebuild moves the code. Without it the expected line could not match, hence the
  // assertion before any guest starts.
  std::string rip = symbol_address("fault_here");
  ASSERT_FALSE(rip.empty());
  std::string name = std::string("velmora: ") + PROGRAM_END_PROBE + " (pid 1): ";
  struct Case {
    const char* mode;
    // A death by signal is expected as 128 plus its number: 139 for SIGSEGV, 143 for SIGTERM. A
    // plain exit keeps its own status, here 3.
    int status;
    std::string line;  // empty: no report at all
  };
  const Case cases[] = {
      {"segv", 128 + 11, name + "killed by SIGSEGV at rip " + rip + " (fault address 0x0)\n"},
      {"term", 128 + 15, name + "killed by SIGTERM\n"},
      {"exit", 3, ""},
  };
  guest::Sandbox sandbox;
  for (const Case& c : cases) {
    guest::Outcome outcome = sandbox.run(PROGRAM_END_PROBE, {c.mode});
    EXPECT_EQ(outcome.status, c.status) << c.mode;
    if (c.line.empty()) {
      EXPECT_EQ(outcome.err.find("killed by"), std::string::npos) << outcome.err;
    } else {
      // Counting instead of searching makes a report that is told twice fail as well.
      EXPECT_EQ(count(outcome.err, c.line), 1u) << c.mode << ": " << outcome.err;
    }
  }
}

// Each daemon is installed under the name its mode starts with; the program after it
// would exit with 0 if it ever ran.
TEST(EndReport, DaemonThatFailsAtStartEndsTheRun) {
  struct Case {
    const char* daemon;
    std::string report;
  };
  const Case cases[] = {
      {"exit",
       "velmora: initfs:bin/exit (pid 1): exited with status 3 before registering a scheme\n"},
      {"segv", "velmora: initfs:bin/segv (pid 1): killed by SIGSEGV before registering a scheme\n"},
      {"hang",
       "velmora: initfs:bin/hang (pid 1): registered no scheme within 1 s (--start-timeout)\n"},
  };
  guest::Sandbox sandbox;
  for (const Case& c : cases) {
    // The same probe goes in under a new name for each case. Earlier copies stay in the shared
    // sandbox, but only the one named in options.daemons is started.
    guest::install_program(sandbox.initfs(), std::string("bin/") + c.daemon, PROGRAM_END_PROBE);
    guest::Options options;
    options.daemons = {std::string("initfs:bin/") + c.daemon};
    // The short limit keeps the hang case quick. Its expected report quotes this value as "within
    // 1 s", so the two must change together.
    options.extra_options = {"--start-timeout=1"};
    guest::Outcome outcome = sandbox.run(PROGRAM_END_PROBE, {}, options);
    // 127 tells a failed start from both the daemon's own status (3 in the exit case) and the 0
    // that the program would give.
    EXPECT_EQ(outcome.status, 127) << c.daemon << ": " << outcome.err;
    EXPECT_EQ(count(outcome.err, c.report), 1u) << c.daemon << ": " << outcome.err;
  }
}

// The client's open waits until the daemon goes; the run goes on and says so once.
TEST(EndReport, DaemonThatDiesLaterIsToldOnce) {
  guest::Sandbox sandbox;
  guest::install_program(sandbox.initfs(), "bin/register", PROGRAM_END_PROBE);
  guest::Options options;
  options.daemons = {"initfs:bin/register"};
  guest::Outcome outcome = sandbox.run(PROGRAM_END_PROBE, {"client"}, options);
  // The 0 is the client's; the daemon's 4 shows only in the report. The line matched below ends
  // right after the status, so a report with "before registering a scheme" would not count.
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(count(outcome.err, "velmora: initfs:bin/register (pid 1): exited with status 4\n"), 1u)
      << outcome.err;
}

TEST(EndReport, LinuxProgramIsNotAVelmoraExecutable) {
  guest::Sandbox sandbox;
  guest::Outcome outcome = sandbox.run("/bin/sh", {"-c", "true"});
  EXPECT_EQ(outcome.status, 127);
  EXPECT_NE(outcome.err.find("/bin/sh: not a velmora executable"), std::string::npos)
      << outcome.err;
}

// Runs the host kernel with ARGS; its exit status, and standard error in ERR.
int run_velmora(const std::vector<std::string>& args, std::string& err) {
  std::string command = "'" + guest::kernel_path() + "'";
  // Single quotes keep the shell from splitting or expanding an argument. An argument that itself
  // holds a single quote would end the quoting early, so none may be passed.
  for (const std::string& a : args) command += " '" + a + "'";
  // The order matters: standard error is first pointed at the pipe, then standard output alone is
  // dropped. The other way round, both would go to /dev/null and ERR would stay empty.
  command += " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t n;
  err.clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) err.append(buffer, n);
  // pclose waits for the shell and gives its wait status. An end by signal becomes -1, which no
  // case expects.
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A usage error is one line naming the fault, then the pointer to the help.
TEST(CommandLine, UsageErrorsAreOneLineAndAPointer) {
  guest::Sandbox sandbox;
  std::string odd_image = (sandbox.root() / "odd.img").string();
  // 1000 bytes are one sector of 512 and 488 bytes over, so the size check has something to
  // refuse.
  std::ofstream(odd_image) << std::string(1000, '\0');
  std::string probe = PROGRAM_END_PROBE;
  struct Case {
    std::vector<std::string> args;
    std::string fault;
  };
  const Case cases[] = {
      {{"run", "--bogus", probe}, "unknown option --bogus"},
      {{"run", "--start"}, "--start needs a value"},
      {{"run", "--net-irq=24", probe}, "--net-irq: interrupt line 24 out of range 0-23"},
      {{"run", "--irq-off", "99", probe}, "--irq-off: interrupt line 99 out of range 0-23"},
      {{"run", "--audio-irq=-1", probe}, "--audio-irq: not a number: -1"},
      {{"run", "--brk-limit=12Q", probe}, "--brk-limit: not a number: 12Q"},
      {{"run", sandbox.root().string()},
       sandbox.root().string() + ": is a directory, not a program"},
      {{"run", "--disk", "primary-master=" + odd_image, probe},
       "--disk: " + odd_image + ": size 1000 is not a whole number of 512-byte sectors"},
      {{"run", "--disk=secondary-slave=packet", "--disk", "secondary-slave=packet", probe},
       "--disk: secondary-slave given twice"},
      {{"fly"}, "unknown command fly"},
      {{"run", "--gdb", "65536", probe}, "--gdb: not a port: 65536"},
      {{"run", "--gdb=0.0.0.0:1234", probe},
       "--gdb: only the loopback address 127.0.0.1 is served, not 0.0.0.0"},
      {{"run", "--gdb-daemon", "corvask", probe}, "--gdb-daemon needs --gdb PORT"},
      {{"run", "--gdb", "1234", "--start", "/bin/corvask", "--gdb-daemon", "ravelink", probe},
       "--gdb-daemon: no daemon ravelink is started with --start"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run_velmora(c.args, err), 2) << err;
    // The whole of standard error is compared, so one extra line fails the case.
    EXPECT_EQ(err, "velmora: " + c.fault + "\ntry 'velmora --help'\n");
  }
}

// What follows PROGRAM (or "--") is PROGRAM's; values come after "=" or as the next word.
TEST(CommandLine, OptionFormsAndProgramArguments) {
  guest::Sandbox sandbox;
  std::string probe = PROGRAM_END_PROBE;
  std::string root = sandbox.root().string();
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // The status shows who got the words: 3 means that "exit" reached the probe as its mode.
  // "--bogus" after the program gives 0, while before the program it is a usage error with status
  // 2.
  const Case cases[] = {
      {{"run", "--root=" + root, "--", probe, "exit"}, 3},
      {{"run", "--root", root, probe, "--bogus"}, 0},
      {{"run", "--brk-limit=64M", "--start-timeout=5", probe, "exit"}, 3},
      {{"run", "--brk-limit", "1G", probe, "none"}, 0},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run_velmora(c.args, err), c.status) << err;
    EXPECT_EQ(err, "");
  }
  std::string out;
  FILE* p = popen(("'" + guest::kernel_path() + "' --version").c_str(), "r");
  char line[128] = {};
  if (p && std::fgets(line, sizeof line, p)) out = line;
  ASSERT_TRUE(p);
  EXPECT_EQ(pclose(p), 0);
  // rfind from position 0 can match only at the very start, so this tests the prefix and leaves
  // the version after it open.
  EXPECT_EQ(out.rfind("velmora ", 0), 0u) << out;
}

// Each class shows its own events and nothing of the others.
TEST(Trace, ClassesShowDecodedCallsPortsAndRequests) {
  guest::Sandbox sandbox;
  std::string image = (sandbox.root() / "disk.img").string();
  // 512 * 64 bytes make 64 whole sectors, so the image passes the size check that refuses an odd
  // size.
  std::ofstream(image) << std::string(512 * 64, '\x5a');
  guest::install_program(sandbox.initfs(), "bin/register", PROGRAM_END_PROBE);
  struct Case {
    std::vector<std::string> options;
    std::string daemon;
    const char* mode;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  // With no daemon to register the scheme, the open fails with ENOENT. The 10 is the length of
  // "endprobe:x".
  const std::string missing = "open(\"endprobe:x\", 10, O_RDONLY) = -2 ENOENT\n";
  // The strings in shown must each occur somewhere in standard error, in no set order, and those
  // in hidden nowhere. The second case shows nothing and only checks that the open stays out. In
  // the port case, x256 counts 16-bit words, which makes 512 bytes.
  const Case cases[] = {
      {{"--trace=file"}, "", "client", {"] " + missing}, {"inb ", "request"}},
      {{"--trace=memory,signal"}, "", "client", {}, {"open("}},
      {{"--trace", "scheme"},
       "initfs:bin/register",
       "client",
       {"velmora: endprobe: request 1 open uid 0 \"x\"\n"},
       {"open("}},
      // The driver's IDENTIFY command goes to the command register, its answer comes
      // from the data register in one string read.
      {{"--trace=port", "--disk", "primary-master=" + image},
       PROGRAM_CORVASK,
       "none",
       {"] outb 0x1f7 <- 0xec\n", "] inb 0x1f7 = 0x", "] rep insw 0x1f0 x256 -> 0x"},
       {"open(", "request"}},
  };
  for (const Case& c : cases) {
    guest::Options options;
    options.extra_options = c.options;
    // An empty name means that no daemon is started; passing it on would put an empty entry in the
    // list.
    if (!c.daemon.empty()) options.daemons = {c.daemon};
    guest::Outcome outcome = sandbox.run(PROGRAM_END_PROBE, {c.mode}, options);
    for (const std::string& line : c.shown)
      EXPECT_NE(outcome.err.find(line), std::string::npos) << line << " in\n" << outcome.err;
    for (const std::string& line : c.hidden)
      EXPECT_EQ(outcome.err.find(line), std::string::npos) << line << " in\n" << outcome.err;
  }
}

// A process's last call never returns: it shows as "= ?", then how the process ended.
// The call follows its class; the end is shown whatever is traced.
TEST(Trace, EndShowsTheUnfinishedCallThenTheExitOrSignal) {
  guest::Sandbox sandbox;
  struct Case {
    const char* mode;
    const char* classes;
    std::vector<std::string> in_order;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {"exit", "process", {"] exit(3) = ?\n", "velmora: [1] +++ exited with 3 +++\n"}, {}},
      {"term",
       "process,signal",
       {"] getpid() = 1\n", "] kill(1, SIGTERM) = ?\n", "velmora: [1] +++ killed by SIGTERM +++\n"},
       {}},
      // A fault ends the process outside any call.
      {"segv", "process", {"velmora: [1] +++ killed by SIGSEGV +++\n"}, {" = ?"}},
      {"exit", "file", {"velmora: [1] +++ exited with 3 +++\n"}, {"exit("}},
  };
  for (const Case& c : cases) {
    guest::Options options;
    options.extra_options = {std::string("--trace=") + c.classes};
    guest::Outcome outcome = sandbox.run(PROGRAM_END_PROBE, {c.mode}, options);
    std::size_t at = 0;
    for (const std::string& line : c.in_order) {
      std::size_t found = outcome.err.find(line, at);
      // This has to end the test: with npos, the sum below would wrap round to a small position
      // and the later searches would mean nothing.
      ASSERT_NE(found, std::string::npos) << c.mode << ": " << line << " in\n" << outcome.err;
      // The next search starts behind this match, so the unfinished call has to come before the
      // line that tells the end.
      at = found + line.size();
    }
    for (const std::string& text : c.hidden)
      EXPECT_EQ(outcome.err.find(text), std::string::npos) << c.mode << ": " << text;
    // An end line holds "+++" twice, once on each side, so 2 means exactly one such line.
    EXPECT_EQ(count(outcome.err, "+++"), 2u) << c.mode << "\n" << outcome.err;
  }
}

TEST(Trace, FileTakesTheTraceAndUnknownClassesAreRefused) {
  guest::Sandbox sandbox;
  std::string file = (sandbox.root() / "trace.txt").string();
  guest::Options options;
  options.extra_options = {"--trace-file=" + file, "--trace=file"};
  guest::Outcome outcome = sandbox.run(PROGRAM_END_PROBE, {"client"}, options);
  // The trace has to move, not be copied: the call is absent from standard error and present in
  // the file.
  EXPECT_EQ(outcome.err.find("open("), std::string::npos) << outcome.err;
  EXPECT_NE(guest::read_file(file).find("open(\"endprobe:x\""), std::string::npos);
  std::string err;
  // One unknown class refuses the whole list, though "file" before it is valid, with the same
  // status 2 as other usage errors.
  EXPECT_EQ(run_velmora({"run", "--trace=file,disk", PROGRAM_END_PROBE}, err), 2);
  EXPECT_EQ(err.rfind("velmora: --trace: unknown trace class \"disk\"", 0), 0u) << err;
}

}  // namespace

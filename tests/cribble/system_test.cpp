// The conformance runner under the host kernel, on small test directories in initfs
// whose sources tell a stand-in compiler (fake_tcc.c) what to do: print, fail, hang or
// die on a signal, while compiling or as the compiled program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

namespace fs = std::filesystem;
using guest::Outcome;
using guest::Sandbox;

const char kUsage[] = "usage: cribble [-v] [-k] [-t sec] [-d dir] [--tcc path] [test...]\n";

// One test of a suite: its source (the stand-in's actions) and its expectation; a
// missing expectation when expect_missing is set.
struct SuiteTest {
  std::string name;
  std::string source;
  std::string expect;
  bool expect_missing = false;
};

class Suite {
 public:
  explicit Suite(const std::vector<SuiteTest>& tests) {
    guest::install_program(sandbox_.initfs(), "bin/cribble", PROGRAM_CRIBBLE);
    guest::install_program(sandbox_.initfs(), "bin/fake_tcc", PROGRAM_FAKE_TCC);
    for (const SuiteTest& t : tests) add(t);
  }

  void add(const SuiteTest& t) {
    sandbox_.write_initfs_file("suite/" + t.name + ".c", t.source);
    if (!t.expect_missing) sandbox_.write_initfs_file("suite/" + t.name + ".expect", t.expect);
  }

  // cribble OPTIONS... -d initfs:suite --tcc initfs:bin/fake_tcc SELECTORS...
  Outcome run(const std::vector<std::string>& options,
              const std::vector<std::string>& selectors = {}) const {
    std::vector<std::string> args = options;
    for (const char* a : {"-d", "initfs:suite", "--tcc", "initfs:bin/fake_tcc"}) args.push_back(a);
    args.insert(args.end(), selectors.begin(), selectors.end());
    Outcome o = sandbox_.run("initfs:bin/cribble", args);
    // Standard output is a pipe here: no progress line.
    EXPECT_EQ(o.out.find('\033'), std::string::npos) << o.out;
    return o;
  }

  // The same run under a host kernel that lets no more than max_processes exist.
  Outcome run_with_process_limit(int max_processes) const {
    guest::Options options;
    options.kernel_args = {"--max-processes", std::to_string(max_processes)};
    return sandbox_.run("initfs:bin/cribble",
                        {"-d", "initfs:suite", "--tcc", "initfs:bin/fake_tcc"}, options);
  }

  // The same run with standard output on a pseudo-terminal (through script(1)).
  std::string run_on_terminal(const std::vector<std::string>& options) const {
    std::vector<std::string> args = options;
    for (const char* a : {"-d", "initfs:suite", "--tcc", "initfs:bin/fake_tcc"}) args.push_back(a);
    std::string command;
    for (const std::string& a : sandbox_.command("initfs:bin/cribble", args, {}))
      command += a + " ";
    FILE* pipe = popen(("script -qec '" + command + "' /dev/null < /dev/null").c_str(), "r");
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  // Whether the runner's working directory (the root) holds FILE.
  bool left(const std::string& file) const { return fs::exists(sandbox_.root() / file); }
  const Sandbox& sandbox() const { return sandbox_; }

 private:
  Sandbox sandbox_;
};

std::string summary(int passed, int failed, int skipped) {
  return "cribble: " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
         std::to_string(skipped) + " skipped (" + std::to_string(passed + failed + skipped) +
         " total)\n";
}

TEST(Cribble, UsageErrors) {
  Suite suite({});
  const std::vector<std::vector<std::string>> cases = {
      {"-x"}, {"-"}, {"--verbose"}, {"-vk"}, {"-t"}, {"-d"}, {"--tcc"}, {"-v", "-t"},
  };
  for (const auto& args : cases) {
    Outcome o = suite.sandbox().run("initfs:bin/cribble", args);
    EXPECT_EQ(o.status, 2) << args[0];
    EXPECT_EQ(o.err, kUsage) << args[0];
    EXPECT_EQ(o.out, "") << args[0];
  }
}

TEST(Cribble, MissingDirectory) {
  Suite suite({});
  Outcome o = suite.sandbox().run("initfs:bin/cribble", {"-d", "initfs:nowhere"});
  EXPECT_EQ(o.status, 1);
  // The C library's own message text for ENOENT.
  EXPECT_TRUE(std::regex_match(
      o.err, std::regex("cribble: initfs:nowhere: [Nn]o such file or directory\n")))
      << o.err;
  EXPECT_EQ(o.out, "");
}

// Which entries are tests, in which order they run, and what selectors pick.
TEST(Cribble, SelectionAndOrder) {
  std::vector<SuiteTest> tests;
  for (const char* name : {"120_c", "12_b", "99_z", "01_a", "100_y", "12_a", "07_x", "7_one",
                           "1234_four", "12x_no", "104+_inline"})
    tests.push_back({name, "run: say ok\n", "ok\n"});
  Suite suite(tests);
  suite.sandbox().write_initfs_file("suite/12_h.h", "run: say ok\n");
  suite.sandbox().write_initfs_file("suite/12_h.expect", "ok\n");

  struct Case {
    std::vector<std::string> selectors;
    std::vector<std::string> run;
  };
  const std::vector<Case> cases = {
      {{}, {"01_a", "07_x", "12_a", "12_b", "99_z", "100_y", "120_c"}},
      {{"12"}, {"12_a", "12_b"}},
      {{"7"}, {}},
      {{"1"}, {}},
      {{"120_c", "01"}, {"01_a", "120_c"}},
      {{"12_b", "100", "12_b"}, {"12_b", "100_y"}},
      {{"12_"}, {}},
      {{"104+_inline"}, {}},
  };
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& name : c.run) expected += "PASS " + name + "\n";
    expected += summary(static_cast<int>(c.run.size()), 0, 0);
    Outcome o = suite.run({}, c.selectors);
    std::string label = c.selectors.empty() ? "(none)" : c.selectors[0];
    EXPECT_EQ(o.out, expected) << label;
    EXPECT_EQ(o.status, 0) << label;
  }
}

// What the comparison forgives (blanks at line ends, carriage returns, final line feeds,
// runs of blanks, the test directory in messages) and what it does not.
TEST(Cribble, Normalisation) {
  struct Case {
    std::string name, source, expect;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"10_trailing_blanks", "run: say a \t \nrun: say b\t\n", "a\nb\n", true},
      {"11_carriage_returns", "run: say a\r\nrun: say b\r\n", "a\r\nb", true},
      {"12_final_line_feeds", "run: say a\nrun: say \nrun: say \n", "a", true},
      {"13_blank_runs", "run: say a  \t b\n", "a b\n", true},
      {"14_expect_blank_runs", "run: say a b\n", "a \t\r b  \n\n\n", true},
      {"15_leading_blank", "run: say  a\n", "a\n", false},
      {"16_inner_blank", "run: say ab\n", "a b\n", false},
      {"17_empty_line", "run: say a\nrun: say \nrun: say b\n", "a\nb\n", false},
      {"18_directory", "compile: say initfs:suite/18_directory.c:2: error\ncompile: exit 1\n",
       "18_directory.c:2: error\n", true},
      {"19_other_directory", "compile: say other/19_other_directory.c\ncompile: exit 1\n",
       "19_other_directory.c\n", false},
      {"20_empty", "", "\n\n", true},
      {"21_case", "run: say A\n", "a\n", false},
  };
  std::vector<SuiteTest> tests;
  std::string expected;
  int passed = 0;
  for (const Case& c : cases) {
    tests.push_back({c.name, c.source, c.expect});
    expected += (c.passes ? "PASS " : "FAIL ") + c.name;
    if (!c.passes)
      expected += c.source.find("compile: exit") != std::string::npos ? " (コンパイルの出力が違う)"
                                                                      : " (出力が違う)";
    expected += "\n";
    passed += c.passes;
  }
  Suite suite(tests);
  Outcome o = suite.run({});
  EXPECT_EQ(o.out, expected + summary(passed, static_cast<int>(cases.size()) - passed, 0));
  EXPECT_EQ(o.status, 1);
}

// Build products left behind, with and without -k.
TEST(Cribble, FilesLeft) {
  struct Case {
    SuiteTest test;
    bool program_left, capture_left;      // without -k
    bool program_kept_k, capture_kept_k;  // with -k
  };
  const std::vector<Case> cases = {
      {{"10_passes", "run: say x\n", "x\n"}, false, false, true, true},
      {{"11_fails", "run: say x\n", "y\n"}, false, true, true, true},
      {{"12_compile_fails", "compile: exit 1\n", "y\n"}, false, true, false, true},
      {{"13_no_expect", "run: say x\n", "", true}, true, true, true, true},
  };
  for (bool keep : {false, true}) {
    std::vector<SuiteTest> tests;
    for (const Case& c : cases) tests.push_back(c.test);
    Suite suite(tests);
    Outcome o = suite.run(keep ? std::vector<std::string>{"-k"} : std::vector<std::string>{});
    EXPECT_EQ(o.status, 1) << o.out;
    for (const Case& c : cases) {
      const std::string& n = c.test.name;
      EXPECT_EQ(suite.left("t_" + n), keep ? c.program_kept_k : c.program_left) << n << keep;
      EXPECT_EQ(suite.left(n + ".output"), keep ? c.capture_kept_k : c.capture_left) << n << keep;
    }
  }
}

// The skip table: each row's reason, counted as skipped, and its files never touched.
TEST(Cribble, SkipTable) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"34_array_assignment", "C 標準ではない（Makefile でも SKIP）"},
      {"98_al_ax_extend", "i386 のみ"},
      {"99_fastcall", "i386 のみ"},
      {"112_backtrace", "bcheck なし"},
      {"113_btdll", "共有ライブラリなし"},
      {"114_bound_signal", "bcheck なし"},
      {"115_bound_setjmp", "bcheck なし"},
      {"116_bound_setjmp2", "bcheck なし"},
      {"117_builtins", "bcheck なし"},
      {"126_bound_global", "bcheck なし"},
      {"132_bound_test", "bcheck なし"},
      {"138_arm64_encoding", "arm64 のみ"},
      {"139_arm64_errors", "arm64 のみ"},
      {"140_arm64_extasm", "arm64 のみ"},
      {"141_riscv_asm", "riscv64 のみ"},
      {"145_winarm64_interlocked", "win arm64 のみ"},
      {"146_tls_extern", "ホストの cc でリンクするテスト"},
      {"148_linker_symbols", "共有ライブラリなし"},
  };
  std::vector<SuiteTest> tests;
  std::string expected;
  for (const auto& [name, reason] : rows) {
    tests.push_back({name, "compile: say compiled\n", "", true});
    expected += "SKIP " + name + " (" + reason + ")\n";
  }
  // A test beside them runs as usual.
  tests.push_back({"35_runs", "run: say x\n", "x\n"});
  Suite suite(tests);
  suite.sandbox().write_root_file("34_array_assignment.output", "old");
  Outcome o = suite.run({});
  expected.insert(expected.find("SKIP 98_"), "PASS 35_runs\n");
  EXPECT_EQ(o.out, expected + summary(1, 0, static_cast<int>(rows.size())));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(guest::read_file(suite.sandbox().root() / "34_array_assignment.output"), "old");
  EXPECT_FALSE(suite.left("t_34_array_assignment"));
}

// -v shows the first differing line of the normalised texts.
TEST(Cribble, Verbose) {
  struct Case {
    SuiteTest test;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {{"10_middle", "run: say a\nrun: say B\nrun: say c\n", "a\nb\nc\n"},
       "    line 2\n    -b\n    +B\n"},
      {{"11_capture_short", "run: say a\n", "a\nb  \n"}, "    line 2\n    -b\n    +\n"},
      {{"12_expect_short", "run: say a\nrun: say b\n", "a"}, "    line 2\n    -\n    +b\n"},
      {{"13_first", "run: say x  y\n", "x y z\n"}, "    line 1\n    -x y z\n    +x y\n"},
      {{"14_longer_line", "run: say ab\n", "a\nb\n"}, "    line 1\n    -a\n    +ab\n"},
  };
  std::vector<SuiteTest> tests;
  std::string expected;
  for (const Case& c : cases) {
    tests.push_back(c.test);
    expected += "FAIL " + c.test.name + " (出力が違う)\n" + c.detail;
  }
  Suite suite(tests);
  Outcome o = suite.run({"-v"});
  EXPECT_EQ(o.out, expected + summary(0, static_cast<int>(cases.size()), 0));
}

// -t 0 ends a child that is still running at the first check after any time passed;
// a child that has already ended by then is not affected.
TEST(Cribble, ZeroTimeLimit) {
  Suite suite({{"10_hangs", "run: say x\nrun: hang\n", "y\n"}});
  auto start = std::chrono::steady_clock::now();
  Outcome o = suite.run({"-t", "0"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The compile itself may be cut short too: either reason is a time-out.
  EXPECT_TRUE(o.out == "FAIL 10_hangs (実行が時間切れ)\n" + summary(0, 1, 0) ||
              o.out == "FAIL 10_hangs (tcc が時間切れ)\n" + summary(0, 1, 0))
      << o.out;
}

// On a terminal the bottom line counts the tests and the time; each result line
// replaces it, and the summary is left alone at the end.
TEST(Cribble, ProgressOnTerminal) {
  Suite suite({{"10_slow", "run: say a\nrun: hang\n", "a\n"}, {"11_fast", "run: say b\n", "b\n"}});
  // The host kernel's report of the child the time limit killed shares the terminal.
  std::string out =
      std::regex_replace(suite.run_on_terminal({"-t", "2"}),
                         std::regex("velmora: [^\r\n]* killed by SIG[A-Z]+\r?\n"), "");
  const std::string clear = "\r\033[K";
  for (const std::string& shown :
       {clear + "test 1 of 2, 0:00", clear + "test 1 of 2, 0:01",
        clear + "test 1 of 2, 0:02" + clear + "PASS 10_slow\r\n", clear + "test 2 of 2, 0:0"})
    EXPECT_NE(out.find(shown), std::string::npos) << shown << " in " << out;
  EXPECT_TRUE(out.ends_with(clear + "PASS 11_fast\r\n" + clear +
                            "cribble: 2 passed, 0 failed, 0 skipped (2 total)\r\n"))
      << out;
}

// A compiler that cannot be started: the runner alone fills the process table.
TEST(Cribble, CompilerCannotStart) {
  Suite suite({{"10_any", "run: say x\n", "x\n"}});
  Outcome o = suite.run_with_process_limit(1);
  EXPECT_EQ(o.out, "FAIL 10_any (tcc を起動できない)\n" + summary(0, 1, 0));
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(suite.left("t_10_any"));
  EXPECT_TRUE(suite.left("10_any.output"));
}

// A capture file that cannot be created fails its test before anything is compiled; the
// next test runs as usual.
TEST(Cribble, CaptureCannotBeCreated) {
  Suite suite({{"10_blocked", "compile: say x\n", "x\n"}, {"11_runs", "run: say y\n", "y\n"}});
  fs::create_directory(suite.sandbox().root() / "10_blocked.output");
  Outcome o = suite.run({});
  std::string first = o.out.substr(0, o.out.find('\n') + 1);
  // The C library's own message text for EISDIR.
  EXPECT_TRUE(std::regex_match(
      first, std::regex("FAIL 10_blocked \\(10_blocked\\.output: [Ii]s a directory\\)\n")))
      << o.out;
  EXPECT_EQ(o.out.substr(first.size()), "PASS 11_runs\n" + summary(1, 1, 0));
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(suite.left("t_10_blocked"));
}

// A compiler that is not there: the child's exec failure is the compile's output.
TEST(Cribble, CompilerMissing) {
  Suite suite({{"10_any", "run: say x\n", "x\n"}});
  Outcome o = suite.sandbox().run("initfs:bin/cribble",
                                  {"-d", "initfs:suite", "--tcc", "initfs:bin/nothing"});
  EXPECT_EQ(o.out, "FAIL 10_any (コンパイルの出力が違う)\n" + summary(0, 1, 0));
  std::string capture = guest::read_file(suite.sandbox().root() / "10_any.output");
  EXPECT_TRUE(capture.starts_with("exec initfs:bin/nothing: ")) << capture;
  EXPECT_TRUE(capture.ends_with("\n") && capture.find('\n') == capture.size() - 1) << capture;
}

// Every result and its reason, with tests of the special-argument table.
TEST(Cribble, Reasons) {
  struct Case {
    SuiteTest test;
    std::string line;  // the result line, without its line feed
  };
  const std::vector<Case> cases = {
      {{"20_cc_fails", "compile: say boom\ncompile: exit 1\n", "other\n"},
       "FAIL 20_cc_fails (コンパイルの出力が違う)"},
      {{"21_output_differs", "run: say no\n", "yes\n"}, "FAIL 21_output_differs (出力が違う)"},
      {{"22_cc_hangs", "compile: hang\n", "never\n"}, "FAIL 22_cc_hangs (tcc が時間切れ)"},
      {{"22_floating_point", "compile: args\n", "-lm\n"}, "PASS 22_floating_point"},
      {{"23_cc_crashes", "compile: say before\ncompile: crash\n", "never\n"},
       "FAIL 23_cc_crashes (tcc がシグナルで終了)"},
      {{"24_run_hangs", "run: say waiting\nrun: hang\n", "never\n"},
       "FAIL 24_run_hangs (実行が時間切れ)"},
      {{"25_run_crashes", "run: crash\n", "x\n"}, "FAIL 25_run_crashes (実行がシグナルで終了)"},
      {{"26_no_expect", "run: say x\n", "", true},
       "FAIL 26_no_expect (initfs:suite/26_no_expect.expect が無い)"},
      {{"27_crash_after_output", "run: say done\nrun: crash\n", "done\n"},
       "PASS 27_crash_after_output"},
      {{"28_hang_after_output", "run: say done\nrun: hang\n", "done\n"},
       "PASS 28_hang_after_output"},
      {{"29_exit_code_ignored", "run: say x\nrun: exit 3\n", "x\n"}, "PASS 29_exit_code_ignored"},
      {{"30_compile_error_expected",
        "compile: warn 30.c:1: error: no\ncompile: exit 1\nrun: say no\n", "30.c:1: error: no\n"},
       "PASS 30_compile_error_expected"},
      {{"31_args", "run: args\n", "arg1\narg2\narg3\narg4\narg5\n"}, "PASS 31_args"},
      {{"32_standard_error", "compile: warn note\nrun: warn to error\nrun: say to out\n",
        "note\nto error\nto out\n"},
       "PASS 32_standard_error"},
      {{"33_compile_output_kept", "compile: say x\n", "x\n"}, "PASS 33_compile_output_kept"},
      {{"46_grep", "run: args\n", "[^* ]*[:a:d: ]+\\:\\*-/: $\n46_grep.c\n"}, "PASS 46_grep"},
      {{"60_errors_and_warnings", "compile: args\n", "-dt\n"}, "PASS 60_errors_and_warnings"},
      {{"76_dollars_in_identifiers", "compile: args\n", "-fdollars-in-identifiers\n"},
       "PASS 76_dollars_in_identifiers"},
      {{"104_inline", "compile: args\n", "104+_inline.c\n"}, "PASS 104_inline"},
      {{"124_atomic_counter", "compile: args\n", "-pthread\n"}, "PASS 124_atomic_counter"},
  };
  std::vector<SuiteTest> tests;
  std::string expected;
  int passed = 0;
  for (const Case& c : cases) {
    tests.push_back(c.test);
    expected += c.line + "\n";
    passed += c.line.rfind("PASS", 0) == 0;
  }
  Suite suite(tests);
  auto start = std::chrono::steady_clock::now();
  Outcome o = suite.run({"-t", "1"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(o.out, expected + summary(passed, static_cast<int>(cases.size()) - passed, 0));
  EXPECT_EQ(o.status, 1);
  // Three children over their limit of one second, each ended within a second after.
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_LT(took, std::chrono::seconds(12));
}

}  // namespace

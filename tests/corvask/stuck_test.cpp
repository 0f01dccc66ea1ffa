// A drive whose busy bit never clears: corvask gives up on the interrupt, then on its wait
// limit of 10,000,000 status reads, and the client sees error 5 with its position
// unchanged. Slow by nature (every status read is a trapped port access), so it lives apart
// from the other tests and runs without the usual limit on a run's length.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "disk_machine.hpp"
#include "guest_run.hpp"

namespace {

using corvask_test::Image;
using corvask_test::Machine;

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs `argv` to its end with its output in files beside the sandbox's root.
guest::Outcome run_to_end(const guest::Sandbox& sandbox, const std::vector<std::string>& argv) {
  std::filesystem::path base = sandbox.root().parent_path();
  std::string out_path = (base / "stdout").string();
  std::string err_path = (base / "stderr").string();
  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    guest::exec_child(argv, in, out, err);
  }
  int status = 0;
  waitpid(child, &status, 0);
  kill(-child, SIGKILL);
  guest::Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = contents(out_path);
  outcome.err = contents(err_path);
  return outcome;
}

TEST(Corvask, NeverClearingBusyIsAnIoError) {
  guest::Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::patterned(64, 0));
  // Command 1 is the IDENTIFY at detection; the read is command 2.
  machine.options({"--disk-stuck", "primary-master=2"});
  guest::Options options;
  options.daemons = {PROGRAM_CORVASK};
  guest::Outcome outcome =
      run_to_end(sandbox, corvask_test::machine_command(sandbox, machine, PROGRAM_DISK_CLIENT,
                                                        {"read-fault", "1024"}, options));
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(std::regex_match(outcome.out,
                               std::regex("corvask: disk:0 = [^\n]* \\(0 MiB\\) at 0x1f0, irq 14\n"
                                          "[1-9][0-9]* passed, 0 failed\n")))
      << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

}  // namespace

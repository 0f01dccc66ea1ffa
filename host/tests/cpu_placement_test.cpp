// One CPU per host-kernel instance: the claim logic, and a run's processes
// all on the CPU asked for.
#include "trap/cpu_placement.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Affinity is read for the calling thread (pid 0), so the answer depends on who calls. In the test
// process it is the full set it may use, in a forked child that has been placed it is the narrowed
// one. The list is in ascending order, which the comparison with the sorted claims relies on.
std::vector<int> allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

struct Claimant {
  pid_t pid = -1;
  // -1 is what a child reports when no placement was made, so -2 marks a report that never
  // arrived.
  int cpu = -2;
  bool shared = false;
};

// A child that claims a CPU from `dir`, reports it, and holds it until killed.
Claimant start_claimant(const std::string& dir) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Claimant c;
  c.pid = fork();
  if (c.pid == 0) {
    std::string error;
    auto placement = trap::pin_to_one_cpu(std::nullopt, error, dir);
    int report[3] = {placement ? placement->cpu : -1, placement && placement->shared,
                     static_cast<int>(allowed().size())};
    // The child leaves through _exit on both paths, so it never returns into the copy of the test
    // runner it got from fork.
    if (write(fds[1], report, sizeof report) != sizeof report) _exit(1);
    pause();
    _exit(0);
  }
  // The parent drops its write end before reading. A child that dies without reporting then gives
  // end of file, where an open copy here would leave the read blocked for good.
  close(fds[1]);
  int report[3] = {-2, 0, 0};
  EXPECT_EQ(read(fds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
  close(fds[0]);
  EXPECT_EQ(report[2], 1) << "a placed process may run on one CPU only";
  c.cpu = report[0];
  c.shared = report[1];
  return c;
}

void stop(const Claimant& c) {
  // The wait matters as much as the kill: once it returns, the process is gone and its descriptors
  // are closed, so a claimant started next cannot race with the old holder.
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
}

std::string scratch_dir() {
  // mkdtemp fills in the X's in place, so this must be a writable array. The directory is created
  // with access for its owner only.
  char name[] = "/tmp/velmora-claims-test-XXXXXX";
  EXPECT_NE(mkdtemp(name), nullptr);
  return name;
}

TEST(CpuPlacement, InstancesClaimDifferentCpusUntilAllAreHeldThenShare) {
  std::vector<int> cpus = allowed();
  std::string dir = scratch_dir();
  std::vector<Claimant> held;
  // Each call returns only after its child has reported, so the claims are made one after another
  // while all earlier holders are still alive.
  for (std::size_t i = 0; i < cpus.size(); ++i) held.push_back(start_claimant(dir));
  std::vector<int> got;
  for (const Claimant& c : held) {
    EXPECT_FALSE(c.shared);
    got.push_back(c.cpu);
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, cpus) << "each allowed CPU is claimed once";
  Claimant extra = start_claimant(dir);
  EXPECT_TRUE(extra.shared);
  EXPECT_NE(std::find(cpus.begin(), cpus.end(), extra.cpu), cpus.end());
  stop(extra);
  // A claim ends with its holder: the next instance gets that CPU.
  int freed = held.back().cpu;
  stop(held.back());
  // Dropped from the list so that the last loop does not signal a process number that has already
  // been reaped.
  held.pop_back();
  Claimant next = start_claimant(dir);
  EXPECT_FALSE(next.shared);
  EXPECT_EQ(next.cpu, freed);
  stop(next);
  for (const Claimant& c : held) stop(c);
  std::filesystem::remove_all(dir);
}

TEST(CpuPlacement, ClaimsInADirectoryOthersCanWriteAreNotTrusted) {
  std::string dir = scratch_dir();
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  Claimant c = start_claimant(dir);
  // Still pinned, but as a shared CPU: nothing was claimed there.
  EXPECT_TRUE(c.shared);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  stop(c);
  std::filesystem::remove_all(dir);
}

std::string allowed_list(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Cpus_allowed_list:", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", 18));
  return "";
}

std::vector<pid_t> children(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t child; file >> child;) out.push_back(child);
  return out;
}

TEST(CpuPlacement, RunPutsTheHostKernelAndItsGuestOnTheCpuAskedFor) {
  // The highest allowed CPU, which any process limited to one CPU can share only by being placed
  // there.
  int cpu = allowed().back();
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    close(input[1]);
    std::string arg = std::to_string(cpu);
    execl(VELMORA_HOST_KERNEL, VELMORA_HOST_KERNEL, "run", "--cpu", arg.c_str(), VELMORA_ECHO_BYTE,
          nullptr);
    _exit(127);
  }
  close(input[0]);
  std::vector<pid_t> guests;
  // Polls for up to 500 × 10 ms, about five seconds, and stops at the first child seen.
  for (int i = 0; i < 500 && guests.empty(); ++i) {
    usleep(10000);
    guests = children(pid);
  }
  ASSERT_EQ(guests.size(), 1u);
  EXPECT_EQ(allowed_list(pid), std::to_string(cpu));
  EXPECT_EQ(allowed_list(guests[0]), std::to_string(cpu));
  // The byte is sent only after both affinity lists have been read, and before the wait for the
  // run to end.
  ASSERT_EQ(write(input[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(input[1]);
}

TEST(CpuPlacement, ACpuOutsideTheAllowedSetIsRefused) {
  std::string command = std::string(VELMORA_HOST_KERNEL) + " run --cpu " +
                        std::to_string(CPU_SETSIZE - 1) + " " + VELMORA_ECHO_BYTE +
                        " </dev/null 2>/dev/null";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

}  // namespace

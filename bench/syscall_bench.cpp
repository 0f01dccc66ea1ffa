// Cost of the host kernel's system calls, trapped port accesses and scheme
// round trips, against a bare ptrace stop measured in the same run: one
// tracee stop resumed at once by a tracer that does nothing else.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_calls.hpp"
#include "kernel/exec.hpp"
#include "trap/cpu_placement.hpp"
#include "trap/tracee.hpp"
#include "trap_floors.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The guest under a tracer that resumes every stop and does nothing else.
double bare_stop_us(long count) {
  std::string error;
  pid_t pid =
      trap::spawn_traced(BENCH_GETPID_LOOP, {BENCH_GETPID_LOOP, std::to_string(count)}, error);
  if (pid < 0) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  trap::Tracee tracee(pid);
  kernel::set_entry_registers(tracee, false);
  Clock::time_point start = Clock::now();
  tracee.resume();
  for (long stops = 0; stops < count; ++stops) {
    int status = 0;
    waitpid(pid, &status, __WALL);
    tracee.resume();
  }
  double elapsed = seconds_since(start);
  tracee.kill();
  waitpid(pid, nullptr, __WALL);
  return elapsed * 1e6 / static_cast<double>(count);
}

// The CPU this benchmark holds; every run of the host kernel is put there too,
// so the bare stop and the runs are measured alike.
int bench_cpu = -1;

// The host kernel's command line for ARGS, on the benchmark's CPU.
std::vector<std::string> kernel_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VELMORA_HOST_KERNEL, args[0], "--cpu",
                                   std::to_string(bench_cpu)};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  return argv;
}

double run_seconds(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& word : kernel_argv(args))
    command.append(command.empty() ? "" : " ").append(word);
  Clock::time_point start = Clock::now();
  int status = std::system(command.c_str());
  double elapsed = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: failed: %s\n", command.c_str());
    std::exit(1);
  }
  return elapsed;
}

// ARGS with the guest's operation count N after them, then AFTER.
std::vector<std::string> with_count(const std::vector<std::string>& args, long n,
                                    const std::vector<std::string>& after) {
  std::vector<std::string> full = args;
  full.push_back(std::to_string(n));
  full.insert(full.end(), after.begin(), after.end());
  return full;
}

// Per-operation cost of a whole velmora run, start-up cost taken out.
// The guest's operation count follows ARGS (and AFTER follows it).
double per_op_us(const std::vector<std::string>& args, long count,
                 const std::vector<std::string>& after = {}) {
  double best_empty = 1e9, best_full = 1e9;
  for (int round = 0; round < 3; ++round) {
    best_empty = std::min(best_empty, run_seconds(with_count(args, 0, after)));
    best_full = std::min(best_full, run_seconds(with_count(args, count, after)));
  }
  return (best_full - best_empty) * 1e6 / static_cast<double>(count);
}

// Host calls per operation, from one counted run without operations and one with COUNT.
std::string host_calls(const std::vector<std::string>& args, long count,
                       const std::vector<std::string>& after = {}) {
  std::string why;
  std::vector<std::string> empty = kernel_argv(with_count(args, 0, after));
  std::vector<std::string> full = kernel_argv(with_count(args, count, after));
  std::optional<bench::HostCalls> base = bench::count_host_calls(empty, why);
  std::optional<bench::HostCalls> counted = base ? bench::count_host_calls(full, why) : base;
  if (!counted) return bench::unavailable(why);
  return bench::per_operation(*counted, *base, static_cast<double>(count));
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 200000;
  std::string error;
  std::optional<trap::CpuPlacement> placement = trap::pin_to_one_cpu(std::nullopt, error);
  if (!placement) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return 1;
  }
  bench_cpu = placement->cpu;
  std::printf("all on CPU %d\n", bench_cpu);
  // The machine's speed drifts over a run of minutes: each figure is set against the
  // best bare stop measured just before and just after it.
  double bare = 1e9;
  for (int round = 0; round < 2; ++round) bare = std::min(bare, bare_stop_us(count));
  struct Figure {
    double us;
    double bare;
  };
  auto measure = [&](const std::vector<std::string>& args, long n,
                     const std::vector<std::string>& after = {}) {
    double before = bare_stop_us(count);
    double us = per_op_us(args, n, after);
    double next = bare_stop_us(count);
    bare = std::min({bare, before, next});
    return Figure{us, std::min(before, next)};
  };
  Figure syscall = measure({"run", BENCH_GETPID_LOOP}, count);
  // sched_yield (9) is no quick call: it stops the caller for ptrace.
  const std::vector<std::string> stopping_call = {"9"};
  Figure stopping = measure({"run", BENCH_GETPID_LOOP}, count, stopping_call);
  Figure port = measure({"run", BENCH_PORT_LOOP}, count);
  Figure scheme = measure({"run", "--start", BENCH_SCHEME_DAEMON, BENCH_SCHEME_CLIENT}, count / 4);
  std::printf(
      "bare ptrace stop      %8.2f us/op   (a wait and a resume: 2 host calls; the best "
      "of the run)\n",
      bare);
  auto line = [](const char* name, const Figure& f, const char* what) {
    std::printf("%-21s %8.2f us/op   ratio to bare stop %.2f   (bare stop %.2f us)%s\n", name, f.us,
                f.us / f.bare, f.bare, what);
  };
  line("system call", syscall, "   getpid: quick");
  line("stopping system call", stopping, "   sched_yield");
  line("trapped port read", port, "");
  line("scheme round trip", scheme, "");
  // What the figures cannot go below here: any host kernel in a process of its own pays a
  // hand-over and back per guest event, and KVM is the other way to trap a guest.
  std::printf("floors on the same CPU:\n");
  double hand_over = bench::hand_over_us(count);
  std::printf(
      "  hand-over and back   %8.2f us/op   ratio to bare stop %.2f   (a byte through a pipe "
      "to another process and back)\n",
      hand_over, hand_over / bare);
  std::string why;
  if (std::optional<double> kvm = bench::kvm_port_exit_us(count, why))
    std::printf(
        "  KVM exit             %8.2f us/op   ratio to bare stop %.2f   (a ring-3 port read in a "
        "64-bit guest)\n",
        *kvm, *kvm / bare);
  else
    std::printf("  KVM exit: not measured: %s\n", why.c_str());
  // Counted apart from the timed runs: perf's tracepoints slow every host call down.
  std::printf("host calls per operation, counted by perf in runs of their own:\n");
  std::printf("  system call:       %s\n", host_calls({"run", BENCH_GETPID_LOOP}, count).c_str());
  std::printf("  stopping call:     %s\n",
              host_calls({"run", BENCH_GETPID_LOOP}, count, stopping_call).c_str());
  std::printf("  trapped port read: %s\n", host_calls({"run", BENCH_PORT_LOOP}, count).c_str());
  std::printf(
      "  scheme round trip: %s\n",
      host_calls({"run", "--start", BENCH_SCHEME_DAEMON, BENCH_SCHEME_CLIENT}, count / 4).c_str());
  return 0;
}

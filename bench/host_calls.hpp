// Host system calls per guest operation: a run of the host kernel counted by perf's
// system-call tracepoints (the host kernel, its guests' real calls and every process
// below it), and the difference of two such runs divided by the operations between them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct HostCalls {
  double total = 0;                       // every system-call entry
  std::map<std::string, double> by_name;  // the calls that are counted one by one
};

// One counted run: wrap() gives the command line to start instead of ARGV, read()
// the counts once that command has ended.
class HostCallCounter {
 public:
  // Whether perf can count system calls here; WHY says why not.
  static bool available(std::string& why);

  HostCallCounter();
  ~HostCallCounter();
  HostCallCounter(const HostCallCounter&) = delete;
  HostCallCounter& operator=(const HostCallCounter&) = delete;

  // The wrapped run's standard error (perf's own complaints about tracepoint formats
  // among it) goes to a file, quoted by read() when there are no counts.
  std::vector<std::string> wrap(const std::vector<std::string>& argv) const;
  std::optional<HostCalls> read(std::string& why) const;

 private:
  std::string output_;
  std::string errors_;
};

// Counts the run of ARGV (standard output discarded); nothing, with WHY, when the run or
// the counting failed.
std::optional<HostCalls> count_host_calls(const std::vector<std::string>& argv, std::string& why);

// "5.0 host calls (ptrace 4.0, wait4 1.0)": (FULL - BASE) per operation, the largest
// calls first.
std::string per_operation(const HostCalls& full, const HostCalls& base, double operations);

// The line a benchmark prints when it cannot count.
std::string unavailable(const std::string& why);

}  // namespace bench

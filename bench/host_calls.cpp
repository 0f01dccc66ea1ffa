/*
 * Counts the system calls of a command by running it under perf stat and reading back the counts
 * perf leaves in a file. A counter object owns two temporary files, one for perf's counts and one
 * for standard error; wrap() builds a command line that fills them, run() starts it and waits, and
 * read() parses the result, so read() only makes sense once the wrapped command has ended.
 * count_host_calls() takes these steps in order after a probe that is made once per process.
 * per_operation() then subtracts a baseline run from a full one and formats the difference as
 * text.
 */
#include "host_calls.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace bench {

namespace {

// The calls the host kernel makes on its paths that run per guest operation; anything
// else shows as "other", the difference to the total of every entry.
const char* const NAMED_CALLS[] = {
    "ptrace",
    "wait4",
    "ppoll",
    "read",
    "write",
    "process_vm_readv",
    "process_vm_writev",
    "recvfrom",
    "sendto",
    "recvmsg",
    "sendmsg",
    "pread64",
    "pwrite64",
    "futex",
    "rt_sigreturn",
    "rt_sigprocmask",
    "tgkill",
    "mmap",
    "munmap",
    "lseek",
    "poll",
    "ioctl",
    "clock_gettime",
    "timerfd_settime",
};

// Both strings serve twice: event_list() hands them to perf, and read() matches them against the
// event names perf prints back.
constexpr const char* TOTAL_EVENT = "raw_syscalls:sys_enter";
constexpr const char* NAMED_PREFIX = "syscalls:sys_enter_";

std::string find_perf() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory, so it becomes "./perf" rather than "/perf".
    std::string candidate = (dir.empty() ? "." : dir) + "/perf";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string event_list() {
  std::string events = TOTAL_EVENT;
  for (const char* name : NAMED_CALLS) events.append(",").append(NAMED_PREFIX).append(name);
  return events;
}

std::string temporary_file(const char* what) {
  std::string pattern = std::string("/tmp/") + what + "-XXXXXX";
  // mkstemp replaces the X's in the pattern with the name it chose and creates the file. The
  // descriptor is closed at once because the file is later reopened by name; an empty string means
  // failure.
  int fd = mkstemp(pattern.data());
  if (fd < 0) return "";
  close(fd);
  return pattern;
}

// Runs ARGV with standard output to /dev/null; its wait status, or -1 when it could not
// be started.
int run(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; the parent then sees exit status 127, not the -1 that stands
    // for a failed fork or wait.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

// perf's reason for failing comes after any complaints about tracepoint formats.
std::string last_line(const std::string& path) {
  std::ifstream file(path);
  std::string last;
  for (std::string line; std::getline(file, line);)
    if (line.find_first_not_of(" \t") != std::string::npos) last = line;
  return last;
}

}  // namespace

bool HostCallCounter::available(std::string& why) {
  // Unset means not yet probed, empty means counting works, and other text is why it does not. The
  // answer is kept for the life of the process.
  static std::optional<std::string> reason;
  if (!reason) {
    HostCallCounter probe;
    // The probe asks for the same events as a real run, so a tracepoint perf refuses shows up here
    // on a trivial command.
    std::vector<std::string> argv = probe.wrap({"/bin/true"});
    int status = argv.empty() ? -1 : run(argv);
    std::string read_why;
    if (argv.empty()) {
      reason = "perf not found";
    } else if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::string said = last_line(probe.errors_);
      reason = said.empty() ? "perf stat failed" : said;
    } else if (!probe.read(read_why)) {
      reason = read_why;
    } else {
      reason = "";
    }
  }
  why = *reason;
  return reason->empty();
}

HostCallCounter::HostCallCounter()
    : output_(temporary_file("host-calls")), errors_(temporary_file("host-calls-errors")) {}

HostCallCounter::~HostCallCounter() {
  if (!output_.empty()) unlink(output_.c_str());
  if (!errors_.empty()) unlink(errors_.c_str());
}

// The word "sh" becomes $0 and the errors file $1, which the script saves and shifts away, leaving
// "$@" as the perf command line. Since exec replaces the shell, the status run() gets is perf's
// own. An empty result means perf or a temporary file is missing.
std::vector<std::string> HostCallCounter::wrap(const std::vector<std::string>& argv) const {
  static const std::string perf = find_perf();
  if (perf.empty() || output_.empty() || errors_.empty()) return {};
  // The shell only redirects: the file and the command come as its arguments.
  std::vector<std::string> wrapped = {"/bin/sh", "-c", "f=$1; shift; exec \"$@\" 2>\"$f\"", "sh",
                                      errors_};
  for (const std::string& word : {perf, std::string("stat"), std::string("-x,"), std::string("-o"),
                                  output_, std::string("-e"), event_list()})
    wrapped.push_back(word);
  // Ends perf's own options, so that words of the command starting with a dash are not taken by
  // perf.
  wrapped.push_back("--");
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// perf's CSV lines: count, unit, event, and more; comments start with "#".
std::optional<HostCalls> HostCallCounter::read(std::string& why) const {
  std::ifstream file(output_);
  HostCalls calls;
  bool total_seen = false;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (fields.size() < 3) continue;
    const std::string& event = fields[2];
    char* end = nullptr;
    double count = std::strtod(fields[0].c_str(), &end);
    // The whole field must be a number. For an event it could not count, perf prints text such as
    // "<not counted>", where strtod consumes nothing; one such event rejects the whole result
    // instead of passing as zero.
    if (end == fields[0].c_str() || *end != '\0') {
      why = event + ": " + fields[0];
      return std::nullopt;
    }
    if (event == TOTAL_EVENT) {
      calls.total = count;
      total_seen = true;
    } else if (event.rfind(NAMED_PREFIX, 0) == 0) {
      calls.by_name[event.substr(std::string(NAMED_PREFIX).size())] = count;
    }
  }
  // Without the total, per_operation() could not work out the share of "other".
  if (!total_seen) {
    std::string said = last_line(errors_);
    why = said.empty() ? "perf wrote no counts" : "perf wrote no counts: " + said;
    return std::nullopt;
  }
  return calls;
}

std::optional<HostCalls> count_host_calls(const std::vector<std::string>& argv, std::string& why) {
  if (!HostCallCounter::available(why)) return std::nullopt;
  HostCallCounter counter;
  int status = run(counter.wrap(argv));
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "the counted run failed";
    return std::nullopt;
  }
  return counter.read(why);
}

std::string per_operation(const HostCalls& full, const HostCalls& base, double operations) {
  // With 1100 ptrace calls in the full run, 76 in the base run and 256 operations, this gives
  // (1100 - 76) / 256 = 4.0.
  auto per_op = [&](double a, double b) { return (a - b) / operations; };
  std::vector<std::pair<double, std::string>> parts;
  double named = 0;
  for (const auto& [name, count] : full.by_name) {
    auto before = base.by_name.find(name);
    // A call absent from the base run counts as zero there.
    double value = per_op(count, before == base.by_name.end() ? 0 : before->second);
    named += value;
    parts.emplace_back(value, name);
  }
  parts.emplace_back(per_op(full.total, base.total) - named, "other");
  // Pairs compare by value first, so the largest share leads; equal shares fall back to the name,
  // in reverse alphabetical order.
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a > b; });
  char text[64];
  std::snprintf(text, sizeof text, "%.1f host calls (", per_op(full.total, base.total));
  std::string line = text;
  bool first = true;
  for (const auto& [value, name] : parts) {
    // Tenths are what the figures are read to; smaller shares are noise of the runs.
    if (value < 0.05) continue;
    std::snprintf(text, sizeof text, "%s%s %.1f", first ? "" : ", ", name.c_str(), value);
    line += text;
    first = false;
  }
  return line + ")";
}

std::string unavailable(const std::string& why) {
  return "host-call counts: unavailable (" + why + ")";
}

}  // namespace bench

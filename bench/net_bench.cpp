// Frames per second through ravelink's "network" scheme: a velmora client writes frames to
// network:, the host kernel's socket back end carries them to a Unix datagram socket bound
// here, and this process, as the wire, sends each one straight back to be read. Ping-pong
// (one frame out at a time) and streaming (a window of frames out), for minimum-size and
// full-size Ethernet frames. The reference is the same traffic over a plain Unix datagram
// socket pair between two threads of this process: the wire's own cost.
//
//   net_bench [FRAMES [WINDOW]]   frames per figure (default 5000), streaming window (32)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_calls.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long DEFAULT_FRAMES = 5000;
// ravelink's 32 transmit slots: more frames out than that are refused.
constexpr long MAX_WINDOW = 32;
// Only there so that a lost frame or a stuck run ends the benchmark instead of hanging it.
constexpr int HANG_GUARD_S = 20;
constexpr std::size_t MAX_DATAGRAM = 65536;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The run's temporary directory, removed however the benchmark ends.
std::filesystem::path temporary_dir;

void remove_temporary_dir() {
  std::error_code ignored;
  if (!temporary_dir.empty()) std::filesystem::remove_all(temporary_dir, ignored);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "net_bench: %s\n", why.c_str());
  std::exit(1);
}

struct Variant {
  const char* name;
  long window;  // 1: ping-pong
};

// ---------------------------------------------------------------------------------------
// CPU time of the host kernel process and of the guests under it, from /proc.

struct ProcStat {
  pid_t ppid = 0;
  double cpu = 0;  // utime + stime of every thread, in seconds
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  // The command name may hold blanks and parentheses; the fields follow the last ")".
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string word; fields >> word;) f.push_back(word);
  // After the name: state(3) ppid(4) ... utime(14) stime(15), counted from 1 with pid.
  if (f.size() < 13) return std::nullopt;
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  ProcStat stat;
  stat.ppid = static_cast<pid_t>(std::stol(f[1]));
  stat.cpu = (std::stod(f[11]) + std::stod(f[12])) / ticks;
  return stat;
}

struct CpuSample {
  double kernel = 0;  // the host kernel process
  double guests = 0;  // every process below it
};

// The processes below KERNEL, found once: a scan of /proc takes too long to be done
// inside the measured stretch.
std::vector<pid_t> descendants(pid_t kernel) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      if (std::optional<ProcStat> stat = read_stat(static_cast<pid_t>(pid)))
        parents[static_cast<pid_t>(pid)] = stat->ppid;
    }
    closedir(proc);
  }
  std::vector<pid_t> below;
  for (const auto& [pid, ppid] : parents) {
    for (pid_t up = ppid; up > 1;) {
      if (up == kernel) {
        below.push_back(pid);
        break;
      }
      auto parent = parents.find(up);
      if (parent == parents.end()) break;
      up = parent->second;
    }
  }
  return below;
}

CpuSample sample_cpu(pid_t kernel, const std::vector<pid_t>& guests) {
  CpuSample sample;
  if (std::optional<ProcStat> stat = read_stat(kernel)) sample.kernel = stat->cpu;
  for (pid_t pid : guests)
    if (std::optional<ProcStat> stat = read_stat(pid)) sample.guests += stat->cpu;
  return sample;
}

double process_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// ---------------------------------------------------------------------------------------
// Through the host kernel.

struct Figures {
  long frames = 0;  // in the measured stretch
  std::size_t guest_count = 0;
  double frames_per_s = 0;
  double kernel_cpu = 0;  // seconds over the measured stretch
  double guest_cpu = 0;
  double wire_cpu = 0;
  double wall = 0;
};

class EchoWire {
 public:
  explicit EchoWire(const std::filesystem::path& path) : path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) fail("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      fail("cannot bind " + text + ": " + std::strerror(errno));
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Waits wake now and then to see whether the run has ended.
    timeval tick{0, 100000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  }
  ~EchoWire() {
    close(fd_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  EchoWire(const EchoWire&) = delete;
  EchoWire& operator=(const EchoWire&) = delete;

  // Echoes FRAMES datagrams of SIZE bytes. The first one only starts things; the measured
  // stretch runs from the second arrival to the last, with the CPU of the host kernel at
  // KERNEL and of its guests sampled at both ends.
  bool echo(long frames, std::size_t size, pid_t kernel, Figures& figures, std::string& error) {
    std::vector<std::uint8_t> buffer(MAX_DATAGRAM);
    std::vector<pid_t> guests;
    CpuSample first;
    double wire_first = 0;
    Clock::time_point start;
    for (long i = 0; i < frames; ++i) {
      sockaddr_un from{};
      socklen_t length = 0;
      ssize_t n = receive(buffer, from, length, kernel, error);
      if (n < 0) {
        error += " after " + std::to_string(i) + " frames";
        return false;
      }
      if (static_cast<std::size_t>(n) != size) {
        error = "frame " + std::to_string(i) + " has " + std::to_string(n) + " bytes";
        return false;
      }
      if (i == 0) {
        // The client has started, and so has every process it needs.
        guests = descendants(kernel);
      } else if (i == 1) {
        start = Clock::now();
        first = sample_cpu(kernel, guests);
        wire_first = process_cpu();
      } else if (i == frames - 1) {
        Clock::time_point end = Clock::now();
        CpuSample last = sample_cpu(kernel, guests);
        figures.wall = seconds(end - start);
        figures.frames = frames - 2;
        figures.frames_per_s = static_cast<double>(figures.frames) / figures.wall;
        figures.kernel_cpu = last.kernel - first.kernel;
        figures.guest_cpu = last.guests - first.guests;
        figures.wire_cpu = process_cpu() - wire_first;
        figures.guest_count = guests.size();
      }
      if (sendto(fd_, buffer.data(), static_cast<std::size_t>(n), 0,
                 reinterpret_cast<sockaddr*>(&from), length) != n) {
        error = std::string("sendto: ") + std::strerror(errno);
        return false;
      }
    }
    return true;
  }

 private:
  // One datagram; -1 with ERROR when none comes within the guard or the run has ended.
  ssize_t receive(std::vector<std::uint8_t>& buffer, sockaddr_un& from, socklen_t& length,
                  pid_t run, std::string& error) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(HANG_GUARD_S);
    for (;;) {
      length = sizeof from;
      ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           &length);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EINTR) {
        error = std::string("recvfrom: ") + std::strerror(errno);
        return -1;
      }
      // Looked at without reaping it: its status is collected afterwards.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == run) {
        error = "the run ended";
        return -1;
      }
      if (Clock::now() > deadline) {
        error = "no frame within " + std::to_string(HANG_GUARD_S) + " s";
        return -1;
      }
    }
  }

  std::filesystem::path path_;
  int fd_ = -1;
};

pid_t start_run(const std::vector<std::string>& args) {
  // The child must not write out what is buffered here a second time.
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    // Its own group, so that a failed run can be ended with everything it started.
    setpgid(0, 0);
    // ravelink's start-up line is not part of the figures.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) != 1) _exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(child, child);
  return child;
}

// The run's exit status once it ends by itself within the guard; -1 otherwise, and then
// the run is ended.
int finish_run(pid_t child) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(HANG_GUARD_S);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  kill(-child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// COUNTER, when given, counts the run's host calls; the figures of such a run are not used.
Figures through_ravelink(const std::filesystem::path& dir, std::size_t size, const Variant& v,
                         long frames, const bench::HostCallCounter* counter = nullptr) {
  std::filesystem::path socket_path = dir / "wire.sock";
  EchoWire wire(socket_path);
  std::vector<std::string> args = {VELMORA_HOST_KERNEL,
                                   "run",
                                   "--net",
                                   "socket:" + socket_path.string(),
                                   "--start",
                                   BENCH_RAVELINK,
                                   BENCH_NET_CLIENT,
                                   v.window == 1 ? "pingpong" : "stream",
                                   std::to_string(size),
                                   std::to_string(frames)};
  if (v.window > 1) args.push_back(std::to_string(v.window));
  if (counter) args = counter->wrap(args);
  pid_t child = start_run(args);
  Figures figures;
  std::string error;
  bool echoed = wire.echo(frames, size, child, figures, error);
  if (!echoed) kill(-child, SIGKILL);
  int status = finish_run(child);
  if (!echoed) fail(std::string(v.name) + " of " + std::to_string(size) + " bytes: " + error);
  // The client checks that every frame came back, whole and in order.
  if (status != 0)
    fail(std::string(v.name) + " of " + std::to_string(size) +
         " bytes: the client ended with status " + std::to_string(status));
  return figures;
}

// Host calls per frame: counted runs of a tenth of FRAMES and of FRAMES, the difference
// divided by the frames between them.
std::string host_calls_per_frame(const std::filesystem::path& dir, std::size_t size,
                                 const Variant& v, long frames) {
  std::string why;
  if (!bench::HostCallCounter::available(why)) return bench::unavailable(why);
  long few = std::max(3L, frames / 10);
  if (frames <= few) return bench::unavailable("too few frames to count");
  bench::HostCallCounter short_run, long_run;
  through_ravelink(dir, size, v, few, &short_run);
  through_ravelink(dir, size, v, frames, &long_run);
  std::optional<bench::HostCalls> base = short_run.read(why);
  std::optional<bench::HostCalls> full = base ? long_run.read(why) : base;
  if (!full) return bench::unavailable(why);
  return bench::per_operation(*full, *base, static_cast<double>(frames - few));
}

// ---------------------------------------------------------------------------------------
// The reference: the same traffic over a socket pair, the far end a thread that echoes.

double over_socket_pair(std::size_t size, const Variant& v, long frames) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) fail("socketpair failed");
  std::thread echo([&] {
    std::vector<std::uint8_t> buffer(MAX_DATAGRAM);
    for (long i = 0; i < frames; ++i) {
      ssize_t n = recv(ends[1], buffer.data(), buffer.size(), 0);
      if (n < 0 || send(ends[1], buffer.data(), static_cast<std::size_t>(n), 0) != n)
        fail("reference echo failed");
    }
  });
  std::vector<std::uint8_t> frame(size, 0x5A);
  std::vector<std::uint8_t> buffer(MAX_DATAGRAM);
  auto receive = [&](int flags) {
    ssize_t n = recv(ends[0], buffer.data(), buffer.size(), flags);
    if (n < 0 && errno == EAGAIN && (flags & MSG_DONTWAIT)) return false;
    if (n != static_cast<ssize_t>(size)) fail("reference frame lost or cut");
    return true;
  };
  Clock::time_point start = Clock::now();
  long sent = 0, received = 0;
  while (received < frames) {
    // As the client does: write until the window is full or the write is refused.
    while (sent < frames && sent - received < v.window) {
      if (send(ends[0], frame.data(), size, MSG_DONTWAIT) == static_cast<ssize_t>(size)) {
        ++sent;
      } else if (errno == EAGAIN) {
        break;
      } else {
        fail(std::string("reference send: ") + std::strerror(errno));
      }
    }
    if (sent > received) {
      receive(0);
      ++received;
    }
    while (received < sent && receive(MSG_DONTWAIT)) ++received;
  }
  double elapsed = seconds(Clock::now() - start);
  echo.join();
  close(ends[0]);
  close(ends[1]);
  return static_cast<double>(frames) / elapsed;
}

long number_argument(const char* text, const char* what) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value <= 0) fail(std::string("bad ") + what + ": " + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = argc > 1 ? number_argument(argv[1], "frame count") : DEFAULT_FRAMES;
  long window = argc > 2 ? number_argument(argv[2], "window") : MAX_WINDOW;
  if (frames < 3) fail("at least 3 frames: the first two start the clock");
  if (window < 2 || window > MAX_WINDOW)
    fail("the window is 2 to " + std::to_string(MAX_WINDOW) + " frames");
  signal(SIGPIPE, SIG_IGN);

  char pattern[] = "/tmp/net-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) fail("cannot make a temporary directory");
  std::filesystem::path dir = pattern;
  temporary_dir = dir;
  std::atexit(remove_temporary_dir);

  const Variant variants[] = {{"ping-pong", 1}, {"stream", window}};
  std::printf("network: %ld frames each, a velmora client through network: (ravelink) to the\n",
              frames);
  std::printf("socket back end, echoed by this process; MiB/s counts each frame once.\n");
  std::printf("CPU: utime+stime from /proc/PID/stat of the host kernel process and of every\n");
  std::printf("process below it (the guests), from the second frame's arrival to the last's.\n");
  std::printf("reference: the same traffic over a Unix datagram socket pair, echoed by a thread\n");
  std::printf("(best of three runs).\n");
  std::printf("stream window: %ld frames; the host kernel on the one CPU it picks.\n\n", window);
  std::printf("%5s %-10s %10s %8s %7s %7s %9s %9s %12s %8s\n", "size", "variant", "frames/s",
              "MiB/s", "kernel", "guests", "cpu us/f", "wire us/f", "ref frames/s", "ratio");
  for (std::size_t size : {std::size_t{64}, std::size_t{1514}}) {
    for (const Variant& v : variants) {
      Figures f = through_ravelink(dir, size, v, frames);
      // The socket pair's figure swings with where the scheduler puts the two threads.
      double reference = 0;
      for (int round = 0; round < 3; ++round)
        reference = std::max(reference, over_socket_pair(size, v, frames));
      double cpu = f.kernel_cpu + f.guest_cpu;
      double share = cpu > 0 ? 100.0 / cpu : 0;
      if (f.guest_count == 0) fail("no guest processes found below the host kernel");
      double measured = static_cast<double>(f.frames);
      std::printf("%5zu %-10s %10.0f %8.2f %6.1f%% %6.1f%% %9.1f %9.1f %12.0f %8.4f\n", size,
                  v.name, f.frames_per_s, f.frames_per_s * static_cast<double>(size) / (1 << 20),
                  f.kernel_cpu * share, f.guest_cpu * share, cpu * 1e6 / measured,
                  f.wire_cpu * 1e6 / measured, reference, f.frames_per_s / reference);
    }
  }
  std::printf(
      "\nkernel/guests: shares of the CPU time of the host kernel and the guests together;\n");
  std::printf("cpu us/f: that time per frame; wire us/f: this process's echoing, per frame.\n");
  // Counted apart from the timed runs: perf's tracepoints slow every host call down.
  std::printf(
      "\nhost calls per frame (a frame out and back), counted by perf in runs of their own:\n");
  for (std::size_t size : {std::size_t{64}, std::size_t{1514}})
    for (const Variant& v : variants)
      std::printf("%5zu %-10s %s\n", size, v.name,
                  host_calls_per_frame(dir, size, v, frames).c_str());
  return 0;
}

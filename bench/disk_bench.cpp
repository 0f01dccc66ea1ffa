// Sequential reads through corvask's "disk" scheme: a client reads a 16 MiB disk in
// 4096-byte reads under the host kernel, timed from here. The start-up of the machine and
// the daemon (a run that reads nothing) is taken out.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_calls.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t DISK_BYTES = 16 << 20;
constexpr std::uint64_t READ_BYTES = 4096;
// The counted runs read less: perf's tracepoints make every call slower, and the calls
// per read do not change along the disk.
constexpr std::uint64_t COUNTED_BYTES = 1 << 20;

// Runs the host kernel with `args`; the wall-clock seconds it took.
double run_seconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string kernel = VELMORA_HOST_KERNEL;
  argv.push_back(kernel.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child must not write out our pending output a second time.
  std::fflush(stdout);
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    // corvask's start-up lines are not part of the figures.
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "disk_bench: run failed (status %d)\n", status);
    std::exit(1);
  }
  return elapsed;
}

struct Figures {
  double mib_per_s = 0;
  std::string host_calls;  // per 4096-byte read
};

Figures measure(const char* mode, const std::string& image,
                const std::vector<std::string>& machine) {
  auto args = [&](std::uint64_t bytes) {
    std::vector<std::string> a = {"run", "--disk", "primary-master=" + image};
    a.insert(a.end(), machine.begin(), machine.end());
    a.insert(a.end(), {"--start", BENCH_CORVASK, BENCH_DISK_READ, std::to_string(bytes)});
    return a;
  };
  // One run each: a full run takes minutes, every word being a trapped port access.
  std::fprintf(stderr, "disk_bench: %s: start-up alone\n", mode);
  double idle = run_seconds(args(0));
  std::fprintf(stderr, "disk_bench: %s: reading 16 MiB\n", mode);
  double full = run_seconds(args(DISK_BYTES));
  Figures figures;
  figures.mib_per_s = static_cast<double>(DISK_BYTES) / (1 << 20) / (full - idle);
  std::fprintf(stderr, "disk_bench: %s: counting host calls\n", mode);
  auto counted = [&](std::uint64_t bytes, std::string& why) {
    std::vector<std::string> argv = args(bytes);
    argv.insert(argv.begin(), VELMORA_HOST_KERNEL);
    return bench::count_host_calls(argv, why);
  };
  std::string why;
  std::optional<bench::HostCalls> base = counted(0, why);
  std::optional<bench::HostCalls> reads = base ? counted(COUNTED_BYTES, why) : base;
  figures.host_calls = reads ? bench::per_operation(*reads, *base, COUNTED_BYTES / READ_BYTES)
                             : bench::unavailable(why);
  return figures;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/disk-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::filesystem::path dir = pattern;
  std::string image = (dir / "disk.img").string();
  std::FILE* file = std::fopen(image.c_str(), "wb");
  if (file == nullptr) return 1;
  std::vector<unsigned char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 7);
  for (std::uint64_t done = 0; done < DISK_BYTES; done += chunk.size())
    std::fwrite(chunk.data(), 1, chunk.size(), file);
  std::fclose(file);

  std::printf("disk: sequential 4096-byte reads of a 16 MiB disk through disk:0, the host\n");
  std::printf("kernel on the one CPU it picks; host calls per read from runs of 1 MiB\n");
  Figures interrupt = measure("interrupt mode", image, {});
  std::printf("  interrupt mode: %8.2f MiB/s   %s\n", interrupt.mib_per_s,
              interrupt.host_calls.c_str());
  Figures polling = measure("polling mode", image, {"--irq-off", "14"});
  std::printf("  polling mode:   %8.2f MiB/s   %s\n", polling.mib_per_s,
              polling.host_calls.c_str());
  std::filesystem::remove_all(dir);
  return 0;
}

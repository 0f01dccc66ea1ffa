// Sequential reads through corvask's "disk" scheme: a client reads a 16 MiB disk in
// 4096-byte reads under the host kernel, timed from here. The start-up of the machine and
// the daemon (a run that reads nothing) is taken out.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t DISK_BYTES = 16 << 20;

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

double mib_per_second(const char* mode, const std::string& image,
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
  return static_cast<double>(DISK_BYTES) / (1 << 20) / (full - idle);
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

  std::printf("disk: sequential 4096-byte reads of a 16 MiB disk through disk:0\n");
  std::printf("  interrupt mode: %8.2f MiB/s\n", mib_per_second("interrupt mode", image, {}));
  std::printf("  polling mode:   %8.2f MiB/s\n",
              mib_per_second("polling mode", image, {"--irq-off", "14"}));
  std::filesystem::remove_all(dir);
  return 0;
}

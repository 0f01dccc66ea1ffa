// Audio playback through tamblin: the CPU time the host kernel, the driver and the player
// spend per second of sound played, and how closely the recorded frames follow the host's
// monotonic clock. `play` plays a generated sine of SECONDS (default 30) into the emulated
// AC'97 controller; this process samples the recording's size as it grows.
//
// References, measured in the same run: the CPU figure is set against the same machine
// left idle for as long (tamblin started, the client only sleeping), and against the wall
// clock (one core for the whole time); the pacing error is in frames against the frames
// the clock says should have been played, and in buffers of 2048 frames.
//
//   audio_bench [SECONDS]
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RATE = 44100;
constexpr double BUFFER_FRAMES = 2048;  // tamblin's 8192-byte buffers
constexpr std::uint64_t HEADER = 44;

std::filesystem::path scratch;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "audio_bench: %s\n", why.c_str());
  std::filesystem::remove_all(scratch);
  std::exit(1);
}

void put_le(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void write_sine(const std::filesystem::path& path, double seconds) {
  std::uint32_t frames = static_cast<std::uint32_t>(seconds * RATE);
  std::string wav = "RIFF";
  put_le(wav, 36 + frames * 4, 4);
  wav += "WAVEfmt ";
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);
  put_le(wav, 2, 2);
  put_le(wav, RATE, 4);
  put_le(wav, RATE * 4, 4);
  put_le(wav, 4, 2);
  put_le(wav, 16, 2);
  wav += "data";
  put_le(wav, frames * 4, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / RATE;
    put_le(
        wav,
        static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * t))),
        2);
    put_le(
        wav,
        static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 660 * t))),
        2);
  }
  std::ofstream(path, std::ios::binary) << wav;
}

double frames_recorded(const std::filesystem::path& wav) {
  struct stat st;
  if (stat(wav.c_str(), &st) != 0 || st.st_size < static_cast<off_t>(HEADER)) return 0;
  return static_cast<double>(st.st_size - HEADER) / 4;
}

// CPU seconds so far of PID and its descendants, by command name.
void add_tree_cpu(pid_t pid, std::map<std::string, double>& by_name) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return;
  std::string name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  by_name[name] += ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    pid_t child;
    while (children >> child) add_tree_cpu(child, by_name);
  }
}

struct Sample {
  double t, frames;
  std::map<std::string, double> cpu;
};

struct Run {
  std::map<std::string, double> cpu_share;  // by process, over the window
  double window_s = 0;
  double max_lead = 0, max_lag = 0;  // recorded frames against the clock's
  double drift = 0;  // mean error of the window's last second less that of its first
  double frames = 0;
  int status = -1;
};

// Runs ARGS under the host kernel with tamblin on a machine recording to out.wav, sampling
// the recording and the processes' CPU times every 20 ms.
std::vector<Sample> run(const std::vector<std::string>& args, bool one_cpu, int& status) {
  std::filesystem::path wav = scratch / "out.wav";
  // The last run's recording must not pass for this one's first frames.
  std::filesystem::remove(wav);
  // The host kernel keeps itself on one CPU unless told otherwise.
  std::vector<std::string> argv = {
      VELMORA_HOST_KERNEL, "run",        "--root",  (scratch / "root").string(),
      "--audio",           wav.string(), "--start", BENCH_TAMBLIN};
  if (!one_cpu) argv.insert(argv.begin() + 2, {"--cpu", "off"});
  argv.insert(argv.end(), args.begin(), args.end());
  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  std::vector<Sample> samples;
  int wait_status = 0;
  while (waitpid(child, &wait_status, WNOHANG) == 0) {
    Sample sample{
        std::chrono::duration<double>(Clock::now() - start).count(), frames_recorded(wav), {}};
    add_tree_cpu(child, sample.cpu);
    samples.push_back(sample);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return samples;
}

std::map<std::string, double> cpu_share(const Sample& a, const Sample& b) {
  std::map<std::string, double> share;
  for (const auto& [name, seconds] : b.cpu) {
    auto before = a.cpu.find(name);
    share[name] = (seconds - (before == a.cpu.end() ? 0 : before->second)) / (b.t - a.t);
  }
  return share;
}

Run measure_playback(const std::vector<Sample>& samples, double total_frames) {
  Run result;
  // The clock starts with the first buffer recorded, less the time it took to play.
  std::size_t first = 0;
  while (first < samples.size() && samples[first].frames == 0) ++first;
  std::size_t last = first;
  while (last < samples.size() && samples[last].frames < total_frames) ++last;
  if (first >= last) fail("nothing was recorded");
  double t0 = samples[first].t - samples[first].frames / RATE;
  std::vector<double> errors;
  for (std::size_t i = first; i < last; ++i) {
    double error = samples[i].frames - (samples[i].t - t0) * RATE;
    result.max_lead = std::max(result.max_lead, error);
    result.max_lag = std::max(result.max_lag, -error);
    errors.push_back(error);
  }
  std::size_t window = std::min<std::size_t>(errors.size() / 2, 50);
  double head = 0, tail = 0;
  for (std::size_t i = 0; i < window; ++i) {
    head += errors[i];
    tail += errors[errors.size() - 1 - i];
  }
  if (window > 0) result.drift = (tail - head) / static_cast<double>(window);
  // The steady window: from one second played until the ring holds the last of the sound
  // (the last 1.5 s are the ring playing out, with no writes).
  std::size_t from = first, to = last;
  while (from < last && samples[from].frames < RATE) ++from;
  while (to > from && samples[to - 1].frames > total_frames - 1.5 * RATE) --to;
  if (to <= from + 1) fail("too short to measure");
  result.cpu_share = cpu_share(samples[from], samples[to - 1]);
  result.window_s = samples[to - 1].t - samples[from].t;
  return result;
}

double total(const std::map<std::string, double>& share) {
  double sum = 0;
  for (const auto& [name, value] : share) sum += value;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  if (seconds < 5) fail("at least 5 seconds");
  char dir[] = "/tmp/velmora-audio-bench-XXXXXX";
  if (!mkdtemp(dir)) fail("mkdtemp failed");
  scratch = dir;
  std::filesystem::create_directories(scratch / "root");
  write_sine(scratch / "root" / "in.wav", seconds);

  bool met = false;
  for (bool one_cpu : {false, true}) {
    int status = 0;
    std::vector<Sample> played = run({BENCH_PLAY, "/in.wav"}, one_cpu, status);
    if (status != 0) fail("the playback failed");
    double frames = frames_recorded(scratch / "out.wav");
    if (std::fabs(frames - std::floor(seconds * RATE)) > 1) fail("not every frame was recorded");
    Run playback = measure_playback(played, frames);

    // The idle machine over a window as long, once start-up is over.
    std::vector<Sample> idle =
        run({BENCH_SLEEPER, std::to_string(static_cast<long>((playback.window_s + 3) * 1000))},
            one_cpu, status);
    if (status != 0 || idle.size() < 3) fail("the idle run failed");
    std::size_t from = 0;
    while (from < idle.size() && idle[from].t < 2) ++from;
    if (from + 1 >= idle.size()) fail("the idle run was too short");
    std::map<std::string, double> idle_share = cpu_share(idle[from], idle.back());

    std::printf("audio playback: %.1f s of 44100 Hz stereo through tamblin and play, %s\n",
                frames / RATE,
                one_cpu ? "the host kernel and its processes on one CPU"
                        : "processes wherever the scheduler puts them");
    std::printf("  CPU over %.1f s of steady playback, share of one core:", playback.window_s);
    for (const auto& [name, share] : playback.cpu_share)
      std::printf(" %s %.2f%%", name.c_str(), 100 * share);
    std::printf("; all %.2f%%\n", 100 * total(playback.cpu_share));
    std::printf("  reference, the same machine idle over %.1f s: all %.2f%%\n",
                idle.back().t - idle[from].t, 100 * total(idle_share));
    std::printf(
        "  pacing against the monotonic clock: recorded frames lead by at most %.0f and lag by "
        "at most %.0f frames (%.2f and %.2f buffers; a buffer is recorded when it has played); "
        "drift over the run %.0f frames (%.3f buffers)\n",
        playback.max_lead, playback.max_lag, playback.max_lead / BUFFER_FRAMES,
        playback.max_lag / BUFFER_FRAMES, playback.drift, playback.drift / BUFFER_FRAMES);
    bool this_met = total(playback.cpu_share) < 0.02 && std::fabs(playback.drift) <= BUFFER_FRAMES;
    std::printf("  target (under 2%% of one core, no drift beyond one buffer): %s\n",
                this_met ? "met" : "missed");
    met = met || this_met;
  }
  std::filesystem::remove_all(scratch);
  return met ? 0 : 1;
}

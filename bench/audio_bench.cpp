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

struct Run {
  double cpu_s = 0;  // user and system time of the host kernel and every process it ran
  double wall_s = 0;
  double max_lead = 0, max_lag = 0;  // recorded frames against the clock's, at the samples
  double drift = 0;  // the error's change from the first to the last second, in frames
  int status = -1;
};

double frames_recorded(const std::filesystem::path& wav) {
  struct stat st;
  if (stat(wav.c_str(), &st) != 0 || st.st_size < static_cast<off_t>(HEADER)) return 0;
  return static_cast<double>(st.st_size - HEADER) / 4;
}

// Runs ARGS under the host kernel with tamblin on a machine recording to out.wav; when
// PACE, samples the recording every 20 ms while it grows.
Run run(const std::vector<std::string>& args, bool pace) {
  std::filesystem::path wav = scratch / "out.wav";
  std::vector<std::string> argv = {
      VELMORA_HOST_KERNEL, "run",        "--root",  (scratch / "root").string(),
      "--audio",           wav.string(), "--start", BENCH_TAMBLIN};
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
  Run result;
  struct Sample {
    double t, frames;
  };
  std::vector<Sample> samples;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (pace)
      samples.push_back(
          {std::chrono::duration<double>(Clock::now() - start).count(), frames_recorded(wav)});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  result.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!pace) return result;
  // The clock starts with the first buffer recorded: it took one buffer's time to play.
  std::size_t first = 0;
  while (first < samples.size() && samples[first].frames == 0) ++first;
  double final_frames = frames_recorded(wav);
  std::size_t last = first;
  while (last < samples.size() && samples[last].frames < final_frames) ++last;
  if (first >= last) fail("nothing was recorded");
  double t0 = samples[first].t - samples[first].frames / RATE;
  std::vector<double> errors;
  for (std::size_t i = first; i < last; ++i) {
    double error = samples[i].frames - (samples[i].t - t0) * RATE;
    result.max_lead = std::max(result.max_lead, error);
    result.max_lag = std::max(result.max_lag, -error);
    errors.push_back(error);
  }
  // Mean error over the first and the last second: what remains after the buffer steps.
  std::size_t window = std::min<std::size_t>(errors.size() / 2, 50);
  double head = 0, tail = 0;
  for (std::size_t i = 0; i < window; ++i) {
    head += errors[i];
    tail += errors[errors.size() - 1 - i];
  }
  if (window > 0) result.drift = (tail - head) / static_cast<double>(window);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 30;
  if (seconds < 2) fail("at least 2 seconds");
  char dir[] = "/tmp/velmora-audio-bench-XXXXXX";
  if (!mkdtemp(dir)) fail("mkdtemp failed");
  scratch = dir;
  std::filesystem::create_directories(scratch / "root");
  write_sine(scratch / "root" / "in.wav", seconds);
  write_sine(scratch / "root" / "short.wav", 1);

  // Children's times accumulate over the runs: each run's own is the increase.
  Run idle = run({BENCH_SLEEPER, std::to_string(static_cast<long>(seconds * 1000))}, false);
  Run short_run = run({BENCH_PLAY, "/short.wav"}, false);
  double short_cpu = short_run.cpu_s - idle.cpu_s;
  Run played = run({BENCH_PLAY, "/in.wav"}, true);
  double played_cpu = played.cpu_s - short_run.cpu_s;
  if (idle.status != 0 || short_run.status != 0 || played.status != 0) fail("a run failed");
  double frames = frames_recorded(scratch / "out.wav");
  double audio_s = frames / RATE;
  if (std::fabs(audio_s - std::floor(seconds * RATE) / RATE) > 0.01)
    fail("not every frame was recorded");
  double per_second = (played_cpu - short_cpu) / (audio_s - 1);

  std::printf("audio playback, %.1f s of 44100 Hz stereo through tamblin and play\n", audio_s);
  std::printf("  CPU of host kernel, tamblin and play: %.3f s in all; %.3f s for 1 s of sound\n",
              played_cpu, short_cpu);
  std::printf("  per second of sound beyond the first: %.2f%% of one core\n", 100 * per_second);
  std::printf("  reference, the same machine idle for %.1f s: %.3f s in all (start-up alone)\n",
              idle.wall_s, idle.cpu_s);
  std::printf(
      "  pacing against the monotonic clock: recorded frames lead by at most %.0f and lag by "
      "at most %.0f frames (%.2f and %.2f buffers); drift over the run %.0f frames (%.3f "
      "buffers)\n",
      played.max_lead, played.max_lag, played.max_lead / BUFFER_FRAMES,
      played.max_lag / BUFFER_FRAMES, played.drift, played.drift / BUFFER_FRAMES);
  std::filesystem::remove_all(scratch);
  bool met = per_second < 0.02 && std::fabs(played.drift) <= BUFFER_FRAMES;
  std::printf("  target (under 2%% of one core, no drift beyond one buffer): %s\n",
              met ? "met" : "missed");
  return 0;
}

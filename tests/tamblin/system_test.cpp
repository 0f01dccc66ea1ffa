// tamblin and play under the host kernel: start-up lines and failures, the "audio" scheme
// as clients see it, and the sound checked in the WAV file the emulated controller records,
// read here and by sox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

constexpr std::size_t BLOCK = 4096;
const std::string ALL_PASSED = "[1-9][0-9]* passed, 0 failed\n";

Options with_tamblin() {
  Options options;
  options.daemons = {PROGRAM_TAMBLIN};
  return options;
}

// The machine's options go in the program's place: they end where the program starts.
Outcome run_audio(const Sandbox& sandbox, const std::vector<std::string>& machine,
                  const std::string& program, const std::vector<std::string>& args,
                  const Options& options = with_tamblin()) {
  std::vector<std::string> rest = {(sandbox.root() / "out.wav").string()};
  rest.insert(rest.end(), machine.begin(), machine.end());
  rest.push_back(program);
  rest.insert(rest.end(), args.begin(), args.end());
  return sandbox.run("--audio", rest, options);
}

Outcome run_client(const Sandbox& sandbox, const std::vector<std::string>& args,
                   const std::vector<std::string>& machine = {}) {
  return run_audio(sandbox, machine, PROGRAM_AUDIO_CLIENT, args);
}

// The client passed, and the only other output is the driver's start-up line.
void expect_passed(const Outcome& outcome, const std::string& start_line) {
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::string out = outcome.out;
  std::size_t at = out.find(start_line);
  ASSERT_NE(at, std::string::npos) << out;
  out.erase(at, start_line.size());
  EXPECT_TRUE(std::regex_search(out, std::regex(ALL_PASSED + "$"))) << out;
}

const std::string LINE_44100 = "tamblin: 00:05.0 audio: 44100 Hz stereo 16-bit, irq 5\n";

struct Wav {
  bool valid = false;
  std::uint32_t rate = 0;
  std::string data;
};

std::uint32_t le(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i)
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
  return v;
}

// The recorded file: a 44-byte header whose sizes agree with the file, then the frames.
Wav read_wav(const Sandbox& sandbox) {
  std::string b = guest::read_file(sandbox.root() / "out.wav");
  Wav wav;
  if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") ||
      b.compare(36, 4, "data"))
    return wav;
  wav.rate = le(b, 24, 4);
  wav.valid = le(b, 4, 4) == b.size() - 8 && le(b, 40, 4) == b.size() - 44 && le(b, 20, 2) == 1 &&
              le(b, 22, 2) == 2 && le(b, 34, 2) == 16;
  wav.data = b.substr(44);
  return wav;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

int shell(const std::string& command) {
  return std::system(command.c_str());
}

// sox's reading of a WAV file as raw signed 16-bit samples.
std::string sox_samples(const std::filesystem::path& wav) {
  std::filesystem::path raw = wav.string() + ".raw";
  if (shell("sox '" + wav.string() + "' -t raw -e signed-integer -b 16 '" + raw.string() + "'") !=
      0)
    return "(sox failed)";
  return guest::read_file(raw);
}

// ---------------------------------------------------------------------------------------
// Start-up.

struct StartCase {
  std::string name;
  std::vector<std::string> machine;
  std::string rate;
  std::string line;
  std::string err;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

class StartLine : public testing::TestWithParam<StartCase> {};

// The start-up line, the warning, and the scheme's information text, reads, seek, fstat
// and paths on each kind of machine.
TEST_P(StartLine, IsPrintedAndTheSchemeServes) {
  const StartCase& c = GetParam();
  Sandbox sandbox;
  Outcome outcome = run_client(sandbox, {"info", c.rate}, c.machine);
  expect_passed(outcome, c.line);
  EXPECT_EQ(outcome.err, c.err);
  Wav wav = read_wav(sandbox);
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(std::to_string(wav.rate), c.rate);
}

const std::string NO_VRA = "tamblin: warning: codec runs at 48000 Hz (no variable rate)\n";

INSTANTIATE_TEST_SUITE_P(
    Machines, StartLine,
    testing::Values(StartCase{"interrupt", {}, "44100", LINE_44100, ""},
                    StartCase{"polling",
                              {"--irq-off", "5"},
                              "44100",
                              "tamblin: 00:05.0 audio: 44100 Hz stereo 16-bit, polling\n",
                              ""},
                    StartCase{"other_line",
                              {"--audio-irq", "9"},
                              "44100",
                              "tamblin: 00:05.0 audio: 44100 Hz stereo 16-bit, irq 9\n",
                              ""},
                    StartCase{"line_too_high",
                              {"--audio-irq", "16"},
                              "44100",
                              "tamblin: 00:05.0 audio: 44100 Hz stereo 16-bit, polling\n",
                              ""},
                    StartCase{"no_vra",
                              {"--audio-no-vra"},
                              "48000",
                              "tamblin: 00:05.0 audio: 48000 Hz stereo 16-bit, irq 5\n",
                              NO_VRA},
                    StartCase{"codec_picks_another_rate",
                              {"--audio-rate", "32000"},
                              "32000",
                              "tamblin: 00:05.0 audio: 32000 Hz stereo 16-bit, irq 5\n",
                              "tamblin: warning: codec runs at 32000 Hz (no variable rate)\n"}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
  std::string name;
  std::vector<std::string> machine;
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class StartFailure : public testing::TestWithParam<FailureCase> {};

// The driver ends with its one line; the run stops there, the client never starting.
TEST_P(StartFailure, EndsTheDriverWithItsLine) {
  const FailureCase& c = GetParam();
  Sandbox sandbox;
  Outcome outcome = run_audio(sandbox, c.machine, PROGRAM_PLAY, {"/none.wav"});
  EXPECT_EQ(outcome.status, 127);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, c.err + "velmora: " + PROGRAM_TAMBLIN +
                             " (pid 1): exited with status 1 before registering a scheme\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, StartFailure,
                         testing::Values(FailureCase{"codec_never_ready",
                                                     {"--audio-no-codec"},
                                                     "tamblin: codec not ready\n"},
                                         FailureCase{"reset_never_clears",
                                                     {"--audio-reset-stuck"},
                                                     "tamblin: channel reset timed out\n"}),
                         [](const auto& info) { return info.param.name; });

TEST(Tamblin, WithoutAControllerExitsSilently) {
  Sandbox sandbox;
  Options options = with_tamblin();
  Outcome outcome = sandbox.run(PROGRAM_AUDIO_CLIENT, {"info", "44100"}, options);
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out.find("tamblin: "), std::string::npos) << outcome.out;
}

// ---------------------------------------------------------------------------------------
// What is played.

class Sine : public testing::TestWithParam<std::vector<std::string>> {};

// sox makes a two-tone sine; play writes it in 4096-byte writes; what sox reads back from
// the recording is the same, sample for sample.
TEST_P(Sine, ComesOutSampleForSample) {
  Sandbox sandbox;
  std::filesystem::path sine = sandbox.root() / "sine.wav";
  ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + sine.string() +
                  "' synth 1.7 sine 440 sine 660 vol 0.8"),
            0);
  Outcome outcome = run_audio(sandbox, GetParam(), PROGRAM_PLAY, {"/sine.wav"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::string expected = sox_samples(sine);
  ASSERT_GT(expected.size(), 100000u);
  std::string played = sox_samples(sandbox.root() / "out.wav");
  EXPECT_EQ(played.size(), expected.size());
  EXPECT_TRUE(played == expected) << "the recording differs from the sine";
  Wav wav = read_wav(sandbox);
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.rate, 44100u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Sine,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--irq-off", "5"}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("interrupt")
                                                     : std::string("polling");
                         });

TEST(Tamblin, SmallWritesWaitForAFullBufferOrTheClose) {
  Sandbox sandbox;
  std::string pcm = random_bytes(12000, 1);
  sandbox.write_root_file("pcm.raw", pcm);
  Outcome outcome = run_client(sandbox, {"start"});
  expect_passed(outcome, LINE_44100);
  Wav wav = read_wav(sandbox);
  ASSERT_TRUE(wav.valid);
  EXPECT_TRUE(wav.data == pcm.substr(0, 8192 + 1000));
}

// A close hands over the partly filled buffer, whole frames only; one writer's odd-sized
// writes carry on into its next ones.
TEST(Tamblin, CloseFlushesWholeFrames) {
  struct Case {
    std::size_t written, played, chunk;
  };
  for (Case c : {Case{1000, 1000, 4096}, Case{4099, 4096, 4096}, Case{3 * 8192 + 2, 3 * 8192, 4096},
                 Case{3, 0, 4096}, Case{5 * 4095, 5 * 4095 / 4 * 4, 4095}}) {
    SCOPED_TRACE(c.written);
    Sandbox sandbox;
    std::string pcm = random_bytes(c.written, static_cast<std::uint32_t>(c.written));
    sandbox.write_root_file("pcm.raw", pcm);
    Outcome outcome = run_client(sandbox, {"file", "/pcm.raw", std::to_string(c.chunk)});
    expect_passed(outcome, LINE_44100);
    Wav wav = read_wav(sandbox);
    ASSERT_TRUE(wav.valid);
    EXPECT_TRUE(wav.data == pcm.substr(0, c.played)) << wav.data.size() << " bytes played";
  }
}

// Writer I's file: blocks of random bytes, none equal to another.
std::vector<std::string> write_writer_files(const Sandbox& sandbox, int count, int blocks) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(random_bytes(blocks * BLOCK, 100 + static_cast<std::uint32_t>(i)));
    sandbox.write_root_file("w" + std::to_string(i) + ".raw", files.back());
  }
  return files;
}

// Checks that PLAYED is the writers' blocks, each whole and each writer's in order, with
// nothing lost or added; returns how often the writer changed from one block to the next.
std::size_t check_interleaving(const std::string& played, const std::vector<std::string>& files) {
  std::vector<std::size_t> next(files.size(), 0);
  std::size_t total = 0, switches = 0, last = files.size();
  for (const std::string& f : files) total += f.size();
  EXPECT_EQ(played.size(), total);
  for (std::size_t at = 0; at + BLOCK <= played.size(); at += BLOCK) {
    std::size_t who = files.size();
    for (std::size_t w = 0; w < files.size() && who == files.size(); ++w) {
      if (next[w] < files[w].size() && played.compare(at, BLOCK, files[w], next[w], BLOCK) == 0)
        who = w;
    }
    if (who == files.size()) {
      ADD_FAILURE() << "block at " << at << " is no writer's next block";
      return switches;
    }
    next[who] += BLOCK;
    if (last != files.size() && who != last) ++switches;
    last = who;
  }
  for (std::size_t w = 0; w < files.size(); ++w) EXPECT_EQ(next[w], files[w].size()) << w;
  return switches;
}

TEST(Tamblin, TwoWritersInterleaveAtWriteBoundaries) {
  constexpr int BLOCKS = 120;
  Sandbox sandbox;
  std::vector<std::string> files = write_writer_files(sandbox, 2, BLOCKS);
  Outcome outcome = run_client(sandbox, {"writers", "2", std::to_string(BLOCKS)});
  expect_passed(outcome, LINE_44100);
  Wav wav = read_wav(sandbox);
  ASSERT_TRUE(wav.valid);
  // Both wait on a full ring, so their writes alternate for most of the run.
  EXPECT_GT(check_interleaving(wav.data, files), 20u);
}

TEST(Tamblin, AWriterFarAheadIsAnsweredAtThePaceOfPlayback) {
  Sandbox sandbox;
  sandbox.write_root_file("pcm.raw", random_bytes(64 * BLOCK, 3));
  Outcome outcome = run_client(sandbox, {"pace", "44100", "160"});
  expect_passed(outcome, LINE_44100);
  std::printf("%s", outcome.out.c_str());
}

// Two writes on one handle wait behind ten writers that keep the ring full; their
// processes are killed, which closes the handle: both writes are dropped, the writers play
// on, and the daemon serves the next client.
TEST(Tamblin, ClosingAHandleDropsItsPendingWritesOnly) {
  constexpr int WRITERS = 10, BLOCKS = 16;
  Sandbox sandbox;
  std::vector<std::string> files = write_writer_files(sandbox, WRITERS, BLOCKS);
  std::string c = random_bytes(BLOCK, 6);
  sandbox.write_root_file("a.raw", random_bytes(2 * BLOCK, 4));
  sandbox.write_root_file("c.raw", c);
  Outcome outcome = run_client(sandbox, {"drop", std::to_string(WRITERS), std::to_string(BLOCKS)});
  expect_passed(outcome, LINE_44100);
  Wav wav = read_wav(sandbox);
  ASSERT_TRUE(wav.valid);
  ASSERT_GE(wav.data.size(), c.size());
  EXPECT_EQ(wav.data.substr(wav.data.size() - c.size()), c) << "the last client's sound";
  check_interleaving(wav.data.substr(0, wav.data.size() - c.size()), files);
}

// A handle that ends on a half frame and closes while another writer's write waits takes
// the half frame with it: the other writer's samples stay on frame boundaries.
TEST(Tamblin, AHalfFrameLeftByAClosedHandleDoesNotShiftOthers) {
  constexpr int BLOCKS = 80;
  constexpr std::size_t ODD = 4094;
  Sandbox sandbox;
  std::vector<std::string> files = write_writer_files(sandbox, 1, BLOCKS);
  std::string odd = random_bytes(ODD, 7);
  sandbox.write_root_file("a.raw", odd);
  Outcome outcome = run_client(sandbox, {"oddclose", std::to_string(BLOCKS), std::to_string(ODD)});
  expect_passed(outcome, LINE_44100);
  Wav wav = read_wav(sandbox);
  ASSERT_TRUE(wav.valid);
  std::string whole = odd.substr(0, ODD / 4 * 4);
  std::size_t at = wav.data.find(whole);
  ASSERT_NE(at, std::string::npos) << "the short sound's whole frames are missing";
  EXPECT_EQ(at % 4, 0u);
  std::string rest = wav.data;
  rest.erase(at, whole.size());
  EXPECT_EQ(rest.size(), files[0].size());
  EXPECT_TRUE(rest == files[0]) << "the writer's samples moved";
}

// ---------------------------------------------------------------------------------------
// The whole system, and a run cut short.

// Starts the host kernel with ARGV (after its path), output to files in the sandbox.
pid_t start_kernel(const Sandbox& sandbox, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {guest::kernel_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = (sandbox.root().parent_path() / "kernel.out").string();
  pid_t child = fork();
  if (child == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    guest::exec_child(argv, null, fd, fd);
  }
  return child;
}

int wait_kernel(pid_t child) {
  int status = 0;
  // A guard against a hang, not a timing check.
  for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The system's daemons from initfs:bin, then play, on the default machine.
TEST(Boot, PlaysAWavFileFromTheRootIntoTheRecording) {
  Sandbox sandbox;
  for (auto [name, path] : {std::pair{"tamblin", PROGRAM_TAMBLIN}, std::pair{"play", PROGRAM_PLAY}})
    guest::install_program(sandbox.initfs(), std::string("bin/") + name, path);
  std::filesystem::path tone = sandbox.root() / "tone.wav";
  ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + tone.string() +
                  "' synth 1.2 sine 523 vol 0.5"),
            0);
  pid_t kernel = start_kernel(
      sandbox,
      {"boot", "--root", sandbox.root().string(), "--initfs", sandbox.initfs().string(), "--net",
       "none", "--audio", (sandbox.root() / "out.wav").string(), "initfs:bin/play", "/tone.wav"});
  EXPECT_EQ(wait_kernel(kernel), 0)
      << guest::read_file(sandbox.root().parent_path() / "kernel.out");
  std::string played = sox_samples(sandbox.root() / "out.wav");
  EXPECT_TRUE(played == sox_samples(tone)) << played.size() << " bytes recorded";
}

// A terminating signal ends the run at once; the recording stays a valid WAV file with
// what was played so far.
TEST(Tamblin, ARunCutShortLeavesAValidRecording) {
  Sandbox sandbox;
  std::filesystem::path tone = sandbox.root() / "long.wav";
  ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 -e signed-integer '" + tone.string() +
                  "' synth 20 sine 440"),
            0);
  std::filesystem::path wav = sandbox.root() / "out.wav";
  pid_t kernel =
      start_kernel(sandbox, {"run", "--root", sandbox.root().string(), "--start", PROGRAM_TAMBLIN,
                             "--audio", wav.string(), PROGRAM_PLAY, "/long.wav"});
  // Until a second or so has been played.
  auto recorded_bytes = [&] {
    std::error_code none_yet;
    std::uintmax_t size = std::filesystem::file_size(wav, none_yet);
    return none_yet ? 0 : size;
  };
  for (int i = 0; i < 300 && recorded_bytes() < 44 + 44100 * 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(kernel, SIGTERM);
  EXPECT_EQ(wait_kernel(kernel), 128 + SIGTERM);
  Wav recorded = read_wav(sandbox);
  EXPECT_TRUE(recorded.valid);
  EXPECT_GE(recorded.data.size(), 44100u * 4);
  EXPECT_LT(recorded.data.size(), 20u * 44100 * 4);
  // What was recorded is the start of the sound.
  std::string whole = sox_samples(tone);
  EXPECT_TRUE(whole.compare(0, recorded.data.size(), recorded.data) == 0);
}

// ---------------------------------------------------------------------------------------
// The player's refusals.

struct RefusalCase {
  std::string name;
  std::string sox_format;  // sox output options; empty: a text file
  std::string what;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class PlayRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(PlayRefuses, NamesTheFileAndWhatDiffers) {
  const RefusalCase& c = GetParam();
  Sandbox sandbox;
  std::filesystem::path file = sandbox.root() / "in.wav";
  if (c.sox_format.empty()) {
    sandbox.write_root_file("in.wav", "just some text, long enough to be read as a header\n");
  } else {
    ASSERT_EQ(shell("sox -n " + c.sox_format + " '" + file.string() + "' synth 0.2 sine 440"), 0);
  }
  Outcome outcome = run_audio(sandbox, {}, PROGRAM_PLAY, {"/in.wav"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "play: /in.wav: " + c.what + "\n");
  Wav wav = read_wav(sandbox);
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.data.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlayRefuses,
    testing::Values(
        RefusalCase{"text", "", "not a WAV file"},
        RefusalCase{"mono", "-r 44100 -c 1 -b 16 -e signed-integer", "1 channels, not 2"},
        RefusalCase{"eight_bit", "-r 44100 -c 2 -b 8 -e unsigned-integer",
                    "8-bit samples, not 16-bit"},
        RefusalCase{"float", "-r 44100 -c 2 -b 32 -e floating-point", "not integer PCM (format 3)"},
        RefusalCase{"other_rate", "-r 48000 -c 2 -b 16 -e signed-integer",
                    "48000 Hz, but audio: plays at 44100 Hz"}),
    [](const auto& info) { return info.param.name; });

TEST(Play, PlaysAtTheRateOfACodecWithoutVariableRate) {
  Sandbox sandbox;
  std::filesystem::path file = sandbox.root() / "in.wav";
  ASSERT_EQ(shell("sox -n -r 48000 -c 2 -b 16 -e signed-integer '" + file.string() +
                  "' synth 0.5 sine 1000"),
            0);
  Outcome outcome = run_audio(sandbox, {"--audio-no-vra"}, PROGRAM_PLAY, {"/in.wav"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, NO_VRA);
  Wav wav = read_wav(sandbox);
  EXPECT_EQ(wav.rate, 48000u);
  EXPECT_TRUE(sox_samples(sandbox.root() / "out.wav") == sox_samples(file));
}

}  // namespace

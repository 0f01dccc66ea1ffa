// The shipped printf family against the host C library, byte for byte: printf_gen, built
// once as a velmora program on our libc and run under the host kernel, and once as a host
// program on the host's library, prints the same generated samples (a double, a long
// double or an integer, character, string or pointer directive each, with ordinary text,
// "%%" and now and then a %n around it) through snprintf and one more entry point of the
// family; the two outputs must agree line for line.
//
// Where the two libraries are meant to differ, the generator does not make the sample:
//   - e, E with a precision above 1099: digits past the 1100th significant one are zeros;
//     the host prints the exact digits. A double has at most 767 significant digits, so
//     only long doubles stay at 1099; doubles go up to 1200.
//   - f, F beyond 1100 significant digits: rounded at the 1100th digit, zeros after; the
//     host is exact. Below 2^63 a value has at most 19 integer digits, 1099 with the
//     fraction; from 2^63 up it is an integer whose fraction digits are zeros. So only an
//     integer part of more than 1100 digits differs: long doubles from 10^1100 up, which
//     get e or E instead.
//   - g, G with a precision above 1076 would pass one of the two limits above.
//   - p: the '+' and ' ' flags give no sign; the host prints one. A null pointer prints
//     0x0 (the host prints "(nil)"); the edge-case table covers it.
//   - g, G with '#' where rounding carries into the e style (999999.9999999999 to six
//     digits is 1e+06): the P - 1 fraction zeros stay, "1.00000e+06", as %#.5e prints it;
//     the host's %#g drops them, "1.e+06". There '#' is left out.
//   - Integer precisions above 301 add at most 300 zeros; samples stay at 301 and below,
//     the edge-case table covers the limit.
//   - s of NULL with a precision below 6: the first bytes of "(null)"; the host prints
//     nothing. NULL comes only without a precision or with one of 6 and more.
// Only canonical long double encodings are generated: the host does not print
// pseudo-denormals, unnormals and pseudo-infinities as values.
//
// Each test prints its sample count and time. PRINTF_KERNEL_SOAK=N runs N times as many
// samples (the test labelled "long" sets it). A single sample reruns with
// `printf_gen MODE SEED INDEX 1` on either side.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "guest_run.hpp"

namespace {

// Samples per run of the generator: one run of the slowest mode stays well within the
// run limit of the guest helper, and a few runs at once keep every core busy.
constexpr uint64_t kChunk = 50000;
constexpr size_t kMaxReported = 10;
constexpr size_t kShownCharacters = 600;

uint64_t soak_factor() {
  const char* text = std::getenv("PRINTF_KERNEL_SOAK");
  uint64_t factor = text != nullptr ? std::strtoull(text, nullptr, 10) : 1;
  return factor == 0 ? 1 : factor;
}

std::vector<std::string> arguments(const char* mode, uint64_t seed, uint64_t first,
                                   uint64_t count) {
  return {mode, std::to_string(seed), std::to_string(first), std::to_string(count)};
}

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

Run run_host(const std::vector<std::string>& args) {
  std::string command = HOST_PRINTF_GEN;
  for (const std::string& arg : args) command += " " + arg;
  Run run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[1 << 16];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

Run run_guest(const std::vector<std::string>& args) {
  guest::Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_PRINTF_GEN, args);
  return {outcome.status, std::move(outcome.out), std::move(outcome.err)};
}

std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.data() + start, end - start);
    start = end + 1;
  }
  return lines;
}

std::string shortened(std::string_view line) {
  if (line.size() <= kShownCharacters) return std::string(line);
  return std::string(line.substr(0, kShownCharacters)) + "... (" + std::to_string(line.size()) +
         " characters)";
}

// The sample's inputs: its index, format and arguments, up to the first " =".
std::string_view inputs_of(std::string_view line) {
  size_t mark = line.find(" =");
  return mark == std::string_view::npos ? line : line.substr(0, mark);
}

struct Mismatch {
  uint64_t sample;
  std::string report;
};

// What the runs of one mode found.
class Findings {
 public:
  void add(uint64_t sample, std::string report) {
    std::lock_guard<std::mutex> guard(lock_);
    ++count_;
    mismatches_.push_back({sample, std::move(report)});
    // Only the first ones by sample index are reported.
    std::sort(mismatches_.begin(), mismatches_.end(),
              [](const Mismatch& a, const Mismatch& b) { return a.sample < b.sample; });
    if (mismatches_.size() > kMaxReported) mismatches_.pop_back();
  }
  void compared(uint64_t lines) { lines_ += lines; }
  uint64_t count() const { return count_; }
  uint64_t lines() const { return lines_; }
  const std::vector<Mismatch>& first() const { return mismatches_; }

 private:
  std::mutex lock_;
  std::vector<Mismatch> mismatches_;
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> lines_{0};
};

// Runs both sides for samples [first, first + count) and compares them line by line.
void compare_chunk(const char* mode, uint64_t seed, uint64_t first, uint64_t count,
                   Findings& findings) {
  std::vector<std::string> args = arguments(mode, seed, first, count);
  Run host = run_host(args);
  Run ours = run_guest(args);
  std::string where = std::string(mode) + " seed " + std::to_string(seed) + " samples " +
                      std::to_string(first) + ".." + std::to_string(first + count - 1);
  if (host.status != 0 || ours.status != 0 || !ours.err.empty()) {
    findings.add(first, where + ": host status " + std::to_string(host.status) + ", ours " +
                            std::to_string(ours.status) + " " + ours.err);
    return;
  }
  std::vector<std::string_view> host_lines = lines_of(host.out);
  std::vector<std::string_view> our_lines = lines_of(ours.out);
  if (host_lines.size() != count || our_lines.size() != count) {
    findings.add(first, where + ": " + std::to_string(host_lines.size()) +
                            " lines from the host, " + std::to_string(our_lines.size()) +
                            " from ours, " + std::to_string(count) + " expected");
  }
  size_t n = std::min(host_lines.size(), our_lines.size());
  for (size_t i = 0; i < n; ++i) {
    if (our_lines[i] == host_lines[i]) continue;
    std::string_view inputs = inputs_of(host_lines[i]);
    bool same_inputs = inputs_of(our_lines[i]) == inputs;
    findings.add(first + i, "sample " + std::to_string(first + i) + " (" + mode + " seed " +
                                std::to_string(seed) + ")" +
                                (same_inputs ? "" : ", the generated inputs differ") +
                                "\n  ours: " + shortened(our_lines[i]) +
                                "\n  host: " + shortened(host_lines[i]));
  }
  findings.compared(n);
}

// Every sample of the mode, in chunks on several threads.
void run_mode(const char* mode, uint64_t seed, uint64_t samples) {
  auto start = std::chrono::steady_clock::now();
  uint64_t chunks = (samples + kChunk - 1) / kChunk;
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, chunks));
  Findings findings;
  std::atomic<uint64_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (uint64_t c; (c = next++) < chunks;) {
        uint64_t first = c * kChunk;
        compare_chunk(mode, seed, first, std::min(kChunk, samples - first), findings);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  for (const Mismatch& m : findings.first()) ADD_FAILURE() << m.report;
  EXPECT_EQ(findings.count(), 0u) << "mismatches in " << samples << " " << mode << " samples";
  EXPECT_EQ(findings.lines(), samples);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %llu samples compared in %.1f s (%u runs at a time)\n", mode,
              static_cast<unsigned long long>(findings.lines()), seconds, threads);
}

TEST(PrintfKernelDifferential, Doubles) {
  run_mode("double", 0x5eed0011, 1000000 * soak_factor());
}

TEST(PrintfKernelDifferential, LongDoubles) {
  run_mode("long", 0x5eed0012, 1000000 * soak_factor());
}

TEST(PrintfKernelDifferential, IntegersCharactersStringsPointers) {
  run_mode("integer", 0x5eed0013, 500000 * soak_factor());
}

}  // namespace

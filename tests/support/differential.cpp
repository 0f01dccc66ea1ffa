/*
 * Collects the text of a host shell command or of a sandboxed program for comparison; a bad ending
 * is reported as a non-fatal GoogleTest failure, so the text read so far is still returned.
 */
#include "differential.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "guest_run.hpp"

namespace guest {

std::string host_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[1 << 16];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // pclose returns a wait status, so a nonzero exit and a death by signal both fail here.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

std::string guest_output(const std::string& program, const std::vector<std::string>& args) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(program, args);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  return outcome.out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b"; the final newline adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

long count_from_environment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atol(text) : fallback;
}

}  // namespace guest

// Differential runs: one generator built against our C library and run under the
// host kernel, and the same generator built against the host's C library and run
// natively; their outputs are compared line by line.
#pragma once

#include <string>
#include <vector>

namespace guest {

// Everything COMMAND (a host shell command line) prints on standard output; a
// command that fails fails the current test.
std::string host_output(const std::string& command);

// Everything PROGRAM prints under the host kernel; it must end with status 0 and
// print nothing on standard error.
std::string guest_output(const std::string& program, const std::vector<std::string>& args);

std::vector<std::string> lines_of(const std::string& text);

// A count set in the environment variable NAME for longer runs, or FALLBACK.
long count_from_environment(const char* name, long fallback);

}  // namespace guest

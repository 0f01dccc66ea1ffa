// Loading velmora executables: what counts as one, and the registers a
// process starts with.
#pragma once

#include <string>
#include <vector>

#include "file.hpp"
#include "process.hpp"
#include "trap/platform.hpp"

namespace kernel {

// A velmora executable is a static x86-64 ELF executable without an
// interpreter. Returns an empty string when PATH is one, else why not.
std::string check_executable(const std::string& path);

// Sets the entry registers from the stack the host built at exec: rdi argc,
// rsi argv, rdx program-header address, rcx their count, r8 envp when the
// program was given an environment (even an empty one), else 0.
bool set_entry_registers(const trap::GuestThread& thread, bool has_environment);

// Replaces the caller's image with the velmora executable PATH (as the caller
// named it), run with ARGV and ENVP; HAS_ENVIRONMENT tells the new image
// whether it was given one. T, the calling thread, must be the process's
// first. On success T is its only thread, at the new image's entry.
Outcome exec_program(CallContext& ctx, Thread& t, const std::string& path,
                     const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                     bool has_environment);

}  // namespace kernel

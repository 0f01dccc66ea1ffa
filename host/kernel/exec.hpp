// Loading velmora executables: what counts as one, and the registers a
// process starts with.
#pragma once

#include <string>

#include "trap/tracee.hpp"

namespace kernel {

// A velmora executable is a static x86-64 ELF executable without an
// interpreter. Returns an empty string when PATH is one, else why not.
std::string check_executable(const std::string& path);

// Sets the entry registers from the stack the host built at exec: rdi argc,
// rsi argv, rdx program-header address, rcx their count, r8 envp when the
// program was given an environment (even an empty one), else 0.
bool set_entry_registers(const trap::Tracee& tracee, bool has_environment);

}  // namespace kernel

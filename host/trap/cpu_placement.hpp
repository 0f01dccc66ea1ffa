// Keeps a tracer and everything it traces on one CPU. A hand-over between a
// tracee and its tracer on different CPUs wakes a halted CPU twice per stop,
// which costs several times the stop itself on virtual machines.
#pragma once

#include <optional>
#include <string>

namespace trap {

// The CPU this process now runs on, held for the life of the process. Parallel
// instances claim different CPUs while there are free ones.
struct CpuPlacement {
  int cpu = -1;         // -1: not pinned
  bool shared = false;  // every allowed CPU was claimed; this one is shared
};

// Where the claims of this user's instances are kept.
std::string default_claims_path();

// Pins the calling process (and so every thread and child it makes later) to
// `wanted`, or to an allowed CPU that no other instance of this user holds.
// Call it before starting any thread. Returns nothing and fills `error` when
// the CPU cannot be used.
std::optional<CpuPlacement> pin_to_one_cpu(std::optional<int> wanted, std::string& error,
                                           const std::string& claims_path = default_claims_path());

}  // namespace trap

// What any way of trapping a guest costs at the least on this machine, so that a
// benchmark's figures can be read against it: a hand-over between two processes
// and back (what a host kernel in a process of its own pays per guest event, the
// trap itself aside), and a KVM exit and re-entry (the other trap mechanism a
// host kernel could use).
#pragma once

#include <optional>
#include <string>

namespace bench {

// Microseconds for one byte through a pipe to another process and one byte back,
// the two on the calling thread's CPU.
double hand_over_us(long count);

// Microseconds for one ring-3 port read in a 64-bit KVM guest to exit to this
// process and go on; nothing, with WHY, where KVM cannot run such a guest.
std::optional<double> kvm_port_exit_us(long count, std::string& why);

}  // namespace bench

// Port I/O instructions carried out for a guest with port rights: the decode of
// the instruction a thread faulted on, and its effect on the machine's ports, the
// guest's memory and its registers.
#pragma once

#include <cstdint>
#include <string>

#include "hw/ports.hpp"
#include "process.hpp"
#include "trap/platform.hpp"
#include "trap/port_io.hpp"

namespace kernel {

// The most data one trap moves for a string instruction: the rest waits for the
// guest's next trap on it, so that one guest's long transfer cannot hold the others.
constexpr std::uint64_t MAX_STRING_TRAP_BYTES = 64 * 1024;

// The port instruction at IP that a thread of P stopped on, decoded once and kept
// (in P) while its bytes stay the same; null when there is none.
const trap::PortInstruction* port_instruction_at(Process& p, const trap::GuestThread& thread,
                                                 std::uint64_t ip);

// Carries out INSN, which the thread stopped with REGS sits on, and updates REGS as
// the CPU would: rax for in, rdi, rsi and rcx for the string forms, rip past the
// instruction once it is done. False when the memory of a string form cannot be
// read (outs) or written (ins): nothing of REGS is to be kept, and the guest faults.
// TRACE, unless null, gets the line that describes what was done.
bool run_port_instruction(const trap::PortInstruction& insn, trap::Registers& regs,
                          hw::PortMap& ports, const trap::GuestMemory& memory, std::string* trace);

}  // namespace kernel

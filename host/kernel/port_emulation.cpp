#include "port_emulation.hpp"

#include <cstring>
#include <memory>

#include "debug/trace.hpp"

namespace kernel {

namespace {

std::uint32_t value_mask(unsigned size) {
  return size == 4 ? 0xFFFFFFFFu : (size == 2 ? 0xFFFFu : 0xFFu);
}

void run_plain(const trap::PortInstruction& insn, trap::Registers& regs, hw::PortMap& ports,
               std::string* trace) {
  std::uint16_t port = insn.port_in_dx ? static_cast<std::uint16_t>(regs.rdx) : insn.immediate;
  std::uint32_t mask = value_mask(insn.size);
  if (insn.kind == trap::PortInstruction::In) {
    std::uint64_t value = ports.in(port, insn.size) & mask;
    // A 32-bit result clears the upper half; narrower ones keep the bits above them.
    regs.rax = insn.size == 4 ? value : (regs.rax & ~std::uint64_t{mask}) | value;
  } else {
    ports.out(port, insn.size, static_cast<std::uint32_t>(regs.rax) & mask);
  }
  if (trace)
    *trace = debug::describe_port(insn.kind == trap::PortInstruction::In, insn.size, port,
                                  static_cast<std::uint32_t>(regs.rax) & mask);
  regs.rip += insn.length;
}

// Where element K of STEP sits in its block: going down, the first is at the top.
std::uint64_t element_offset(const trap::StringStep& step, std::uint64_t k, unsigned size) {
  return (step.down ? step.count - 1 - k : k) * size;
}

bool run_string(const trap::PortInstruction& insn, trap::Registers& regs, hw::PortMap& ports,
                const trap::GuestMemory& memory, std::string* trace) {
  trap::StringStep step = trap::plan_string_step(insn, regs, MAX_STRING_TRAP_BYTES);
  std::uint16_t port = static_cast<std::uint16_t>(regs.rdx);
  unsigned size = insn.size;
  std::uint64_t bytes = step.count * size;
  // One copy of the guest's memory per trap, never one per element. Element values
  // travel in x86 memory order, low byte first.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes ? bytes : 1]);
  bool in = insn.kind == trap::PortInstruction::Ins;
  if (in) {
    for (std::uint64_t k = 0; k < step.count; ++k) {
      std::uint32_t value = ports.in(port, static_cast<int>(size));
      std::memcpy(block.get() + element_offset(step, k, size), &value, size);
    }
    // Memory that cannot be written faults the guest; what was read from the port
    // for this step is lost, as a CPU loses the element its store faulted on.
    if (!memory.write(step.low, block.get(), bytes)) return false;
  } else {
    // All of it is read before any port sees a write.
    if (!memory.read(step.low, block.get(), bytes)) return false;
    for (std::uint64_t k = 0; k < step.count; ++k) {
      std::uint32_t value = 0;
      std::memcpy(&value, block.get() + element_offset(step, k, size), size);
      ports.out(port, static_cast<int>(size), value);
    }
  }
  if (trace) {
    std::uint64_t first = step.count ? step.low + element_offset(step, 0, size) : step.low;
    *trace = debug::describe_string_port(in, insn.repeat, size, port, step.count, first);
  }
  trap::finish_string_step(insn, step, regs);
  return true;
}

bool same_code(const std::uint8_t* code, std::size_t n, const trap::PortInstruction& insn) {
  return n >= insn.length && std::memcmp(code, insn.code, insn.length) == 0;
}

}  // namespace

const trap::PortInstruction* port_instruction_at(Process& p, const trap::GuestThread& thread,
                                                 std::uint64_t ip) {
  auto cached = p.port_decodes.find(ip);
  // Bytes in memory the guest cannot write change only with the mappings: no need to
  // look at them again until then.
  if (cached != p.port_decodes.end() && cached->second.fixed &&
      cached->second.generation == p.mapping_generation)
    return &cached->second.insn;
  std::uint8_t code[15];
  std::size_t n = thread.read_some(ip, code, sizeof code);
  if (cached != p.port_decodes.end() && !same_code(code, n, cached->second.insn)) {
    p.port_decodes.erase(cached);
    cached = p.port_decodes.end();
  }
  if (cached == p.port_decodes.end()) {
    std::optional<trap::PortInstruction> insn = trap::decode_port_io(code, n);
    if (!insn) return nullptr;
    cached = p.port_decodes.emplace(ip, PortDecode{*insn}).first;
  }
  PortDecode& decode = cached->second;
  // Where it lies is looked up once for each generation of the mappings.
  if (decode.generation != p.mapping_generation) {
    decode.fixed = thread.in_fixed_code(ip, decode.insn.length);
    decode.generation = p.mapping_generation;
  }
  return &decode.insn;
}

bool run_port_instruction(const trap::PortInstruction& insn, trap::Registers& regs,
                          hw::PortMap& ports, const trap::GuestMemory& memory, std::string* trace) {
  if (insn.is_string()) return run_string(insn, regs, ports, memory, trace);
  run_plain(insn, regs, ports, trace);
  return true;
}

}  // namespace kernel

/*
 * Models configuration space as 64 dwords for each function and routes bus accesses to the
 * function addressed. Reads of an absent function return all ones, and writes to one are dropped.
 * A function accepts writes to its command register, implemented base addresses and interrupt
 * line, and ignores the rest. The change hooks run after the new value is stored, so a device
 * model can read it back from there.
 */
#include "pci.hpp"

namespace hw {

namespace {

constexpr std::uint8_t REG_COMMAND = 0x04;
constexpr std::uint8_t REG_HEADER = 0x0C;
constexpr std::uint8_t REG_BAR0 = 0x10;
constexpr std::uint8_t REG_INTERRUPT = 0x3C;
constexpr std::uint32_t MULTIFUNCTION_BIT = 1u << 23;
// Command bits a driver may set: I/O, memory, bus master, parity, SERR, no interrupts.
constexpr std::uint32_t COMMAND_WRITABLE = 0x0547;

}  // namespace

PciFunction::PciFunction(const Identity& id) {
  config_[0] = static_cast<std::uint32_t>(id.device) << 16 | id.vendor;
  config_[2] = static_cast<std::uint32_t>(id.class_code) << 24 |
               static_cast<std::uint32_t>(id.subclass) << 16 |
               static_cast<std::uint32_t>(id.prog_if) << 8;
  config_[11] = static_cast<std::uint32_t>(id.subsystem) << 16 | id.subsystem_vendor;
}

void PciFunction::set_bar(int index, std::uint32_t size, bool io, std::uint32_t base) {
  // A nonzero size is what marks the register as implemented for later writes. The mask needs a
  // power of two: 16 bytes of I/O at 0xC000 are stored as 0xC001, bit 0 marking I/O space.
  bar_size_[index] = size;
  config_[REG_BAR0 / 4 + index] = (base & ~(size - 1)) | (io ? 1u : 0u);
}

void PciFunction::set_interrupt(std::uint8_t line, std::uint8_t pin) {
  config_[REG_INTERRUPT / 4] = static_cast<std::uint32_t>(pin) << 8 | line;
}

void PciFunction::set_multifunction() { config_[REG_HEADER / 4] |= MULTIFUNCTION_BIT; }

// Offsets round down to their dword, so 0x3D returns the whole of config_[15].
std::uint32_t PciFunction::read(std::uint8_t offset) const { return config_[(offset & 0xFC) / 4]; }

std::uint32_t PciFunction::bar_base(int index) const {
  std::uint32_t v = config_[REG_BAR0 / 4 + index];
  // An I/O register keeps 2 low bits for flags and a memory register 4, so bit 0 selects the mask.
  return v & ((v & 1) ? ~3u : ~15u);
}

void PciFunction::write(std::uint8_t offset, std::uint32_t value) {
  offset &= 0xFC;
  if (offset == REG_COMMAND) {
    // The status half is not written this way.
    config_[1] = (config_[1] & ~COMMAND_WRITABLE) | (value & COMMAND_WRITABLE);
    on_command_changed();
  } else if (offset >= REG_BAR0 && offset < REG_BAR0 + 4 * BARS) {
    int index = (offset - REG_BAR0) / 4;
    std::uint32_t size = bar_size_[index];
    if (size == 0) return;  // not implemented: reads 0 whatever is written
    // The type bits are carried over from the old value, so a driver cannot turn an I/O register
    // into a memory one. All ones written to a 16-byte I/O register read back as 0xFFFFFFF1.
    std::uint32_t type = config_[offset / 4] & ((config_[offset / 4] & 1) ? 3u : 15u);
    // Writing all ones reads back the size mask, as sizing expects.
    config_[offset / 4] = (value & ~(size - 1)) | type;
    on_bar_moved(index);
  } else if (offset == REG_INTERRUPT) {
    // Only the line byte changes; the pin in bits 8 to 15 keeps its value.
    config_[offset / 4] = (config_[offset / 4] & ~0xFFu) | (value & 0xFF);
  }
}

void PciBus::add(std::uint8_t slot, std::uint8_t function, PciFunction* device) {
  // Adding a second device at the same slot and function replaces the first. The map does not own
  // what it points to.
  functions_[static_cast<std::uint16_t>(slot << 3 | function)] = device;
}

PciFunction* PciBus::find(std::uint32_t address) const {
  if ((address >> 16) != 0) return nullptr;  // only bus 0 exists
  // Bits 8 to 15 already have the key's layout: address 0x1800 gives 0x18, slot 3 function 0.
  auto it = functions_.find(static_cast<std::uint16_t>((address >> 8) & 0xFF));
  return it == functions_.end() ? nullptr : it->second;
}

std::uint32_t PciBus::read(std::uint32_t address) const {
  PciFunction* f = find(address);
  return f ? f->read(static_cast<std::uint8_t>(address & 0xFC)) : ABSENT;
}

void PciBus::write(std::uint32_t address, std::uint32_t value) {
  if (PciFunction* f = find(address)) f->write(static_cast<std::uint8_t>(address & 0xFC), value);
}

}  // namespace hw

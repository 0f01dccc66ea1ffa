// PCI configuration space of bus 0: the functions present and their
// registers, as configuration mechanism #1 addresses them.
#pragma once

#include <array>
#include <cstdint>
#include <map>

namespace hw {

class PciFunction {
 public:
  struct Identity {
    std::uint16_t vendor;
    std::uint16_t device;
    std::uint8_t class_code;
    std::uint8_t subclass;
    std::uint8_t prog_if;
    std::uint16_t subsystem_vendor = 0;
    std::uint16_t subsystem = 0;
  };

  explicit PciFunction(const Identity& id);
  virtual ~PciFunction() = default;

  // A base address register of SIZE bytes (a power of two) in I/O or memory space.
  void set_bar(int index, std::uint32_t size, bool io, std::uint32_t base);
  void set_interrupt(std::uint8_t line, std::uint8_t pin);
  void set_multifunction();

  std::uint32_t read(std::uint8_t offset) const;
  void write(std::uint8_t offset, std::uint32_t value);

  std::uint32_t bar_base(int index) const;
  std::uint16_t command() const { return static_cast<std::uint16_t>(config_[1]); }
  std::uint8_t interrupt_line() const { return static_cast<std::uint8_t>(config_[15]); }

 protected:
  // Device models hear of the changes that move or switch them.
  virtual void on_bar_moved(int /*index*/) {}
  virtual void on_command_changed() {}

 private:
  static constexpr int BARS = 6;
  std::array<std::uint32_t, 64> config_{};
  std::array<std::uint32_t, BARS> bar_size_{};
};

class PciBus {
 public:
  static constexpr std::uint32_t ABSENT = 0xFFFFFFFF;

  void add(std::uint8_t slot, std::uint8_t function, PciFunction* device);
  // ADDRESS: bus << 16 | slot << 11 | function << 8 | offset.
  std::uint32_t read(std::uint32_t address) const;
  void write(std::uint32_t address, std::uint32_t value);
  static bool valid_address(std::uint64_t address) { return address <= 0xFFFFFF; }

 private:
  PciFunction* find(std::uint32_t address) const;
  std::map<std::uint16_t, PciFunction*> functions_;  // by slot << 3 | function
};

}  // namespace hw

// Device access for drivers: port I/O, interrupt lines, DMA memory and PCI configuration
// space. The PCI decoding and scan are templates over the configuration reader, so that
// they can be exercised against a fake configuration space as well as the kernel's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "result.hpp"
#include "syscall.hpp"
#include "vec.hpp"

namespace tessel {

// Port I/O: single instructions, inlined at each use. Without the right granted by iopl
// the kernel stops the process.
inline std::uint8_t inb(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}
inline std::uint16_t inw(std::uint16_t port) {
  std::uint16_t value;
  asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}
inline std::uint32_t inl(std::uint16_t port) {
  std::uint32_t value;
  asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}
inline void outb(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}
inline void outw(std::uint16_t port, std::uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port) : "memory");
}
inline void outl(std::uint16_t port, std::uint32_t value) {
  asm volatile("outl %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// String port I/O: COUNT elements between the port and BUFFER, each one `rep ins` or
// `rep outs` instruction (the kernel carries out a trapped one whole). The direction
// flag is clear at every call, as the ABI has it, so the buffer is walked upwards;
// elements sit in it in memory order, low byte first.
inline void insb(std::uint16_t port, void* buffer, std::size_t count) {
  asm volatile("rep insb" : "+D"(buffer), "+c"(count) : "d"(port) : "memory");
}
inline void insw(std::uint16_t port, void* buffer, std::size_t count) {
  asm volatile("rep insw" : "+D"(buffer), "+c"(count) : "d"(port) : "memory");
}
inline void insl(std::uint16_t port, void* buffer, std::size_t count) {
  asm volatile("rep insl" : "+D"(buffer), "+c"(count) : "d"(port) : "memory");
}
inline void outsb(std::uint16_t port, const void* buffer, std::size_t count) {
  asm volatile("rep outsb" : "+S"(buffer), "+c"(count) : "d"(port) : "memory");
}
inline void outsw(std::uint16_t port, const void* buffer, std::size_t count) {
  asm volatile("rep outsw" : "+S"(buffer), "+c"(count) : "d"(port) : "memory");
}
inline void outsl(std::uint16_t port, const void* buffer, std::size_t count) {
  asm volatile("rep outsl" : "+S"(buffer), "+c"(count) : "d"(port) : "memory");
}

// The 8 bytes an interrupt line hands out; opaque to drivers, handed back as they came.
struct IrqToken {
  std::uint8_t bytes[8] = {};
};

// An open descriptor on "irq:" and a line number.
class IrqLine {
 public:
  // Opens "irq:" followed by `line` in decimal, read-write.
  static Result<IrqLine> open(std::uint64_t line);

  std::uint64_t fd() const { return fd_; }
  std::uint64_t line() const { return line_; }

  // Blocks until an interrupt on the line is pending.
  Result<IrqToken> wait() const;
  // True when an interrupt is pending or arrives within `timeout_ms`.
  Result<bool> pending_within(std::uint64_t timeout_ms) const;
  // Hands the token back once the device has been serviced.
  Result<std::uint64_t> acknowledge(const IrqToken& token) const;

 private:
  IrqLine(std::uint64_t fd, std::uint64_t line) : fd_(fd), line_(line) {}
  std::uint64_t fd_;
  std::uint64_t line_;
};

// One block of physically contiguous memory; never released.
struct DmaBuffer {
  std::uint64_t phys;
  std::uint64_t virt;
  std::uint64_t size;

  std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(virt); }
};

// Physically contiguous memory mapped into the process.
Result<DmaBuffer> dma_alloc(std::uint64_t size);

struct PciAddress {
  std::uint8_t bus;
  std::uint8_t slot;
  std::uint8_t function;

  friend constexpr bool operator==(PciAddress a, PciAddress b) {
    return a.bus == b.bus && a.slot == b.slot && a.function == b.function;
  }
};

// The configuration address the kernel takes for a dword register of `device`.
constexpr std::uint64_t pci_config_address(PciAddress device, std::uint8_t offset) {
  return (std::uint64_t{device.bus} << 16) | (std::uint64_t{device.slot} << 11) |
         (std::uint64_t{device.function} << 8) | (offset & 0xFCu);
}

// One function found by a scan.
struct PciDevice {
  std::uint32_t id;  // vendor in the low 16 bits, device in the high 16 bits
  std::uint8_t bus;
  std::uint8_t slot;
  std::uint8_t function;
  std::uint8_t class_code;
  std::uint8_t subclass;

  constexpr std::uint16_t vendor() const { return static_cast<std::uint16_t>(id); }
  constexpr std::uint16_t device() const { return static_cast<std::uint16_t>(id >> 16); }
  constexpr PciAddress address() const { return PciAddress{bus, slot, function}; }
};

// A decoded base address register.
struct PciBar {
  std::uint64_t base;
  bool is_io;

  friend constexpr bool operator==(PciBar a, PciBar b) {
    return a.base == b.base && a.is_io == b.is_io;
  }
};

constexpr std::uint32_t PCI_ABSENT = 0xFFFFFFFF;
constexpr std::uint8_t PCI_ID = 0x00;
constexpr std::uint8_t PCI_COMMAND = 0x04;
constexpr std::uint8_t PCI_CLASS = 0x08;
constexpr std::uint8_t PCI_HEADER = 0x0C;
constexpr std::uint8_t PCI_BAR0 = 0x10;
constexpr std::uint8_t PCI_INTERRUPT = 0x3C;
// I/O space, memory space and bus mastering.
constexpr std::uint32_t PCI_ENABLE_BITS = 7;
constexpr std::uint32_t PCI_MULTI_FUNCTION = 1u << 23;

// The configuration space as the kernel offers it.
struct KernelPciConfig {
  Result<std::uint32_t> read(std::uint64_t address) const { return pci_config_read(address); }
  void write(std::uint64_t address, std::uint32_t value) const {
    (void)pci_config_write(address, value);
  }
};

// The logic over any configuration space `Config` with `Result<std::uint32_t>
// read(address)` and `void write(address, value)`.
namespace pci {

// A failed read reads as all ones, like an absent function.
template <class Config>
std::uint32_t read32(const Config& config, PciAddress device, std::uint8_t offset) {
  return config.read(pci_config_address(device, offset)).value_or(PCI_ABSENT);
}

template <class Config>
PciBar bar(const Config& config, PciAddress device, unsigned index) {
  std::uint8_t offset = static_cast<std::uint8_t>(PCI_BAR0 + 4 * index);
  std::uint32_t v = read32(config, device, offset);
  if ((v & 1) != 0) return PciBar{v & 0xFFFFFFFCu, true};
  std::uint64_t base = v & 0xFFFFFFF0u;
  if ((v & 6) == 4) {
    std::uint64_t high = read32(config, device, static_cast<std::uint8_t>(offset + 4));
    base |= high << 32;
  }
  return PciBar{base, false};
}

// Calls `found(PciDevice)` for every present function, in bus, slot, function order.
template <class Config, class Found>
void scan(const Config& config, Found&& found) {
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (std::uint8_t slot = 0; slot < 32; ++slot) {
      for (std::uint8_t function = 0; function < 8; ++function) {
        PciAddress at{static_cast<std::uint8_t>(bus), slot, function};
        std::uint32_t id = read32(config, at, PCI_ID);
        if ((id & 0xFFFF) == 0xFFFF) {
          // An empty function 0 means an empty slot.
          if (function == 0 || function == 7) break;
          continue;
        }
        std::uint32_t class_word = read32(config, at, PCI_CLASS);
        found(PciDevice{id, at.bus, at.slot, at.function,
                        static_cast<std::uint8_t>(class_word >> 24),
                        static_cast<std::uint8_t>(class_word >> 16)});
        // A failed header read counts as multi-function: all ones has bit 23 set.
        if (function == 0 && (read32(config, at, PCI_HEADER) & PCI_MULTI_FUNCTION) == 0) break;
      }
    }
  }
}

}  // namespace pci

// The same operations on the kernel's configuration space.
std::uint32_t pci_read32(PciAddress device, std::uint8_t offset);
void pci_write32(PciAddress device, std::uint8_t offset, std::uint32_t value);
PciBar pci_bar(PciAddress device, unsigned index);
// Turns on I/O space, memory space and bus mastering.
void pci_enable(PciAddress device);
// The interrupt line register; 0xFF when the read fails.
std::uint8_t pci_interrupt_line(PciAddress device);
Vec<PciDevice> pci_scan();

}  // namespace tessel

/*
 * Gives drivers interrupt lines, DMA memory and PCI configuration access through kernel calls. An
 * interrupt is handled by opening the line, waiting for a token, servicing the device and writing
 * that same token back; polling for one reads no token. The PCI functions bind the shared
 * templates to the kernel's configuration space.
 */
#include "io.hpp"

#include "string.hpp"

namespace tessel {

namespace abi = velmora::abi;

Result<IrqLine> IrqLine::open(std::uint64_t line) {
  String path("irq:");
  path.format(line);
  Result<std::uint64_t> fd = tessel::open(path.view(), abi::OPEN_RDWR);
  if (!fd) return fd.error();
  return IrqLine(fd.value(), line);
}

Result<IrqToken> IrqLine::wait() const {
  IrqToken token;
  Result<std::uint64_t> got = read(fd_, MutBytes(token.bytes));
  if (!got) return got.error();
  return token;
}

Result<bool> IrqLine::pending_within(std::uint64_t timeout_ms) const {
  PollEntry entry{static_cast<std::int32_t>(fd_), velmora::abi::POLL_READABLE, 0};
  Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), timeout_ms);
  if (!ready) return ready.error();
  // A timeout gives a count of 0. The revents test keeps an entry reported for some other
  // condition from counting as an interrupt.
  return ready.value() != 0 && (entry.revents & velmora::abi::POLL_READABLE) != 0;
}

Result<std::uint64_t> IrqLine::acknowledge(const IrqToken& token) const {
  return write(fd_, Bytes(token.bytes));
}

Result<DmaBuffer> dma_alloc(std::uint64_t size) {
  Result<std::uint64_t> phys = phys_alloc(size);
  if (!phys) return phys.error();
  // A failed mapping leaves the block allocated: nothing frees DMA memory.
  Result<std::uint64_t> virt = phys_map(phys.value(), size);
  if (!virt) return virt.error();
  return DmaBuffer{phys.value(), virt.value(), size};
}

std::uint32_t pci_read32(PciAddress device, std::uint8_t offset) {
  return pci::read32(KernelPciConfig{}, device, offset);
}

void pci_write32(PciAddress device, std::uint8_t offset, std::uint32_t value) {
  // Bus 0, slot 3, function 0 at offset 0x10 gives address 0x1810. The write's outcome is not
  // passed back to the caller.
  KernelPciConfig{}.write(pci_config_address(device, offset), value);
}

PciBar pci_bar(PciAddress device, unsigned index) {
  return pci::bar(KernelPciConfig{}, device, index);
}

void pci_enable(PciAddress device) {
  std::uint32_t command = pci_read32(device, PCI_COMMAND);
  pci_write32(device, PCI_COMMAND, command | PCI_ENABLE_BITS);
}

std::uint8_t pci_interrupt_line(PciAddress device) {
  // The line is the low byte of the register's dword, so 0x0000010B gives 11.
  return static_cast<std::uint8_t>(pci_read32(device, PCI_INTERRUPT));
}

Vec<PciDevice> pci_scan() {
  Vec<PciDevice> devices;
  pci::scan(KernelPciConfig{}, [&devices](const PciDevice& device) { devices.push(device); });
  return devices;
}

}  // namespace tessel

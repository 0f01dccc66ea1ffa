// The device access and file helpers of the runtime, under the host kernel's machine:
//   io_checks superuser   ports, an interrupt taken from the IDE drive, DMA memory, PCI
//   io_checks irq-off     interrupt line 14 refused, 15 still there
//   io_checks user        every device right refused
//   io_checks files       read_file and read_to_string on the files the host put in /data
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "fs.hpp"
#include "io.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

constexpr std::uint16_t PRIMARY = 0x1F0;
constexpr std::uint16_t PRIMARY_CONTROL = 0x3F6;

Errno error_of(const Result<IrqLine>& r) {
  return r.is_ok() ? Errno(0) : r.error();
}
template <class T>
Errno error_of(const Result<T>& r) {
  return r.is_ok() ? Errno(0) : r.error();
}

// The drive at the primary master answers IDENTIFY with its interrupt enabled: the line
// delivers it, and handing the token back is accepted.
void interrupt_round_trip() {
  Result<IrqLine> line = IrqLine::open(14);
  CHECK(line.is_ok());
  if (!line.is_ok()) return;
  CHECK_EQ(line.value().line(), 14u);
  outb(PRIMARY_CONTROL, 0);
  outb(PRIMARY + 6, 0xA0);
  for (int i = 0; i < 4; ++i) (void)inb(PRIMARY_CONTROL);
  outb(PRIMARY + 7, 0xEC);
  Result<IrqToken> token = line.value().wait();
  CHECK(token.is_ok());
  if (!token.is_ok()) return;
  CHECK_EQ(line.value().acknowledge(token.value()).value_or(0), 8u);
  // The status read ends the interrupt; the drive then hands out its 256 words.
  std::uint8_t status = inb(PRIMARY + 7);
  CHECK_EQ(status & 0x89, 0x08);
  std::uint16_t sectors_low = 0;
  for (int i = 0; i < 256; ++i) {
    std::uint16_t word = inw(PRIMARY);
    if (i == 60) sectors_low = word;
  }
  CHECK_EQ(sectors_low, 4096u);
  CHECK_EQ(inb(PRIMARY + 7) & 0x08, 0);
}

void ports() {
  // The LBA low register keeps what is written to it: all three widths reach the device.
  outb(PRIMARY + 6, 0xA0);
  outb(PRIMARY + 3, 0x5A);
  CHECK_EQ(inb(PRIMARY + 3), 0x5A);
  outb(PRIMARY + 3, 0xA5);
  CHECK_EQ(inb(PRIMARY + 3), 0xA5);
}

void dma() {
  Result<DmaBuffer> block = dma_alloc(8192);
  CHECK(block.is_ok());
  if (block.is_ok()) {
    DmaBuffer b = block.value();
    CHECK_EQ(b.size, 8192u);
    CHECK(b.phys != 0);
    CHECK(b.virt != 0);
    for (std::uint64_t i = 0; i < b.size; ++i) b.bytes()[i] = static_cast<std::uint8_t>(i * 3);
    bool kept = true;
    for (std::uint64_t i = 0; i < b.size; ++i)
      kept = kept && b.bytes()[i] == static_cast<std::uint8_t>(i * 3);
    CHECK(kept);
    Result<DmaBuffer> other = dma_alloc(100);
    CHECK(other.is_ok());
    CHECK(other.value_or(DmaBuffer{0, 0, 0}).phys >= b.phys + b.size ||
          other.value_or(DmaBuffer{0, 0, 0}).phys + 100 <= b.phys);
  }
  CHECK_EQ(error_of(dma_alloc(0)), Errno(abi::ERR_INVAL));
}

void pci() {
  CHECK_EQ(pci_read32(PciAddress{0, 0, 0}, 0x00), 0x12378086u);
  CHECK_EQ(pci_read32(PciAddress{0, 1, 1}, 0x02), 0x70108086u);  // low bits ignored
  CHECK_EQ(pci_read32(PciAddress{0, 2, 0}, 0x00), 0xFFFFFFFFu);
  CHECK_EQ(pci_read32(PciAddress{0, 1, 2}, 0x00), 0xFFFFFFFFu);

  Vec<PciDevice> devices = pci_scan();
  CHECK_EQ(devices.size(), 3u);
  struct Expected {
    std::uint32_t id;
    std::uint8_t slot, function, class_code, subclass;
  };
  const Expected expected[] = {
      {0x12378086, 0, 0, 0x06, 0x00},
      {0x70008086, 1, 0, 0x06, 0x01},
      {0x70108086, 1, 1, 0x01, 0x01},
  };
  for (std::size_t i = 0; i < 3 && i < devices.size(); ++i) {
    const PciDevice& d = devices[i];
    CHECK_EQ(d.id, expected[i].id);
    CHECK_EQ(d.bus, 0u);
    CHECK_EQ(d.slot, expected[i].slot);
    CHECK_EQ(d.function, expected[i].function);
    CHECK_EQ(d.class_code, expected[i].class_code);
    CHECK_EQ(d.subclass, expected[i].subclass);
  }

  // Enabling sets I/O, memory and bus-master bits and keeps what was there.
  PciAddress ide{0, 1, 1};
  pci_write32(ide, PCI_COMMAND, 0);
  CHECK_EQ(pci_read32(ide, PCI_COMMAND) & 7u, 0u);
  pci_enable(ide);
  CHECK_EQ(pci_read32(ide, PCI_COMMAND) & 7u, 7u);
}

void superuser() {
  CHECK(iopl().is_ok());
  interrupt_round_trip();
  ports();
  dma();
  pci();
}

void irq_off() {
  CHECK(iopl().is_ok());
  CHECK(!IrqLine::open(14).is_ok());
  Result<IrqLine> line = IrqLine::open(15);
  CHECK(line.is_ok());
  CHECK_EQ(line.is_ok() ? line.value().line() : 0, 15u);
}

void user() {
  CHECK_EQ(error_of(iopl()), Errno(abi::ERR_PERM));
  CHECK_EQ(error_of(IrqLine::open(14)), Errno(abi::ERR_PERM));
  CHECK_EQ(error_of(dma_alloc(4096)), Errno(abi::ERR_PERM));
  // A configuration space the kernel refuses reads as all ones: nothing is found.
  CHECK_EQ(pci_read32(PciAddress{0, 0, 0}, 0x00), 0xFFFFFFFFu);
  CHECK_EQ(pci_interrupt_line(PciAddress{0, 0, 0}), 0xFFu);
  CHECK_EQ(pci_bar(PciAddress{0, 1, 1}, 0), (PciBar{0xFFFFFFFC, true}));
  CHECK_EQ(pci_scan().size(), 0u);
}

ByteVec file_bytes(std::string_view path) {
  Result<ByteVec> got = read_file(path);
  CHECK(got.is_ok());
  return got.is_ok() ? got.value() : ByteVec::filled(1, 0xEE);
}

// The host writes /data/SIZE.bin with byte i = i * 7 + 3 (mod 256).
bool holds_sizes_pattern(const ByteVec& bytes, std::uint64_t size) {
  if (bytes.size() != size) return false;
  for (std::uint64_t i = 0; i < size; ++i) {
    if (bytes.data()[i] != static_cast<std::uint8_t>(i * 7 + 3)) return false;
  }
  return true;
}

void files() {
  const std::uint64_t sizes[] = {0, 1, 4095, 4096, 4097, 10000};
  for (std::uint64_t size : sizes) {
    String path("/data/");
    path.format(size, ".bin");
    if (!CHECK_EQ(holds_sizes_pattern(file_bytes(path.view()), size), true))
      (void)FdWriter(1).print("  size ", size, "\n");
  }
  CHECK_EQ(error_of(read_file("/data/missing")), Errno(abi::ERR_NOENT));
  CHECK_EQ(error_of(read_to_string("/data/missing")), Errno(abi::ERR_NOENT));

  Result<String> text = read_to_string("/data/mixed.txt");
  CHECK(text.is_ok());
  // Each invalid sequence, or the longest start of one, is one replacement character.
  CHECK_EQ(text.is_ok() ? text.value().view() : std::string_view("?"),
           std::string_view("a\xEF\xBF\xBD"
                            "b\xEF\xBF\xBD"
                            "c\xF0\x9F\x98\x80"
                            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                            "d\xC3\xA9\xEF\xBF\xBD"));
  Result<String> plain = read_to_string("/data/4096.bin");
  CHECK(plain.is_ok());
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  if (mode == "superuser") {
    superuser();
  } else if (mode == "irq-off") {
    irq_off();
  } else if (mode == "user") {
    user();
  } else if (mode == "files") {
    files();
  } else {
    (void)FdWriter(2).print("io_checks: unknown mode ", mode, "\n");
    return 2;
  }
  return check::finish();
}

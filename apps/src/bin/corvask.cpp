// corvask: the IDE disk driver. Finds the ATA disks on the two legacy IDE channels, drives
// them by programmed I/O with 28-bit LBA, and serves them as raw 512-byte sectors through
// the "disk" scheme.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io.hpp"
#include "map.hpp"
#include "optional.hpp"
#include "result.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// ---------------------------------------------------------------------------------------
// The controller.

struct Channel {
  std::uint16_t base;
  std::uint16_t control;
  std::uint8_t irq;
};

constexpr Channel CHANNELS[] = {
    {0x1F0, 0x3F6, 14},  // primary
    {0x170, 0x376, 15},  // secondary
};

// Command block registers, relative to the channel's base.
constexpr std::uint16_t REG_DATA = 0;
constexpr std::uint16_t REG_SECTOR_COUNT = 2;
constexpr std::uint16_t REG_LBA_LOW = 3;
constexpr std::uint16_t REG_LBA_MID = 4;
constexpr std::uint16_t REG_LBA_HIGH = 5;
constexpr std::uint16_t REG_DRIVE = 6;
constexpr std::uint16_t REG_STATUS = 7;   // read
constexpr std::uint16_t REG_COMMAND = 7;  // write

constexpr std::uint8_t STATUS_BUSY = 0x80;
constexpr std::uint8_t STATUS_DATA_REQUEST = 0x08;
// Error or device fault.
constexpr std::uint8_t STATUS_FAILED = 0x21;

constexpr std::uint8_t CONTROL_INTERRUPTS_OFF = 2;
constexpr std::uint8_t CONTROL_INTERRUPTS_ON = 0;

constexpr std::uint8_t CMD_IDENTIFY = 0xEC;
constexpr std::uint8_t CMD_READ_SECTORS = 0x20;
constexpr std::uint8_t CMD_WRITE_SECTORS = 0x30;
constexpr std::uint8_t CMD_FLUSH_CACHE = 0xE7;

constexpr std::uint8_t DRIVE_IDENTIFY = 0xA0;
constexpr std::uint8_t DRIVE_LBA = 0xE0;
constexpr std::uint8_t DRIVE_SLAVE = 0x10;

// Limits of the busy waits, in status-register reads.
constexpr std::uint64_t IDENTIFY_BUSY_LIMIT = 1'000'000;
constexpr std::uint64_t WAIT_LIMIT = 10'000'000;
// How long one wait for the interrupt of a command may last. A drive that never finishes
// would otherwise hold the daemon for ever; after this the status wait decides.
constexpr std::uint64_t INTERRUPT_WAIT_MS = 10'000;

constexpr std::uint64_t SECTOR_SIZE = 512;
constexpr std::uint64_t WORDS_PER_SECTOR = SECTOR_SIZE / 2;
constexpr std::uint64_t LBA_LIMIT = 0x0FFFFFFF;

struct Disk {
  Optional<IrqLine> irq;  // empty: polling
  String model;
  std::uint64_t sectors;
  std::uint16_t base;
  std::uint16_t control;
  bool slave;

  std::uint16_t status_port() const { return static_cast<std::uint16_t>(base + REG_STATUS); }
  std::uint64_t size() const { return sectors * SECTOR_SIZE; }
};

std::uint16_t reg(std::uint16_t base, std::uint16_t offset) {
  return static_cast<std::uint16_t>(base + offset);
}

// Four reads of the alternate status give the drive time to settle.
void settle(std::uint16_t control) {
  for (int i = 0; i < 4; ++i) (void)inb(control);
}

bool failed(std::uint8_t status) {
  return (status & STATUS_FAILED) != 0;
}

// Waits until the drive is not busy; failed status or running out of reads is error 5.
Result<void> wait_not_busy(std::uint16_t base) {
  for (std::uint64_t i = 0; i < WAIT_LIMIT; ++i) {
    std::uint8_t status = inb(reg(base, REG_STATUS));
    if ((status & STATUS_BUSY) != 0) continue;
    if (failed(status)) return Errno(abi::ERR_IO);
    return ok;
  }
  return Errno(abi::ERR_IO);
}

// Waits until the drive asks for data; failed status or running out of reads is error 5.
Result<void> wait_data(std::uint16_t base) {
  for (std::uint64_t i = 0; i < WAIT_LIMIT; ++i) {
    std::uint8_t status = inb(reg(base, REG_STATUS));
    if ((status & STATUS_BUSY) != 0) continue;
    if (failed(status)) return Errno(abi::ERR_IO);
    if ((status & STATUS_DATA_REQUEST) != 0) return ok;
  }
  return Errno(abi::ERR_IO);
}

// One sector from the data register in one string read: each word lands low byte
// first, in x86 memory order.
void read_sector_words(std::uint16_t base, std::uint8_t* out) {
  insw(reg(base, REG_DATA), out, WORDS_PER_SECTOR);
}

void write_sector_words(std::uint16_t base, const std::uint8_t* bytes) {
  outsw(reg(base, REG_DATA), bytes, WORDS_PER_SECTOR);
}

Result<void> issue_command(const Disk& disk, std::uint64_t lba, std::uint8_t count,
                           std::uint8_t command) {
  std::uint64_t extent = count == 0 ? 1 : count;
  if (lba > LBA_LIMIT || lba + extent > disk.sectors) return Errno(abi::ERR_INVAL);
  Result<void> ready = wait_not_busy(disk.base);
  if (!ready) return ready;
  std::uint8_t drive = DRIVE_LBA | (disk.slave ? DRIVE_SLAVE : 0) | ((lba >> 24) & 0x0F);
  outb(reg(disk.base, REG_DRIVE), drive);
  settle(disk.control);
  outb(reg(disk.base, REG_SECTOR_COUNT), count);
  outb(reg(disk.base, REG_LBA_LOW), static_cast<std::uint8_t>(lba));
  outb(reg(disk.base, REG_LBA_MID), static_cast<std::uint8_t>(lba >> 8));
  outb(reg(disk.base, REG_LBA_HIGH), static_cast<std::uint8_t>(lba >> 16));
  outb(reg(disk.base, REG_COMMAND), command);
  return ok;
}

// Sleeps on the channel's interrupt while the drive is busy, for at most INTERRUPT_WAIT_MS;
// returns at once when polling.
void wait_interrupt(const Disk& disk) {
  const IrqLine* line = disk.irq.get();
  if (line == nullptr) return;
  std::uint64_t deadline = clock_ms() + INTERRUPT_WAIT_MS;
  while ((inb(disk.control) & STATUS_BUSY) != 0) {
    std::uint64_t now = clock_ms();
    if (now >= deadline) return;
    Result<bool> pending = line->pending_within(deadline - now);
    if (!pending || !pending.value()) return;
    Result<IrqToken> token = line->wait();
    if (!token) return;
    (void)line->acknowledge(token.value());
  }
}

Result<void> read_sectors(const Disk& disk, std::uint64_t lba, std::uint8_t count,
                          MutBytes buffer) {
  Result<void> issued = issue_command(disk, lba, count, CMD_READ_SECTORS);
  if (!issued) return issued;
  for (std::uint64_t sector = 0; sector < count; ++sector) {
    settle(disk.control);
    wait_interrupt(disk);
    Result<void> ready = wait_data(disk.base);
    if (!ready) return ready;
    MutBytes target = buffer.sub(sector * SECTOR_SIZE, (sector + 1) * SECTOR_SIZE);
    read_sector_words(disk.base, target.data());
  }
  return ok;
}

Result<void> flush_cache(const Disk& disk) {
  Result<void> ready = wait_not_busy(disk.base);
  if (!ready) return ready;
  outb(reg(disk.base, REG_COMMAND), CMD_FLUSH_CACHE);
  settle(disk.control);
  wait_interrupt(disk);
  return wait_not_busy(disk.base);
}

Result<void> write_sectors(const Disk& disk, std::uint64_t lba, std::uint8_t count, Bytes bytes) {
  Result<void> issued = issue_command(disk, lba, count, CMD_WRITE_SECTORS);
  if (!issued) return issued;
  for (std::uint64_t sector = 0; sector < count; ++sector) {
    settle(disk.control);
    Result<void> ready = wait_data(disk.base);
    if (!ready) return ready;
    Bytes source = bytes.sub(sector * SECTOR_SIZE, (sector + 1) * SECTOR_SIZE);
    write_sector_words(disk.base, source.data());
    settle(disk.control);
    wait_interrupt(disk);
  }
  return flush_cache(disk);
}

// ---------------------------------------------------------------------------------------
// Detection.

// White space among the characters U+0000 to U+00FF.
bool is_latin1_space(std::uint8_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

// Model text of IDENTIFY words 27 to 46: each word's high byte, then its low byte, each as
// the character of that code, with white space trimmed at both ends.
String identify_model(const std::uint8_t (&block)[SECTOR_SIZE]) {
  std::uint8_t chars[40];
  for (std::size_t word = 27; word <= 46; ++word) {
    std::size_t at = 2 * (word - 27);
    chars[at] = block[2 * word + 1];
    chars[at + 1] = block[2 * word];
  }
  std::size_t start = 0;
  std::size_t end = sizeof chars;
  while (start < end && is_latin1_space(chars[start])) ++start;
  while (end > start && is_latin1_space(chars[end - 1])) --end;
  String model;
  for (std::size_t i = start; i < end; ++i) {
    std::uint8_t c = chars[i];
    if (c < 0x80) {
      model.push(static_cast<char>(c));
    } else {
      model.push(static_cast<char>(0xC0 | (c >> 6)));
      model.push(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return model;
}

// Sector count of IDENTIFY words 60 and 61.
std::uint64_t identify_sectors(const std::uint8_t (&block)[SECTOR_SIZE]) {
  return std::uint64_t{block[120]} | (std::uint64_t{block[121]} << 8) |
         (std::uint64_t{block[122]} << 16) | (std::uint64_t{block[123]} << 24);
}

// Runs IDENTIFY DEVICE on one drive; true with the 512-byte answer when it is an ATA disk.
bool identify(const Channel& channel, bool slave, std::uint8_t (&block)[SECTOR_SIZE]) {
  outb(channel.control, CONTROL_INTERRUPTS_OFF);
  outb(reg(channel.base, REG_DRIVE), DRIVE_IDENTIFY | (slave ? DRIVE_SLAVE : 0));
  settle(channel.control);
  outb(reg(channel.base, REG_SECTOR_COUNT), 0);
  outb(reg(channel.base, REG_LBA_LOW), 0);
  outb(reg(channel.base, REG_LBA_MID), 0);
  outb(reg(channel.base, REG_LBA_HIGH), 0);
  outb(reg(channel.base, REG_COMMAND), CMD_IDENTIFY);

  std::uint16_t status_port = reg(channel.base, REG_STATUS);
  if (inb(status_port) == 0) return false;     // no drive
  if (inb(status_port) == 0xFF) return false;  // floating bus
  // A drive still busy after the limit gets its chance in the data wait below.
  for (std::uint64_t i = 0; i < IDENTIFY_BUSY_LIMIT; ++i) {
    if ((inb(status_port) & STATUS_BUSY) == 0) break;
  }
  // A packet device leaves its signature in the LBA mid and high registers.
  if (inb(reg(channel.base, REG_LBA_MID)) != 0 || inb(reg(channel.base, REG_LBA_HIGH)) != 0)
    return false;
  if (!wait_data(channel.base)) return false;
  read_sector_words(channel.base, block);
  return true;
}

void report_disk(std::size_t index, const Disk& disk, const Channel& channel) {
  FdWriter out(1);
  (void)out.print("corvask: disk:", index, " = ", disk.model, " (", disk.sectors >> 11,
                  " MiB) at 0x", Hex{disk.base}, disk.slave ? " slave" : "", ", ");
  if (disk.irq.has_value()) {
    (void)out.print("irq ", channel.irq, "\n");
  } else {
    (void)out.print("polling\n");
  }
}

// Probes one drive and, when it is an ATA disk, reports it and adds it to `disks`. The
// channel's interrupt line is opened by the first disk found on it.
void probe_drive(const Channel& channel, bool slave, Optional<IrqLine>& line, Vec<Disk>& disks) {
  std::uint8_t block[SECTOR_SIZE];
  if (!identify(channel, slave, block)) return;
  if (!line.has_value()) {
    Result<IrqLine> opened = IrqLine::open(channel.irq);
    if (opened) line = opened.value();
  }
  Disk disk{line,         identify_model(block), identify_sectors(block),
            channel.base, channel.control,       slave};
  report_disk(disks.size(), disk, channel);
  disks.push(static_cast<Disk&&>(disk));
}

Vec<Disk> detect_disks() {
  Vec<Disk> disks;
  for (const Channel& channel : CHANNELS) {
    Optional<IrqLine> line;
    probe_drive(channel, false, line, disks);
    probe_drive(channel, true, line, disks);
    if (line.has_value()) outb(channel.control, CONTROL_INTERRUPTS_ON);
  }
  return disks;
}

// ---------------------------------------------------------------------------------------
// The disk scheme.

// Most bytes one reply carries.
constexpr std::uint64_t MAX_TRANSFER = MAX_PAYLOAD;
constexpr std::uint32_t MODE_DISK = abi::MODE_FILE | 0600;
constexpr std::uint32_t MODE_LISTING = abi::MODE_DIR | 0755;

struct Handle {
  bool is_directory;
  std::size_t disk;
  std::uint64_t position;
};

// "+", then one or more decimal digits, and nothing else; none when it does not fit.
Optional<std::uint64_t> parse_index(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return none;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return none;
    if (__builtin_mul_overflow(value, 10, &value)) return none;
    if (__builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) return none;
  }
  return value;
}

std::uint64_t smaller(std::uint64_t a, std::uint64_t b) {
  return a < b ? a : b;
}

class DiskScheme final : public SchemeHandler {
 public:
  explicit DiskScheme(Vec<Disk>& disks) : disks_(disks) {}

  Response open(std::string_view path, std::uint64_t uid) override {
    if (path.empty()) return create(Handle{true, 0, 0});
    if (uid != 0) return Errno(abi::ERR_PERM);
    Optional<std::uint64_t> index = parse_index(path);
    if (!index.has_value() || index.unwrap() >= disks_.size()) return Errno(abi::ERR_NOENT);
    return create(Handle{false, static_cast<std::size_t>(index.unwrap()), 0});
  }

  Response read(std::uint64_t id, std::uint64_t count) override {
    Handle* handle = handles_.find(id);
    if (handle == nullptr) return Errno(abi::ERR_BADF);
    if (handle->is_directory) return read_listing(*handle, count);
    return read_disk(*handle, count);
  }

  Response write(std::uint64_t id, Bytes bytes) override {
    Handle* handle = handles_.find(id);
    if (handle == nullptr) return Errno(abi::ERR_BADF);
    if (handle->is_directory) return Errno(abi::ERR_ISDIR);
    if (handle->position % SECTOR_SIZE != 0 || bytes.size() % SECTOR_SIZE != 0)
      return Errno(abi::ERR_INVAL);
    if (bytes.empty()) return Response::success(0);
    std::uint64_t sectors = bytes.size() / SECTOR_SIZE;
    Result<void> written = write_sectors(disks_[handle->disk], handle->position / SECTOR_SIZE,
                                         static_cast<std::uint8_t>(sectors), bytes);
    if (!written) return written.error();
    handle->position += bytes.size();
    return Response::success(bytes.size());
  }

  Response seek(std::uint64_t id, std::int64_t offset, std::uint64_t whence) override {
    Handle* handle = handles_.find(id);
    if (handle == nullptr) return Errno(abi::ERR_BADF);
    std::uint64_t base = 0;
    switch (whence) {
      case abi::SEEK_START:
        base = 0;
        break;
      case abi::SEEK_CURRENT:
        base = handle->position;
        break;
      case abi::SEEK_FROM_END:
        base = size_of(*handle);
        break;
      default:
        return Errno(abi::ERR_INVAL);
    }
    // Positions stay below 2^63, so the base fits a signed word; a sum that overflows or is
    // negative has no position to go to.
    std::int64_t target = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(base), offset, &target) || target < 0)
      return Errno(abi::ERR_INVAL);
    handle->position = static_cast<std::uint64_t>(target);
    return Response::success(handle->position);
  }

  Response close(std::uint64_t id) override {
    (void)handles_.remove(id);
    return Response::success(0);
  }

  Response fstat(std::uint64_t id) override {
    Handle* handle = handles_.find(id);
    if (handle == nullptr) return Errno(abi::ERR_BADF);
    StatRecord record{};
    record.mode = handle->is_directory ? MODE_LISTING : MODE_DISK;
    record.size = size_of(*handle);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    return Response::success(0, ByteVec::copy_of(Bytes(bytes, sizeof record)));
  }

 private:
  Response create(Handle handle) {
    std::uint64_t id = next_id_++;
    (void)handles_.insert(id, handle);
    return Response::success(id);
  }

  std::uint64_t size_of(const Handle& handle) const {
    return handle.is_directory ? 0 : disks_[handle.disk].size();
  }

  String listing() const {
    String text;
    for (std::size_t i = 0; i < disks_.size(); ++i) text.format(i, '\n');
    return text;
  }

  Response read_listing(Handle& handle, std::uint64_t count) {
    String text = listing();
    std::uint64_t start = smaller(handle.position, text.size());
    std::uint64_t end = text.size() - start < count ? text.size() : start + count;
    handle.position = end;
    return Response::success(end - start, ByteVec::copy_of(as_bytes(text.view()).sub(start, end)));
  }

  Response read_disk(Handle& handle, std::uint64_t count) {
    if (handle.position % SECTOR_SIZE != 0) return Errno(abi::ERR_INVAL);
    const Disk& disk = disks_[handle.disk];
    std::uint64_t left = handle.position < disk.size() ? disk.size() - handle.position : 0;
    std::uint64_t n = smaller(smaller(left, count), MAX_TRANSFER);
    n -= n % SECTOR_SIZE;
    if (n == 0) return Response::success(0);
    ByteVec data = ByteVec::filled(n, 0);
    Result<void> done = read_sectors(disk, handle.position / SECTOR_SIZE,
                                     static_cast<std::uint8_t>(n / SECTOR_SIZE), data.as_slice());
    if (!done) return done.error();
    handle.position += n;
    return Response::success(n, static_cast<ByteVec&&>(data));
  }

  Vec<Disk>& disks_;
  Map<std::uint64_t, Handle> handles_;
  std::uint64_t next_id_ = 1;
};

}  // namespace

int main() {
  FdWriter err(2);
  Result<std::uint64_t> rights = iopl();
  if (!rights) {
    (void)err.print("corvask: iopl: ", rights.error(), "\n");
    return 1;
  }
  Vec<Disk> disks = detect_disks();
  Result<Scheme> scheme = Scheme::register_("disk", SCHEME_BLOCKING);
  if (!scheme) {
    (void)err.print("corvask: cannot register disk: ", scheme.error(), "\n");
    return 1;
  }
  DiskScheme handler(disks);
  scheme.value().serve(handler);
}

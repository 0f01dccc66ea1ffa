#include "ide_channel.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

// Register behaviour follows the ATA command-block definitions:
//
// - A channel with no drive on it is not driven at all: every register reads
//   FFh, as the bus lines float high.
// - With one drive present and the other selected, the present drive answers
//   for the absent one (ATA-4 9.16.1, "Device 0 only configurations"): Status
//   and Alternate Status read 00h, a command is ignored, other registers read
//   and write as if the present drive were selected. ATA/ATAPI-6 narrows this
//   for a packet device, which answers 00h for every register. The same rule
//   is used when only the slave is present, a case the documents leave open.
// - While the selected drive is busy, every other command-block register reads
//   as its Status (ATA-1 7.2.13) and register writes are not taken by it.
// - INTRQ (ATA/ATAPI-6 5.2.9) is driven by the selected drive only, gated by
//   nIEN; the drive's pending interrupt is cleared by a Status read, by a
//   Command write and by a soft reset, not by an Alternate Status read.
// - Data port: 16-bit. A 32-bit access moves two words, low word first, the
//   way PCI IDE controllers split it into two device cycles; an 8-bit access
//   still moves a whole word (only its low byte reaches the host, and a write
//   sends FFh on the undriven upper lines). Without DRQ, reads return FFFFh
//   and writes are dropped.
// - Multi-byte accesses to the other registers are split into byte lanes, one
//   register per port; lanes beyond this channel's ports float high.
// - Commands offered: IDENTIFY DEVICE, READ SECTORS and WRITE SECTORS in LBA
//   mode, FLUSH CACHE, and IDENTIFY PACKET DEVICE on a packet device. Any
//   other command, and a CHS-addressed transfer, ends with ERR and ABRT.
// - An address range past the end of the image ends with ERR and IDNF before
//   any data moves, the first missing address left in the LBA registers.

namespace hw::ide {

namespace {

constexpr std::uint8_t FLOATING_BYTE = 0xFF;
constexpr std::uint16_t FLOATING_WORD = 0xFFFF;
constexpr std::uint8_t PACKET_SIGNATURE_MID = 0x14;
constexpr std::uint8_t PACKET_SIGNATURE_HIGH = 0xEB;

bool read_exact(int fd, std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t got = ::pread(fd, data, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // error, or the image shrank under us
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool write_exact(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t put = ::pwrite(fd, data, size, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

off_t sector_offset(std::uint32_t lba) {
  return static_cast<off_t>(lba) * SECTOR_SIZE;
}

int lanes(int size) {
  return std::clamp(size, 1, 4);
}

}  // namespace

Channel::Channel(EventQueue& events, InterruptLines& irqs, const ChannelWiring& wiring,
                 int first_position)
    : events_(events), irqs_(irqs), wiring_(wiring) {
  for (int unit = 0; unit < 2; ++unit) {
    drives_[unit].unit = unit;
    drives_[unit].position = first_position + unit;
  }
}

Channel::~Channel() {
  for (Drive& drive : drives_) cancel_event(drive);
}

void Channel::insert(int unit, DriveMedia media) {
  Drive& drive = drives_[unit];
  cancel_event(drive);
  int position = drive.position;
  drive = Drive{};
  drive.unit = unit;
  drive.position = position;
  drive.media = std::move(media);
  if (drive.present()) {
    // Power-on leaves the signature and a passed diagnostic, as a reset does.
    place_signature(drive);
    drive.regs.error = DIAGNOSTIC_PASSED;
    drive.regs.status = ready_bits(drive);
  }
  update_line();
}

Channel::Drive* Channel::selected() {
  Drive& drive = drives_[selected_];
  return drive.present() ? &drive : nullptr;
}

Channel::Drive* Channel::responder() {
  if (Drive* drive = selected()) return drive;
  Drive& other = drives_[1 - selected_];
  return other.present() ? &other : nullptr;
}

// ---- reads

std::uint32_t Channel::port_in(std::uint16_t port, int size) {
  if (port == wiring_.command_base + REG_DATA) return read_data(size);
  std::uint32_t value = 0;
  for (int i = 0; i < lanes(size); ++i) {
    value |= std::uint32_t{read_byte(std::uint32_t{port} + i)} << (8 * i);
  }
  return value;
}

std::uint8_t Channel::read_byte(std::uint32_t port) {
  if (floating()) return FLOATING_BYTE;
  if (port == wiring_.control_port) return alternate_status();
  std::uint32_t base = wiring_.command_base;
  if (port > base && port < base + COMMAND_BLOCK_PORTS) {
    return read_register(static_cast<std::uint16_t>(port - base));
  }
  return FLOATING_BYTE;
}

std::uint8_t Channel::read_register(std::uint16_t offset) {
  Drive* drive = responder();
  if (drive == nullptr) return FLOATING_BYTE;
  if (drive != selected()) {
    if (offset == REG_STATUS || !drive->disk()) return 0;
    return drive->busy() ? drive->regs.status : task_file_byte(*drive, offset);
  }
  if (offset == REG_STATUS) {
    drive->interrupt_pending = false;
    update_line();
    return drive->regs.status;
  }
  if (drive->busy()) return drive->regs.status;
  return task_file_byte(*drive, offset);
}

std::uint8_t Channel::alternate_status() {
  Drive* drive = selected();
  return drive == nullptr ? 0 : drive->regs.status;
}

std::uint8_t Channel::task_file_byte(const Drive& drive, std::uint16_t offset) {
  switch (offset) {
    case REG_ERROR:
      return drive.regs.error;
    case REG_COUNT:
      return drive.regs.count;
    case REG_LBA_LOW:
      return drive.regs.lba_low;
    case REG_LBA_MID:
      return drive.regs.lba_mid;
    case REG_LBA_HIGH:
      return drive.regs.lba_high;
    case REG_DEVICE:
      return drive.regs.device;
    default:
      return drive.regs.status;
  }
}

std::uint32_t Channel::read_data(int size) {
  if (size == 4) {
    std::uint32_t low = read_data_word();
    std::uint32_t high = read_data_word();
    return low | high << 16;
  }
  std::uint16_t word = read_data_word();
  return size == 2 ? word : word & 0xFFu;
}

std::uint16_t Channel::read_data_word() {
  Drive* drive = selected();
  if (drive == nullptr || drive->phase != Phase::DataIn) return FLOATING_WORD;
  std::uint16_t word = static_cast<std::uint16_t>(drive->block[drive->offset] |
                                                  drive->block[drive->offset + 1] << 8);
  drive->offset += 2;
  if (drive->offset == SECTOR_SIZE) data_in_block_done(*drive);
  return word;
}

// ---- writes

void Channel::port_out(std::uint16_t port, int size, std::uint32_t value) {
  if (port == wiring_.command_base + REG_DATA) {
    write_data(size, value);
    return;
  }
  for (int i = 0; i < lanes(size); ++i) {
    write_byte(std::uint32_t{port} + i, static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void Channel::write_byte(std::uint32_t port, std::uint8_t value) {
  if (floating()) return;
  if (port == wiring_.control_port) {
    write_control(value);
    return;
  }
  std::uint32_t base = wiring_.command_base;
  if (port > base && port < base + COMMAND_BLOCK_PORTS) {
    write_register(static_cast<std::uint16_t>(port - base), value);
  }
}

void Channel::write_register(std::uint16_t offset, std::uint8_t value) {
  if (offset == REG_STATUS) {
    if (Drive* drive = selected()) accept_command(*drive, value);
    return;
  }
  // The selection follows every Device write, so a drive that hangs busy
  // cannot keep the host from reaching the other one.
  if (offset == REG_DEVICE) selected_ = (value & DEVICE_DEV) != 0 ? 1 : 0;
  for (Drive& drive : drives_) {
    if (drive.present() && !drive.busy()) store_task_file(drive, offset, value);
  }
  if (offset == REG_DEVICE) update_line();
}

void Channel::store_task_file(Drive& drive, std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case REG_ERROR:
      drive.regs.features = value;
      break;
    case REG_COUNT:
      drive.regs.count = value;
      break;
    case REG_LBA_LOW:
      drive.regs.lba_low = value;
      break;
    case REG_LBA_MID:
      drive.regs.lba_mid = value;
      break;
    case REG_LBA_HIGH:
      drive.regs.lba_high = value;
      break;
    case REG_DEVICE:
      drive.regs.device = value;
      break;
    default:
      break;
  }
}

void Channel::write_control(std::uint8_t value) {
  bool was_resetting = (control_ & CONTROL_SRST) != 0;
  bool resetting = (value & CONTROL_SRST) != 0;
  control_ = value;
  if (resetting && !was_resetting) begin_reset();
  if (!resetting && was_resetting) end_reset();
  update_line();
}

void Channel::write_data(int size, std::uint32_t value) {
  if (size == 4) {
    write_data_word(static_cast<std::uint16_t>(value & 0xFFFF));
    write_data_word(static_cast<std::uint16_t>(value >> 16));
  } else if (size == 2) {
    write_data_word(static_cast<std::uint16_t>(value & 0xFFFF));
  } else {
    write_data_word(static_cast<std::uint16_t>(0xFF00 | (value & 0xFF)));
  }
}

void Channel::write_data_word(std::uint16_t word) {
  Drive* drive = selected();
  if (drive == nullptr || drive->phase != Phase::DataOut) return;
  drive->block[drive->offset] = static_cast<std::uint8_t>(word & 0xFF);
  drive->block[drive->offset + 1] = static_cast<std::uint8_t>(word >> 8);
  drive->offset += 2;
  if (drive->offset == SECTOR_SIZE) data_out_block_done(*drive);
}

// ---- commands

void Channel::accept_command(Drive& drive, std::uint8_t command) {
  // A busy drive does not take a command; one written during a data transfer
  // ends that transfer.
  if (drive.busy()) return;
  cancel_event(drive);
  drive.interrupt_pending = false;
  drive.command = command;
  drive.failure = 0;
  drive.offset = 0;
  drive.regs.error = 0;
  drive.regs.status = STATUS_BSY | ready_bits(drive);
  drive.phase = Phase::Busy;
  ++drive.commands;
  if (drive.media.stuck_from_command != 0 && drive.commands >= drive.media.stuck_from_command) {
    drive.phase = Phase::Stuck;
  } else if (drive.commands == drive.media.error_on_command) {
    fail_later(drive, ERROR_ABRT);
  } else {
    start_command(drive);
  }
  update_line();
}

void Channel::start_command(Drive& drive) {
  switch (drive.command) {
    case CMD_IDENTIFY_DEVICE:
      // A packet device refuses it and shows its signature instead.
      after(drive, COMMAND_DELAY_US,
            drive.disk() ? &Channel::send_identify : &Channel::abort_with_packet_signature);
      return;
    case CMD_IDENTIFY_PACKET_DEVICE:
      if (drive.disk()) break;
      after(drive, COMMAND_DELAY_US, &Channel::send_packet_identify);
      return;
    case CMD_READ_SECTORS:
      if (!drive.disk()) break;
      start_read(drive);
      return;
    case CMD_WRITE_SECTORS:
      if (!drive.disk()) break;
      start_write(drive);
      return;
    case CMD_FLUSH_CACHE:
      if (!drive.disk()) break;
      after(drive, COMMAND_DELAY_US, &Channel::flush);
      return;
    default:
      break;
  }
  fail_later(drive, ERROR_ABRT);
}

// Takes the 28-bit LBA range of a READ or WRITE SECTORS; the Error register
// value that refuses it, or 0.
std::uint8_t Channel::take_range(Drive& drive) {
  // Only LBA addressing is offered (IDENTIFY reports no CHS geometry).
  if ((drive.regs.device & DEVICE_LBA) == 0) return ERROR_ABRT;
  std::uint32_t lba = static_cast<std::uint32_t>(drive.regs.device & 0x0F) << 24 |
                      std::uint32_t{drive.regs.lba_high} << 16 |
                      std::uint32_t{drive.regs.lba_mid} << 8 | drive.regs.lba_low;
  std::uint32_t count = drive.regs.count == 0 ? 256 : drive.regs.count;
  // What IDENTIFY words 60-61 announce is what 28-bit commands can reach.
  std::uint64_t limit = std::min<std::uint64_t>(drive.media.sectors, MAX_28BIT_SECTORS);
  if (std::uint64_t{lba} + count > limit) {
    // The address reported is the first one the drive could not find.
    report_position(drive, static_cast<std::uint32_t>(std::max<std::uint64_t>(lba, limit)), count);
    return ERROR_IDNF;
  }
  drive.lba = lba;
  drive.blocks_left = count;
  return 0;
}

void Channel::start_read(Drive& drive) {
  if (std::uint8_t error = take_range(drive)) {
    fail_later(drive, error);
    return;
  }
  after(drive, COMMAND_DELAY_US, &Channel::read_sector);
}

void Channel::start_write(Drive& drive) {
  if (std::uint8_t error = take_range(drive)) {
    fail_later(drive, error);
    return;
  }
  after(drive, COMMAND_DELAY_US, &Channel::request_first_block);
}

// ---- command steps

void Channel::send_identify(Drive& drive) {
  drive.block = disk_identify(drive.media.sectors, drive.position);
  drive.blocks_left = 1;
  offer_block(drive, Phase::DataIn);
  raise_interrupt(drive);
}

void Channel::send_packet_identify(Drive& drive) {
  drive.block = packet_identify(drive.position);
  drive.blocks_left = 1;
  drive.packet_ready = true;
  offer_block(drive, Phase::DataIn);
  raise_interrupt(drive);
}

void Channel::abort_with_packet_signature(Drive& drive) {
  place_signature(drive);
  drive.failure = ERROR_ABRT;
  fail(drive);
}

void Channel::read_sector(Drive& drive) {
  if (!read_exact(drive.media.image.get(), drive.block.data(), SECTOR_SIZE,
                  sector_offset(drive.lba))) {
    report_position(drive, drive.lba, drive.blocks_left);
    drive.failure = ERROR_UNC;
    fail(drive);
    return;
  }
  offer_block(drive, Phase::DataIn);
  raise_interrupt(drive);
}

void Channel::data_in_block_done(Drive& drive) {
  --drive.blocks_left;
  if (drive.command == CMD_READ_SECTORS) report_position(drive, drive.lba, drive.blocks_left);
  if (drive.blocks_left == 0) {
    // PIO data-in: the last block ends the command without an interrupt.
    drive.phase = Phase::Idle;
    drive.regs.status = ready_bits(drive);
    return;
  }
  ++drive.lba;
  drive.phase = Phase::Busy;
  drive.regs.status = STATUS_BSY | ready_bits(drive);
  after(drive, SECTOR_DELAY_US, &Channel::read_sector);
}

// PIO data-out: the first block is asked for without an interrupt.
void Channel::request_first_block(Drive& drive) {
  offer_block(drive, Phase::DataOut);
}

void Channel::data_out_block_done(Drive& drive) {
  // The sector reaches the image as soon as its last word arrives, so nothing
  // handed to the drive is lost if the host kernel ends before completion.
  if (!write_exact(drive.media.image.get(), drive.block.data(), SECTOR_SIZE,
                   sector_offset(drive.lba))) {
    drive.failure = ERROR_ABRT;
  }
  drive.phase = Phase::Busy;
  drive.regs.status = STATUS_BSY | ready_bits(drive);
  after(drive, SECTOR_DELAY_US, &Channel::finish_written_sector);
}

void Channel::finish_written_sector(Drive& drive) {
  if (drive.failure != 0) {
    report_position(drive, drive.lba, drive.blocks_left);
    fail(drive);
    return;
  }
  --drive.blocks_left;
  report_position(drive, drive.lba, drive.blocks_left);
  if (drive.blocks_left == 0) {
    complete(drive);
    return;
  }
  ++drive.lba;
  offer_block(drive, Phase::DataOut);
  raise_interrupt(drive);
}

void Channel::flush(Drive& drive) {
  if (::fdatasync(drive.media.image.get()) != 0) {
    drive.failure = ERROR_ABRT;
    fail(drive);
    return;
  }
  complete(drive);
}

void Channel::fail(Drive& drive) {
  drive.phase = Phase::Idle;
  drive.regs.error = drive.failure;
  drive.regs.status = ready_bits(drive) | STATUS_ERR;
  drive.failure = 0;
  raise_interrupt(drive);
}

void Channel::fail_later(Drive& drive, std::uint8_t error) {
  drive.failure = error;
  after(drive, COMMAND_DELAY_US, &Channel::fail);
}

void Channel::complete(Drive& drive) {
  drive.phase = Phase::Idle;
  drive.regs.status = ready_bits(drive);
  raise_interrupt(drive);
}

void Channel::offer_block(Drive& drive, Phase phase) {
  drive.offset = 0;
  drive.phase = phase;
  drive.regs.status = ready_bits(drive) | STATUS_DRQ;
}

// Leaves LBA and count of a transfer in the task file: the sector last
// reached and the sectors still to go.
void Channel::report_position(Drive& drive, std::uint32_t lba, std::uint32_t left) {
  drive.regs.lba_low = static_cast<std::uint8_t>(lba);
  drive.regs.lba_mid = static_cast<std::uint8_t>(lba >> 8);
  drive.regs.lba_high = static_cast<std::uint8_t>(lba >> 16);
  drive.regs.device = static_cast<std::uint8_t>((drive.regs.device & 0xF0) | ((lba >> 24) & 0x0F));
  drive.regs.count = static_cast<std::uint8_t>(left);
}

// ---- soft reset

// SRST set: both drives drop what they were doing and stay busy until it is
// cleared. The reset returns the Device register, and so the selection, to 0.
void Channel::begin_reset() {
  selected_ = 0;
  for (Drive& drive : drives_) {
    if (!drive.present()) continue;
    cancel_event(drive);
    drive.interrupt_pending = false;
    drive.offset = 0;
    drive.regs.status = STATUS_BSY;
    if (drive.phase != Phase::Stuck) drive.phase = Phase::Reset;
  }
}

// SRST cleared: each drive finishes its reset a little later. A hung drive
// stays hung.
void Channel::end_reset() {
  for (Drive& drive : drives_) {
    if (drive.present() && drive.phase == Phase::Reset) {
      after(drive, RESET_DELAY_US, &Channel::finish_reset);
    }
  }
}

// No interrupt follows a soft reset; the host polls BSY.
void Channel::finish_reset(Drive& drive) {
  place_signature(drive);
  drive.regs.device = selected_ == 1 ? DEVICE_DEV : 0;  // both drives latched the last select
  drive.regs.features = 0;
  drive.regs.error = DIAGNOSTIC_PASSED;
  drive.packet_ready = false;
  drive.regs.status = ready_bits(drive);
  drive.phase = Phase::Idle;
}

// The signature that tells an ATA disk (01h 01h 00h 00h) from a packet device
// (01h 01h 14h EBh) in Sector Count and LBA low, mid and high.
void Channel::place_signature(Drive& drive) {
  drive.regs.count = 1;
  drive.regs.lba_low = 1;
  drive.regs.lba_mid = drive.disk() ? 0 : PACKET_SIGNATURE_MID;
  drive.regs.lba_high = drive.disk() ? 0 : PACKET_SIGNATURE_HIGH;
}

// A disk is always ready; a packet device only once it has been identified
// with IDENTIFY PACKET DEVICE since its last reset.
std::uint8_t Channel::ready_bits(const Drive& drive) {
  return drive.disk() || drive.packet_ready ? STATUS_DRDY | STATUS_DSC : 0;
}

// ---- events and the interrupt line

void Channel::after(Drive& drive, std::uint64_t delay_us, Step step) {
  cancel_event(drive);
  int unit = drive.unit;
  drive.event = events_.schedule(delay_us, [this, unit, step] {
    Drive& target = drives_[unit];
    target.event.reset();
    (this->*step)(target);
    update_line();
  });
}

void Channel::cancel_event(Drive& drive) {
  if (!drive.event) return;
  events_.cancel(*drive.event);
  drive.event.reset();
}

void Channel::raise_interrupt(Drive& drive) {
  drive.interrupt_pending = true;
  update_line();
}

void Channel::update_line() {
  Drive* drive = selected();
  bool level = drive != nullptr && drive->interrupt_pending && (control_ & CONTROL_NIEN) == 0;
  irqs_.set_level(wiring_.irq, level);
}

}  // namespace hw::ide

// One legacy IDE channel: its command block (8 ports), its control port, the
// two drive positions on its cable and its interrupt line.
//
// Each drive keeps its own copy of the task file, as on a real cable where
// both drives latch every register write; the channel only remembers which
// drive the last Device register write selected and the Device Control value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/unique_fd.hpp"
#include "events.hpp"
#include "ide.hpp"
#include "ide_identify.hpp"
#include "interrupts.hpp"
#include "ports.hpp"

namespace hw::ide {

constexpr std::uint32_t SECTOR_SIZE = 512;

// Time a drive spends busy: from a command to its first data block or its
// end, between the blocks of a transfer, and from the end of a soft reset to
// ready. Short enough for a polling driver, long enough that busy is seen.
constexpr std::uint64_t COMMAND_DELAY_US = 20;
constexpr std::uint64_t SECTOR_DELAY_US = 20;
constexpr std::uint64_t RESET_DELAY_US = 50;

// Register offsets in the command block.
constexpr std::uint16_t REG_DATA = 0;
constexpr std::uint16_t REG_ERROR = 1;  // written: Features
constexpr std::uint16_t REG_COUNT = 2;
constexpr std::uint16_t REG_LBA_LOW = 3;
constexpr std::uint16_t REG_LBA_MID = 4;
constexpr std::uint16_t REG_LBA_HIGH = 5;
constexpr std::uint16_t REG_DEVICE = 6;
constexpr std::uint16_t REG_STATUS = 7;  // written: Command
constexpr std::uint16_t COMMAND_BLOCK_PORTS = 8;

constexpr std::uint8_t STATUS_BSY = 0x80;
constexpr std::uint8_t STATUS_DRDY = 0x40;
constexpr std::uint8_t STATUS_DF = 0x20;
constexpr std::uint8_t STATUS_DSC = 0x10;
constexpr std::uint8_t STATUS_DRQ = 0x08;
constexpr std::uint8_t STATUS_ERR = 0x01;

constexpr std::uint8_t ERROR_UNC = 0x40;
constexpr std::uint8_t ERROR_IDNF = 0x10;
constexpr std::uint8_t ERROR_ABRT = 0x04;
constexpr std::uint8_t DIAGNOSTIC_PASSED = 0x01;  // Error after reset: device 0 (and 1) passed

constexpr std::uint8_t CONTROL_NIEN = 0x02;
constexpr std::uint8_t CONTROL_SRST = 0x04;

constexpr std::uint8_t DEVICE_DEV = 0x10;
constexpr std::uint8_t DEVICE_LBA = 0x40;

constexpr std::uint8_t CMD_READ_SECTORS = 0x20;
constexpr std::uint8_t CMD_WRITE_SECTORS = 0x30;
constexpr std::uint8_t CMD_IDENTIFY_PACKET_DEVICE = 0xA1;
constexpr std::uint8_t CMD_FLUSH_CACHE = 0xE7;
constexpr std::uint8_t CMD_IDENTIFY_DEVICE = 0xEC;

// What a drive position holds once its image is open.
struct DriveMedia {
  DriveSpec::Kind kind = DriveSpec::None;
  base::UniqueFd image;       // Disk only
  std::uint64_t sectors = 0;  // Disk only: whole sectors of the image
  std::uint64_t error_on_command = 0;
  std::uint64_t stuck_from_command = 0;
};

struct ChannelWiring {
  std::uint16_t command_base;
  std::uint16_t control_port;
  int irq;
};

constexpr ChannelWiring PRIMARY_WIRING{0x1F0, 0x3F6, 14};
constexpr ChannelWiring SECONDARY_WIRING{0x170, 0x376, 15};

class Channel : public PortDevice {
 public:
  Channel(EventQueue& events, InterruptLines& irqs, const ChannelWiring& wiring,
          int first_position);
  ~Channel() override;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Puts MEDIA at UNIT (0 master, 1 slave), in its power-on state.
  void insert(int unit, DriveMedia media);
  const ChannelWiring& wiring() const { return wiring_; }

  std::uint32_t port_in(std::uint16_t port, int size) override;
  void port_out(std::uint16_t port, int size, std::uint32_t value) override;

 private:
  enum class Phase { Idle, Busy, DataIn, DataOut, Reset, Stuck };

  struct TaskFile {
    std::uint8_t features = 0;
    std::uint8_t count = 0;
    std::uint8_t lba_low = 0;
    std::uint8_t lba_mid = 0;
    std::uint8_t lba_high = 0;
    std::uint8_t device = 0;
    std::uint8_t error = 0;
    std::uint8_t status = 0;
  };

  struct Drive {
    int unit = 0;
    int position = 0;
    DriveMedia media;
    TaskFile regs;
    Phase phase = Phase::Idle;
    bool interrupt_pending = false;
    bool packet_ready = false;   // a packet device has answered IDENTIFY PACKET DEVICE
    std::uint64_t commands = 0;  // every command accepted, counted from 1
    std::uint8_t command = 0;    // the one being executed
    std::uint32_t lba = 0;       // sector of the current block
    std::uint32_t blocks_left = 0;
    std::uint8_t failure = 0;  // Error register value of a command that is failing
    IdentifyBlock block{};     // the data block moving through the data port
    std::uint32_t offset = 0;  // bytes of BLOCK already moved
    std::optional<std::uint64_t> event;

    bool present() const { return media.kind != DriveSpec::None; }
    bool disk() const { return media.kind == DriveSpec::Disk; }
    bool busy() const { return (regs.status & STATUS_BSY) != 0; }
  };
  using Step = void (Channel::*)(Drive&);

  bool floating() const { return !drives_[0].present() && !drives_[1].present(); }
  Drive* selected();
  Drive* responder();

  std::uint8_t read_byte(std::uint32_t port);
  std::uint8_t read_register(std::uint16_t offset);
  std::uint8_t alternate_status();
  static std::uint8_t task_file_byte(const Drive& drive, std::uint16_t offset);
  std::uint32_t read_data(int size);
  std::uint16_t read_data_word();

  void write_byte(std::uint32_t port, std::uint8_t value);
  void write_register(std::uint16_t offset, std::uint8_t value);
  static void store_task_file(Drive& drive, std::uint16_t offset, std::uint8_t value);
  void write_control(std::uint8_t value);
  void write_data(int size, std::uint32_t value);
  void write_data_word(std::uint16_t word);

  void accept_command(Drive& drive, std::uint8_t command);
  void start_command(Drive& drive);
  std::uint8_t take_range(Drive& drive);
  void start_read(Drive& drive);
  void start_write(Drive& drive);

  // Steps run from the event queue.
  void send_identify(Drive& drive);
  void send_packet_identify(Drive& drive);
  void abort_with_packet_signature(Drive& drive);
  void read_sector(Drive& drive);
  void request_first_block(Drive& drive);
  void finish_written_sector(Drive& drive);
  void flush(Drive& drive);
  void fail(Drive& drive);
  void finish_reset(Drive& drive);

  void data_in_block_done(Drive& drive);
  void data_out_block_done(Drive& drive);
  void offer_block(Drive& drive, Phase phase);
  void report_position(Drive& drive, std::uint32_t lba, std::uint32_t left);
  void fail_later(Drive& drive, std::uint8_t error);
  void complete(Drive& drive);
  void begin_reset();
  void end_reset();
  static void place_signature(Drive& drive);
  static std::uint8_t ready_bits(const Drive& drive);

  void after(Drive& drive, std::uint64_t delay_us, Step step);
  void cancel_event(Drive& drive);
  void raise_interrupt(Drive& drive);
  void update_line();

  EventQueue& events_;
  InterruptLines& irqs_;
  ChannelWiring wiring_;
  std::array<Drive, 2> drives_;
  int selected_ = 0;
  std::uint8_t control_ = 0;
};

}  // namespace hw::ide

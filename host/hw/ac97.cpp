/*
 * Emulates an AC'97 audio controller as a PCI function whose one working channel, PCM out, plays
 * into a WAV file. Port accesses reach either the codec's registers or the bus-master registers.
 * Once the driver sets the run bit, start_engine has begin_buffer fetch a descriptor from guest
 * memory and schedule an event for the moment the buffer would have been heard; finish_buffer then
 * appends its bytes to the file and moves to the next entry, up to the last valid index. Status
 * and control bits together decide the interrupt line, so update_interrupt must run after a change
 * to either that can affect it.
 */
#include "ac97.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hw {

namespace {

constexpr PciFunction::Identity IDENTITY{0x8086, 0x2415, 0x04, 0x01, 0x00, 0x8086, 0x0000};
constexpr std::uint8_t INTERRUPT_PIN_A = 1;

constexpr std::uint16_t COMMAND_IO = 1u << 0;
constexpr std::uint16_t COMMAND_BUS_MASTER = 1u << 2;
constexpr std::uint16_t COMMAND_INTX_DISABLE = 1u << 10;

// Codec registers (mixer block), 16 bits each.
constexpr std::uint16_t CODEC_RESET = 0x00;
constexpr std::uint16_t CODEC_MASTER_VOLUME = 0x02;
constexpr std::uint16_t CODEC_HEADPHONE_VOLUME = 0x04;
constexpr std::uint16_t CODEC_PCM_OUT_VOLUME = 0x18;
constexpr std::uint16_t CODEC_POWERDOWN = 0x26;
constexpr std::uint16_t CODEC_EXTENDED_ID = 0x28;
constexpr std::uint16_t CODEC_EXTENDED_STATUS = 0x2A;
constexpr std::uint16_t CODEC_FRONT_DAC_RATE = 0x2C;
constexpr std::uint16_t CODEC_VENDOR_ID1 = 0x7C;
constexpr std::uint16_t CODEC_VENDOR_ID2 = 0x7E;

constexpr std::uint16_t EXTENDED_VRA = 1u << 0;
// ADC, DAC, analog mixer and reference voltage all ready.
constexpr std::uint16_t POWERDOWN_READY = 0x000F;
constexpr std::uint16_t VOLUME_MUTE = 0x8000;
// Has to fit the 16-bit rate register, where reset_codec stores it.
constexpr std::uint32_t FIXED_RATE = 48000;
// Rates a codec with variable rate audio typically offers.
constexpr std::uint32_t USUAL_RATES[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Bus-master block.
constexpr std::uint16_t PCM_OUT = 0x10;  // the box: BDBAR, CIV, LVI, SR, PICB, PIV, CR
// Offsets within a box, added to the box's own start: PCM out's status register is at 0x10 + 0x06
// = 0x16.
constexpr std::uint16_t BOX_BDBAR = 0x00;
constexpr std::uint16_t BOX_CIV = 0x04;
constexpr std::uint16_t BOX_LVI = 0x05;
constexpr std::uint16_t BOX_SR = 0x06;
constexpr std::uint16_t BOX_PICB = 0x08;
constexpr std::uint16_t BOX_PIV = 0x0A;
constexpr std::uint16_t BOX_CR = 0x0B;
constexpr std::uint16_t BOX_SIZE = 0x10;
constexpr std::uint16_t GLOBAL_CONTROL = 0x2C;
constexpr std::uint16_t GLOBAL_STATUS = 0x30;
constexpr std::uint16_t CODEC_ACCESS_SEMAPHORE = 0x34;

constexpr std::uint16_t SR_DCH = 1u << 0;
constexpr std::uint16_t SR_CELV = 1u << 1;
constexpr std::uint16_t SR_LVBCI = 1u << 2;
constexpr std::uint16_t SR_BCIS = 1u << 3;
constexpr std::uint16_t SR_FIFOE = 1u << 4;
// The event bits, which the driver clears by writing 1 to them. DCH and CELV are left out because
// they show the engine's state, not an event.
constexpr std::uint16_t SR_WRITE_CLEARS = SR_LVBCI | SR_BCIS | SR_FIFOE;

constexpr std::uint8_t CR_RPBM = 1u << 0;
constexpr std::uint8_t CR_RR = 1u << 1;
constexpr std::uint8_t CR_LVBIE = 1u << 2;
constexpr std::uint8_t CR_FEIE = 1u << 3;
constexpr std::uint8_t CR_IOCE = 1u << 4;
// CR_RR is missing because write_control acts on a reset at once and does not store it as an
// ordinary bit.
constexpr std::uint8_t CR_WRITABLE = CR_RPBM | CR_LVBIE | CR_FEIE | CR_IOCE;

// Set means the codec is out of reset; clearing it asserts the cold reset.
constexpr std::uint32_t GC_COLD_RESET_RELEASED = 1u << 1;
constexpr std::uint32_t GC_WRITABLE = 0x3F;
constexpr std::uint32_t GS_PCM_OUT_INTERRUPT = 1u << 6;
constexpr std::uint32_t GS_PRIMARY_READY = 1u << 8;

// The descriptor list is a ring of 32 entries, so index 31 is followed by 0.
constexpr std::uint8_t INDEX_MASK = 0x1F;
// Four bytes of buffer address, two of sample count and two of flags.
constexpr std::uint32_t DESCRIPTOR_SIZE = 8;
constexpr std::uint16_t DESCRIPTOR_IOC = 1u << 15;

std::uint8_t byte_of(std::uint32_t value, unsigned index) {
  return static_cast<std::uint8_t>(value >> (8 * index));
}

// Writes the low bytes of the value, least significant first, whatever the host's byte order:
// 48000 in four bytes is 80 BB 00 00. Size is at most 4.
void put_le(std::uint8_t* at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) at[i] = byte_of(value, static_cast<unsigned>(i));
}

std::uint32_t get_le(const std::uint8_t* at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

// --- the WAV file ---

WavRecorder::~WavRecorder() {
  // Negative when no file is open, or when append gave up on it after a failed write.
  if (fd_ < 0) return;
  write_header();
  ::close(fd_);
}

// Writes a header for zero frames straight away, so an output that cannot be written is reported
// here and not in the middle of playback. After a failed header the descriptor stays open for the
// destructor to close.
bool WavRecorder::open(const std::string& path, std::uint32_t rate, std::string& error) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = "cannot open audio output " + path + ": " + std::strerror(errno);
    return false;
  }
  rate_ = rate;
  write_header();
  if (failed_) {
    error = "cannot write audio output " + path;
    return false;
  }
  return true;
}

// A WAV file has one rate for all its frames, so the last rate set applies to the whole recording.
void WavRecorder::set_rate(std::uint32_t rate) {
  if (rate == rate_ || fd_ < 0) return;
  rate_ = rate;
  write_header();
}

// Rewrites the whole header from frames_ and rate_. With pwrite at offset 0 it can run at any time
// without disturbing where the samples go.
void WavRecorder::write_header() {
  std::uint64_t data = frames_ * FRAME_SIZE;
  // A RIFF file cannot say more than 4 GiB; the frames beyond stay unnamed.
  std::uint32_t data_size =
      data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(data);
  std::uint8_t h[HEADER_SIZE];
  std::memcpy(h, "RIFF", 4);
  // This size leaves out the 8 bytes up to and including itself, so 36 header bytes count. One
  // second at 48000 with 4-byte frames is 192000 data bytes and 192036 here.
  put_le(h + 4, 36 + data_size, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);  // the format chunk's size
  put_le(h + 20, 1, 2);   // integer PCM
  put_le(h + 22, 2, 2);   // channels
  put_le(h + 24, rate_, 4);
  put_le(h + 28, rate_ * FRAME_SIZE, 4);
  put_le(h + 32, FRAME_SIZE, 2);
  put_le(h + 34, 16, 2);  // bits per sample
  std::memcpy(h + 36, "data", 4);
  put_le(h + 40, data_size, 4);
  if (::pwrite(fd_, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) failed_ = true;
}

// Writes whole frames only; bytes of an unfinished frame wait in partial_ for the next call. With
// 4-byte frames, 10 bytes write 8 and keep 2, and the next call's first 2 bytes complete that
// frame.
void WavRecorder::append(const std::uint8_t* bytes, std::size_t size) {
  if (fd_ < 0 || size == 0) return;
  std::size_t used = 0;
  if (partial_size_ > 0) {
    while (partial_size_ < FRAME_SIZE && used < size) partial_[partial_size_++] = bytes[used++];
    if (partial_size_ < FRAME_SIZE) return;
    // The offset comes from frames_, the same count the header is made from, so the two stay in
    // step.
    if (::pwrite(fd_, partial_.data(), FRAME_SIZE, HEADER_SIZE + frames_ * FRAME_SIZE) !=
        FRAME_SIZE) {
      failed_ = true;
    }
    ++frames_;
    partial_size_ = 0;
  }
  std::size_t whole = (size - used) / FRAME_SIZE * FRAME_SIZE;
  if (whole > 0) {
    ssize_t n =
        ::pwrite(fd_, bytes + used, whole, static_cast<off_t>(HEADER_SIZE + frames_ * FRAME_SIZE));
    if (n != static_cast<ssize_t>(whole)) failed_ = true;
    // After a short write only the frames that reached the file are counted.
    if (n > 0) frames_ += static_cast<std::uint64_t>(n) / FRAME_SIZE;
    used += whole;
  }
  while (used < size) partial_[partial_size_++] = bytes[used++];
  if (failed_) {
    std::fprintf(stderr, "velmora: ac97: cannot write the audio output: %s\n",
                 std::strerror(errno));
    ::close(fd_);
    // Later calls to append and set_rate then return at once, so the guest plays on without a
    // recording and the message appears once.
    fd_ = -1;
    return;
  }
  // Updating the header after each append keeps the file readable even if the process ends without
  // running the destructor.
  write_header();
}

// --- the controller ---

Ac97::Ac97(EventQueue& events, PortMap& ports, InterruptLines& irqs, PhysicalMemory& memory,
           const AudioOptions& options)
    : PciFunction(IDENTITY),
      events_(events),
      ports_(ports),
      irqs_(irqs),
      memory_(memory),
      options_(options) {
  set_bar(0, MIXER_PORT_COUNT, true, DEFAULT_MIXER_PORTS);
  set_bar(1, BUS_MASTER_PORT_COUNT, true, DEFAULT_BUS_MASTER_PORTS);
  set_interrupt(static_cast<std::uint8_t>(options_.irq), INTERRUPT_PIN_A);
  reset_codec();
  reset_channel();
}

// Pending events are left alone: the machine goes only with its kernel, whose
// loop runs no more.
Ac97::~Ac97() {
  ports_.unmap(this);
  irqs_.set_level(options_.irq, false);
}

// Takes the rate the codec holds now; later changes reach the file through set_rate.
bool Ac97::attach(std::string& error) {
  return wav_.open(options_.wav_path, rate(), error);
}

// --- PCI ---

void Ac97::on_bar_moved(int) {
  remap();
}

// The command register gates port decoding, the interrupt line and bus mastering, so all three are
// looked at again.
void Ac97::on_command_changed() {
  remap();
  update_interrupt();
  // Bus mastering may just have been allowed to a channel told to run.
  if ((control_ & CR_RPBM) && !playing_) start_engine();
}

// Starts by dropping both ranges, so it can be repeated after any change. A base of 0 counts as
// unassigned, and a range that would run past port 0xFFFF is left unmapped, as the cast to 16 bits
// would wrap it.
void Ac97::remap() {
  ports_.unmap(this);
  if (!(command() & COMMAND_IO)) return;
  std::uint32_t mixer = bar_base(0), bus_master = bar_base(1);
  if (mixer != 0 && mixer + MIXER_PORT_COUNT <= 0x10000)
    ports_.map(static_cast<std::uint16_t>(mixer), MIXER_PORT_COUNT, this);
  if (bus_master != 0 && bus_master + BUS_MASTER_PORT_COUNT <= 0x10000)
    ports_.map(static_cast<std::uint16_t>(bus_master), BUS_MASTER_PORT_COUNT, this);
}

std::uint32_t Ac97::port_in(std::uint16_t port, int size) {
  std::uint32_t mixer = bar_base(0), bus_master = bar_base(1);
  if (port >= mixer && port < mixer + MIXER_PORT_COUNT) {
    std::uint16_t offset = static_cast<std::uint16_t>(port - mixer);
    // Codec registers are words; a byte read sees one half of one.
    std::uint16_t word = read_codec(offset & ~1u);
    if (size == 1) return byte_of(word, offset & 1u);
    if (size == 2 && !(offset & 1u)) return word;
    // A double word or an odd-aligned word is no codec access and reads as all ones.
    return size == 4 ? 0xFFFFFFFFu : 0xFFFFu;
  }
  std::uint32_t offset = port - bus_master;
  std::uint32_t value = 0;
  // Put together byte by byte, so a read of any width works at any offset; bytes past the end of
  // the block read as 0xFF.
  for (int i = 0; i < size; ++i) {
    std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    std::uint8_t byte =
        at < BUS_MASTER_PORT_COUNT ? read_bus_master_byte(static_cast<std::uint16_t>(at)) : 0xFF;
    value |= static_cast<std::uint32_t>(byte) << (8 * i);
  }
  return value;
}

void Ac97::port_out(std::uint16_t port, int size, std::uint32_t value) {
  std::uint32_t mixer = bar_base(0), bus_master = bar_base(1);
  if (port >= mixer && port < mixer + MIXER_PORT_COUNT) {
    std::uint16_t offset = static_cast<std::uint16_t>(port - mixer);
    // Only aligned words reach the codec; other writes are dropped, as half a register cannot be
    // written.
    if (size == 2 && !(offset & 1u)) write_codec(offset, static_cast<std::uint16_t>(value));
    return;
  }
  std::uint32_t offset = port - bus_master;
  if (offset < BUS_MASTER_PORT_COUNT)
    write_bus_master(static_cast<std::uint16_t>(offset), size, value);
}

// --- codec ---

void Ac97::reset_codec() {
  // The array holds 16-bit registers, so a register's index is its offset divided by 2.
  codec_.fill(0);
  codec_[CODEC_MASTER_VOLUME / 2] = VOLUME_MUTE;
  codec_[CODEC_HEADPHONE_VOLUME / 2] = VOLUME_MUTE;
  codec_[CODEC_PCM_OUT_VOLUME / 2] = VOLUME_MUTE | 0x0808;
  codec_[CODEC_POWERDOWN / 2] = POWERDOWN_READY;
  // If this bit is not offered, write_codec keeps variable rate off and the rate register stays at
  // 48000.
  codec_[CODEC_EXTENDED_ID / 2] = options_.variable_rate ? EXTENDED_VRA : 0;
  codec_[CODEC_EXTENDED_STATUS / 2] = 0;
  codec_[CODEC_FRONT_DAC_RATE / 2] = static_cast<std::uint16_t>(FIXED_RATE);
  // A vendor code no maker holds: "VLM" and revision 0.
  codec_[CODEC_VENDOR_ID1 / 2] = 0x564C;
  codec_[CODEC_VENDOR_ID2 / 2] = 0x4D00;
  wav_.set_rate(rate());
}

std::uint16_t Ac97::read_codec(std::uint16_t offset) const {
  // A codec that is not ready does not answer; the controller reads back ones.
  if (!codec_ready_) return 0xFFFF;
  return codec_[offset / 2];
}

// Relies on the table being in ascending order: <= lets a later, higher rate win a tie. 44000
// gives 44100, and 19025, which is 3025 from both neighbours, gives 22050. A configured single
// rate overrides the search.
std::uint32_t Ac97::round_rate(std::uint32_t wanted) const {
  if (options_.only_rate) return options_.only_rate;
  // The nearest rate the converter supports, the higher one on a tie.
  std::uint32_t best = USUAL_RATES[0];
  for (std::uint32_t r : USUAL_RATES) {
    std::uint32_t d_best = best > wanted ? best - wanted : wanted - best;
    std::uint32_t d = r > wanted ? r - wanted : wanted - r;
    if (d <= d_best) best = r;
  }
  return best;
}

void Ac97::write_codec(std::uint16_t offset, std::uint16_t value) {
  if (!codec_ready_) return;
  switch (offset) {
    case CODEC_RESET:
      reset_codec();
      return;
    // The masks keep the mute bit and the volume fields. The values are only there to be read
    // back: finish_buffer records the samples as they are, muted or not.
    case CODEC_MASTER_VOLUME:
    case CODEC_HEADPHONE_VOLUME:
      codec_[offset / 2] = value & 0xBF3F;
      return;
    case CODEC_PCM_OUT_VOLUME:
      codec_[offset / 2] = value & 0x9F1F;
      return;
    case CODEC_EXTENDED_STATUS: {
      // The bit sticks only if the extended ID offers it, so a driver can read the register back
      // to learn whether variable rate is on.
      std::uint16_t vra = value & codec_[CODEC_EXTENDED_ID / 2] & EXTENDED_VRA;
      codec_[offset / 2] = vra;
      // Without variable rate the converter runs at its fixed rate again.
      if (!vra) codec_[CODEC_FRONT_DAC_RATE / 2] = static_cast<std::uint16_t>(FIXED_RATE);
      wav_.set_rate(rate());
      return;
    }
    case CODEC_FRONT_DAC_RATE:
      // Only variable rate mode lets the rate be written; the codec keeps
      // the nearest rate it can run at, which the driver reads back.
      if (codec_[CODEC_EXTENDED_STATUS / 2] & EXTENDED_VRA)
        codec_[offset / 2] = static_cast<std::uint16_t>(round_rate(value));
      wav_.set_rate(rate());
      return;
    default:
      return;  // read-only or not implemented
  }
}

// The rate register is the single source for both the playback timing and the WAV header.
std::uint32_t Ac97::rate() const {
  return codec_[CODEC_FRONT_DAC_RATE / 2];
}

// Acts on changes of the reset bit, not on its level: writing 2 twice releases the codec once and
// does not restart its delay.
void Ac97::write_global_control(std::uint32_t value) {
  bool was_released = global_control_ & GC_COLD_RESET_RELEASED;
  global_control_ = value & GC_WRITABLE;
  bool released = global_control_ & GC_COLD_RESET_RELEASED;
  if (was_released && !released) {
    // Cold reset asserted: the codec goes silent and forgets its settings.
    events_.cancel(ready_event_);
    codec_ready_ = false;
    reset_codec();
  } else if (!was_released && released && !options_.codec_absent) {
    ready_event_ = events_.schedule(CODEC_READY_DELAY_US, [this] {
      ready_event_ = 0;
      codec_ready_ = true;
    });
  }
}

// --- bus master ---

std::uint8_t Ac97::read_bus_master_byte(std::uint16_t offset) const {
  // The global registers and the semaphore lie above PCM out's box, so they must be handled before
  // the test that treats everything up there as idle.
  if (offset >= GLOBAL_CONTROL && offset < GLOBAL_CONTROL + 4)
    return byte_of(global_control_, offset - GLOBAL_CONTROL);
  if (offset >= GLOBAL_STATUS && offset < GLOBAL_STATUS + 4) {
    std::uint32_t status =
        (codec_ready_ ? GS_PRIMARY_READY : 0) | (interrupt_pending() ? GS_PCM_OUT_INTERRUPT : 0);
    return byte_of(status, offset - GLOBAL_STATUS);
  }
  // Codec accesses complete at once, so the semaphore is always free.
  if (offset == CODEC_ACCESS_SEMAPHORE) return 0;
  if (offset >= PCM_OUT + BOX_SIZE) {
    // Mic In: an idle box, halted.
    return offset == 0x20 + BOX_SR ? SR_DCH : 0;
  }
  if (offset < PCM_OUT) return offset == BOX_SR ? SR_DCH : 0;  // PCM In, idle
  std::uint16_t at = offset - PCM_OUT;
  if (at < BOX_CIV) return byte_of(list_base_, at);
  switch (at) {
    case BOX_CIV:
      return civ_;
    case BOX_LVI:
      return lvi_;
    case BOX_SR:
    case BOX_SR + 1:
      return byte_of(status_, at - BOX_SR);
    case BOX_PICB:
    case BOX_PICB + 1:
      return byte_of(samples_left(), at - BOX_PICB);
    case BOX_PIV:
      // Nothing is really prefetched; the index is simply the entry after CIV, with 31 wrapping to
      // 0.
      return static_cast<std::uint8_t>((civ_ + 1) & INDEX_MASK);
    case BOX_CR:
      return control_;
    default:
      return 0;
  }
}

// Registers take writes of their own width only; any other size or offset is ignored.
void Ac97::write_bus_master(std::uint16_t offset, int size, std::uint32_t value) {
  if (offset == GLOBAL_CONTROL && size == 4) {
    write_global_control(value);
    return;
  }
  if (offset < PCM_OUT || offset >= PCM_OUT + BOX_SIZE) return;  // the idle boxes
  std::uint16_t at = offset - PCM_OUT;
  if (at == BOX_BDBAR && size == 4) {
    // Descriptors are 8 bytes and the list is aligned to that, so the low three bits are dropped.
    list_base_ = value & ~7u;
  } else if (at == BOX_LVI && size == 1) {
    write_last_valid(static_cast<std::uint8_t>(value));
  } else if (at == BOX_SR && size == 2) {
    // A 1 clears its bit and a 0 leaves it, so acknowledging one event does not lose another that
    // came in meanwhile.
    status_ &= static_cast<std::uint16_t>(~(value & SR_WRITE_CLEARS));
    update_interrupt();
  } else if (at == BOX_CR && size == 1) {
    write_control(static_cast<std::uint8_t>(value));
  }
}

// Also clears faulted_, which makes it the only way back after stop(). The pending end event has
// to go first, or it would finish a buffer of the old run.
void Ac97::reset_channel() {
  events_.cancel(end_event_);
  end_event_ = 0;
  list_base_ = 0;
  civ_ = 0;
  lvi_ = 0;
  status_ = SR_DCH;
  control_ = 0;
  playing_ = false;
  last_done_ = false;
  faulted_ = false;
  buffer_samples_ = 0;
  update_interrupt();
}

void Ac97::write_control(std::uint8_t value) {
  if (control_ & CR_RR) return;  // a reset that never ends takes nothing more
  if (value & CR_RR) {
    // The reset completes within the write: control_ is 0 afterwards, so a driver polling the
    // reset bit finds it clear at once.
    reset_channel();
    if (options_.reset_stuck) control_ = CR_RR;
    return;
  }
  bool was_running = control_ & CR_RPBM;
  control_ = value & CR_WRITABLE;
  bool running = control_ & CR_RPBM;
  if (!was_running && running) start_engine();
  if (was_running && !running) halt_engine();
  update_interrupt();
}

void Ac97::write_last_valid(std::uint8_t value) {
  lvi_ = value & INDEX_MASK;
  // While a buffer plays only the index changes; finish_buffer compares against it when the buffer
  // ends, so a driver can extend the list without a gap.
  if (playing_) return;
  status_ = static_cast<std::uint16_t>(lvi_ == civ_ ? status_ | SR_CELV : status_ & ~SR_CELV);
  // Halted after the last valid buffer with run still set: a new last valid
  // index past it resumes playback with the next entry.
  if ((control_ & CR_RPBM) && last_done_ && lvi_ != civ_) start_engine();
}

void Ac97::start_engine() {
  // Does nothing without bus mastering; on_command_changed tries again once that is allowed.
  if (faulted_ || playing_ || !(command() & COMMAND_BUS_MASTER)) return;
  if (last_done_) {
    if (lvi_ == civ_) return;  // nothing new to play
    // CIV still names the last buffer played, so resuming moves on one entry first. On a first
    // start, or after a halt in mid-buffer, last_done_ is false and CIV is played itself.
    civ_ = static_cast<std::uint8_t>((civ_ + 1) & INDEX_MASK);
    last_done_ = false;
  }
  status_ &= static_cast<std::uint16_t>(~(SR_DCH | SR_CELV));
  // Playing starts afresh: the stream's clock restarts now.
  stream_start_us_ = events_.now_us();
  stream_frames_ = 0;
  if (!begin_buffer()) return;
  update_interrupt();
}

void Ac97::halt_engine() {
  // Run cleared: the engine stops where it is; the buffer in hand is played
  // again from its start when run is set once more.
  events_.cancel(end_event_);
  end_event_ = 0;
  playing_ = false;
  status_ |= SR_DCH;
}

// Fetches the descriptor at CIV and schedules the end of its buffer.
bool Ac97::begin_buffer() {
  // Computed in 64 bits so that a list near the top of the 32-bit range does not wrap around to
  // low memory.
  std::uint64_t entry = std::uint64_t{list_base_} + DESCRIPTOR_SIZE * civ_;
  const std::uint8_t* d = memory_.view(entry, DESCRIPTOR_SIZE);
  char why[160];
  if (!d) {
    std::snprintf(why, sizeof why, "PCM out descriptor %u at %#llx lies outside DMA memory", civ_,
                  static_cast<unsigned long long>(entry));
    stop(why);
    return false;
  }
  std::uint32_t address = get_le(d, 4) & ~1u;
  std::uint16_t samples = static_cast<std::uint16_t>(get_le(d + 4, 2));
  std::uint16_t command_bits = static_cast<std::uint16_t>(get_le(d + 6, 2));
  // The count is in 16-bit samples, two to a stereo frame, hence times 2 for bytes here and
  // divided by 2 for frames below.
  if (!memory_.view(address, std::uint64_t{samples} * 2)) {
    std::snprintf(why, sizeof why, "PCM out buffer %u at %#x (%u samples) lies outside DMA memory",
                  civ_, address, samples);
    stop(why);
    return false;
  }
  buffer_address_ = address;
  buffer_samples_ = samples;
  buffer_interrupt_ = command_bits & DESCRIPTOR_IOC;
  std::uint32_t r = rate();
  // The due time divides all frames since the stream's start by one rate, so a new rate needs a
  // new start.
  if (r != buffer_rate_ && stream_frames_ > 0) {
    stream_start_us_ = events_.now_us();
    stream_frames_ = 0;
  }
  buffer_rate_ = r;
  buffer_start_us_ = events_.now_us();
  // Output fetches its last valid buffer and says so at once.
  if (civ_ == lvi_) status_ |= SR_LVBCI | SR_CELV;
  playing_ = true;
  // The buffer ends when the stream's clock reaches its last frame.
  stream_frames_ += samples / 2;
  // Counting from the stream's start keeps rounding and late events from adding up. With
  // 1024-frame buffers at 48000 the first ends at 21333 us and the third at 64000, not 63999.
  std::uint64_t due = stream_start_us_ + stream_frames_ * 1000000 / buffer_rate_;
  std::uint64_t now = events_.now_us();
  // An overdue or empty buffer gets a delay of 0 but still goes through the queue, so a list of
  // such entries does not recurse.
  end_event_ = events_.schedule(due > now ? due - now : 0, [this] {
    end_event_ = 0;
    finish_buffer();
  });
  return true;
}

void Ac97::finish_buffer() {
  playing_ = false;
  // The engine owned the buffer while it played it; its bytes go out now.
  if (const std::uint8_t* data = memory_.view(buffer_address_, std::uint64_t{buffer_samples_} * 2))
    wav_.append(data, std::uint64_t{buffer_samples_} * 2);
  buffer_samples_ = 0;
  if (buffer_interrupt_) status_ |= SR_BCIS;
  // Compared now and not when the buffer began, since the driver may have moved the last valid
  // index while it played.
  if (civ_ == lvi_) {
    last_done_ = true;
    status_ |= SR_DCH | SR_CELV;
  } else {
    civ_ = static_cast<std::uint8_t>((civ_ + 1) & INDEX_MASK);
    (void)begin_buffer();
  }
  update_interrupt();
}

std::uint16_t Ac97::samples_left() const {
  if (!playing_ || buffer_rate_ == 0) return 0;
  // Counted from this buffer's start in whole frames: of 4800 samples at 48000, 10 ms play 480
  // frames or 960 samples, leaving 3840.
  std::uint64_t elapsed = events_.now_us() - buffer_start_us_;
  std::uint64_t played = elapsed * buffer_rate_ / 1000000 * 2;
  return played >= buffer_samples_ ? 0 : static_cast<std::uint16_t>(buffer_samples_ - played);
}

// Ends playback when a descriptor or buffer is outside DMA memory. The driver sees a halted
// channel with the FIFO error bit set, and faulted_ keeps start_engine from trying again until a
// channel reset.
void Ac97::stop(const std::string& why) {
  events_.cancel(end_event_);
  end_event_ = 0;
  playing_ = false;
  faulted_ = true;
  status_ |= SR_DCH | SR_FIFOE;
  std::fprintf(stderr, "velmora: ac97: %s; PCM out stops until the driver resets it\n",
               why.c_str());
  update_interrupt();
}

// An event counts only while its own enable bit is set. Enabling it later still raises the
// interrupt if the status bit has not been cleared.
bool Ac97::interrupt_pending() const {
  return ((status_ & SR_LVBCI) && (control_ & CR_LVBIE)) ||
         ((status_ & SR_BCIS) && (control_ & CR_IOCE)) ||
         ((status_ & SR_FIFOE) && (control_ & CR_FEIE));
}

// Sets a level, not a pulse: the line stays up until the driver clears the status bit, disables
// its source or turns INTx off in the command register. Calling it without a change is harmless.
void Ac97::update_interrupt() {
  irqs_.set_level(options_.irq, interrupt_pending() && !(command() & COMMAND_INTX_DISABLE));
}

}  // namespace hw

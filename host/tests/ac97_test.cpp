/*
 * Drives the AC'97 audio controller model as a guest driver would, through PCI configuration, I/O
 * ports and descriptor lists in DMA memory, and checks registers, the interrupt line and the WAV
 * recording. Time is manual: nothing plays until a test advances the event clock, so buffer ends
 * can be checked to within microseconds. The fixture builds memory and a scratch directory, but a
 * test creates the device itself, after setting any options. Playback then needs a fixed order:
 * codec brought up, descriptors written, list base and last valid index set, run bit last.
 */
#include "hw/ac97.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hw/interrupts.hpp"
#include "hw/physical_memory.hpp"
#include "hw/ports.hpp"
#include "manual_events.hpp"

namespace {

using test_support::ManualEvents;

// Register offsets and bits from the controller and codec documents, written out here so
// the tests do not borrow the model's names.
constexpr std::uint16_t NAM = 0xC100, NABM = 0xC200;
// Offsets in the mixer block, whose registers are accessed as 16-bit words.
constexpr std::uint16_t RESET = 0x00, MASTER = 0x02, PCM_VOLUME = 0x18, EXT_ID = 0x28,
                        EXT_STATUS = 0x2A, DAC_RATE = 0x2C;
// Offsets in the bus master block. Access widths differ: BDBAR and the GLOB registers take 4
// bytes, SR and PICB 2, and CIV, LVI, PIV and CR 1.
constexpr std::uint16_t BDBAR = 0x10, CIV = 0x14, LVI = 0x15, SR = 0x16, PICB = 0x18, PIV = 0x1A,
                        CR = 0x1B, GLOB_CNT = 0x2C, GLOB_STA = 0x30;
// Status bits: halted, current entry is the last valid one, last valid buffer done, buffer done,
// FIFO error. The last three are cleared by writing 1 to them.
constexpr std::uint16_t DCH = 1, CELV = 2, LVBCI = 4, BCIS = 8, FIFOE = 16;
// Control bits: run, reset the channel's registers, then interrupt enables for the last valid
// buffer and for each finished buffer.
constexpr std::uint8_t RUN = 1, RESET_REGS = 2, LVBIE = 4, IOCE = 16;
constexpr std::uint32_t CODEC_READY = 1u << 8;
constexpr int LINE = 5;
constexpr std::uint64_t MEMORY = 4 << 20;
// Samples are 16 bits wide, so a buffer takes 8192 bytes; the allocations below are multiples of
// that.
constexpr std::uint16_t SAMPLES = 4096;  // per buffer: 2048 frames

// Stays invalid, with zero fields, when the header is not recognised.
struct Wav {
  bool valid = false;
  std::uint32_t rate = 0, channels = 0, bits = 0, data_size = 0;
  std::vector<std::uint8_t> data;
};

// Little-endian read of SIZE bytes: 44 AC gives 0xAC44, or 44100. The caller must have checked
// that AT + SIZE lies within the data.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// Reads the file as a player would: RIFF/WAVE, the format chunk, the data chunk's size
// against the file's length.
Wav read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  Wav wav;
  // The length test comes first, so the comparisons and the fixed header offsets below stay within
  // the data.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) ||
      std::memcmp(b.data() + 8, "WAVEfmt ", 8) || std::memcmp(b.data() + 36, "data", 4))
    return wav;
  wav.channels = le(b, 22, 2);
  wav.rate = le(b, 24, 4);
  wav.bits = le(b, 34, 2);
  wav.data_size = le(b, 40, 4);
  // The RIFF size leaves out its own first 8 bytes, the data size the whole 44-byte header: 8192
  // bytes of sound make a file of 8236, with sizes 8228 and 8192. Format 1 is plain PCM, and a
  // frame is 4 bytes, so 44100 Hz needs a byte rate of 176400.
  wav.valid = le(b, 4, 4) == b.size() - 8 && wav.data_size == b.size() - 44 && le(b, 20, 2) == 1 &&
              le(b, 28, 4) == wav.rate * 4 && le(b, 32, 2) == 4;
  wav.data.assign(b.begin() + 44, b.end());
  return wav;
}

class Ac97Test : public ::testing::Test {
 protected:
  // Leaves the device unmade, so that a test can still change the options it is built from.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(memory_.create(MEMORY, error)) << error;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/velmora-ac97-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    options_.wav_path = (dir_ / "out.wav").string();
  }
  void TearDown() override {
    // The device goes first, before the directory that holds its recording.
    device_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A failed ASSERT here leaves only this helper, not the test that called it.
  void make_device() {
    device_ = std::make_unique<hw::Ac97>(events_, ports_, irqs_, memory_, options_);
    std::string error;
    ASSERT_TRUE(device_->attach(error)) << error;
    device_->write(0x04, 0x5);  // I/O decode and bus mastering
  }
  // Cold reset released, and time for the codec to come up.
  void bring_up() {
    make_device();
    nabm_out(GLOB_CNT, 4, 2);
    // 50 ms, well past the 21 ms by which the readiness test expects the codec.
    events_.advance(50000);
  }

  std::uint32_t nam_in(std::uint16_t reg) { return ports_.in(NAM + reg, 2); }
  void nam_out(std::uint16_t reg, std::uint16_t value) { ports_.out(NAM + reg, 2, value); }
  std::uint32_t nabm_in(std::uint16_t reg, int size) { return ports_.in(NABM + reg, size); }
  void nabm_out(std::uint16_t reg, int size, std::uint32_t value) {
    ports_.out(NABM + reg, size, value);
  }

  // On failure the test is marked failed but goes on with address 0.
  std::uint64_t dma(std::uint64_t size) {
    auto phys = memory_.allocate(size);
    EXPECT_TRUE(phys);
    return phys.value_or(0);
  }
  // An entry is 8 bytes: address, sample count, control word. Entry 3 thus lies at LIST + 24. The
  // default control sets bit 15, which asks for an interrupt when the buffer completes.
  void put_descriptor(std::uint64_t list, int index, std::uint32_t address, std::uint16_t samples,
                      std::uint16_t control = 0x8000) {
    std::uint8_t* d = memory_.view(list + 8 * index, 8);
    std::memcpy(d, &address, 4);
    std::memcpy(d + 4, &samples, 2);
    std::memcpy(d + 6, &control, 2);
  }
  // COUNT buffers of SAMPLES samples each with distinct contents, listed from entry 0.
  std::vector<std::uint8_t> fill_ring(std::uint64_t list, std::uint64_t buffers, int count) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < count; ++i) {
      std::uint64_t at = buffers + 2ull * SAMPLES * i;
      std::uint8_t* bytes = memory_.view(at, 2ull * SAMPLES);
      for (std::size_t j = 0; j < 2ull * SAMPLES; ++j) {
        // The first term alone repeats every 256 bytes; the shifted one tells such blocks apart
        // and i * 7 tells buffers apart. Byte 0 of buffer 1 is 7, byte 256 of buffer 0 is 1.
        bytes[j] = static_cast<std::uint8_t>(j * 31 + i * 7 + (j >> 8));
        all.push_back(bytes[j]);
      }
      put_descriptor(list, i, static_cast<std::uint32_t>(at), SAMPLES);
    }
    return all;
  }
  // Microseconds one buffer plays at RATE.
  static std::uint64_t buffer_us(std::uint32_t rate) { return SAMPLES / 2 * 1000000ull / rate; }

  // Members are destroyed in reverse order, so the device, declared last, never outlives the parts
  // it was built on.
  ManualEvents events_;
  hw::PortMap ports_;
  hw::InterruptLines irqs_;
  hw::PhysicalMemory memory_;
  hw::AudioOptions options_;
  std::filesystem::path dir_;
  std::unique_ptr<hw::Ac97> device_;
};

TEST_F(Ac97Test, ShowsItselfOnPciWithTwoIoBars) {
  make_device();
  // Device number in the high half, vendor in the low half.
  EXPECT_EQ(device_->read(0x00), 0x24158086u);
  EXPECT_EQ(device_->read(0x08) >> 24, 0x04u);
  // Bit 0 marks a BAR as I/O space and is not part of the address.
  EXPECT_EQ(device_->read(0x10), NAM | 1u);
  EXPECT_EQ(device_->read(0x14), NABM | 1u);
  // Interrupt pin 1 in the high byte, the line in the low one: 0x105.
  EXPECT_EQ(device_->read(0x3C) & 0xFFFF, 0x100u | LINE);
  // Sizing: the mixer block is 256 ports, the bus master 64.
  device_->write(0x10, 0xFFFFFFFF);
  device_->write(0x14, 0xFFFFFFFF);
  // Address bits below the size read back as 0. Without the flag bit, 0xFFFFFF00 negated is 0x100
  // and 0xFFFFFFC0 negated is 0x40.
  EXPECT_EQ(device_->read(0x10), 0xFFFFFF01u);
  EXPECT_EQ(device_->read(0x14), 0xFFFFFFC1u);
}

TEST_F(Ac97Test, CodecIsReadySomeMillisecondsAfterColdResetIsReleased) {
  make_device();
  EXPECT_EQ(nabm_in(GLOB_STA, 4) & CODEC_READY, 0u);
  nabm_out(GLOB_CNT, 4, 2);
  events_.advance(1000);
  EXPECT_EQ(nabm_in(GLOB_STA, 4) & CODEC_READY, 0u) << "ready within a millisecond";
  events_.advance(20000);
  EXPECT_EQ(nabm_in(GLOB_STA, 4) & CODEC_READY, CODEC_READY);
  EXPECT_EQ(nabm_in(GLOB_CNT, 4), 2u);
  // Holding it in reset again silences it.
  nabm_out(GLOB_CNT, 4, 0);
  EXPECT_EQ(nabm_in(GLOB_STA, 4) & CODEC_READY, 0u);
}

TEST_F(Ac97Test, AnAbsentCodecNeverBecomesReady) {
  // Must precede make_device, which hands the options over.
  options_.codec_absent = true;
  make_device();
  nabm_out(GLOB_CNT, 4, 2);
  events_.advance(5000000);
  EXPECT_EQ(nabm_in(GLOB_STA, 4) & CODEC_READY, 0u);
}

TEST_F(Ac97Test, ResetRestoresTheMixerAndVolumesTakeTheirWrites) {
  bring_up();
  nam_out(MASTER, 0);
  nam_out(PCM_VOLUME, 0x0808);
  EXPECT_EQ(nam_in(MASTER), 0u);
  EXPECT_EQ(nam_in(PCM_VOLUME), 0x0808u);
  nam_out(EXT_STATUS, 1);
  nam_out(DAC_RATE, 22050);
  // The write itself triggers the reset; the value carries no meaning.
  nam_out(RESET, 0);
  EXPECT_EQ(nam_in(MASTER) & 0x8000, 0x8000u) << "master muted after reset";
  EXPECT_EQ(nam_in(EXT_STATUS) & 1, 0u);
  EXPECT_EQ(nam_in(DAC_RATE), 48000u);
}

// An only_rate of 0 leaves the codec its usual set of rates; the last three fields are what the
// guest should read.
struct RateCase {
  const char* name;
  bool variable_rate;
  std::uint32_t only_rate;
  std::uint16_t written;
  std::uint32_t id_vra;  // Extended Audio ID bit 0
  std::uint32_t vra_on;  // Extended Audio Status bit 0 after setting it
  std::uint32_t rate;    // what the rate register reads afterwards
};

class Ac97Rate : public Ac97Test, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Ac97Rate, CodecKeepsARateItSupports) {
  const RateCase& c = GetParam();
  options_.variable_rate = c.variable_rate;
  options_.only_rate = c.only_rate;
  bring_up();
  EXPECT_EQ(nam_in(EXT_ID) & 1, c.id_vra);
  // Sets bit 0 and keeps the others; a codec without variable rate must leave it clear.
  nam_out(EXT_STATUS, static_cast<std::uint16_t>(nam_in(EXT_STATUS) | 1));
  EXPECT_EQ(nam_in(EXT_STATUS) & 1, c.vra_on);
  nam_out(DAC_RATE, c.written);
  EXPECT_EQ(nam_in(DAC_RATE), c.rate);
  EXPECT_EQ(device_->rate(), c.rate);
  // Nothing has played yet, so this also checks that an empty recording has a consistent header.
  Wav wav = read_wav(options_.wav_path);
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.rate, c.rate) << "the recording follows the codec's rate";
}

// An unsupported rate goes to the nearest supported one: 9000 is 1000 away from 8000 but 2025 from
// 11025. A codec without variable rate ignores the write and stays at 48000.
INSTANTIATE_TEST_SUITE_P(Codecs, Ac97Rate,
                         ::testing::Values(RateCase{"exact", true, 0, 44100, 1, 1, 44100},
                                           RateCase{"rounded_up", true, 0, 44000, 1, 1, 44100},
                                           RateCase{"rounded_down", true, 0, 9000, 1, 1, 8000},
                                           RateCase{"too_high", true, 0, 60000, 1, 1, 48000},
                                           RateCase{"single_rate_codec", true, 32000, 44100, 1, 1,
                                                    32000},
                                           RateCase{"no_vra", false, 0, 44100, 0, 0, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ac97Test, PlaysBuffersAtTheSampleRateAndRecordsEveryFrame) {
  bring_up();
  nam_out(EXT_STATUS, 1);
  nam_out(DAC_RATE, 44100);
  std::uint64_t list = dma(4096), buffers = dma(8 * 8192);
  std::vector<std::uint8_t> expected = fill_ring(list, buffers, 4);
  nabm_out(BDBAR, 4, static_cast<std::uint32_t>(list));
  // Four buffers are filled but only entries 0 to 2 are valid for now; the fourth serves the
  // resume below.
  nabm_out(LVI, 1, 2);
  EXPECT_EQ(nabm_in(SR, 2) & DCH, DCH) << "halted before run";
  nabm_out(CR, 1, RUN | LVBIE | IOCE);
  EXPECT_EQ(nabm_in(SR, 2) & DCH, 0u);
  // The prefetched index already names the entry after the current one.
  EXPECT_EQ(nabm_in(PIV, 1), 1u);

  std::uint64_t one = buffer_us(44100);
  // The two steps bracket the end of buffer 0, at about 46440: first 46339, then 46539.
  events_.advance(one - 100);
  EXPECT_EQ(nabm_in(CIV, 1), 0u) << "buffer 0 ended early";
  EXPECT_GT(nabm_in(PICB, 2), 0u);
  EXPECT_FALSE(irqs_.asserted(LINE));
  events_.advance(200);
  EXPECT_EQ(nabm_in(CIV, 1), 1u);
  EXPECT_EQ(nabm_in(SR, 2) & BCIS, BCIS);
  EXPECT_TRUE(irqs_.asserted(LINE));
  nabm_out(SR, 2, BCIS);  // write 1 to clear
  EXPECT_EQ(nabm_in(SR, 2) & BCIS, 0u);
  EXPECT_FALSE(irqs_.asserted(LINE));

  // Now at 139417, just past the end of the third buffer at about 139320.
  events_.advance(2 * one);
  // All three played: halted at the last valid entry with run still set.
  EXPECT_EQ(nabm_in(CIV, 1), 2u);
  EXPECT_EQ(nabm_in(SR, 2) & (DCH | CELV | LVBCI), DCH | CELV | LVBCI);
  EXPECT_EQ(nabm_in(SR, 2) & FIFOE, 0u);
  EXPECT_EQ(nabm_in(CR, 1) & RUN, RUN);
  EXPECT_EQ(device_->frames_recorded(), 3u * SAMPLES / 2);
  // Ten more buffer times show that the halt holds although run is still set.
  events_.advance(10 * one);
  EXPECT_EQ(device_->frames_recorded(), 3u * SAMPLES / 2) << "played past the last valid buffer";

  // Moving LVI on resumes with the next entry.
  nabm_out(SR, 2, LVBCI | BCIS);
  // The write to LVI alone restarts the channel; run is not written again.
  nabm_out(LVI, 1, 3);
  EXPECT_EQ(nabm_in(CIV, 1), 3u);
  EXPECT_EQ(nabm_in(SR, 2) & DCH, 0u);
  events_.advance(one + 100);
  EXPECT_EQ(nabm_in(SR, 2) & DCH, DCH);

  Wav wav = read_wav(options_.wav_path);
  ASSERT_TRUE(wav.valid);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.channels, 2u);
  EXPECT_EQ(wav.bits, 16u);
  // All four buffers, 32768 bytes, with no gap or repeat at the halt. Comparing inside EXPECT_TRUE
  // keeps a mismatch from printing every byte.
  EXPECT_TRUE(wav.data == expected) << "recorded " << wav.data.size() << " bytes";
}

TEST_F(Ac97Test, BufferEndsFollowTheClockWithoutDrift) {
  bring_up();
  std::uint64_t list = dma(4096), buffers = dma(32 * 8192);
  fill_ring(list, buffers, 32);
  nabm_out(BDBAR, 4, static_cast<std::uint32_t>(list));
  nabm_out(LVI, 1, 31);
  nabm_out(CR, 1, RUN);
  // 48000 Hz: 31 buffers of 2048 frames end at 31 * 2048 / 48000 s exactly, whatever
  // the rounding of each buffer's length in microseconds.
  std::uint64_t end_31 = 31ull * 2048 * 1000000 / 48000;
  // The end is 1322666 after rounding down. Summing 31 lengths of 42666 would give 1322646, which
  // is 20 early and would already show entry 31 here.
  events_.advance(end_31 - 1);
  EXPECT_EQ(nabm_in(CIV, 1), 30u);
  events_.advance(2);
  EXPECT_EQ(nabm_in(CIV, 1), 31u);
}

TEST_F(Ac97Test, ChannelResetClearsItsRegisters) {
  bring_up();
  std::uint64_t list = dma(4096), buffers = dma(4 * 8192);
  fill_ring(list, buffers, 4);
  nabm_out(BDBAR, 4, static_cast<std::uint32_t>(list));
  nabm_out(LVI, 1, 3);
  nabm_out(CR, 1, RUN | IOCE);
  events_.advance(buffer_us(48000) + 10);
  ASSERT_EQ(nabm_in(CIV, 1), 1u);
  ASSERT_TRUE(irqs_.asserted(LINE));
  // The channel is stopped before its reset, as the controller requires.
  nabm_out(CR, 1, 0);
  nabm_out(CR, 1, RESET_REGS);
  EXPECT_EQ(nabm_in(CR, 1), 0u) << "reset bit clears itself";
  EXPECT_EQ(nabm_in(BDBAR, 4), 0u);
  EXPECT_EQ(nabm_in(CIV, 1), 0u);
  EXPECT_EQ(nabm_in(LVI, 1), 0u);
  // An exact comparison: halted is the one bit left, so the completion status that held the
  // interrupt line is gone as well.
  EXPECT_EQ(nabm_in(SR, 2), DCH);
  EXPECT_FALSE(irqs_.asserted(LINE));
  std::uint64_t frames = device_->frames_recorded();
  events_.advance(10 * buffer_us(48000));
  EXPECT_EQ(device_->frames_recorded(), frames);
}

TEST_F(Ac97Test, AStuckResetNeverClears) {
  options_.reset_stuck = true;
  bring_up();
  nabm_out(CR, 1, RESET_REGS);
  events_.advance(5000000);
  EXPECT_EQ(nabm_in(CR, 1) & RESET_REGS, RESET_REGS);
}

// Where a bad address points: physical 0 (below DMA memory), across the end of what was
// allocated, or wholly past it.
enum class Spot { Zero, Straddle, Past };

// The two placements of the bad address are crossed with the three spots, giving six cases.
struct BadCase {
  const char* name;
  bool in_list;  // the list base is bad; otherwise buffer 0's address
  Spot spot;
};

class Ac97Bad : public Ac97Test, public ::testing::WithParamInterface<BadCase> {};

TEST_P(Ac97Bad, AddressOutsideDmaMemoryStopsTheChannel) {
  const BadCase& c = GetParam();
  bring_up();
  std::uint64_t list = dma(4096), buffers = dma(8192);
  // Relies on the allocator handing out the buffer after the list, so that its end is the end of
  // allocated memory.
  std::uint64_t end = buffers + 8192;  // nothing allocated past this
  fill_ring(list, buffers, 1);
  // An entry at end - 4 has its address inside and its count outside; a buffer at end - 100 has
  // only its first 100 of 8192 bytes inside.
  std::uint64_t straddle = c.in_list ? end - 4 : end - 100;
  std::uint64_t bad = c.spot == Spot::Zero ? 0 : c.spot == Spot::Straddle ? straddle : end + 4096;
  if (!c.in_list) put_descriptor(list, 0, static_cast<std::uint32_t>(bad), SAMPLES);
  nabm_out(BDBAR, 4, static_cast<std::uint32_t>(c.in_list ? bad : list));
  nabm_out(LVI, 1, 0);
  // Capture starts before run is set, since the fetch of the first entry may already report the
  // error.
  testing::internal::CaptureStderr();
  nabm_out(CR, 1, RUN);
  events_.advance(10 * buffer_us(48000));
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(device_->stopped());
  EXPECT_NE(report.find("outside DMA memory"), std::string::npos) << report;
  EXPECT_EQ(nabm_in(SR, 2) & DCH, DCH);
  EXPECT_EQ(device_->frames_recorded(), 0u);

  // A reset and a good list bring it back.
  nabm_out(CR, 1, RESET_REGS);
  // Entry 0 is written again because the buffer cases left a bad address in it.
  put_descriptor(list, 0, static_cast<std::uint32_t>(buffers), SAMPLES);
  nabm_out(BDBAR, 4, static_cast<std::uint32_t>(list));
  // LVI needs no write: the reset left it 0, which is the only entry in the list.
  nabm_out(CR, 1, RUN);
  events_.advance(2 * buffer_us(48000));
  EXPECT_FALSE(device_->stopped());
  EXPECT_EQ(device_->frames_recorded(), SAMPLES / 2u);
}

// The last argument builds test names from the case names, which therefore keep to letters, digits
// and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Addresses, Ac97Bad,
                         ::testing::Values(BadCase{"list_at_zero", true, Spot::Zero},
                                           BadCase{"list_straddles_end", true, Spot::Straddle},
                                           BadCase{"list_past_memory", true, Spot::Past},
                                           BadCase{"buffer_at_zero", false, Spot::Zero},
                                           BadCase{"buffer_straddles_end", false, Spot::Straddle},
                                           BadCase{"buffer_past_memory", false, Spot::Past}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three samples are one and a half stereo frames. The left sample over must wait for the first of
// the next buffer; dropping or padding it would shift or lengthen the 8 samples, or 4 frames,
// expected.
TEST_F(Ac97Test, AnOddSampleCountCarriesIntoTheNextBuffer) {
  bring_up();
  std::uint64_t list = dma(4096), buffers = dma(8192);
  std::uint8_t* bytes = memory_.view(buffers, 16);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  put_descriptor(list, 0, static_cast<std::uint32_t>(buffers), 3);      // 6 bytes
  put_descriptor(list, 1, static_cast<std::uint32_t>(buffers + 6), 5);  // 10 bytes
  nabm_out(BDBAR, 4, static_cast<std::uint32_t>(list));
  nabm_out(LVI, 1, 1);
  nabm_out(CR, 1, RUN);
  // Four frames last about 83 microseconds at 48000 Hz, so both buffers are done well before this.
  events_.advance(1000);
  Wav wav = read_wav(options_.wav_path);
  ASSERT_TRUE(wav.valid);
  ASSERT_EQ(wav.data.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(wav.data[i], i + 1);
}

}  // namespace

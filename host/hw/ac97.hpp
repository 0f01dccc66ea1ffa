// An Intel 82801AA (ICH) AC'97 audio controller with one codec: the mixer
// (codec registers) in I/O BAR0, the bus master in I/O BAR1, and the PCM Out
// DMA channel, which plays its buffers in real time and records every frame
// it plays into a WAV file. PCM In and Mic In are present but never run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "events.hpp"
#include "interrupts.hpp"
#include "pci.hpp"
#include "physical_memory.hpp"
#include "ports.hpp"

namespace hw {

struct AudioOptions {
  static constexpr int DEFAULT_IRQ = 5;
  static constexpr std::uint32_t MIN_RATE = 8000;
  static constexpr std::uint32_t MAX_RATE = 48000;

  std::string wav_path;  // where played frames go; empty: no controller
  bool variable_rate = true;
  std::uint32_t only_rate = 0;  // a codec that supports this rate alone; 0: the usual set
  int irq = DEFAULT_IRQ;
  bool codec_absent = false;  // the codec never reports ready
  bool reset_stuck = false;   // PCM Out's reset-registers bit never clears
};

// The WAV file behind the controller: a 44-byte header and 16-bit stereo
// frames. The header is brought up to date after every append, so the file
// is whole whenever the host kernel stops.
class WavRecorder {
 public:
  static constexpr std::uint32_t HEADER_SIZE = 44;
  static constexpr std::uint32_t FRAME_SIZE = 4;

  WavRecorder() = default;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;
  ~WavRecorder();

  bool open(const std::string& path, std::uint32_t rate, std::string& error);
  void set_rate(std::uint32_t rate);
  // Appends whole frames; a trailing partial frame waits for the next bytes.
  void append(const std::uint8_t* bytes, std::size_t size);
  std::uint64_t frames() const { return frames_; }

 private:
  void write_header();

  int fd_ = -1;
  std::uint32_t rate_ = 0;
  std::uint64_t frames_ = 0;
  std::array<std::uint8_t, FRAME_SIZE> partial_{};
  std::size_t partial_size_ = 0;
  bool failed_ = false;
};

class Ac97 : public PciFunction, public PortDevice {
 public:
  static constexpr std::uint16_t DEFAULT_MIXER_PORTS = 0xC100;
  static constexpr std::uint16_t DEFAULT_BUS_MASTER_PORTS = 0xC200;
  static constexpr std::uint32_t MIXER_PORT_COUNT = 256;
  static constexpr std::uint32_t BUS_MASTER_PORT_COUNT = 64;
  // From the release of cold reset to the codec's ready bit.
  static constexpr std::uint64_t CODEC_READY_DELAY_US = 5000;
  static constexpr int ENTRIES = 32;

  Ac97(EventQueue& events, PortMap& ports, InterruptLines& irqs, PhysicalMemory& memory,
       const AudioOptions& options);
  ~Ac97() override;
  // Opens the WAV file; false with ERROR when it cannot be written.
  bool attach(std::string& error);

  std::uint32_t port_in(std::uint16_t port, int size) override;
  void port_out(std::uint16_t port, int size, std::uint32_t value) override;

  std::uint32_t rate() const;
  std::uint64_t frames_recorded() const { return wav_.frames(); }
  bool stopped() const { return faulted_; }
  // The engine is playing a buffer (and maybe more after it).
  bool playing() const { return playing_; }

 protected:
  void on_bar_moved(int index) override;
  void on_command_changed() override;

 private:
  void remap();

  // The codec.
  std::uint16_t read_codec(std::uint16_t offset) const;
  void write_codec(std::uint16_t offset, std::uint16_t value);
  void reset_codec();
  std::uint32_t round_rate(std::uint32_t wanted) const;
  void write_global_control(std::uint32_t value);

  // The bus master.
  std::uint8_t read_bus_master_byte(std::uint16_t offset) const;
  void write_bus_master(std::uint16_t offset, int size, std::uint32_t value);
  void write_control(std::uint8_t value);
  void write_last_valid(std::uint8_t value);
  void reset_channel();
  void start_engine();
  void halt_engine();
  bool begin_buffer();
  void finish_buffer();
  void stop(const std::string& why);
  std::uint16_t samples_left() const;
  void update_interrupt();
  bool interrupt_pending() const;

  EventQueue& events_;
  PortMap& ports_;
  InterruptLines& irqs_;
  PhysicalMemory& memory_;
  AudioOptions options_;
  WavRecorder wav_;

  // Global registers and the codec.
  std::uint32_t global_control_ = 0;
  bool codec_ready_ = false;
  std::uint64_t ready_event_ = 0;
  std::array<std::uint16_t, MIXER_PORT_COUNT / 2> codec_{};

  // PCM Out.
  std::uint32_t list_base_ = 0;
  std::uint8_t civ_ = 0;
  std::uint8_t lvi_ = 0;
  std::uint16_t status_ = 0;
  std::uint8_t control_ = 0;
  bool playing_ = false;    // a buffer is being played; its end is scheduled
  bool last_done_ = false;  // the last valid buffer was played: halted at LVI
  bool faulted_ = false;    // a bad descriptor or buffer stopped the channel
  std::uint64_t end_event_ = 0;
  std::uint32_t buffer_address_ = 0;
  std::uint16_t buffer_samples_ = 0;
  bool buffer_interrupt_ = false;
  std::uint32_t buffer_rate_ = 0;
  std::uint64_t buffer_start_us_ = 0;
  // The stream's clock: when playing began after the last halt, and the
  // frames played since, so that buffer ends never drift from real time.
  std::uint64_t stream_start_us_ = 0;
  std::uint64_t stream_frames_ = 0;
};

}  // namespace hw

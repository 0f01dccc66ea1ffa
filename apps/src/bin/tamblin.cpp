// tamblin: the AC'97 audio driver. Plays interleaved stereo 16-bit PCM written to the
// "audio" scheme through the PCM Out DMA ring of an Intel 82801AA controller. Writes are
// answered once their bytes sit in the ring, so a writer is paced by playback.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "deque.hpp"
#include "io.hpp"
#include "map.hpp"
#include "optional.hpp"
#include "result.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "text.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// ---------------------------------------------------------------------------------------
// The controller and its ring.

constexpr std::uint16_t INTEL_VENDOR = 0x8086;
constexpr std::uint16_t ICH_AUDIO_DEVICE = 0x2415;
constexpr std::uint8_t MULTIMEDIA_CLASS = 4;

// Mixer (codec) registers, from BAR0.
constexpr std::uint16_t NAM_RESET = 0x00;
constexpr std::uint16_t NAM_MASTER_VOLUME = 0x02;
constexpr std::uint16_t NAM_PCM_OUT_VOLUME = 0x18;
constexpr std::uint16_t NAM_EXTENDED_ID = 0x28;
constexpr std::uint16_t NAM_EXTENDED_STATUS = 0x2A;
constexpr std::uint16_t NAM_FRONT_DAC_RATE = 0x2C;
constexpr std::uint16_t EXTENDED_VRA = 1;

// Bus-master registers, from BAR1.
constexpr std::uint16_t PO_BDBAR = 0x10;
constexpr std::uint16_t PO_CIV = 0x14;
constexpr std::uint16_t PO_LVI = 0x15;
constexpr std::uint16_t PO_SR = 0x16;
constexpr std::uint16_t PO_CR = 0x1B;
constexpr std::uint16_t GLOBAL_CONTROL = 0x2C;
constexpr std::uint16_t GLOBAL_STATUS = 0x30;

constexpr std::uint32_t GC_COLD_RESET_RELEASED = 2;
constexpr std::uint32_t GS_PRIMARY_READY = 1u << 8;
constexpr std::uint16_t SR_DCH = 1;
constexpr std::uint16_t SR_CLEAR_BITS = 0x1C;  // LVBCI, BCIS, FIFOE
constexpr std::uint8_t CR_RESET_REGISTERS = 2;
// Run, last-valid-buffer interrupt, completion interrupt; no FIFO-error interrupt.
constexpr std::uint8_t CR_RUN_WITH_INTERRUPTS = 0x15;

constexpr std::uint32_t PREFERRED_RATE = 44100;
constexpr std::uint32_t FIXED_RATE = 48000;
constexpr std::uint64_t WAIT_LIMIT_MS = 1000;
constexpr std::uint64_t CODEC_RESET_SETTLE_MS = 10;

constexpr unsigned BUFFERS = 32;
constexpr unsigned BUFFER_SIZE = 8192;
constexpr unsigned FRAME_SIZE = 4;
constexpr std::uint64_t LIST_AREA_SIZE = 4096;
constexpr std::uint64_t BUFFER_AREA_SIZE = BUFFERS * BUFFER_SIZE;
constexpr std::uint16_t DESCRIPTOR_IOC = 0x8000;
// The list holds 32-bit addresses and the base register is 32 bits wide.
constexpr std::uint64_t DMA_LIMIT = 1ull << 32;

constexpr std::uint64_t IRQ_LIMIT = 16;
constexpr std::uint64_t WAIT_WITH_IRQ_MS = 100;
constexpr std::uint64_t WAIT_POLLING_MS = 10;

struct AudioDevice {
  std::uint64_t list_phys;
  std::uint8_t* list_virt;
  std::uint64_t buffers_phys;
  std::uint8_t* buffers_virt;
  unsigned fill_index = 0;
  unsigned fill_offset = 0;
  unsigned last_valid = 0;
  std::uint32_t rate;
  std::uint16_t bus_master;
  bool running = false;
  // The handle whose bytes end the buffer being filled (0: none), so that a close can take
  // back a half frame that handle leaves there.
  std::uint64_t fill_handle = 0;
};

struct PendingWrite {
  ByteVec data;
  Packet header;
  std::uint64_t copied = 0;
};

void put_le(std::uint8_t* at, std::uint32_t value, unsigned size) {
  for (unsigned i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Hands the buffer being filled to the engine: whole frames only.
void submit_buffer(AudioDevice& dev) {
  unsigned n = dev.fill_offset / FRAME_SIZE * FRAME_SIZE;
  dev.fill_offset = 0;
  if (n == 0) return;
  std::uint8_t* entry = dev.list_virt + 8 * dev.fill_index;
  put_le(entry, static_cast<std::uint32_t>(dev.buffers_phys + BUFFER_SIZE * dev.fill_index), 4);
  put_le(entry + 4, n / 2, 2);
  put_le(entry + 6, DESCRIPTOR_IOC, 2);
  // The entry must be in memory before the engine may look at it.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  dev.last_valid = dev.fill_index;
  dev.fill_index = (dev.fill_index + 1) % BUFFERS;
  outb(dev.bus_master + PO_LVI, static_cast<std::uint8_t>(dev.last_valid));
  if (!dev.running) {
    // Set once: a halted engine resumes by itself when LVI moves past it.
    outb(dev.bus_master + PO_CR, CR_RUN_WITH_INTERRUPTS);
    dev.running = true;
  }
}

// Whether the engine holds 31 buffers already, so that the next one would be the one it
// plays. Asked only before a buffer is begun. One 32-bit read at CIV gives CIV, LVI and the
// status together, as the controller allows: one port access instead of two.
bool ring_full(const AudioDevice& dev) {
  if (!dev.running) return false;
  std::uint32_t civ_lvi_status = inl(dev.bus_master + PO_CIV);
  std::uint16_t status = static_cast<std::uint16_t>(civ_lvi_status >> 16);
  if (status & SR_DCH) return false;
  unsigned civ = (civ_lvi_status & 0xFF) % BUFFERS;
  unsigned queued = (dev.last_valid + BUFFERS - civ) % BUFFERS;
  return queued >= BUFFERS - 2;
}

// Takes back a half frame at the end of the buffer being filled.
void drop_half_frame(AudioDevice& dev) {
  dev.fill_offset = dev.fill_offset / FRAME_SIZE * FRAME_SIZE;
  dev.fill_handle = 0;
}

// Copies queued PCM, oldest write first, into the ring while it has room, answering each
// write whose bytes are all in.
void feed_ring(AudioDevice& dev, Deque<PendingWrite>& pending, Scheme& scheme) {
  while (!pending.empty()) {
    PendingWrite& write = pending.front();
    // An odd-sized write carries its half frame on into the same writer's next write, but
    // never into another writer's samples, which it would shift out of their frames.
    if (dev.fill_handle != write.header.handle) drop_half_frame(dev);
    while (write.copied < write.data.size()) {
      if (dev.fill_offset == 0 && ring_full(dev)) return;
      std::uint64_t left = write.data.size() - write.copied;
      std::uint64_t room = BUFFER_SIZE - dev.fill_offset;
      std::uint64_t count = left < room ? left : room;
      std::uint8_t* to = dev.buffers_virt + BUFFER_SIZE * dev.fill_index + dev.fill_offset;
      const std::uint8_t* from = write.data.data() + write.copied;
      for (std::uint64_t i = 0; i < count; ++i) to[i] = from[i];
      dev.fill_offset += static_cast<unsigned>(count);
      dev.fill_handle = write.header.handle;
      write.copied += count;
      if (dev.fill_offset == BUFFER_SIZE) submit_buffer(dev);
    }
    scheme.reply(write.header, Response::success(write.data.size()));
    (void)pending.pop_front();
  }
}

// ---------------------------------------------------------------------------------------
// The scheme.

struct AudioScheme {
  AudioDevice& dev;
  Deque<PendingWrite>& pending;
  Scheme& scheme;
  String info;                                // "RATE 2 16\n"
  Map<std::uint64_t, std::uint64_t> handles;  // handle -> bytes of info already read
  std::uint64_t handle_counter = 1;
};

Response open_path(AudioScheme& audio, Bytes raw_path) {
  std::string_view path;
  if (is_valid_utf8(raw_path.data(), raw_path.size())) path = trim_slashes(as_text(raw_path));
  if (!path.empty()) return Errno(abi::ERR_NOENT);
  std::uint64_t handle = audio.handle_counter++;
  (void)audio.handles.insert(handle, 0);
  return Response::success(handle);
}

Response read_info(AudioScheme& audio, std::uint64_t handle, std::uint64_t max_bytes) {
  std::uint64_t* position = audio.handles.find(handle);
  if (!position) return Errno(abi::ERR_BADF);
  Bytes text = audio.info.bytes();
  std::uint64_t left = text.size() - *position;
  std::uint64_t count = max_bytes < left ? max_bytes : left;
  ByteVec data = ByteVec::copy_of(text.sub(*position, *position + count));
  *position += count;
  return Response::success(count, static_cast<ByteVec&&>(data));
}

// Drops the handle and its queued writes, unanswered. Should the handle's bytes end the
// buffer being filled inside a frame (an odd-sized last write, or a write dropped partly
// copied), the offset goes back to the frame's start: the half frame would otherwise shift
// every later writer's samples.
void close_handle(AudioScheme& audio, std::uint64_t handle) {
  (void)audio.handles.remove(handle);
  for (std::size_t i = audio.pending.size(); i > 0; --i) {
    if (audio.pending[i - 1].header.handle == handle) (void)audio.pending.remove(i - 1);
  }
  if (audio.dev.fill_handle == handle) drop_half_frame(audio.dev);
  if (audio.pending.empty()) submit_buffer(audio.dev);
}

Response fstat_handle(AudioScheme& audio, std::uint64_t handle) {
  if (!audio.handles.contains(handle)) return Errno(abi::ERR_BADF);
  StatRecord record{};
  record.mode = abi::MODE_FILE | 0666;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  return Response::success(0, ByteVec::copy_of(Bytes(bytes, sizeof record)));
}

// Handles one request; a write that is queued is answered later by feed_ring.
void handle_request(AudioScheme& audio, Request& request) {
  const Packet& header = request.header;
  switch (header.opcode) {
    case abi::OP_OPEN:
      audio.scheme.reply(request, open_path(audio, request.payload));
      return;
    case abi::OP_READ:
      audio.scheme.reply(request, read_info(audio, header.handle, header.param));
      return;
    case abi::OP_WRITE:
      if (!audio.handles.contains(header.handle)) {
        audio.scheme.reply(request, Errno(abi::ERR_BADF));
        return;
      }
      audio.pending.push_back(PendingWrite{static_cast<ByteVec&&>(request.payload), header, 0});
      feed_ring(audio.dev, audio.pending, audio.scheme);
      return;
    case abi::OP_SEEK:
      audio.scheme.reply(request, Errno(abi::ERR_SPIPE));
      return;
    case abi::OP_CLOSE:
      close_handle(audio, header.handle);
      audio.scheme.reply(request, Response::success(0));
      return;
    case abi::OP_FSTAT:
      audio.scheme.reply(request, fstat_handle(audio, header.handle));
      return;
    default:
      audio.scheme.reply(request, Errno(abi::ERR_BADF));
      return;
  }
}

// ---------------------------------------------------------------------------------------
// Start-up and the main loop.

[[noreturn]] void fail(std::string_view text) {
  (void)FdWriter(2).print("tamblin: ", text, '\n');
  tessel::exit(1);
}

Optional<PciDevice> find_device() {
  for (const PciDevice& device : pci_scan()) {
    if (device.vendor() == INTEL_VENDOR && device.device() == ICH_AUDIO_DEVICE &&
        device.class_code == MULTIMEDIA_CLASS)
      return device;
  }
  return none;
}

// Polls READY every millisecond until it holds or the limit has passed since START.
template <class Ready>
bool wait_until(std::uint64_t start, Ready&& ready) {
  for (;;) {
    if (ready()) return true;
    if (clock_ms() - start > WAIT_LIMIT_MS) return false;
    (void)sleep_ms(1);
  }
}

// Resets the codec, sets the mixer and picks the rate; returns the rate.
std::uint32_t set_up_codec(std::uint16_t mixer, std::uint16_t bus_master) {
  outl(bus_master + GLOBAL_CONTROL, GC_COLD_RESET_RELEASED);
  std::uint64_t start = clock_ms();
  if (!wait_until(start, [&] { return (inl(bus_master + GLOBAL_STATUS) & GS_PRIMARY_READY) != 0; }))
    fail("codec not ready");
  outw(mixer + NAM_RESET, 0);
  (void)sleep_ms(CODEC_RESET_SETTLE_MS);
  outw(mixer + NAM_MASTER_VOLUME, 0);
  outw(mixer + NAM_PCM_OUT_VOLUME, 0x0808);
  if (inw(mixer + NAM_EXTENDED_ID) & EXTENDED_VRA) {
    outw(mixer + NAM_EXTENDED_STATUS, inw(mixer + NAM_EXTENDED_STATUS) | EXTENDED_VRA);
    outw(mixer + NAM_FRONT_DAC_RATE, PREFERRED_RATE);
  }
  // The codec may have picked another rate than the one asked for.
  if (inw(mixer + NAM_EXTENDED_STATUS) & EXTENDED_VRA) return inw(mixer + NAM_FRONT_DAC_RATE);
  return FIXED_RATE;
}

bool below_dma_limit(const Result<DmaBuffer>& area) {
  return area && area.value().phys + area.value().size <= DMA_LIMIT;
}

Optional<IrqLine> open_interrupt(std::uint8_t line) {
  if (line >= IRQ_LIMIT) return none;
  Result<IrqLine> opened = IrqLine::open(line);
  if (!opened) return none;
  return opened.unwrap();
}

// Writes the set completion and error bits back to clear them; with none set, the write
// would change nothing and is left out.
void clear_status(const AudioDevice& dev) {
  std::uint16_t set = inw(dev.bus_master + PO_SR) & SR_CLEAR_BITS;
  if (set != 0) outw(dev.bus_master + PO_SR, set);
}

[[noreturn]] void serve(AudioScheme& audio, const Optional<IrqLine>& irq) {
  for (;;) {
    Optional<std::uint64_t> timeout;
    if (!audio.pending.empty()) timeout = irq ? WAIT_WITH_IRQ_MS : WAIT_POLLING_MS;
    PollEntry entries[2] = {
        {static_cast<std::int32_t>(audio.scheme.fd()), abi::POLL_READABLE, 0},
        {irq ? static_cast<std::int32_t>(irq.get()->fd()) : -1, abi::POLL_READABLE, 0},
    };
    (void)tessel::poll(Slice<PollEntry>(entries), timeout);
    if (irq && entries[1].revents != 0) {
      IrqToken token = irq.get()->wait().value_or(IrqToken{});
      clear_status(audio.dev);
      (void)irq.get()->acknowledge(token);
    } else if (!irq) {
      clear_status(audio.dev);
    }
    feed_ring(audio.dev, audio.pending, audio.scheme);
    while (Optional<Request> request = audio.scheme.next_request()) {
      handle_request(audio, *request.get());
    }
  }
}

}  // namespace

int main() {
  if (Result<std::uint64_t> granted = iopl(); !granted) {
    (void)FdWriter(2).print("tamblin: iopl: ", granted.error(), '\n');
    return 1;
  }
  Optional<PciDevice> found = find_device();
  if (!found) return 0;
  PciDevice pci = *found.get();
  pci_enable(pci.address());
  PciBar mixer_bar = pci_bar(pci.address(), 0);
  PciBar bus_master_bar = pci_bar(pci.address(), 1);
  if (!mixer_bar.is_io || !bus_master_bar.is_io || mixer_bar.base == 0 || bus_master_bar.base == 0)
    fail("BAR0/BAR1 are not I/O ports");
  auto mixer = static_cast<std::uint16_t>(mixer_bar.base);
  auto bus_master = static_cast<std::uint16_t>(bus_master_bar.base);

  std::uint32_t rate = set_up_codec(mixer, bus_master);

  Result<DmaBuffer> list_area = dma_alloc(LIST_AREA_SIZE);
  Result<DmaBuffer> buffer_area = dma_alloc(BUFFER_AREA_SIZE);
  if (!below_dma_limit(list_area) || !below_dma_limit(buffer_area)) fail("out of DMA memory");

  outb(bus_master + PO_CR, CR_RESET_REGISTERS);
  if (!wait_until(clock_ms(), [&] { return (inb(bus_master + PO_CR) & CR_RESET_REGISTERS) == 0; }))
    fail("channel reset timed out");
  outl(bus_master + PO_BDBAR, static_cast<std::uint32_t>(list_area.value().phys));

  std::uint8_t line = pci_interrupt_line(pci.address());
  Optional<IrqLine> irq = open_interrupt(line);

  if (rate != PREFERRED_RATE) {
    (void)FdWriter(2).print("tamblin: warning: codec runs at ", std::uint64_t{rate},
                            " Hz (no variable rate)\n");
  }

  Result<Scheme> scheme = Scheme::register_("audio", SCHEME_NONBLOCKING);
  if (!scheme) {
    (void)FdWriter(2).print("tamblin: cannot register audio: ", scheme.error(), '\n');
    if (irq) (void)tessel::close(irq.get()->fd());
    return 1;
  }

  // One write, so the line stays whole beside the output of clients already running.
  String line_text;
  line_text.format("tamblin: ", Hex{pci.bus, 2}, ':', Hex{pci.slot, 2}, '.',
                   std::uint64_t{pci.function}, " audio: ", std::uint64_t{rate},
                   " Hz stereo 16-bit, ");
  if (irq) {
    line_text.format("irq ", std::uint64_t{line}, '\n');
  } else {
    line_text.format("polling\n");
  }
  (void)write_all(1, line_text.view());

  AudioDevice dev{list_area.value().phys, list_area.value().bytes(), buffer_area.value().phys,
                  buffer_area.value().bytes()};
  dev.rate = rate;
  dev.bus_master = bus_master;
  Deque<PendingWrite> pending;
  AudioScheme audio{dev, pending, scheme.value(), String(), {}, 1};
  audio.info.format(std::uint64_t{rate});
  audio.info.append(" 2 16\n");
  serve(audio, irq);
}

// ravelink: the virtio network driver. Drives one legacy virtio network device through its
// receive and transmit queues and serves its raw Ethernet frames and its MAC address as the
// "network" scheme.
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
#include "virtio.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// ---------------------------------------------------------------------------------------
// The device and its buffers.

constexpr std::uint16_t VIRTIO_VENDOR = 0x1AF4;
constexpr std::uint16_t VIRTIO_NET_DEVICE = 0x1000;
// Bit 5 of the feature word. It is the only feature main asks for, so the header keeps its short
// legacy form of 10 bytes.
constexpr std::uint32_t FEATURE_MAC = 0x20;

// The virtio standard fixes these queue numbers for a network device: 0 receives, 1 transmits.
constexpr std::uint16_t RECEIVE_QUEUE = 0;
constexpr std::uint16_t TRANSMIT_QUEUE = 1;

constexpr std::uint64_t SLOT_SIZE = 2048;
constexpr std::uint64_t NET_HEADER_SIZE = 10;
// 2048 - 10 = 2038 bytes. The header and the frame share one slot, so a longer frame would run
// into the next slot.
constexpr std::uint64_t MAX_FRAME = SLOT_SIZE - NET_HEADER_SIZE;
constexpr std::uint64_t RECEIVE_SLOTS = 64;
constexpr std::uint64_t TRANSMIT_SLOTS = 32;
constexpr std::size_t RECEIVED_LIMIT = 256;
constexpr std::uint64_t POLL_INTERVAL_MS = 5;
// Lines from 16 up are not wired to the legacy interrupt controller.
constexpr std::uint64_t IRQ_LIMIT = 16;

// Both DMA areas are cut into slots of SLOT_SIZE bytes. A transmit slot is either on the free
// stack or in flight under the head of its descriptor chain, and changes place only in
// transmit_frame and harvest. Receive slots need no free list, since harvest posts each one again
// as soon as it has been emptied.
struct NetDriver {
  VirtQueue receive_queue;
  VirtQueue transmit_queue;
  Vec<std::uint64_t> free_transmit_slots;  // a stack
  Deque<ByteVec> received_frames;          // oldest first
  DmaBuffer receive_area;
  DmaBuffer transmit_area;
  // The device names a finished chain by its head, which need not equal the slot number, so the
  // slot has to be looked up here.
  Map<std::uint16_t, std::uint64_t> receive_in_flight;   // head -> slot
  Map<std::uint16_t, std::uint64_t> transmit_in_flight;  // head -> slot
};

// Offers one slot to the device as a single device-writable buffer. Slot 3, for example, starts
// 6144 bytes into the area. The head is recorded so that harvest can find the slot again.
void post_receive(NetDriver& driver, std::uint64_t slot) {
  VirtBuffer buffer{driver.receive_area.phys + SLOT_SIZE * slot,
                    static_cast<std::uint32_t>(SLOT_SIZE), true};
  Optional<std::uint16_t> head =
      driver.receive_queue.push_chain(Slice<const VirtBuffer>(&buffer, 1));
  if (head) (void)driver.receive_in_flight.insert(*head.get(), slot);
}

// The caller passes only lengths above NET_HEADER_SIZE, so the subtraction below cannot wrap. A
// reported length beyond the slot is cut to it: 3000 becomes 2048, which gives a frame of 2038
// bytes.
void take_received(NetDriver& driver, std::uint64_t slot, std::uint32_t written) {
  std::uint64_t length = written > SLOT_SIZE ? SLOT_SIZE : written;
  // A full queue keeps its oldest frames; the newest one is lost.
  if (driver.received_frames.size() >= RECEIVED_LIMIT) return;
  // The frame is copied out without its header, because the slot goes back to the device right
  // after this call.
  const std::uint8_t* start = driver.receive_area.bytes() + SLOT_SIZE * slot;
  driver.received_frames.push_back(
      ByteVec::copy_of(Bytes(start + NET_HEADER_SIZE, length - NET_HEADER_SIZE)));
}

// Collects finished work from both queues: received frames move to received_frames, and sent slots
// return to the free stack. Nothing here waits, so it can be called at any point in the main loop
// and before each transmission.
void harvest(NetDriver& driver) {
  while (Optional<UsedChain> used = driver.receive_queue.pop_used()) {
    Optional<std::uint64_t> slot = driver.receive_in_flight.remove(used.get()->id);
    if (!slot) continue;
    // A chain of 10 bytes or fewer holds no frame data. Its slot is still posted again below, as
    // is that of a frame dropped for lack of room, so the receive queue keeps its buffers.
    if (used.get()->length > NET_HEADER_SIZE)
      take_received(driver, *slot.get(), used.get()->length);
    post_receive(driver, *slot.get());
  }
  while (Optional<UsedChain> used = driver.transmit_queue.pop_used()) {
    Optional<std::uint64_t> slot = driver.transmit_in_flight.remove(used.get()->id);
    if (slot) driver.free_transmit_slots.push(*slot.get());
  }
}

// Copies the frame (at most MAX_FRAME bytes) behind a zero header into a free slot and
// hands it to the device; error 11 when no slot or descriptor is free.
Result<void> transmit_frame(NetDriver& driver, Bytes frame) {
  // Reclaims slots the device has finished with first, so a burst of writes within one pass of the
  // main loop does not fail while sent slots wait to be collected.
  harvest(driver);
  Optional<std::uint64_t> popped = driver.free_transmit_slots.pop();
  if (!popped) return Errno(abi::ERR_AGAIN);
  std::uint64_t slot = *popped.get();
  std::uint8_t* start = driver.transmit_area.bytes() + SLOT_SIZE * slot;
  // The slot may hold an earlier header. All zeros asks the device for no checksum or segmentation
  // work, so the frame goes out as written.
  for (std::uint64_t i = 0; i < NET_HEADER_SIZE; ++i) start[i] = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) start[NET_HEADER_SIZE + i] = frame.data()[i];
  VirtBuffer buffer{driver.transmit_area.phys + SLOT_SIZE * slot,
                    static_cast<std::uint32_t>(NET_HEADER_SIZE + frame.size()), false};
  Optional<std::uint16_t> head =
      driver.transmit_queue.push_chain(Slice<const VirtBuffer>(&buffer, 1));
  if (!head) {
    // The device never saw this slot, so no used entry would bring it back; without this push it
    // would be lost for good.
    driver.free_transmit_slots.push(slot);
    return Errno(abi::ERR_AGAIN);
  }
  (void)driver.transmit_in_flight.insert(*head.get(), slot);
  return ok;
}

// ---------------------------------------------------------------------------------------
// The scheme.

constexpr std::uint64_t FRAME_HANDLE = 1;
// Six two-digit fields and five colons make 17. read_mac subtracts from this constant and not from
// the length of mac_line, so the two must agree.
constexpr std::uint64_t MAC_TEXT_SIZE = 18;  // 17 characters and a line feed

struct NetScheme {
  NetDriver& driver;
  String mac_line;                         // the MAC text and a line feed
  Map<std::uint64_t, std::uint64_t> macs;  // MAC handle -> bytes of mac_line already read
  // Raised before use, so the first MAC handle is 3 and none equals FRAME_HANDLE.
  std::uint64_t handle_counter = 2;
};

Response open_path(NetScheme& net, Bytes raw_path, std::uint64_t uid) {
  std::string_view path;
  if (is_valid_utf8(raw_path.data(), raw_path.size())) path = trim_slashes(as_text(raw_path));
  if (path.empty()) {
    // Only uid 0 may open the raw frames; the MAC text below is open to every user.
    if (uid != 0) return Errno(abi::ERR_PERM);
    // All openers share this one handle and the one queue behind it, so a frame read by one of
    // them is gone for the others.
    return Response::success(FRAME_HANDLE);
  }
  if (path != "mac") return Errno(abi::ERR_NOENT);
  net.handle_counter += 1;
  (void)net.macs.insert(net.handle_counter, 0);
  return Response::success(net.handle_counter);
}

// A MAC handle reads on from where its last read stopped, so a reader with a small buffer
// still gets the whole text; past the end it reads as end of file.
Response read_mac(NetScheme& net, std::uint64_t& offset, std::uint64_t max_bytes) {
  // The offset never passes MAC_TEXT_SIZE, since count is capped at what is left. With 10-byte
  // reads the counts are 10, 8 and then 0.
  std::uint64_t left = MAC_TEXT_SIZE - offset;
  std::uint64_t count = max_bytes < left ? max_bytes : left;
  ByteVec data = ByteVec::copy_of(net.mac_line.bytes().sub(offset, offset + count));
  offset += count;
  return Response::success(count, static_cast<ByteVec&&>(data));
}

Response read_handle(NetScheme& net, std::uint64_t handle, std::uint64_t max_bytes) {
  if (handle == FRAME_HANDLE) {
    // The whole frame, whatever was asked: a frame is never split.
    Optional<ByteVec> frame = net.driver.received_frames.pop_front();
    if (!frame) return Errno(abi::ERR_AGAIN);
    // Taken before the move below, which may leave the frame empty.
    std::uint64_t size = frame.get()->size();
    return Response::success(size, static_cast<ByteVec&&>(*frame.get()));
  }
  if (std::uint64_t* offset = net.macs.find(handle)) return read_mac(net, *offset, max_bytes);
  return Errno(abi::ERR_BADF);
}

Response write_handle(NetScheme& net, std::uint64_t handle, Bytes frame) {
  if (handle != FRAME_HANDLE) return Errno(abi::ERR_BADF);
  // Must come before transmit_frame, which copies the frame into its slot without checking the
  // length.
  if (frame.size() > MAX_FRAME) return Errno(abi::ERR_INVAL);
  Result<void> sent = transmit_frame(net.driver, frame);
  if (!sent) return sent.error();
  return Response::success(frame.size());
}

Response answer(NetScheme& net, const Request& request) {
  const Packet& header = request.header;
  switch (header.opcode) {
    case abi::OP_OPEN:
      return open_path(net, request.payload, header.uid);
    case abi::OP_READ:
      return read_handle(net, header.handle, header.param);
    case abi::OP_WRITE:
      return write_handle(net, header.handle, request.payload);
    case abi::OP_CLOSE:
      (void)net.macs.remove(header.handle);
      return Response::success(0);
    case abi::OP_FSTAT:
      return Response::success(0, ByteVec::filled(sizeof(StatRecord), 0));
    default:
      return Errno(abi::ERR_BADF);
  }
}

// ---------------------------------------------------------------------------------------
// Start-up and the main loop.

[[noreturn]] void fail(std::string_view message) {
  (void)FdWriter(2).print("ravelink: ", message, '\n');
  tessel::exit(1);
}

Optional<PciDevice> find_device() {
  for (const PciDevice& device : pci_scan()) {
    if (device.vendor() == VIRTIO_VENDOR && device.device() == VIRTIO_NET_DEVICE) return device;
  }
  return none;
}

// Each byte is printed as two hex digits, which keeps the text at the 17 characters MAC_TEXT_SIZE
// counts on.
String mac_text(const VirtioDevice& device) {
  String text;
  for (std::uint16_t i = 0; i < 6; ++i) {
    if (i > 0) text.push(':');
    text.format(Hex{device.read_config_u8(i), 2});
  }
  return text;
}

// A line out of range and a failed open both give none, and serve then falls back to polling.
Optional<IrqLine> open_interrupt(std::uint8_t line) {
  if (line >= IRQ_LIMIT) return none;
  Result<IrqLine> opened = IrqLine::open(line);
  if (!opened) return none;
  return opened.unwrap();
}

void take_interrupt(const VirtioDevice& device, const IrqLine& irq) {
  // The order matters: reading the ISR register makes the device drop its interrupt line, and only
  // then is the interrupt acknowledged. The other way round, the line would still be raised and
  // could fire again at once.
  IrqToken token = irq.wait().value_or(IrqToken{});
  (void)device.read_isr();
  (void)irq.acknowledge(token);
}

[[noreturn]] void serve(NetScheme& net, Scheme& scheme, const VirtioDevice& device,
                        const Optional<IrqLine>& irq) {
  Optional<std::uint64_t> timeout;
  // Without an interrupt nothing announces device work, so poll must return every 5 ms for harvest
  // to look at the queues.
  if (!irq) timeout = POLL_INTERVAL_MS;
  for (;;) {
    PollEntry entries[2] = {
        {static_cast<std::int32_t>(scheme.fd()), abi::POLL_READABLE, 0},
        {irq ? static_cast<std::int32_t>(irq.get()->fd()) : -1, abi::POLL_READABLE, 0},
    };
    (void)tessel::poll(Slice<PollEntry>(entries), timeout);
    if (irq && entries[1].revents != 0) take_interrupt(device, *irq.get());
    harvest(net.driver);
    while (Optional<Request> request = scheme.next_request()) {
      scheme.reply(*request.get(), answer(net, *request.get()));
    }
    // Picks up frames that came in while requests were being answered, so that the notification
    // below covers them too.
    harvest(net.driver);
    // Repeated on every pass, so that a poller wakes again until it has drained the queue.
    if (!net.driver.received_frames.empty()) (void)scheme.notify(FRAME_HANDLE, 1);
  }
}

}  // namespace

int main() {
  if (Result<std::uint64_t> granted = iopl(); !granted) {
    (void)FdWriter(2).print("ravelink: iopl: ", granted.error(), '\n');
    return 1;
  }
  Optional<PciDevice> found = find_device();
  // A machine without this device is no error, so the driver leaves quietly with 0.
  if (!found) return 0;
  PciAddress address = found.get()->address();
  pci_enable(address);
  PciBar bar = pci_bar(address, 0);
  if (!bar.is_io) fail("BAR0 is not I/O");
  // The low two bits of an I/O BAR are flags and not address: 0xC001 means port 0xC000.
  VirtioDevice device(static_cast<std::uint16_t>(bar.base & ~std::uint64_t{3}), FEATURE_MAC);
  String mac = mac_text(device);

  Result<VirtQueue> receive_queue = device.setup_queue(RECEIVE_QUEUE);
  Result<VirtQueue> transmit_queue = device.setup_queue(TRANSMIT_QUEUE);
  if (!receive_queue || !transmit_queue) fail("cannot set up queues");
  Result<DmaBuffer> receive_area = dma_alloc(SLOT_SIZE * RECEIVE_SLOTS);
  Result<DmaBuffer> transmit_area = dma_alloc(SLOT_SIZE * TRANSMIT_SLOTS);
  if (!receive_area || !transmit_area) fail("out of memory");

  std::uint8_t line = pci_interrupt_line(address);
  Optional<IrqLine> irq = open_interrupt(line);

  // Initialised by position, so this list must follow the field order of NetDriver.
  NetDriver driver{receive_queue.unwrap(), transmit_queue.unwrap(), {}, {},
                   receive_area.unwrap(),  transmit_area.unwrap(),  {}, {}};
  for (std::uint64_t slot = 0; slot < TRANSMIT_SLOTS; ++slot) driver.free_transmit_slots.push(slot);
  // Each slot takes one descriptor, so a queue of 32 entries gets 32 slots and one of 256 gets all
  // 64.
  std::uint64_t receive_slots =
      driver.receive_queue.size < RECEIVE_SLOTS ? driver.receive_queue.size : RECEIVE_SLOTS;
  for (std::uint64_t slot = 0; slot < receive_slots; ++slot) post_receive(driver, slot);
  // Comes after the receive slots are posted, so the device has buffers for the first frames as
  // soon as it starts.
  device.driver_ok();

  FdWriter out(1);
  if (irq) {
    (void)out.print("ravelink: mac ", mac, ", irq ", std::uint64_t{line}, '\n');
  } else {
    (void)out.print("ravelink: mac ", mac, ", polling\n");
  }

  Result<Scheme> scheme = Scheme::register_("network", SCHEME_NONBLOCKING);
  if (!scheme) {
    (void)FdWriter(2).print("ravelink: ", scheme.error(), '\n');
    if (irq) (void)tessel::close(irq.get()->fd());
    return 1;
  }
  // net refers to driver, a local of main; that holds because serve never returns.
  NetScheme net{driver, String(mac.view()), {}, 2};
  // Completes the 18 bytes that read_mac hands out, so it must come before the first request is
  // served.
  net.mac_line.push('\n');
  serve(net, scheme.value(), device, irq);
}

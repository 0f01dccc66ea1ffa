/*
 * Plays both neighbours of the network device: a legacy virtio driver that lays out rings in DMA
 * memory and pokes the port registers, and a peer on a Unix datagram socket. In the fixture tests
 * a transmit chain is published, the notify write makes the device run it within that call, and
 * the frame is read off the socket. Received frames go the other way and land when service() is
 * called. bring_up() has to follow make_device() and enable_pci(), and it may be repeated for a
 * fresh start. Later tests check option parsing, the assembled machine, and the host kernel binary
 * with a guest driver.
 */
#include "hw/virtio_net.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hw/interrupts.hpp"
#include "hw/machine.hpp"
#include "hw/physical_memory.hpp"
#include "hw/ports.hpp"
#include "net/frame_backend.hpp"
#include "net/net_options.hpp"

namespace {

// The legacy virtio register block, written out here so the tests do not
// borrow the model's names.
constexpr std::uint16_t PORTS = 0xC040;
// Offsets from the I/O base in BAR0. The queue size and address registers act on whichever queue
// QUEUE_SELECT names, so a select has to come before them. CONFIG is where the six MAC bytes
// begin.
constexpr std::uint16_t DEVICE_FEATURES = 0x00, DRIVER_FEATURES = 0x04, QUEUE_ADDRESS = 0x08,
                        QUEUE_SIZE = 0x0C, QUEUE_SELECT = 0x0E, QUEUE_NOTIFY = 0x10, STATUS = 0x12,
                        ISR = 0x13, CONFIG = 0x14;
constexpr std::uint8_t ACKNOWLEDGE = 1, DRIVER = 2, DRIVER_OK = 4;
constexpr std::uint32_t MAC_FEATURE = 0x20;
// Descriptor flag bits: NEXT says the chain goes on, WRITE that the device may write the buffer,
// INDIRECT that it holds a table of further descriptors.
constexpr std::uint16_t NEXT = 1, WRITE = 2, INDIRECT = 4;
// Length of the header in front of each frame in guest memory. It does not travel on the wire, so
// sizes in the rings are 10 more than the frame: 60 bytes become 70.
constexpr std::uint32_t HEADER = 10;
// The DMA memory for one test. The fixture gives nothing back, so all the rings and buffers of a
// looping test have to fit in these 4 MiB.
constexpr std::uint64_t MEMORY = 4 << 20;
// The line the device raises when a test leaves options_.irq alone.
constexpr int LINE = 11;
constexpr std::uint16_t RX = 0, TX = 1;

// Byte i is seed + 7 * i, cut to eight bits: seed 3 gives 3, 10, 17 and so on. Frames made from
// different seeds differ at each position, so a mixed-up or shifted frame does not compare equal.
std::vector<std::uint8_t> frame_of(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> frame(size);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(seed + i * 7);
  return frame;
}

// The test's end of the wire: a datagram socket bound in a scratch directory.
class Wire {
 public:
  Wire() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/velmora-vnet-XXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/wire";
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    // A constructor cannot use ASSERT, which returns a value-less result from its function. A
    // failed socket() ends here too, since bind refuses descriptor -1.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  }
  ~Wire() {
    close(fd_);
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }

  // The next datagram the device sent; empty when there is none (the
  // device never sends an empty one).
  std::vector<std::uint8_t> take() {
    // recv cuts a datagram to the buffer it is given, so the buffer is made far larger than the
    // frames used here and then shrunk to what came.
    std::vector<std::uint8_t> buffer(70000);
    ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
    // The socket is non-blocking, so an empty queue gives -1 at once. That lets a test check that
    // nothing was sent without waiting.
    if (n < 0) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  // Waits for the next datagram (a guard against hangs, not a timing
  // check) and remembers who sent it.
  std::vector<std::uint8_t> wait_take() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return {};
    std::vector<std::uint8_t> buffer(70000);
    // recvfrom takes the room available from this variable and leaves the real address length in
    // it, so it has to be reset before each call.
    sender_length_ = sizeof sender_;
    ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                         reinterpret_cast<sockaddr*>(&sender_), &sender_length_);
    if (n < 0) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  // Answers the sender of the last datagram WAIT_TAKE returned.
  bool reply(const std::vector<std::uint8_t>& frame) {
    return sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&sender_),
                  sender_length_) == static_cast<ssize_t>(frame.size());
  }
  // Sends FRAME to the device's own socket DEVICE_FD.
  void inject(int device_fd, const std::vector<std::uint8_t>& frame) {
    // The device's address is asked from its own descriptor, which therefore has to be a bound
    // socket. A Unix datagram is in the receiver's queue when sendto returns, so the caller can
    // run service() straight afterwards. A failed ASSERT leaves this function but not the test
    // that called it.
    sockaddr_un device{};
    socklen_t length = sizeof device;
    ASSERT_EQ(getsockname(device_fd, reinterpret_cast<sockaddr*>(&device), &length), 0);
    ASSERT_EQ(
        sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&device), length),
        static_cast<ssize_t>(frame.size()));
  }

 private:
  std::string dir_, path_;
  int fd_ = -1;
  sockaddr_un sender_{};
  socklen_t sender_length_ = 0;
};

// A driver written from the legacy ring layout, for the device to face.
struct Ring {
  // The descriptor table starts at base, 16 bytes an entry, with the available ring right behind
  // it. avail_idx counts chains published since setup and is not reduced to the ring size.
  std::uint64_t base = 0;
  std::uint16_t size = 0;
  std::uint16_t avail_idx = 0;

  std::uint64_t avail() const { return base + 16ull * size; }
  // The available ring takes 6 + 2 * size bytes, and the used ring starts on the next page
  // boundary. With 8 entries: 128 + 6 + 16 = 150, rounded up to 4096 when base is 0.
  std::uint64_t used() const { return (avail() + 6 + 2ull * size + 4095) & ~4095ull; }
  // Independent of base as long as base is page-aligned, which is why setup_queue can ask before
  // it has an address. For 8 entries it is 4096 + 6 + 64 = 4166 bytes.
  std::uint64_t bytes() const { return used() - base + 6 + 8ull * size; }
};

struct Buffer {
  std::uint64_t address;
  std::uint32_t length;
  std::uint16_t flags;  // WRITE and INDIRECT; NEXT is added for all but the last
};

// The members below are declared so that device_ is destroyed before the ports, lines and memory
// it was built on. SetUp leaves device_ empty, because tests change options_ first and then call
// make_device().
class VirtioNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(memory_.create(MEMORY, error)) << error;
    options_.backend = net::NetOptions::Backend::Socket;
    options_.socket_path = wire_.path();
    // Small rings keep descriptor numbers easy to follow, and tests choose theirs within 0 to 7.
    options_.rx_queue_size = 8;
    options_.tx_queue_size = 8;
  }

  // On a failure the ASSERT returns from here with device_ unset, and the test goes on. A test
  // that builds several devices resets device_ first, since the assignment alone would construct
  // the new one while the old still exists.
  void make_device() {
    std::string error;
    auto backend = net::open_backend(options_, error);
    ASSERT_TRUE(backend) << error;
    device_ = std::make_unique<hw::VirtioNet>(ports_, irqs_, memory_, options_, std::move(backend));
  }

  // The PCI command register: I/O decode and bus mastering on.
  void enable_pci() { device_->write(0x04, 0x5); }

  std::uint32_t in(std::uint16_t reg, int size) { return ports_.in(PORTS + reg, size); }
  void out(std::uint16_t reg, int size, std::uint32_t value) {
    ports_.out(PORTS + reg, size, value);
  }

  // A failed allocation is recorded as a test failure and gives 0. Blocks stay allocated until
  // memory_ is destroyed.
  std::uint64_t dma(std::uint64_t size) {
    auto phys = memory_.allocate(size);
    EXPECT_TRUE(phys);
    return phys.value_or(0);
  }
  std::uint8_t* host(std::uint64_t phys, std::uint64_t size) { return memory_.view(phys, size); }
  template <typename T>
  void poke(std::uint64_t phys, T value) {
    // Copying avoids any demand on alignment and uses the host's byte order. The width written is
    // that of T, so callers passing a plain number name the type: poke<std::uint16_t>.
    std::memcpy(host(phys, sizeof value), &value, sizeof value);
  }
  template <typename T>
  T peek(std::uint64_t phys) {
    T value;
    std::memcpy(&value, host(phys, sizeof value), sizeof value);
    return value;
  }

  // The size is read from the device, not taken from options_, because it decides where the used
  // ring lies and both sides have to agree. The address register takes a page number, so the low
  // 12 bits of base are lost and base must be page-aligned.
  Ring setup_queue(std::uint16_t index) {
    out(QUEUE_SELECT, 2, index);
    Ring ring;
    ring.size = static_cast<std::uint16_t>(in(QUEUE_SIZE, 2));
    ring.base = dma(ring.bytes());
    out(QUEUE_ADDRESS, 4, static_cast<std::uint32_t>(ring.base >> 12));
    return ring;
  }

  // Reset, handshake, both queues, DRIVER_OK.
  void bring_up() {
    // Writing 0 to the status register resets the device. Both queues are set up before DRIVER_OK,
    // after which the device may use them. The new Ring objects start with avail_idx 0, in step
    // with the device's cleared state.
    out(STATUS, 1, 0);
    out(STATUS, 1, ACKNOWLEDGE);
    out(STATUS, 1, ACKNOWLEDGE | DRIVER);
    out(DRIVER_FEATURES, 4, in(DEVICE_FEATURES, 4) & MAC_FEATURE);
    rx_ = setup_queue(RX);
    tx_ = setup_queue(TX);
    out(STATUS, 1, ACKNOWLEDGE | DRIVER | DRIVER_OK);
  }

  void write_descriptor(Ring& ring, std::uint16_t index, std::uint64_t address,
                        std::uint32_t length, std::uint16_t flags, std::uint16_t next) {
    std::uint64_t at = ring.base + 16ull * index;
    poke(at, address);
    poke(at + 8, length);
    poke(at + 12, flags);
    poke(at + 14, next);
  }

  // Publishes HEAD (already written) as the next available chain.
  void publish_head(Ring& ring, std::uint16_t queue, std::uint16_t head) {
    // The slot is filled before the index moves past it, and the notify comes last, so the device
    // finds a complete entry. The index itself runs on while the slot wraps: with 8 entries, index
    // 9 is stored in slot 1.
    poke<std::uint16_t>(ring.avail() + 4 + 2ull * (ring.avail_idx % ring.size), head);
    ++ring.avail_idx;
    poke<std::uint16_t>(ring.avail() + 2, ring.avail_idx);
    out(QUEUE_NOTIFY, 2, queue);
  }

  // Writes BUFFERS as a chain in descriptors FIRST, FIRST + 1, ... and publishes it.
  void publish(Ring& ring, std::uint16_t queue, std::uint16_t first,
               const std::vector<Buffer>& buffers) {
    // Indices do not wrap, so FIRST plus the number of buffers must stay within the ring. Three
    // buffers from 2 fill descriptors 2, 3 and 4, linked 2 to 3 to 4, and the device is told only
    // of head 2.
    for (std::size_t k = 0; k < buffers.size(); ++k) {
      bool last = k + 1 == buffers.size();
      auto index = static_cast<std::uint16_t>(first + k);
      write_descriptor(ring, index, buffers[k].address, buffers[k].length,
                       static_cast<std::uint16_t>(buffers[k].flags | (last ? 0 : NEXT)),
                       last ? 0 : static_cast<std::uint16_t>(index + 1));
    }
    publish_head(ring, queue, first);
  }

  std::uint16_t used_idx(const Ring& ring) { return peek<std::uint16_t>(ring.used() + 2); }
  // The head descriptor of the finished chain, then the count of bytes the device wrote into it. N
  // counts completions from 0 and is reduced to a slot here.
  std::pair<std::uint32_t, std::uint32_t> used_element(const Ring& ring, std::uint16_t n) {
    std::uint64_t at = ring.used() + 4 + 8ull * (n % ring.size);
    return {peek<std::uint32_t>(at), peek<std::uint32_t>(at + 4)};
  }

  // A transmit chain of one header buffer and one frame buffer.
  void send_frame(const std::vector<std::uint8_t>& frame, std::uint16_t first = 0) {
    std::uint64_t header = dma(HEADER), data = dma(frame.size());
    std::memcpy(host(data, frame.size()), frame.data(), frame.size());
    publish(tx_, TX, first,
            {{header, HEADER, 0}, {data, static_cast<std::uint32_t>(frame.size()), 0}});
  }

  std::uint64_t post_rx_buffer(std::uint32_t size, std::uint16_t first) {
    std::uint64_t buffer = dma(size);
    // The fill makes bytes the device did not write recognisable.
    std::memset(host(buffer, size), 0xAA, size);
    publish(rx_, RX, first, {{buffer, size, WRITE}});
    return buffer;
  }

  Wire wire_;
  hw::PhysicalMemory memory_;
  hw::PortMap ports_;
  hw::InterruptLines irqs_;
  net::NetOptions options_;
  std::unique_ptr<hw::VirtioNet> device_;
  Ring rx_, tx_;
};

// options_.irq is set before the device is built, so that register 0x3C shows the configured line.
TEST_F(VirtioNetTest, PciFunctionIdentifiesANetworkDevice) {
  options_.irq = 10;
  make_device();
  EXPECT_EQ(device_->read(0x00), 0x10001AF4u);       // device, vendor
  EXPECT_EQ(device_->read(0x08) >> 8, 0x020000u);    // class 02/00, interface 0
  EXPECT_EQ(device_->read(0x08) & 0xFF, 0u);         // revision 0: legacy
  EXPECT_EQ(device_->read(0x2C), 0x00011AF4u);       // subsystem 1: network
  EXPECT_EQ(device_->read(0x10), PORTS | 1u);        // BAR0 in I/O space
  EXPECT_EQ(device_->read(0x3C) & 0xFFFF, 0x010Au);  // pin A, line 10
  // The PCI way to ask a BAR's size: the address bits that stay 0 give it. 0xFFFFFFE0 leaves five
  // bits clear, so 32 ports, and the lowest bit marks I/O space.
  device_->write(0x10, 0xFFFFFFFF);
  EXPECT_EQ(device_->read(0x10), 0xFFFFFFE1u);  // 32 ports
}

TEST_F(VirtioNetTest, PortsAreDecodedOnlyWithIoEnabledAndFollowTheBar) {
  make_device();
  EXPECT_EQ(in(CONFIG, 1), 0xFFu);  // I/O space off: floating
  enable_pci();
  EXPECT_EQ(in(CONFIG, 1), 0x52u);
  // Bit 0 of 0xC101 is the I/O space mark, so the new base is 0xC100. The old ports have to go
  // quiet at the same time.
  device_->write(0x10, 0xC101);
  EXPECT_EQ(in(CONFIG, 1), 0xFFu);
  EXPECT_EQ(ports_.in(0xC100 + CONFIG, 1), 0x52u);
  device_->write(0x04, 0x4);  // I/O off again
  EXPECT_EQ(ports_.in(0xC100 + CONFIG, 1), 0xFFu);
}

TEST_F(VirtioNetTest, HandshakeOffersMacAndResetClearsEverything) {
  make_device();
  enable_pci();
  out(STATUS, 1, ACKNOWLEDGE);
  out(STATUS, 1, ACKNOWLEDGE | DRIVER);
  EXPECT_EQ(in(STATUS, 1), static_cast<std::uint32_t>(ACKNOWLEDGE | DRIVER));
  EXPECT_EQ(in(DEVICE_FEATURES, 4), MAC_FEATURE);
  out(DRIVER_FEATURES, 4, 0xFFFFFFFF);
  EXPECT_EQ(in(DRIVER_FEATURES, 4), MAC_FEATURE);  // only what was offered
  out(QUEUE_SELECT, 2, TX);
  // Three pages hold a ring of 8 entries, which needs 4166 bytes.
  std::uint64_t ring = dma(3 * 4096);
  out(QUEUE_ADDRESS, 4, static_cast<std::uint32_t>(ring >> 12));
  EXPECT_EQ(in(QUEUE_ADDRESS, 4), ring >> 12);

  out(STATUS, 1, 0);
  EXPECT_EQ(in(STATUS, 1), 0u);
  EXPECT_EQ(in(DRIVER_FEATURES, 4), 0u);
  EXPECT_EQ(in(QUEUE_SELECT, 2), 0u);
  // The reset put the selector back to queue 0, which was given no address here. Without selecting
  // TX again the next check would pass even if the transmit queue had kept its address.
  out(QUEUE_SELECT, 2, TX);
  EXPECT_EQ(in(QUEUE_ADDRESS, 4), 0u);
}

struct MacCase {
  const char* text;  // "" : the default
  std::array<std::uint8_t, 6> bytes;
};

TEST_F(VirtioNetTest, MacIsInTheDeviceConfiguration) {
  const MacCase cases[] = {
      {"", {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}},
      {"02:00:5e:10:aa:FF", {0x02, 0x00, 0x5E, 0x10, 0xAA, 0xFF}},
  };
  for (const MacCase& c : cases) {
    SCOPED_TRACE(c.text);
    options_.mac = net::DEFAULT_MAC;
    if (*c.text) {
      ASSERT_TRUE(net::parse_mac(c.text, options_.mac));
    }
    make_device();
    enable_pci();
    for (std::uint16_t i = 0; i < 6; ++i) EXPECT_EQ(in(CONFIG + i, 1), c.bytes[i]);
    // A four-byte read is little-endian: 52 54 00 12 reads as 0x12005452. The last byte is widened
    // first, since shifting an int by 24 could reach the sign bit.
    std::uint32_t first_four = c.bytes[0] | c.bytes[1] << 8 | c.bytes[2] << 16 |
                               static_cast<std::uint32_t>(c.bytes[3]) << 24;
    EXPECT_EQ(in(CONFIG, 4), first_four);
    out(CONFIG, 1, 0x99);  // the configuration is not writable
    EXPECT_EQ(in(CONFIG, 1), c.bytes[0]);
    device_.reset();
  }
}

TEST(NetOptionsTest, ParsesBackendsMacsAndQueueSizes) {
  struct BackendCase {
    const char* text;
    bool ok;
    net::NetOptions::Backend backend;
    const char* path;
    const char* tap;
  };
  // Of the forwards listed, those with a loopback host address pass; a wildcard, absent or other
  // host address, port 0, an unknown protocol and a missing guest part are refused. A refused text
  // must leave the back end Absent.
  const BackendCase backends[] = {
      {"none", true, net::NetOptions::Backend::None, "", ""},
      {"socket:/tmp/w", true, net::NetOptions::Backend::Socket, "/tmp/w", ""},
      {"socket:", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp", true, net::NetOptions::Backend::Slirp, "", ""},
      {"slirp:x", false, net::NetOptions::Backend::Absent, "", ""},
      {"tap:vtap0", true, net::NetOptions::Backend::Tap, "", "vtap0"},
      {"tap:", false, net::NetOptions::Backend::Absent, "", ""},
      {"tap", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,hostfwd=tcp:127.0.0.1:8080-:80", true, net::NetOptions::Backend::Slirp, "", ""},
      {"slirp,hostfwd=tcp:0.0.0.0:8080-:80", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,hostfwd=tcp::8080-:80", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,hostfwd=tcp:192.168.1.2:8080-:80", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,hostfwd=sctp:127.0.0.1:1-:2", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,hostfwd=tcp:127.0.0.1:0-:80", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,hostfwd=tcp:127.0.0.1:80", false, net::NetOptions::Backend::Absent, "", ""},
      {"slirp,other=1", false, net::NetOptions::Backend::Absent, "", ""},
  };
  for (const BackendCase& c : backends) {
    net::NetOptions options;
    std::string error;
    EXPECT_EQ(net::parse_backend(c.text, options, error), c.ok) << c.text;
    EXPECT_EQ(options.backend, c.backend) << c.text;
    EXPECT_EQ(options.socket_path, c.path) << c.text;
    EXPECT_EQ(options.tap_name, c.tap) << c.text;
  }
  net::NetOptions forwarded;
  std::string forward_error;
  ASSERT_TRUE(net::parse_backend(
      "slirp,hostfwd=tcp:127.0.0.2:8080-:80,hostfwd=udp:127.0.0.1:5353-10.0.2.16:53", forwarded,
      forward_error))
      << forward_error;
  ASSERT_EQ(forwarded.forwards.size(), 2u);
  EXPECT_FALSE(forwarded.forwards[0].udp);
  // Addresses are kept in network byte order and need ntohl, while ports are plain numbers. The
  // first forward names no guest address, so the parser has to supply one.
  EXPECT_EQ(ntohl(forwarded.forwards[0].host), 0x7f000002u);
  EXPECT_EQ(forwarded.forwards[0].host_port, 8080);
  EXPECT_EQ(ntohl(forwarded.forwards[0].guest), 0x0a00020fu);
  EXPECT_EQ(forwarded.forwards[0].guest_port, 80);
  EXPECT_TRUE(forwarded.forwards[1].udp);
  EXPECT_EQ(ntohl(forwarded.forwards[1].guest), 0x0a000210u);
  EXPECT_EQ(forwarded.forwards[1].guest_port, 53);
  const char* bad_macs[] = {"52:54:00:12:34", "52:54:00:12:34:5g", "52-54-00-12-34-56",
                            "52:54:00:12:34:567", ""};
  for (const char* text : bad_macs) {
    // Starting from a known address shows that a refused text leaves its output as it was, even
    // when the first five bytes parse well.
    net::MacAddress mac = net::DEFAULT_MAC;
    EXPECT_FALSE(net::parse_mac(text, mac)) << text;
    EXPECT_EQ(mac, net::DEFAULT_MAC) << text;
  }
  // Powers of two up to 32768. 65536 is one as well but does not fit the 16-bit size register.
  for (std::uint64_t size : {1ull, 2ull, 256ull, 32768ull})
    EXPECT_TRUE(net::valid_queue_size(size));
  for (std::uint64_t size : {0ull, 3ull, 255ull, 65536ull})
    EXPECT_FALSE(net::valid_queue_size(size));
}

TEST_F(VirtioNetTest, QueuesHaveTheirConfiguredSizes) {
  struct SizeCase {
    std::uint16_t rx, tx;
  };
  // 32768 and 1 are the two ends of the permitted range; the unequal pairs would show receive and
  // transmit sizes being swapped.
  for (SizeCase c : {SizeCase{256, 256}, SizeCase{4, 1024}, SizeCase{32768, 1}}) {
    options_.rx_queue_size = c.rx;
    options_.tx_queue_size = c.tx;
    make_device();
    enable_pci();
    out(QUEUE_SELECT, 2, RX);
    EXPECT_EQ(in(QUEUE_SIZE, 2), c.rx);
    out(QUEUE_SELECT, 2, TX);
    EXPECT_EQ(in(QUEUE_SIZE, 2), c.tx);
    EXPECT_EQ(in(QUEUE_SELECT, 2), TX);
    // A queue that does not exist reads as size 0, which tells a driver it is absent, and an
    // address written to it is not kept.
    out(QUEUE_SELECT, 2, 2);  // no third queue
    EXPECT_EQ(in(QUEUE_SIZE, 2), 0u);
    out(QUEUE_ADDRESS, 4, 0x1000);
    EXPECT_EQ(in(QUEUE_ADDRESS, 4), 0u);
    device_.reset();
  }
}

struct TransmitCase {
  const char* name;
  std::vector<std::uint32_t> pieces;  // lengths of the chain's buffers, header included
};

// Buffer borders carry no meaning: the device has to strip ten bytes wherever they lie. In the
// last case the buffers of 4, 26 and 40 bytes make 70, so the header's other six bytes come from
// the second buffer and the frame is 60 long.
TEST_F(VirtioNetTest, TransmitChainLeavesAsOneDatagramWithoutTheHeader) {
  const TransmitCase cases[] = {
      {"header and frame in one buffer", {HEADER + 60}},
      {"header, then the frame in two", {HEADER, 14, 1500}},
      {"header split across buffers", {4, 6 + 20, 40}},
  };
  make_device();
  enable_pci();
  for (const TransmitCase& c : cases) {
    SCOPED_TRACE(c.name);
    bring_up();
    std::uint32_t total = 0;
    for (std::uint32_t piece : c.pieces) total += piece;
    std::vector<std::uint8_t> packet = frame_of(total, 3);
    std::memset(packet.data(), 0, HEADER);
    std::vector<Buffer> chain;
    std::uint32_t done = 0;
    for (std::uint32_t piece : c.pieces) {
      std::uint64_t buffer = dma(piece);
      std::memcpy(host(buffer, piece), packet.data() + done, piece);
      chain.push_back({buffer, piece, 0});
      done += piece;
    }
    // Head 2 lands in used slot 0, so a device that reported the slot or the first descriptor
    // instead of the head would be noticed.
    publish(tx_, TX, 2, chain);

    EXPECT_EQ(wire_.take(), std::vector<std::uint8_t>(packet.begin() + HEADER, packet.end()));
    EXPECT_TRUE(wire_.take().empty());
    EXPECT_EQ(used_idx(tx_), 1);
    EXPECT_EQ(used_element(tx_, 0), std::make_pair(2u, 0u));  // head, nothing written
    EXPECT_TRUE(irqs_.asserted(LINE));
    EXPECT_EQ(in(ISR, 1), 1u);
    // Reading ISR has acknowledged the interrupt, which also lets the line drop.
    EXPECT_FALSE(irqs_.asserted(LINE));
    EXPECT_EQ(in(ISR, 1), 0u);  // read-to-clear
  }
}

TEST_F(VirtioNetTest, NothingMovesBeforeDriverOkOrWithoutBusMastering) {
  make_device();
  device_->write(0x04, 0x1);  // I/O only
  bring_up();
  // The notify is spent while the device may not touch memory. The frame that appears below
  // therefore comes from the command register write alone, and in the second half from the
  // DRIVER_OK write.
  send_frame(frame_of(60, 1));
  EXPECT_TRUE(wire_.take().empty());
  device_->write(0x04, 0x5);  // bus mastering allowed: the waiting chain goes
  EXPECT_EQ(wire_.take(), frame_of(60, 1));

  out(STATUS, 1, 0);
  out(STATUS, 1, ACKNOWLEDGE | DRIVER);
  rx_ = setup_queue(RX);
  tx_ = setup_queue(TX);
  send_frame(frame_of(60, 2));
  EXPECT_TRUE(wire_.take().empty());
  EXPECT_EQ(used_idx(tx_), 0);
  out(STATUS, 1, ACKNOWLEDGE | DRIVER | DRIVER_OK);
  EXPECT_EQ(wire_.take(), frame_of(60, 2));
  EXPECT_EQ(used_idx(tx_), 1);
}

struct ReceiveCase {
  const char* name;
  std::vector<std::uint32_t> buffers;  // writable buffer lengths of the chain
  std::size_t frame;
};

// The buffers are treated as one stretch of memory. With 7, 100 and 2000 bytes and a frame of
// 1000, the header fills the first buffer and three bytes of the second, and 903 bytes end up in
// the third. The used length counts the header: 1010.
TEST_F(VirtioNetTest, ReceivedDatagramLandsWithAZeroHeader) {
  const ReceiveCase cases[] = {
      {"one buffer", {1526}, 60},
      {"header buffer and data buffer", {HEADER, 1514}, 1514},
      {"frame across three buffers", {7, 100, 2000}, 1000},
      {"exactly full", {HEADER + 64}, 64},
  };
  make_device();
  enable_pci();
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    bring_up();
    std::vector<Buffer> chain;
    std::vector<std::uint8_t> expected(HEADER, 0);
    std::vector<std::uint8_t> frame = frame_of(c.frame, 9);
    expected.insert(expected.end(), frame.begin(), frame.end());
    for (std::uint32_t length : c.buffers) {
      std::uint64_t buffer = dma(length);
      std::memset(host(buffer, length), 0xAA, length);
      chain.push_back({buffer, length, WRITE});
    }
    publish(rx_, RX, 3, chain);
    // Posting a buffer does not complete it; that waits for a frame.
    EXPECT_EQ(used_idx(rx_), 0);
    wire_.inject(device_->poll_fd(), frame);
    device_->service();

    ASSERT_EQ(used_idx(rx_), 1);
    EXPECT_EQ(used_element(rx_, 0),
              std::make_pair(3u, static_cast<std::uint32_t>(expected.size())));
    std::vector<std::uint8_t> landed;
    for (const Buffer& b : chain) {
      const std::uint8_t* p = host(b.address, b.length);
      landed.insert(landed.end(), p, p + b.length);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(landed.begin(), landed.begin() + expected.size()),
              expected);
    // Past the frame the buffer is untouched.
    for (std::size_t i = expected.size(); i < landed.size(); ++i) ASSERT_EQ(landed[i], 0xAA) << i;
    EXPECT_TRUE(irqs_.asserted(LINE));
    EXPECT_EQ(in(ISR, 1), 1u);
    EXPECT_FALSE(irqs_.asserted(LINE));
  }
}

TEST_F(VirtioNetTest, FramesWithoutAFittingBufferAreDroppedAndCounted) {
  make_device();
  enable_pci();
  bring_up();
  // With no buffer posted the frame is read and thrown away, not left on the socket. Otherwise it
  // would land in the buffer posted next and upset the later counts.
  wire_.inject(device_->poll_fd(), frame_of(60, 1));
  device_->service();
  EXPECT_EQ(device_->counters().rx_no_buffer, 1u);

  // 110 bytes in all: a frame of 101 needs 111 and is dropped, one of 100 fits exactly. The
  // refused frame must not use up the buffer or raise the line.
  post_rx_buffer(HEADER + 100, 0);
  wire_.inject(device_->poll_fd(), frame_of(101, 2));  // one byte too long
  device_->service();
  EXPECT_EQ(device_->counters().rx_too_long, 1u);
  EXPECT_EQ(used_idx(rx_), 0);
  EXPECT_FALSE(irqs_.asserted(LINE));

  wire_.inject(device_->poll_fd(), frame_of(100, 3));  // the buffer stayed for this one
  device_->service();
  EXPECT_EQ(used_idx(rx_), 1);
  EXPECT_EQ(device_->counters().rx_frames, 1u);
  EXPECT_FALSE(device_->stopped());
}

TEST_F(VirtioNetTest, TheWireIsReadOnlyWhenItMayHoldFrames) {
  make_device();
  enable_pci();
  bring_up();
  post_rx_buffer(1526, 0);
  wire_.inject(device_->poll_fd(), frame_of(60, 1));
  // With false the datagram stays on the socket: neither delivered nor counted as dropped, so the
  // next call can still fetch it.
  device_->service(false);
  EXPECT_EQ(used_idx(rx_), 0);
  EXPECT_EQ(device_->counters().rx_no_buffer, 0u);
  device_->service(true);
  EXPECT_EQ(used_idx(rx_), 1);
  EXPECT_EQ(device_->counters().rx_frames, 1u);
}

TEST_F(VirtioNetTest, BurstDeliversHeldFramesTogetherAndDropsTheOverflow) {
  options_.rx_burst = 3;
  make_device();
  enable_pci();
  bring_up();
  // Two buffers for a burst of three. The third frame releases all of them at once; the first two
  // take the buffers in the order posted and the last is counted as having none.
  post_rx_buffer(1526, 0);
  post_rx_buffer(1526, 1);
  wire_.inject(device_->poll_fd(), frame_of(60, 1));
  wire_.inject(device_->poll_fd(), frame_of(60, 2));
  device_->service();
  EXPECT_EQ(used_idx(rx_), 0);  // still held
  wire_.inject(device_->poll_fd(), frame_of(60, 3));
  device_->service();
  EXPECT_EQ(used_idx(rx_), 2);
  EXPECT_EQ(device_->counters().rx_frames, 2u);
  EXPECT_EQ(device_->counters().rx_no_buffer, 1u);
  EXPECT_EQ(used_element(rx_, 1).first, 1u);
}

TEST_F(VirtioNetTest, HeldTransmitCompletionsNeverComeBackUntilReset) {
  options_.hold_tx = true;
  make_device();
  enable_pci();
  bring_up();
  send_frame(frame_of(60, 1), 0);
  // The first chain is still held, so descriptors 0 and 1 may not be reused and this one starts at
  // 2.
  send_frame(frame_of(70, 2), 2);
  EXPECT_EQ(wire_.take(), frame_of(60, 1));
  EXPECT_EQ(wire_.take(), frame_of(70, 2));
  EXPECT_EQ(used_idx(tx_), 0);
  EXPECT_FALSE(irqs_.asserted(LINE));
  bring_up();  // a reset gives the driver a fresh queue
  send_frame(frame_of(80, 3), 0);
  EXPECT_EQ(wire_.take(), frame_of(80, 3));
  EXPECT_EQ(used_idx(tx_), 0);
}

TEST_F(VirtioNetTest, DriverCanAskNotToBeInterrupted) {
  make_device();
  enable_pci();
  bring_up();
  // The flags word opens the available ring, and bit 0 asks for no interrupts. Completion still
  // shows in the used index, but neither the line nor ISR reports it.
  poke<std::uint16_t>(tx_.avail(), 1);  // no interrupts, please
  send_frame(frame_of(60, 1));
  EXPECT_EQ(used_idx(tx_), 1);
  EXPECT_FALSE(irqs_.asserted(LINE));
  EXPECT_EQ(in(ISR, 1), 0u);
  poke<std::uint16_t>(tx_.avail(), 0);
  send_frame(frame_of(60, 2), 2);
  EXPECT_TRUE(irqs_.asserted(LINE));
}

TEST_F(VirtioNetTest, InterruptDisableInTheCommandRegisterHoldsTheLineLow) {
  make_device();
  enable_pci();
  bring_up();
  send_frame(frame_of(60, 1));
  EXPECT_TRUE(irqs_.asserted(LINE));
  // 0x405 is 0x5 with bit 10, interrupt disable. ISR has not been read, so the interrupt is still
  // pending and the line rises again once the bit is cleared.
  device_->write(0x04, 0x405);
  EXPECT_FALSE(irqs_.asserted(LINE));
  device_->write(0x04, 0x005);
  EXPECT_TRUE(irqs_.asserted(LINE));
}

struct FaultCase {
  const char* name;
  std::uint16_t queue;  // where the bad chain is published
  // Publishes the bad chain on RING; the fixture's helpers are at hand.
  std::function<void(VirtioNetTest&, Ring&)> misbehave;
  const char* message;  // a piece of what stderr must say
};

// Makes the fixture's protected helpers public, so that the lambdas of the case table can call
// them. They receive a VirtioNetTest, because FaultCase is declared before this class, and cast it
// back; that holds since run() passes itself.
class VirtioNetFaultTest : public VirtioNetTest {
 public:
  using VirtioNetTest::dma;
  using VirtioNetTest::out;
  using VirtioNetTest::poke;
  using VirtioNetTest::publish;
  using VirtioNetTest::publish_head;
  using VirtioNetTest::write_descriptor;
  std::uint64_t dma_end() { return hw::PhysicalMemory::BASE + MEMORY; }

  // A transmit fault shows during misbehave(), through its register writes. A receive fault needs
  // traffic: the first frame takes the good buffer at descriptor 5 and the second meets the bad
  // chain. That is why the used index ends at 1 for RX and 0 for TX, and why bad receive chains
  // must keep off descriptor 5.
  void run(const FaultCase& c) {
    SCOPED_TRACE(c.name);
    bring_up();
    if (c.queue == RX) post_rx_buffer(1526, 5);  // a good one first: it is used
    Ring& ring = c.queue == RX ? rx_ : tx_;
    ::testing::internal::CaptureStderr();
    c.misbehave(*this, ring);
    if (c.queue == RX) {
      wire_.inject(device_->poll_fd(), frame_of(60, 1));
      wire_.inject(device_->poll_fd(), frame_of(60, 2));
      device_->service();
    }
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(device_->stopped());
    EXPECT_NE(said.find("virtio-net: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_TRUE(wire_.take().empty());
    EXPECT_EQ(used_idx(ring), c.queue == RX ? 1 : 0);

    // Stopped: further work is ignored until the driver resets the device.
    send_frame(frame_of(60, 3), 6);
    // Descriptors 6 and 7 were valid, so silence here comes from the stopped state. The reset in
    // bring_up() then has to make the same device usable, which the next case relies on too.
    EXPECT_TRUE(wire_.take().empty());
    bring_up();
    EXPECT_FALSE(device_->stopped());
    send_frame(frame_of(60, 4));
    EXPECT_EQ(wire_.take(), frame_of(60, 4));
  }
};

TEST_F(VirtioNetFaultTest, MisbehavingDriverStopsTheDevice) {
  using T = VirtioNetFaultTest;
  const FaultCase cases[] = {
      {"available index too far ahead", TX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         // Claims 9 chains are waiting in a ring of 8.
         f.poke<std::uint16_t>(r.avail() + 2, static_cast<std::uint16_t>(r.size + 1));
         f.out(QUEUE_NOTIFY, 2, TX);
       },
       "more than the queue size"},
      {"head index out of range", TX,
       [](VirtioNetTest& t, Ring& r) { static_cast<T&>(t).publish_head(r, TX, r.size); },
       "out of range"},
      {"next index out of range", TX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         // The head is in order; the fault is found only by following its link.
         f.write_descriptor(r, 0, f.dma(16), 16, NEXT, 500);
         f.publish_head(r, TX, 0);
       },
       "out of range"},
      {"chain looping on itself", TX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         std::uint64_t b = f.dma(64);
         // Descriptor 0 leads to 1 and 1 back to 0, each valid by itself, so only a bound on the
         // chain's length or a record of visits ends the walk.
         f.write_descriptor(r, 0, b, 64, NEXT, 1);
         f.write_descriptor(r, 1, b, 64, NEXT, 0);
         f.publish_head(r, TX, 0);
       },
       "loops"},
      {"receive chain looping", RX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         f.write_descriptor(r, 2, f.dma(64), 64, WRITE | NEXT, 2);
         f.publish_head(r, RX, 2);
       },
       "loops"},
      {"buffer past the end of DMA memory", TX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         // The second buffer starts 8 bytes before the end and runs 56 past it, so checking the
         // start address alone would accept it.
         f.publish(r, TX, 0, {{f.dma(16), 10, 0}, {f.dma_end() - 8, 64, 0}});
       },
       "outside DMA memory"},
      {"buffer at address 0", RX,
       [](VirtioNetTest& t, Ring& r) {
         static_cast<T&>(t).publish(r, RX, 0, {{0, 1526, WRITE}});
       },
       "outside DMA memory"},
      {"buffer length wrapping the address space", TX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         // Start plus length overflows 64 bits and comes out as 0x1000, which a simple comparison
         // of the end with the limit would let through.
         f.publish(r, TX, 0, {{0xFFFFFFFFFFFFF000ull, 0x2000, 0}});
       },
       "outside DMA memory"},
      {"indirect descriptor", TX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         f.publish(r, TX, 0, {{f.dma(64), 64, INDIRECT}});
       },
       "indirect"},
      {"readable after writable", RX,
       [](VirtioNetTest& t, Ring& r) {
         auto& f = static_cast<T&>(t);
         f.publish(r, RX, 0, {{f.dma(64), 64, WRITE}, {f.dma(64), 64, 0}});
       },
       "follows a device-writable"},
      {"queue address outside DMA memory", TX,
       [](VirtioNetTest& t, Ring&) {
         auto& f = static_cast<T&>(t);
         f.out(QUEUE_SELECT, 2, TX);
         // The last page is inside DMA memory, but a ring of 8 entries needs 4166 bytes and its
         // used part would begin right at the end. No notify follows: the address write alone must
         // stop the device.
         f.out(QUEUE_ADDRESS, 4, static_cast<std::uint32_t>((f.dma_end() - 4096) >> 12));
       },
       "queue address"},
  };
  make_device();
  enable_pci();
  for (const FaultCase& c : cases) run(c);
}

// A clock that stands still and drops what is scheduled, enough for building a machine whose
// timers need not fire.
class NoEvents : public hw::EventQueue {
 public:
  std::uint64_t now_us() const override { return 0; }
  std::uint64_t schedule(std::uint64_t, std::function<void()>) override { return 0; }
  void cancel(std::uint64_t) override {}
};

TEST(MachineNetTest, NetworkDeviceSitsAt0003OnlyWhenAsked) {
  struct MachineCase {
    net::NetOptions::Backend backend;
    // All ones is what PCI configuration space reads where no device sits.
    std::uint32_t id;      // at 00:03.0
    std::size_t poll_fds;  // descriptors for the kernel loop
  };
  const MachineCase cases[] = {
      {net::NetOptions::Backend::Absent, 0xFFFFFFFF, 0},
      {net::NetOptions::Backend::None, 0x10001AF4, 0},
      {net::NetOptions::Backend::Socket, 0x10001AF4, 1},
  };
  // Bound before any machine is built, because the socket back end needs a peer to connect to.
  Wire wire;
  for (const MachineCase& c : cases) {
    NoEvents events;
    hw::Machine machine(events);
    hw::MachineOptions options;
    options.memory_size = 1 << 20;
    options.net.backend = c.backend;
    options.net.socket_path = wire.path();
    std::string error;
    ASSERT_TRUE(machine.build(options, error)) << error;
    // The device number sits from bit 11 up in a configuration address: 3 << 11 is bus 0, device
    // 3, function 0, register 0, the vendor and device IDs.
    EXPECT_EQ(machine.pci().read(3 << 11), c.id);
    EXPECT_EQ(machine.device_fds().size(), c.poll_fds);
  }
}

// The host kernel as a whole: the options reach the device.
int run_velmora(const std::vector<std::string>& args, std::string& err) {
  // Each argument is put in single quotes for the shell, so an argument must not contain one.
  // Standard error is joined to the output, since the messages are looked for there.
  std::string command = VELMORA_HOST_KERNEL;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) err.append(buffer, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VelmoraNetOptionsTest, BadNetworkOptionsAreRefused) {
  struct OptionCase {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // In these cases text that is refused as an option value ends with 2, while the socket and tap
  // cases end with 127. A shell also gives 127 for a command it cannot find, so the message is
  // checked as well.
  const OptionCase cases[] = {
      {{"--net", "socket:/nonexistent/wire"}, 127, "cannot connect to the network socket"},
      {{"--net", "slirpy"}, 2, "unknown network back end"},
      {{"--net", "tap:a-name-too-long-for-linux"}, 127, "tap: the interface name"},
      {{"--net-rx-queue", "300"}, 2, "power of two"},
      {{"--mac", "52:54:00"}, 2, "not a MAC"},
      {{"--net-irq", "24"}, 2, "out of range 0-23"},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The program comes after the options, as the command line expects it.
    args.push_back(VELMORA_GUEST_PROBE);
    std::string output;
    EXPECT_EQ(run_velmora(args, output), c.status) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

// A velmora program drives the device under the host kernel: its frame
// reaches the test's socket, and a frame the test sends back wakes it through
// the interrupt line and comes back unchanged.
TEST(VelmoraNetTest, GuestDriverSendsAndReceivesThroughTheSocket) {
  // Created before the fork, so the socket is already bound when the child connects.
  Wire wire;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(VELMORA_HOST_KERNEL, VELMORA_HOST_KERNEL, "run", "--net",
          ("socket:" + wire.path()).c_str(), "--mac", "02:11:22:33:44:55", "--net-rx-queue", "4",
          "--net-tx-queue", "4", VELMORA_NET_PROBE, static_cast<char*>(nullptr));
    // Reached when exec fails. _exit skips the destructors and exit handlers copied from the
    // parent; Wire's destructor would remove the directory the parent is still using.
    _exit(126);
  }
  std::vector<std::uint8_t> sent = wire.wait_take();
  // An Ethernet frame of 22 bytes: broadcast destination, the address given with --mac as source,
  // a two-byte type, then the eight characters added below.
  std::vector<std::uint8_t> expected = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02,
                                        0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0xb5};
  for (char c : std::string("velmora!")) expected.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(sent, expected);
  std::vector<std::uint8_t> injected = frame_of(200, 5);
  // Goes to the address wait_take() stored, so it depends on the first frame having arrived.
  EXPECT_TRUE(wire.reply(injected));
  std::vector<std::uint8_t> echoed = wire.wait_take();
  EXPECT_EQ(echoed, injected);
  // A probe that never got its frame would wait for ever.
  if (sent.empty() || echoed.empty()) kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

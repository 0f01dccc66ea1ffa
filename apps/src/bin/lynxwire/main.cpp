// lynxwire: the network service. Runs the TCP/IP stack over ravelink's frame channel, gets
// an IPv4 address by DHCP (with a fixed fallback) and serves the tcp, icmp, dns and udp
// schemes from one polling loop.
#include "deque.hpp"
#include "device.hpp"
#include "scheme.hpp"
#include "state.hpp"
#include "syscall.hpp"

using namespace tessel;
using namespace lynxwire;

namespace {

constexpr std::uint64_t DHCP_FALLBACK_MS = 4000;
// Pending requests are retried by polling, so this caps the sleep while there are some.
constexpr std::uint64_t PENDING_WAIT_MS = 50;
constexpr std::uint64_t UNCONFIGURED_WAIT_MS = 200;

// The fallback used when no lease arrives in time.
NetConfig static_config() {
  NetConfig config;
  config.name_servers.push(Address::v4(10, 0, 2, 3));
  config.source = String("static");
  config.address = Cidr{Address::v4(10, 0, 2, 15), 24};
  config.gateway = Address::v4(10, 0, 2, 2);
  return config;
}

// The modified EUI-64 interface identifier under a /64 prefix of two bytes.
Cidr eui64_address(std::uint8_t high, std::uint8_t low, const std::uint8_t (&mac)[6]) {
  // The MAC is split around ff fe and bit 0x02 of its first byte is flipped: 52 54 00 12 34 56
  // becomes 50 54 00 ff fe 12 34 56.
  Cidr cidr;
  cidr.address.v6 = true;
  cidr.prefix = 64;
  std::uint8_t* b = cidr.address.bytes;
  b[0] = high;
  b[1] = low;
  b[8] = mac[0] ^ 0x02;
  b[9] = mac[1];
  b[10] = mac[2];
  b[11] = 0xff;
  b[12] = 0xfe;
  b[13] = mac[3];
  b[14] = mac[4];
  b[15] = mac[5];
  return cidr;
}

// The state shared by the steps of one round. Requests stay in pending until they get an answer.
struct Loop {
  StackState& state;
  FrameDevice& device;
  Scheme* schemes[SCHEME_COUNT];
  std::uint64_t t0;
  // Set by the first lease or by the fallback and never cleared, so losing a lease later does not
  // bring in the static address.
  bool configured = false;
  Deque<PendingRequest> pending;
};

// Step 2 and 3: DHCP events, then the fallback. True when a lease counts as activity.
bool take_dhcp(Loop& loop) {
  StackState& state = loop.state;
  bool activity = false;
  // At most one event is handled per round.
  if (Optional<stack::DhcpEvent> event = state.stack.dhcp_event()) {
    stack::DhcpEvent& e = *event.get();
    if (e.kind == stack::DhcpEvent::Kind::Configured) {
      NetConfig config;
      config.name_servers = static_cast<Vec<Address>&&>(e.name_servers);
      config.source = String("dhcp");
      config.address = e.address;
      config.gateway = e.router;
      apply_config(state, static_cast<NetConfig&&>(config));
      loop.configured = true;
      activity = true;
    } else if (state.config.source == "dhcp") {
      (void)FdWriter(2).put("lynxwire: DHCP lease lost\n");
      // An empty configuration takes the leased address and gateway off the interface.
      apply_config(state, NetConfig{});
    }
  }
  // Tested after the event, so a lease that arrives in the same round wins. A lease that comes
  // later still replaces the static address.
  if (!loop.configured && clock_ms() - loop.t0 > DHCP_FALLBACK_MS) {
    (void)FdWriter(2).put("lynxwire: no DHCP answer, using the static address\n");
    apply_config(state, static_config());
    loop.configured = true;
  }
  return activity;
}

bool collect_requests(Loop& loop) {
  bool arrived = false;
  for (std::size_t index = 0; index < SCHEME_COUNT; ++index) {
    while (Optional<Request> request = loop.schemes[index]->next_request()) {
      PendingRequest entry;
      entry.scheme = index;
      entry.header = request.get()->header;
      entry.payload = static_cast<ByteVec&&>(request.get()->payload);
      // The arrival time is the start for the ICMP read timeout.
      entry.arrival = clock_ms();
      loop.pending.push_back(static_cast<PendingRequest&&>(entry));
      arrived = true;
    }
  }
  return arrived;
}

bool serve_queue(Loop& loop) {
  bool activity = false;
  std::size_t count = loop.pending.size();
  std::size_t at = 0;
  // Visits each request once. The index moves on only past a request that must wait, because
  // removing one brings the next to the same place: if the second of three is answered, the third
  // is then found at index 1.
  for (std::size_t walked = 0; walked < count; ++walked) {
    PendingRequest& entry = loop.pending[at];
    Answer answer = handle_request(loop.state, entry, clock_ms());
    if (!answer) {
      ++at;
      continue;
    }
    // The reply uses the queued header, where a read may have set its drained mark, so it must go
    // out before the entry is removed.
    loop.schemes[entry.scheme]->reply(entry.header, *answer.get());
    // An answered read lets announce_readable() send the next event for this handle.
    if (entry.header.opcode == velmora::abi::OP_READ)
      (void)loop.state.notified.remove(entry.header.handle);
    (void)loop.pending.remove(at);
    activity = true;
  }
  return activity;
}

// Picks the smaller of the stack's own delay and the cap that applies. With requests pending, a
// delay of 500 becomes 50, 20 stays 20, and no delay gives 50.
Optional<std::uint64_t> wait_time(const Loop& loop) {
  Optional<std::uint64_t> d = loop.state.stack.poll_delay_ms(clock_ms());
  auto at_most = [&d](std::uint64_t limit) -> std::uint64_t {
    if (!d) return limit;
    return *d.get() < limit ? *d.get() : limit;
  };
  if (!loop.pending.empty()) return at_most(PENDING_WAIT_MS);
  if (!loop.configured) return at_most(UNCONFIGURED_WAIT_MS);
  return d;
}

// The stack is polled twice a round: first to take in frames before DHCP and the requests are
// looked at, then to carry on with what the handlers queued.
[[noreturn]] void run(Loop& loop) {
  Stack& stack = loop.state.stack;
  for (;;) {
    (void)stack.poll(clock_ms());
    bool activity = take_dhcp(loop);
    // The call stands left of the "||" so that it runs even when activity is already true.
    activity = collect_requests(loop) || activity;
    activity = serve_queue(loop) || activity;
    housekeeping(loop.state, clock_ms());
    activity = stack.poll(clock_ms()) || activity;
    announce_readable(loop.state, loop.schemes, clock_ms());
    // Any progress may have made more work possible, so the loop sleeps only after a round in
    // which nothing happened.
    if (activity) continue;
    PollEntry entries[1 + SCHEME_COUNT];
    entries[0] = {static_cast<std::int32_t>(loop.device.fd()), velmora::abi::POLL_READABLE, 0};
    for (std::size_t i = 0; i < SCHEME_COUNT; ++i)
      entries[1 + i] = {static_cast<std::int32_t>(loop.schemes[i]->fd()),
                        velmora::abi::POLL_READABLE, 0};
    (void)tessel::poll(Slice<PollEntry>(entries), wait_time(loop));
  }
}

}  // namespace

int main() {
  Result<FrameDevice> opened = FrameDevice::open();
  if (!opened) {
    (void)FdWriter(2).print("lynxwire: no network device: ", opened.error(), '\n');
    return 1;
  }
  FrameDevice& device = opened.value();
  HardwareAddress mac = read_hardware_address();
  Stack& stack = Stack::start(device, mac.bytes, clock_ms());
  (void)stack.add_address(eui64_address(0xfe, 0x80, mac.bytes));
  (void)stack.add_address(eui64_address(0xfe, 0xc0, mac.bytes));
  StackState state{stack};
  // The IPv6 default route and the first name server, as the start-up record leaves them.
  apply_config(state, NetConfig{});
  Address first_server = Address::v4(10, 0, 2, 3);
  // Set by hand because the empty configuration above leaves the servers untouched.
  stack.dns_set_servers(Slice<const Address>(&first_server, 1));
  std::uint64_t t0 = clock_ms();

  // These objects must outlive the loop, which keeps plain pointers to them; run() never returns,
  // so they stay valid.
  Optional<Scheme> registered[SCHEME_COUNT];
  for (std::size_t i = 0; i < SCHEME_COUNT; ++i) {
    Result<Scheme> scheme = Scheme::register_(SCHEME_NAMES[i], SCHEME_NONBLOCKING);
    if (!scheme) {
      (void)FdWriter(2).print("lynxwire: cannot register ", SCHEME_NAMES[i], ": ", scheme.error(),
                              '\n');
      return 1;
    }
    registered[i] = scheme.value();
  }
  (void)FdWriter(1).print("lynxwire: ", mac.text, " \xE2\x80\x94 asking DHCP for an address\n");
  Loop loop{state, device, {}, t0};
  for (std::size_t i = 0; i < SCHEME_COUNT; ++i) loop.schemes[i] = registered[i].get();
  run(loop);
}

// The stack over lwIP's callback interface. lwIP owns its protocol control blocks and may
// free one on its own (a reset, the end of TIME-WAIT); every socket here therefore lets go
// of its block before lwIP can free it unseen, and remembers what a reader still needs
// (received bytes, endpoints, the last state).
#include "stack.hpp"

#include <new>

#include "deque.hpp"
#include "lwip/dhcp.h"
#include "lwip/dns.h"
#include "lwip/etharp.h"
#include "lwip/ethip6.h"
#include "lwip/inet_chksum.h"
#include "lwip/init.h"
#include "lwip/ip6.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/raw.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
#include "lwip/udp.h"
#include "lynxwire_hooks.h"
#include "map.hpp"
#include "netif/ethernet.h"
#include "panic.hpp"
#include "syscall.hpp"

namespace lynxwire::stack {

namespace {

using tessel::Deque;
using tessel::Map;

// A datagram must pass both limits or it is dropped whole. With 32 tiny datagrams waiting, the
// 33rd is lost although few bytes are used; with 65000 bytes waiting, one of 1000 is lost although
// there are few datagrams.
constexpr std::size_t UDP_RECEIVE_DATAGRAMS = 32;
constexpr std::size_t UDP_RECEIVE_BYTES = 65536;
constexpr std::size_t ICMP_RECEIVE_PACKETS = 8;
constexpr std::size_t ICMP_RECEIVE_BYTES = 4096;
// Together with its terminator a name of this length fills 256 bytes, which is
// DNS_MAX_NAME_LENGTH, so raising one means raising the other.
constexpr std::size_t MAX_NAME = 255;
constexpr std::size_t IPV6_SLOTS = LWIP_IPV6_NUM_ADDRESSES;

// ----------------------------------------------------------------------------------------
// Addresses between the two forms.

ip_addr_t to_lwip(const Address& address) {
  ip_addr_t out;
  if (address.v6) {
    std::uint32_t words[4];
    __builtin_memcpy(words, address.bytes, 16);
    IP_ADDR6(&out, words[0], words[1], words[2], words[3]);
  } else {
    std::uint32_t word;
    __builtin_memcpy(&word, address.bytes, 4);
    ip_addr_set_ip4_u32_val(out, word);
  }
  return out;
}

Address from_lwip4(const ip4_addr_t& address) {
  // Leaves v6 at its default, so a default Address has to mean IPv4.
  Address out;
  __builtin_memcpy(out.bytes, &address.addr, 4);
  return out;
}

Address from_lwip6(const ip6_addr_t& address) {
  Address out;
  out.v6 = true;
  __builtin_memcpy(out.bytes, address.addr, 16);
  return out;
}

Address from_lwip(const ip_addr_t& address) {
  if (IP_IS_V6_VAL(address)) return from_lwip6(*ip_2_ip6(&address));
  return from_lwip4(*ip_2_ip4(&address));
}

// ----------------------------------------------------------------------------------------
// Sockets.

// Received bytes in arrival order, taken from the front.
class ByteQueue {
 public:
  std::size_t size() const { return bytes_.size() - start_; }
  void append(const pbuf* p) {
    std::size_t at = bytes_.size();
    // The queue grows first, then the copy gathers the whole pbuf chain into the new tail; tot_len
    // counts the chain, not just its first buffer.
    bytes_.resize(at + p->tot_len, 0);
    pbuf_copy_partial(p, bytes_.data() + at, p->tot_len, 0);
  }
  // Returns at most max bytes as a copy, and an empty vector when nothing is queued. Taking bytes
  // mostly just moves start_ forward, so a small read does not shift everything behind it.
  ByteVec take(std::size_t max) {
    std::size_t count = max < size() ? max : size();
    ByteVec out = ByteVec::copy_of(Bytes(bytes_.data() + start_, count));
    start_ += count;
    if (start_ == bytes_.size()) {
      bytes_.clear();
      // Drops the taken front once it reaches 16 KiB, so a queue that is never quite emptied does
      // not grow for ever. With 20000 bytes held and 17000 taken, the last 3000 move to a new
      // vector and start_ returns to 0.
      start_ = 0;
    } else if (start_ >= 16384) {
      ByteVec rest = ByteVec::copy_of(Bytes(bytes_.data() + start_, bytes_.size() - start_));
      bytes_ = static_cast<ByteVec&&>(rest);
      start_ = 0;
    }
    return out;
  }

 private:
  ByteVec bytes_;
  // Bytes before this index are already taken but still stored; it never passes bytes_.size(),
  // which size() relies on for its subtraction.
  std::size_t start_ = 0;
};

enum class Kind { Tcp, Udp, Icmp };

// Lives on the heap and is held by pointer, because lwIP keeps its address as the callback
// argument: it must not move, and its blocks must be let go or removed before it is deleted.
struct Socket {
  Kind kind;
  SocketId id;

  // TCP
  tcp_pcb* tcp = nullptr;
  TcpState last_state = TcpState::Closed;  // the state once `tcp` is let go
  TcpState seen_state = TcpState::Closed;  // for change detection
  std::uint16_t listen_port = 0;           // while waiting in a port's listener
  ByteQueue received;
  Optional<Endpoint> local;
  Optional<Endpoint> remote;

  // UDP and ICMP
  udp_pcb* udp = nullptr;
  raw_pcb* raw = nullptr;
  std::uint16_t ident = 0;
  Deque<Datagram> datagrams;
  // The sum of the data sizes in `datagrams`. The receive callbacks add to it and pop_datagram
  // subtracts, so datagrams must leave the queue through pop_datagram.
  std::size_t queued_bytes = 0;
};

// The one lwIP listener of a port and the sockets waiting on it, oldest first.
struct PortListener {
  tcp_pcb* pcb = nullptr;
  // May be empty while the listener is still open: an accepted connection takes its socket off the
  // list and leaves the listener, which the next tcp_listen_on for that port uses again.
  Vec<SocketId> waiting;
};

// Exists from dns_start until dns_poll has handed out a final result.
struct Query {
  DnsAnswer::Kind kind = DnsAnswer::Kind::Pending;
  Vec<Address> addresses;
};

struct State {
  Link* link = nullptr;
  // lwIP links this object into its own list by address, so it has to stay in place for as long as
  // the stack runs.
  netif interface {};
  // Filled by add_address alone. An address that lwIP's DHCP client puts on the interface itself
  // does not show here until it is added.
  Vec<Cidr> table;
  Map<SocketId, Socket*> sockets;
  Map<std::uint16_t, PortListener> listeners;
  SocketId next_socket = 1;
  Map<QueryId, Query> queries;
  QueryId next_query = 1;
  // Set by callbacks and by calls between polls, then read and cleared at the end of poll, so a
  // change made between two polls is reported by the next one.
  bool changed = false;
  Optional<Address> ipv6_gateway;
  // The same gateway in lwIP's form. The routing hook returns a pointer to it, so it needs storage
  // that outlives the call; ipv6_gateway tells whether it has been set.
  ip6_addr_t ipv6_gateway_lwip{};
  // DHCP: what was last reported, and the name servers of the latest acknowledgement.
  bool dhcp_reported = false;
  // This and dhcp_router are compared with the current lease only while dhcp_reported is true;
  // after a lost lease the old values remain but are not consulted.
  Cidr dhcp_address;
  Optional<Address> dhcp_router;
  // The one name server the resolver uses.
  Optional<Address> name_server;
  // The servers handed to the resolver during this poll, by their place.
  Optional<Address> servers_handed[DNS_MAX_SERVERS];
  Deque<DhcpEvent> dhcp_events;
};

State& state() {
  // Built on first use and never destroyed, so the pointers lwIP holds into it stay good for the
  // whole run.
  static State* the_state = new State();
  return *the_state;
}

Socket* find(SocketId id) {
  Socket** found = state().sockets.find(id);
  return found ? *found : nullptr;
}

// For calls that require a live socket: an unknown or removed id ends the daemon with a panic.
// Stack::remove uses find instead and so accepts such an id quietly.
Socket& socket_of(SocketId id) {
  Socket* socket = find(id);
  if (socket == nullptr) tessel::panic("no such socket");
  return *socket;
}

SocketId add_socket(Kind kind) {
  State& s = state();
  // Ids count up from 1 and are not given back on removal, so an old id does not come to name a
  // newer socket.
  SocketId id = s.next_socket++;
  Socket* socket = new Socket{};
  socket->kind = kind;
  socket->id = id;
  (void)s.sockets.insert(id, socket);
  return id;
}

TcpState state_of(enum tcp_state raw) {
  switch (raw) {
    case CLOSED:
      return TcpState::Closed;
    case LISTEN:
      return TcpState::Listen;
    case SYN_SENT:
      return TcpState::SynSent;
    case SYN_RCVD:
      return TcpState::SynReceived;
    case ESTABLISHED:
      return TcpState::Established;
    case FIN_WAIT_1:
      return TcpState::FinWait1;
    case FIN_WAIT_2:
      return TcpState::FinWait2;
    case CLOSE_WAIT:
      return TcpState::CloseWait;
    case CLOSING:
      return TcpState::Closing;
    case LAST_ACK:
      return TcpState::LastAck;
    case TIME_WAIT:
      return TcpState::TimeWait;
  }
  return TcpState::Closed;
}

TcpState current_state(const Socket& socket) {
  if (socket.tcp != nullptr) return state_of(socket.tcp->state);
  return socket.last_state;
}

// Needs a block that is still attached. The endpoints are copied because the block may be gone by
// the time someone asks for them.
void note_endpoints(Socket& socket) {
  tcp_pcb* pcb = socket.tcp;
  socket.local = Endpoint{from_lwip(pcb->local_ip), pcb->local_port};
  socket.remote = Endpoint{from_lwip(pcb->remote_ip), pcb->remote_port};
}

// Lets go of the block: lwIP may free it from now on.
void detach(Socket& socket, TcpState last) {
  // With the callbacks cleared, lwIP no longer reaches the Socket, which may be deleted next; a
  // tcp_abort that follows does not run on_tcp_error either. Callers keep their own copy of the
  // block pointer, since it is nulled here.
  if (socket.tcp != nullptr) {
    tcp_arg(socket.tcp, nullptr);
    tcp_recv(socket.tcp, nullptr);
    tcp_sent(socket.tcp, nullptr);
    tcp_err(socket.tcp, nullptr);
  }
  socket.tcp = nullptr;
  socket.last_state = last;
  state().changed = true;
}

// ----------------------------------------------------------------------------------------
// TCP callbacks.

err_t on_tcp_receive(void* arg, tcp_pcb*, pbuf* p, err_t) {
  auto* socket = static_cast<Socket*>(arg);
  state().changed = true;
  // A null p means the peer has closed its sending side. Bytes already queued stay readable, and
  // the move to CloseWait is picked up from the block's state.
  if (p == nullptr || socket == nullptr) {
    if (p != nullptr) pbuf_free(p);
    return ERR_OK;
  }
  // Returning ERR_OK makes the pbuf ours, so the data is copied out first and the pbuf freed
  // afterwards.
  socket->received.append(p);
  pbuf_free(p);
  // The window opens again only as the reader takes bytes (tcp_receive).
  return ERR_OK;
}

err_t on_tcp_sent(void*, tcp_pcb*, u16_t) {
  state().changed = true;
  return ERR_OK;
}

// The block is already freed (reset, or retries given up).
void on_tcp_error(void* arg, err_t) {
  auto* socket = static_cast<Socket*>(arg);
  if (socket == nullptr) return;
  // Cleared directly and not through detach, which would write to the block lwIP has just freed.
  socket->tcp = nullptr;
  socket->last_state = TcpState::Closed;
  state().changed = true;
}

void attach(Socket& socket, tcp_pcb* pcb) {
  socket.tcp = pcb;
  tcp_arg(pcb, &socket);
  tcp_recv(pcb, on_tcp_receive);
  tcp_sent(pcb, on_tcp_sent);
  tcp_err(pcb, on_tcp_error);
}

err_t on_tcp_connected(void* arg, tcp_pcb*, err_t) {
  auto* socket = static_cast<Socket*>(arg);
  // The local endpoint of an outgoing connection is recorded here, once the handshake is complete;
  // tcp_connect itself stores just the remote one.
  if (socket != nullptr && socket->tcp != nullptr) note_endpoints(*socket);
  state().changed = true;
  return ERR_OK;
}

void stop_waiting(Socket& socket) {
  // Port 0 means not waiting, so this may be called for a socket in any state. It clears
  // listen_port, so callers that still need the port must read it first.
  if (socket.listen_port == 0) return;
  State& s = state();
  PortListener* listener = s.listeners.find(socket.listen_port);
  socket.listen_port = 0;
  if (listener == nullptr) return;
  for (std::size_t i = 0; i < listener->waiting.size(); ++i) {
    if (listener->waiting[i] == socket.id) {
      (void)listener->waiting.remove(i);
      break;
    }
  }
}

// A port whose last waiting socket is gone stops listening.
void close_idle_listener(std::uint16_t port) {
  State& s = state();
  PortListener* listener = s.listeners.find(port);
  // Other sockets waiting on the port keep the listener open. Otherwise the lwIP block is closed
  // before its map entry goes, as that entry holds the only pointer to it.
  if (listener == nullptr || !listener->waiting.empty()) return;
  tcp_arg(listener->pcb, nullptr);
  tcp_accept(listener->pcb, nullptr);
  (void)tcp_close(listener->pcb);
  (void)s.listeners.remove(port);
}

// An established incoming connection goes to the first socket still waiting on the port;
// with none, lwIP answers it with a reset.
err_t on_tcp_accept(void* arg, tcp_pcb* pcb, err_t err) {
  // lwIP also calls this with a null block when it had no memory for a new connection.
  if (err != ERR_OK || pcb == nullptr) return ERR_VAL;
  // The argument carries the port number itself, not a pointer to the listener, so nothing depends
  // on map entries staying at the same address.
  auto port = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(arg));
  PortListener* listener = state().listeners.find(port);
  if (listener == nullptr || listener->waiting.empty()) return ERR_VAL;
  // The reference is taken before stop_waiting, which removes this id from the list. From then on
  // the socket has no listen port, and its state comes from the block attached next.
  Socket& socket = socket_of(listener->waiting.front());
  stop_waiting(socket);
  attach(socket, pcb);
  note_endpoints(socket);
  state().changed = true;
  return ERR_OK;
}

// Sockets whose block entered TIME-WAIT let go of it (lwIP frees those silently), and
// every change of state counts as a change.
void sweep_tcp() {
  State& s = state();
  for (auto& entry : s.sockets) {
    Socket& socket = *entry.value;
    if (socket.kind != Kind::Tcp) continue;
    // Runs in poll after frames and timers, so a block that has just entered TIME-WAIT is let go
    // before a later timer run frees it.
    if (socket.tcp != nullptr && socket.tcp->state == TIME_WAIT) detach(socket, TcpState::TimeWait);
    // A waiting socket has no block of its own, so it has no state to compare until a connection
    // is handed to it.
    if (socket.listen_port != 0) continue;
    TcpState now = current_state(socket);
    if (now != socket.seen_state) {
      socket.seen_state = now;
      s.changed = true;
    }
  }
}

// ----------------------------------------------------------------------------------------
// UDP and ICMP callbacks.

void on_udp_receive(void* arg, udp_pcb*, pbuf* p, const ip_addr_t* from, u16_t port) {
  auto* socket = static_cast<Socket*>(arg);
  // A datagram over either limit is dropped without notice to the reader. The pbuf belongs to this
  // callback in both cases and is freed below.
  if (socket != nullptr && socket->datagrams.size() < UDP_RECEIVE_DATAGRAMS &&
      socket->queued_bytes + p->tot_len <= UDP_RECEIVE_BYTES) {
    ByteVec data = ByteVec::filled(p->tot_len, 0);
    pbuf_copy_partial(p, data.data(), p->tot_len, 0);
    socket->queued_bytes += p->tot_len;
    socket->datagrams.push_back(
        Datagram{Endpoint{from_lwip(*from), port}, static_cast<ByteVec&&>(data)});
    state().changed = true;
  }
  pbuf_free(p);
}

// Echo replies carrying the socket's identifier are taken; everything else goes on to the
// stack's own ICMP handling (which answers echo requests).
u8_t on_raw_receive(void* arg, raw_pcb*, pbuf* p, const ip_addr_t* from) {
  auto* socket = static_cast<Socket*>(arg);
  if (socket == nullptr) return 0;
  std::uint16_t header = 0;
  std::uint8_t reply_type = 0;
  if (IP_IS_V6(from)) {
    std::uint8_t next = 0;
    // Byte 6 of the IPv6 header names what follows it. Replies behind an extension header do not
    // match and go on to the stack, which is why a fixed header length of 40 is enough here.
    if (pbuf_copy_partial(p, &next, 1, 6) != 1 || next != IP6_NEXTH_ICMP6) return 0;
    header = 40;
    reply_type = 129;
  } else {
    std::uint8_t first = 0;
    if (pbuf_copy_partial(p, &first, 1, 0) != 1) return 0;
    // The low four bits count the IPv4 header in words of 4 bytes, options included: 0x45 gives 5
    // * 4 = 20.
    header = static_cast<std::uint16_t>((first & 0x0f) * 4);
    reply_type = 0;
  }
  std::uint8_t icmp[8];
  // Shorter than the 8-byte ICMP header means there is no identifier to compare. The identifier is
  // in network order: bytes 0x12, 0x34 make 0x1234.
  if (p->tot_len < header + 8 || pbuf_copy_partial(p, icmp, 8, header) != 8) return 0;
  std::uint16_t ident = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
  if (icmp[0] != reply_type || ident != socket->ident) return 0;
  std::size_t length = p->tot_len - header;
  // A matching reply that does not fit the queue is still taken, and is lost: it is freed and 1
  // returned, so lwIP does not handle it further. What is queued starts at the ICMP header,
  // without the IP header.
  if (socket->datagrams.size() < ICMP_RECEIVE_PACKETS &&
      socket->queued_bytes + length <= ICMP_RECEIVE_BYTES) {
    ByteVec data = ByteVec::filled(length, 0);
    pbuf_copy_partial(p, data.data(), static_cast<u16_t>(length), header);
    socket->queued_bytes += length;
    socket->datagrams.push_back(
        Datagram{Endpoint{from_lwip(*from), 0}, static_cast<ByteVec&&>(data)});
    state().changed = true;
  }
  pbuf_free(p);
  return 1;
}

Optional<Datagram> pop_datagram(Socket& socket) {
  Optional<Datagram> datagram = socket.datagrams.pop_front();
  if (datagram) socket.queued_bytes -= datagram.get()->data.size();
  return datagram;
}

// ----------------------------------------------------------------------------------------
// DNS and DHCP callbacks.

void on_dns_found(const char*, const ip_addr_t* address, void* arg) {
  // The argument is the query's id, not its address, so the entry is looked up afresh. A null
  // address from lwIP means that the lookup failed.
  QueryId id = reinterpret_cast<std::uintptr_t>(arg);
  Query* query = state().queries.find(id);
  state().changed = true;
  if (query == nullptr) return;
  if (address == nullptr) {
    query->kind = DnsAnswer::Kind::Failed;
    return;
  }
  query->kind = DnsAnswer::Kind::Found;
  query->addresses.push(from_lwip(*address));
}

// Turns the DHCP client's state into Configured and Deconfigured events.
void check_dhcp() {
  State& s = state();
  netif* nif = &s.interface;
  bool bound = dhcp_supplied_address(nif) != 0;
  if (!bound) {
    if (s.dhcp_reported) {
      s.dhcp_reported = false;
      s.dhcp_events.push_back(DhcpEvent{});
    }
    return;
  }
  const dhcp* client = netif_dhcp_data(nif);
  Cidr address{from_lwip4(client->offered_ip_addr), 0};
  std::uint32_t mask = lwip_ntohl(client->offered_sn_mask.addr);
  while (mask & 0x80000000u) {
    ++address.prefix;
    mask <<= 1;
  }
  Optional<Address> router;
  if (client->offered_gw_addr.addr != 0) router = from_lwip4(client->offered_gw_addr);
  // A renewal that brings the same address and router makes no new event.
  if (s.dhcp_reported && s.dhcp_address == address && s.dhcp_router == router) return;
  s.dhcp_reported = true;
  s.dhcp_address = address;
  s.dhcp_router = router;
  DhcpEvent event;
  event.kind = DhcpEvent::Kind::Configured;
  event.address = address;
  event.router = router;
  // The client has just handed the lease's servers to the resolver, in this poll; a lease
  // without any hands none, and the resolver's own server is not the lease's.
  for (const Optional<Address>& server : s.servers_handed)
    if (server) event.name_servers.push(*server.get());
  s.dhcp_events.push_back(static_cast<DhcpEvent&&>(event));
  s.changed = true;
}

// Every lease hands its servers to the resolver; only the configured one stays.
void keep_one_name_server() {
  State& s = state();
  // With no server configured yet, place 0 keeps whatever the lease put there. The calls below
  // pass through the wrapper and overwrite servers_handed, so this must run after check_dhcp has
  // read it.
  if (s.name_server) {
    ip_addr_t server = to_lwip(*s.name_server.get());
    dns_setserver(0, &server);
  }
  for (u8_t i = 1; i < DNS_MAX_SERVERS; ++i) dns_setserver(i, nullptr);
}

// ----------------------------------------------------------------------------------------
// The interface.

err_t link_output(netif*, pbuf* p) {
  // The packet may be a chain of pbufs, so it is flattened into one frame of tot_len bytes. The
  // link must run the filler before it returns, since lwIP keeps ownership of p. send_frame
  // reports no result, so lwIP is told the frame went out.
  state().link->send_frame(
      p->tot_len,
      [](void* context, std::uint8_t* frame) {
        auto* packet = static_cast<pbuf*>(context);
        pbuf_copy_partial(packet, frame, packet->tot_len, 0);
      },
      p);
  return ERR_OK;
}

err_t interface_init(netif* nif) {
  // Called by netif_add. The MTU of 1500 less 20 bytes of IPv4 and 20 of TCP header gives the 1460
  // of TCP_MSS.
  nif->name[0] = 'e';
  nif->name[1] = 'n';
  nif->mtu = 1500;
  nif->hwaddr_len = 6;
  nif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET;
  nif->output = etharp_output;
  nif->output_ip6 = ethip6_output;
  nif->linkoutput = link_output;
  return ERR_OK;
}

void receive_frames() {
  State& s = state();
  while (Optional<ByteVec> frame = s.link->receive_frame()) {
    ByteVec& bytes = *frame.get();
    // pbuf lengths are 16 bits wide; a longer frame would be cut by the casts below.
    if (bytes.empty() || bytes.size() > 0xffff) continue;
    pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(bytes.size()), PBUF_RAM);
    if (p == nullptr) continue;
    pbuf_take(p, bytes.data(), static_cast<u16_t>(bytes.size()));
    // On success the stack owns the pbuf and frees it; it is ours to free only when input refuses
    // it.
    if (s.interface.input(p, &s.interface) != ERR_OK) pbuf_free(p);
  }
}

// lwIP's only clock, read through sys_now. It moves at start and at each poll, so time stands
// still for the stack in between.
std::uint64_t clock_now = 0;

}  // namespace

// ------------------------------------------------------------------------------------------

Stack& Stack::start(Link& link, const std::uint8_t (&mac)[6], std::uint64_t now_ms) {
  static Stack* the_stack = nullptr;
  // A second call returns the first stack and ignores its link, address and time.
  if (the_stack != nullptr) return *the_stack;
  // Set before lwip_init, which reads sys_now when it schedules its first timers.
  clock_now = now_ms;
  State& s = state();
  s.link = &link;
  lwip_init();
  for (int i = 0; i < 6; ++i) s.interface.hwaddr[i] = mac[i];
  netif_add(&s.interface, IP4_ADDR_ANY4, IP4_ADDR_ANY4, IP4_ADDR_ANY4, nullptr, interface_init,
            ethernet_input);
  for (int i = 0; i < 6; ++i) s.interface.hwaddr[i] = mac[i];
  netif_set_default(&s.interface);
  // The interface must be up before dhcp_start, which refuses one that is down; with the link up
  // as well, the first discover goes out at once.
  netif_set_up(&s.interface);
  netif_set_link_up(&s.interface);
  (void)dhcp_start(&s.interface);
  the_stack = new Stack();
  return *the_stack;
}

bool Stack::poll(std::uint64_t now_ms) {
  clock_now = now_ms;
  // Cleared before frames come in, as one of them may carry a DHCP acknowledgement that fills the
  // places again. check_dhcp then sees just what this poll's lease handed on.
  for (Optional<Address>& server : state().servers_handed) server = tessel::none;
  receive_frames();
  sys_check_timeouts();
  sweep_tcp();
  check_dhcp();
  keep_one_name_server();
  bool changed = state().changed;
  state().changed = false;
  return changed;
}

Optional<std::uint64_t> Stack::poll_delay_ms(std::uint64_t) const {
  // The delay counts from the clock of the last poll, and is 0 when a timer is already due.
  u32_t sleep = sys_timeouts_sleeptime();
  if (sleep == SYS_TIMEOUTS_SLEEPTIME_INFINITE) return tessel::none;
  return std::uint64_t{sleep};
}

// --- Addresses and routes -------------------------------------------------------------

bool Stack::add_address(const Cidr& cidr) {
  State& s = state();
  if (s.table.size() >= ADDRESS_TABLE_SIZE) return false;
  if (cidr.address.v6) {
    ip_addr_t full = to_lwip(cidr.address);
    ip6_addr_t address = *ip_2_ip6(&full);
    s8_t slot = -1;
    if (netif_add_ip6_address(&s.interface, &address, &slot) != ERR_OK || slot < 0) return false;
    // A new address starts out tentative; with duplicate detection switched off it is made usable
    // as a source at once. The prefix length is not passed to lwIP and is kept in the table alone.
    netif_ip6_addr_set_state(&s.interface, slot, IP6_ADDR_PREFERRED);
  } else {
    for (const Cidr& entry : s.table)
      if (!entry.address.v6) return false;  // the interface holds one IPv4 address
    ip_addr_t address = to_lwip(cidr.address);
    ip4_addr_t mask;
    // Prefix 24 gives 0xffffffff << 8 = 0xffffff00. Prefix 0 is handled apart because shifting 32
    // bits by 32 is undefined, and for the same reason an IPv4 prefix must not exceed 32.
    mask.addr = lwip_htonl(cidr.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - cidr.prefix));
    netif_set_addr(&s.interface, ip_2_ip4(&address), &mask, netif_ip4_gw(&s.interface));
  }
  s.table.push(cidr);
  return true;
}

void Stack::remove_ipv4_addresses() {
  State& s = state();
  Vec<Cidr> kept;
  for (const Cidr& entry : s.table)
    if (entry.address.v6) kept.push(entry);
  s.table = static_cast<Vec<Cidr>&&>(kept);
  // When the address goes, lwIP aborts TCP connections bound to it, and their sockets learn of
  // this through on_tcp_error. The gateway is left as it was.
  netif_set_ipaddr(&s.interface, IP4_ADDR_ANY4);
  netif_set_netmask(&s.interface, IP4_ADDR_ANY4);
}

Vec<Cidr> Stack::addresses() const {
  return state().table;
}

void Stack::set_ipv4_gateway(const Optional<Address>& gateway) {
  State& s = state();
  if (!gateway) {
    netif_set_gw(&s.interface, IP4_ADDR_ANY4);
    return;
  }
  ip_addr_t address = to_lwip(*gateway.get());
  netif_set_gw(&s.interface, ip_2_ip4(&address));
}

void Stack::set_ipv6_gateway(const Address& gateway) {
  State& s = state();
  s.ipv6_gateway = gateway;
  ip_addr_t address = to_lwip(gateway);
  s.ipv6_gateway_lwip = *ip_2_ip6(&address);
}

Optional<Address> Stack::source_address(const Address& destination) const {
  State& s = state();
  if (!destination.v6) {
    // Without an IPv4 address yet there is no source to give, and the unspecified address must not
    // pass for one.
    if (ip4_addr_isany_val(*netif_ip4_addr(&s.interface))) return tessel::none;
    return from_lwip4(*netif_ip4_addr(&s.interface));
  }
  ip_addr_t to = to_lwip(destination);
  const ip_addr_t* source = ip6_select_source_address(&s.interface, ip_2_ip6(&to));
  if (source == nullptr) return tessel::none;
  return from_lwip(*source);
}

// --- Sockets --------------------------------------------------------------------------

void Stack::remove(SocketId id) {
  Socket* socket = find(id);
  if (socket == nullptr) return;
  if (socket->kind == Kind::Tcp) {
    // Read before stop_waiting clears it, as the port is still needed to close a listener left
    // idle.
    std::uint16_t port = socket->listen_port;
    stop_waiting(*socket);
    if (port != 0) close_idle_listener(port);
    if (socket->tcp != nullptr) {
      tcp_pcb* pcb = socket->tcp;
      // Detached first, so that the abort cannot call back into the socket deleted below.
      detach(*socket, TcpState::Closed);
      ::tcp_abort(pcb);
    }
  }
  if (socket->udp != nullptr) udp_remove(socket->udp);
  if (socket->raw != nullptr) raw_remove(socket->raw);
  (void)state().sockets.remove(id);
  delete socket;
}

SocketId Stack::tcp_socket() {
  return add_socket(Kind::Tcp);
}

bool Stack::tcp_listen_on(SocketId id, std::uint16_t port) {
  Socket& socket = socket_of(id);
  if (port == 0 || socket.tcp != nullptr || socket.listen_port != 0) return false;
  State& s = state();
  // lwIP gets one listener per port; further sockets on the same port just join its list and are
  // served in that order.
  if (s.listeners.find(port) == nullptr) {
    tcp_pcb* pcb = tcp_new_ip_type(IPADDR_TYPE_ANY);
    if (pcb == nullptr) return false;
    if (tcp_bind(pcb, IP_ANY_TYPE, port) != ERR_OK) {
      (void)::tcp_close(pcb);
      return false;
    }
    // tcp_listen frees the block it is given and returns a smaller one, so pcb must not be used
    // after success. On failure it returns null and pcb is still ours to close.
    tcp_pcb* listening = tcp_listen(pcb);
    if (listening == nullptr) {
      (void)::tcp_close(pcb);
      return false;
    }
    tcp_arg(listening, reinterpret_cast<void*>(std::uintptr_t{port}));
    tcp_accept(listening, on_tcp_accept);
    (void)s.listeners.insert(port, PortListener{listening, {}});
  }
  s.listeners.find(port)->waiting.push(id);
  socket.listen_port = port;
  // Until a connection arrives the local endpoint is the port with an unspecified address;
  // on_tcp_accept replaces it with the real one.
  socket.local = Endpoint{Address{}, port};
  return true;
}

bool Stack::tcp_connect(SocketId id, std::uint16_t local_port, const Endpoint& remote) {
  Socket& socket = socket_of(id);
  if (remote.port == 0 || remote.address.unspecified() || socket.tcp != nullptr) return false;
  tcp_pcb* pcb = tcp_new_ip_type(remote.address.v6 ? IPADDR_TYPE_V6 : IPADDR_TYPE_V4);
  if (pcb == nullptr) return false;
  // A port still held by an earlier connection gives way to one the stack picks.
  if (tcp_bind(pcb, IP_ANY_TYPE, local_port) != ERR_OK && tcp_bind(pcb, IP_ANY_TYPE, 0) != ERR_OK) {
    ::tcp_abort(pcb);
    return false;
  }
  attach(socket, pcb);
  ip_addr_t to = to_lwip(remote.address);
  // Success means the SYN is on its way, not that the peer has answered; the rest happens in later
  // polls, through on_tcp_connected or on_tcp_error.
  if (::tcp_connect(pcb, &to, remote.port, on_tcp_connected) != ERR_OK) {
    detach(socket, TcpState::Closed);
    ::tcp_abort(pcb);
    return false;
  }
  // Recorded here so that the next sweep does not report SynSent, which the caller already knows
  // about, as a change.
  socket.seen_state = TcpState::SynSent;
  socket.remote = remote;
  return true;
}

TcpState Stack::tcp_state(SocketId id) const {
  const Socket& socket = socket_of(id);
  if (socket.listen_port != 0) return TcpState::Listen;
  return current_state(socket);
}

Optional<Endpoint> Stack::tcp_local(SocketId id) const {
  return socket_of(id).local;
}

Optional<Endpoint> Stack::tcp_remote(SocketId id) const {
  return socket_of(id).remote;
}

std::size_t Stack::tcp_received(SocketId id) const {
  return socket_of(id).received.size();
}

std::size_t Stack::tcp_send_space(SocketId id) const {
  const Socket& socket = socket_of(id);
  if (socket.tcp == nullptr) return 0;
  // lwIP limits queued pbufs as well as bytes. The limit works out as (4 * 65535 + 1459) / 1460 =
  // 180, so from 179 on no space is offered, even if bytes are free.
  if (tcp_sndqueuelen(socket.tcp) >= TCP_SND_QUEUELEN - 1) return 0;
  return tcp_sndbuf(socket.tcp);
}

ByteVec Stack::tcp_receive(SocketId id, std::size_t max) {
  Socket& socket = socket_of(id);
  ByteVec bytes = socket.received.take(max);
  // Bytes received before the connection ended can still be read; with no block left there is just
  // no window to reopen.
  if (socket.tcp != nullptr && !bytes.empty()) {
    std::size_t left = bytes.size();
    while (left > 0) {
      // tcp_recved takes 16 bits, so a larger amount is passed in steps: 70000 goes as 65535 and
      // then 4465.
      u16_t step = static_cast<u16_t>(left > 0xffff ? 0xffff : left);
      tcp_recved(socket.tcp, step);
      left -= step;
    }
  }
  return bytes;
}

std::size_t Stack::tcp_send(SocketId id, Bytes bytes) {
  Socket& socket = socket_of(id);
  std::size_t space = tcp_send_space(id);
  // May accept less than offered; the caller keeps the rest. The send buffer is at most 65535
  // bytes, so the count fits the 16-bit cast. 0 means closed, full or out of memory, with nothing
  // queued.
  std::size_t count = bytes.size() < space ? bytes.size() : space;
  if (count == 0) return 0;
  if (tcp_write(socket.tcp, bytes.data(), static_cast<u16_t>(count), TCP_WRITE_FLAG_COPY) != ERR_OK)
    return 0;
  (void)tcp_output(socket.tcp);
  return count;
}

void Stack::tcp_shutdown_send(SocketId id) {
  Socket& socket = socket_of(id);
  if (socket.tcp == nullptr) return;
  // Closes the sending side alone: the FIN follows the bytes already queued, and receiving goes
  // on.
  if (tcp_shutdown(socket.tcp, 0, 1) != ERR_OK) return;
  state().changed = true;
}

void Stack::tcp_close(SocketId id) {
  Socket& socket = socket_of(id);
  if (socket.tcp == nullptr) return;
  tcp_pcb* pcb = socket.tcp;
  // The socket reads as Closed from here on, although lwIP may still be sending queued data and
  // the FIN. If received bytes were left untaken, lwIP resets the connection instead.
  detach(socket, TcpState::Closed);
  // lwIP finishes the shutdown on its own; if it cannot even queue the FIN, reset.
  if (::tcp_close(pcb) != ERR_OK) ::tcp_abort(pcb);
}

void Stack::tcp_abort(SocketId id) {
  Socket& socket = socket_of(id);
  // Unlike tcp_close, this also ends waiting on a port.
  std::uint16_t port = socket.listen_port;
  stop_waiting(socket);
  if (port != 0) close_idle_listener(port);
  if (socket.tcp == nullptr) {
    socket.last_state = TcpState::Closed;
    return;
  }
  tcp_pcb* pcb = socket.tcp;
  detach(socket, TcpState::Closed);
  ::tcp_abort(pcb);
}

SocketId Stack::udp_socket() {
  SocketId id = add_socket(Kind::Udp);
  Socket& socket = socket_of(id);
  socket.udp = udp_new_ip_type(IPADDR_TYPE_ANY);
  // If lwIP had no memory for the block, the id is still returned; binding then fails and sending
  // is refused.
  if (socket.udp != nullptr) udp_recv(socket.udp, on_udp_receive, &socket);
  return id;
}

bool Stack::udp_bind(SocketId id, std::uint16_t port) {
  Socket& socket = socket_of(id);
  return socket.udp != nullptr && ::udp_bind(socket.udp, IP_ANY_TYPE, port) == ERR_OK;
}

SendResult Stack::udp_send(SocketId id, const Endpoint& to, Bytes payload) {
  Socket& socket = socket_of(id);
  // Checked before the length is cast to 16 bits, which would otherwise cut it.
  if (socket.udp == nullptr || payload.size() > 0xffff) return SendResult::Refused;
  pbuf* p = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(payload.size()), PBUF_RAM);
  if (p == nullptr) return SendResult::Full;
  pbuf_take(p, payload.data(), static_cast<u16_t>(payload.size()));
  ip_addr_t address = to_lwip(to.address);
  err_t sent = udp_sendto(socket.udp, p, &address, to.port);
  // udp_sendto does not take the pbuf over, so it is freed whatever the result. Of the errors,
  // ERR_MEM alone becomes Full; others, such as a missing route, become Refused.
  pbuf_free(p);
  if (sent == ERR_OK) return SendResult::Sent;
  if (sent == ERR_MEM) return SendResult::Full;
  return SendResult::Refused;
}

Optional<Endpoint> Stack::udp_front_sender(SocketId id) const {
  const Socket& socket = socket_of(id);
  if (socket.datagrams.empty()) return tessel::none;
  return socket.datagrams[0].from;
}

Optional<Datagram> Stack::udp_receive(SocketId id) {
  return pop_datagram(socket_of(id));
}

// lwIP hands a datagram to the interface at once (or to the ARP queue, which keeps it
// without the socket): nothing is left waiting in a socket.
bool Stack::udp_has_unsent(SocketId) const {
  return false;
}

SocketId Stack::icmp_socket(bool v6, std::uint16_t ident) {
  SocketId id = add_socket(Kind::Icmp);
  Socket& socket = socket_of(id);
  socket.ident = ident;
  socket.raw = v6 ? raw_new_ip_type(IPADDR_TYPE_V6, IP6_NEXTH_ICMP6)
                  : raw_new_ip_type(IPADDR_TYPE_V4, IP_PROTO_ICMP);
  if (socket.raw != nullptr) {
    if (v6) {
      // The ICMPv6 checksum also covers the source and destination addresses, so lwIP fills it in
      // at byte 2 when it sends. For IPv4, icmp_send computes it itself.
      socket.raw->chksum_reqd = 1;
      socket.raw->chksum_offset = 2;
    }
    raw_recv(socket.raw, on_raw_receive, &socket);
  }
  return id;
}

bool Stack::icmp_can_send(SocketId id) const {
  return socket_of(id).raw != nullptr;
}

SendResult Stack::icmp_send(SocketId id, const Address& to, Bytes message) {
  Socket& socket = socket_of(id);
  if (socket.raw == nullptr || message.size() < 8 || message.size() > 0xffff)
    return SendResult::Refused;
  pbuf* p = pbuf_alloc(PBUF_IP, static_cast<u16_t>(message.size()), PBUF_RAM);
  if (p == nullptr) return SendResult::Full;
  pbuf_take(p, message.data(), static_cast<u16_t>(message.size()));
  if (!to.v6) {
    auto* bytes = static_cast<std::uint8_t*>(p->payload);
    // The checksum field is part of the sum, so it is zeroed first. This changes the copy in the
    // pbuf, not the caller's message. inet_chksum gives its result in network order, so it is
    // stored without a swap.
    bytes[2] = bytes[3] = 0;
    u16_t sum = inet_chksum(bytes, static_cast<u16_t>(message.size()));
    __builtin_memcpy(bytes + 2, &sum, 2);
  }
  ip_addr_t address = to_lwip(to);
  err_t sent = raw_sendto(socket.raw, p, &address);
  pbuf_free(p);
  if (sent == ERR_OK) return SendResult::Sent;
  if (sent == ERR_MEM) return SendResult::Full;
  return SendResult::Refused;
}

Optional<ByteVec> Stack::icmp_receive(SocketId id) {
  Optional<Datagram> datagram = pop_datagram(socket_of(id));
  if (!datagram) return tessel::none;
  return static_cast<ByteVec&&>(datagram.get()->data);
}

// --- DNS and DHCP ---------------------------------------------------------------------

void Stack::dns_set_servers(Slice<const Address> servers) {
  // An empty list leaves the current server in place. Of a longer one just the first is used, and
  // it is put back after every poll in case a lease replaced it.
  if (servers.size() == 0) return;
  state().name_server = servers.data()[0];
  keep_one_name_server();
}

Optional<QueryId> Stack::dns_start(std::string_view name, bool v6) {
  if (name.empty() || name.size() > MAX_NAME) return tessel::none;
  char text[MAX_NAME + 1];
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A zero byte inside the name would end it early, and a different, shorter name would be
    // looked up.
    if (name[i] == '\0') return tessel::none;
    text[i] = name[i];
  }
  text[name.size()] = '\0';
  State& s = state();
  // The query is stored before lwIP is asked, so that on_dns_found has an entry to fill in.
  QueryId id = s.next_query++;
  (void)s.queries.insert(id, Query{});
  ip_addr_t address;
  err_t started = dns_gethostbyname_addrtype(text, &address, on_dns_found,
                                             reinterpret_cast<void*>(std::uintptr_t{id}),
                                             v6 ? LWIP_DNS_ADDRTYPE_IPV6 : LWIP_DNS_ADDRTYPE_IPV4);
  // lwIP already had the answer, from its cache or because the name is a literal address, and will
  // not call on_dns_found. The query is completed here, and the caller collects it through
  // dns_poll like any other.
  if (started == ERR_OK) {
    Query* query = s.queries.find(id);
    query->kind = DnsAnswer::Kind::Found;
    query->addresses.push(from_lwip(address));
  } else if (started != ERR_INPROGRESS) {
    (void)s.queries.remove(id);
    return tessel::none;
  }
  return id;
}

DnsAnswer Stack::dns_poll(QueryId id) {
  State& s = state();
  Query* query = s.queries.find(id);
  DnsAnswer answer;
  if (query == nullptr) {
    answer.kind = DnsAnswer::Kind::Failed;
    return answer;
  }
  answer.kind = query->kind;
  answer.addresses = query->addresses;
  // A final answer is handed out once: the query is then forgotten, and asking again with the same
  // id gives Failed. A pending one stays.
  if (query->kind != DnsAnswer::Kind::Pending) (void)s.queries.remove(id);
  return answer;
}

Optional<DhcpEvent> Stack::dhcp_event() {
  return state().dhcp_events.pop_front();
}

}  // namespace lynxwire::stack

// ------------------------------------------------------------------------------------------
// Hooks the stack calls.

using namespace lynxwire::stack;

extern "C" const ip6_addr_t* lynxwire_ipv6_gateway(netif*, const ip6_addr_t*) {
  State& s = state();
  // Null says that there is no fixed router and leaves the choice to lwIP. The destination plays
  // no part, as there is one gateway for all.
  if (!s.ipv6_gateway) return nullptr;
  return &s.ipv6_gateway_lwip;
}

// Every call of dns_setserver reaches this first (the link wraps it), the DHCP client's
// among them: what it hands on is noted before the resolver takes it.
extern "C" void __real_dns_setserver(u8_t index, const ip_addr_t* server);
extern "C" void __wrap_dns_setserver(u8_t index, const ip_addr_t* server) {
  if (index < DNS_MAX_SERVERS) {
    Optional<Address>& handed = state().servers_handed[index];
    // A null or unspecified server empties its place, so a place holds a server only if the last
    // call for it named one.
    handed = tessel::none;
    if (server != nullptr && !ip_addr_isany(server)) handed = from_lwip(*server);
  }
  __real_dns_setserver(index, server);
}

extern "C" u32_t sys_now(void) {
  // Wraps to 0 after 2^32 ms, about 49.7 days: 4294967301 becomes 5. lwIP's timers compare times
  // by their difference, so the wrap does no harm.
  return static_cast<u32_t>(clock_now);
}

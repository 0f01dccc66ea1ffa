// The TCP/IP stack as lynxwire's scheme code sees it: one Ethernet interface with its address
// table and default routes, and a set of sockets named by handles (TCP, UDP, ICMP), the DNS
// client and the DHCP client. Nothing of the library underneath shows through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "optional.hpp"
#include "slice.hpp"
#include "vec.hpp"

namespace lynxwire::stack {

using tessel::Bytes;
using tessel::ByteVec;
using tessel::Optional;
using tessel::Slice;
using tessel::Vec;

// An IPv4 address (first four bytes) or an IPv6 address (all sixteen).
struct Address {
  bool v6 = false;
  std::uint8_t bytes[16] = {};

  static Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Address address;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
  }
  std::size_t size() const { return v6 ? 16 : 4; }
  bool unspecified() const {
    for (std::size_t i = 0; i < size(); ++i)
      if (bytes[i] != 0) return false;
    return true;
  }
  friend bool operator==(const Address& a, const Address& b) {
    if (a.v6 != b.v6) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a.bytes[i] != b.bytes[i]) return false;
    return true;
  }
};

struct Endpoint {
  Address address;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint& a, const Endpoint& b) {
    return a.address == b.address && a.port == b.port;
  }
};

// An interface address with its prefix length.
struct Cidr {
  Address address;
  std::uint8_t prefix = 0;
  friend bool operator==(const Cidr& a, const Cidr& b) {
    return a.address == b.address && a.prefix == b.prefix;
  }
};

using SocketId = std::uint64_t;
using QueryId = std::uint64_t;

enum class TcpState {
  Closed,
  Listen,
  SynSent,
  SynReceived,
  Established,
  FinWait1,
  FinWait2,
  CloseWait,
  Closing,
  LastAck,
  TimeWait,
};

struct Datagram {
  Endpoint from;
  ByteVec data;
};

enum class SendResult { Sent, Full, Refused };

struct DnsAnswer {
  enum class Kind { Pending, Failed, Found };
  Kind kind = Kind::Pending;
  Vec<Address> addresses;
};

struct DhcpEvent {
  enum class Kind { Configured, Deconfigured };
  Kind kind = Kind::Deconfigured;
  Cidr address;
  Optional<Address> router;
  Vec<Address> name_servers;
};

// The wire under the interface: whole Ethernet frames without check sequence.
class Link {
 public:
  // One received frame, or none when nothing waits.
  virtual Optional<ByteVec> receive_frame() = 0;
  // Sends one frame of `length` bytes that `fill` writes into a zeroed buffer.
  virtual void send_frame(std::size_t length, void (*fill)(void* context, std::uint8_t* frame),
                          void* context) = 0;

 protected:
  ~Link() = default;
};

constexpr std::size_t ADDRESS_TABLE_SIZE = 4;

// The one interface and its sockets. There is one stack per process.
class Stack {
 public:
  // Brings the interface up with `mac`; the clock starts at `now_ms`.
  static Stack& start(Link& link, const std::uint8_t (&mac)[6], std::uint64_t now_ms);

  // Exchanges frames and runs the timers; true when a socket changed state.
  bool poll(std::uint64_t now_ms);
  // How long the stack may be left unpolled, or none when it has no timer.
  Optional<std::uint64_t> poll_delay_ms(std::uint64_t now_ms) const;

  // The address table: at most ADDRESS_TABLE_SIZE entries, IPv4 and IPv6 mixed.
  bool add_address(const Cidr& cidr);
  void remove_ipv4_addresses();
  Vec<Cidr> addresses() const;
  // Default routes: none, or the next hop.
  void set_ipv4_gateway(const Optional<Address>& gateway);
  void set_ipv6_gateway(const Address& gateway);
  // The interface's source address towards `destination`.
  Optional<Address> source_address(const Address& destination) const;

  // Removes any socket; a live TCP connection is reset.
  void remove(SocketId id);

  // TCP, with 65535-byte receive and send buffers.
  SocketId tcp_socket();
  // Puts a fresh socket into Listen on `port`; sockets listening on one port take incoming
  // connections in the order they started listening.
  bool tcp_listen_on(SocketId id, std::uint16_t port);
  bool tcp_connect(SocketId id, std::uint16_t local_port, const Endpoint& remote);
  TcpState tcp_state(SocketId id) const;
  Optional<Endpoint> tcp_local(SocketId id) const;
  Optional<Endpoint> tcp_remote(SocketId id) const;
  std::size_t tcp_received(SocketId id) const;
  std::size_t tcp_send_space(SocketId id) const;
  // Takes at most `max` received bytes.
  ByteVec tcp_receive(SocketId id, std::size_t max);
  // Queues as much of `bytes` as fits; the count queued.
  std::size_t tcp_send(SocketId id, Bytes bytes);
  // FIN after the queued data; receiving goes on.
  void tcp_shutdown_send(SocketId id);
  // Hands the connection to the stack to finish its shutdown; the socket reads as Closed.
  void tcp_close(SocketId id);
  // Resets the connection; the socket reads as Closed.
  void tcp_abort(SocketId id);

  // UDP, with a queue of 32 datagrams and 65536 bytes received.
  SocketId udp_socket();
  bool udp_bind(SocketId id, std::uint16_t port);
  SendResult udp_send(SocketId id, const Endpoint& to, Bytes payload);
  // The sender of the oldest queued datagram.
  Optional<Endpoint> udp_front_sender(SocketId id) const;
  Optional<Datagram> udp_receive(SocketId id);
  bool udp_has_unsent(SocketId id) const;

  // ICMP echo traffic of one identifier, IPv4 or IPv6: a queue of 8 packets, 4096 bytes.
  SocketId icmp_socket(bool v6, std::uint16_t ident);
  bool icmp_can_send(SocketId id) const;
  // Sends a complete ICMP message; for IPv6 the stack fills in the checksum.
  SendResult icmp_send(SocketId id, const Address& to, Bytes message);
  // The next queued ICMP message (header and data).
  Optional<ByteVec> icmp_receive(SocketId id);

  // The DNS client: one server, queries by name for A or AAAA records.
  void dns_set_servers(Slice<const Address> servers);
  Optional<QueryId> dns_start(std::string_view name, bool v6);
  // Forgets the query once it is no longer pending.
  DnsAnswer dns_poll(QueryId query);

  // The DHCP client's latest event, taken.
  Optional<DhcpEvent> dhcp_event();

 private:
  Stack() = default;
};

}  // namespace lynxwire::stack

// lynxwire's state: the handle table, the configuration in force, the kept lists and the
// pending requests, around the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "map.hpp"
#include "optional.hpp"
#include "scheme.hpp"
#include "stack/stack.hpp"
#include "string.hpp"
#include "vec.hpp"

namespace lynxwire {

using stack::Address;
using stack::Cidr;
using stack::Endpoint;
using stack::SocketId;
using stack::Stack;
using stack::TcpState;
using tessel::Bytes;
using tessel::ByteVec;
using tessel::Map;
using tessel::Optional;
using tessel::Response;
using tessel::String;
using tessel::Vec;

// Scheme indexes, in registration order.
// Error numbers of the socket schemes beyond the kernel's own table.
constexpr std::uint64_t ERR_MSGSIZE = 90;
constexpr std::uint64_t ERR_ADDRINUSE = 98;
constexpr std::uint64_t ERR_NOTCONN = 107;

constexpr std::size_t SCHEME_TCP = 0;
constexpr std::size_t SCHEME_ICMP = 1;
constexpr std::size_t SCHEME_DNS = 2;
constexpr std::size_t SCHEME_UDP = 3;
constexpr std::size_t SCHEME_COUNT = 4;
inline constexpr std::string_view SCHEME_NAMES[SCHEME_COUNT] = {"tcp", "icmp", "dns", "udp"};

// The IPv4 configuration in force.
struct NetConfig {
  Vec<Address> name_servers;
  String source{"none"};
  Optional<Cidr> address;
  Optional<Address> gateway;
};

struct ListenerEntry {
  std::uint64_t token;
  SocketId socket;
};

struct SocketHandle {
  enum class Kind { TcpStream, TcpUnconnected, Listener, Icmp, Text, Udp };
  Kind kind;
  SocketId socket = 0;  // TCP stream, ICMP, UDP
  // Listener
  Vec<ListenerEntry> entries;
  std::uint64_t owner = 0;
  std::uint16_t port = 0;  // listener's port; UDP local port
  // ICMP
  std::uint16_t ident = 0;
  std::uint16_t sequence = 0;
  Address remote_address;
  // Text
  ByteVec content;
  std::size_t offset = 0;
  // UDP
  Optional<Endpoint> remote;
};

// A request read from a scheme and not answered yet.
struct PendingRequest {
  enum class Stage { New, Connecting, Lookup };
  Stage stage = Stage::New;
  std::size_t scheme = 0;
  tessel::Packet header{};
  ByteVec payload;
  std::uint64_t arrival = 0;
  SocketId socket = 0;       // Connecting
  stack::QueryId query = 0;  // Lookup
  bool lookup_v6 = false;
};

struct LingeringUdp {
  SocketId socket;
  std::uint64_t closed_at;
};

struct StackState {
  Stack& stack;
  Map<std::uint64_t, SocketHandle> handles;
  std::uint64_t next_handle = 1;
  NetConfig config;
  Vec<SocketId> closing_tcp;
  Vec<LingeringUdp> lingering_udp;
  Map<std::uint64_t, bool> notified;
  Map<std::uint64_t, std::uint64_t> announced;  // token -> time last reported
  std::uint64_t next_token = 0;
  std::uint16_t next_tcp_port = 49152;
  std::uint16_t icmp_ident = 0x1234;
  std::uint16_t next_udp_port = 32768;
};

// The answer to a request: a reply, or none to keep it waiting.
using Answer = Optional<Response>;

// Opens (the open part of handle_request) and their later stages.
Answer open_handle(StackState& state, PendingRequest& request, std::string_view path);
Answer resume_open(StackState& state, PendingRequest& request, std::uint64_t now);
// Every other operation on an open handle, and the dispatch of all of them.
Answer handle_request(StackState& state, PendingRequest& request, std::uint64_t now);

// The configuration: installing one, and its report.
void apply_config(StackState& state, NetConfig config);
String config_text(const StackState& state);

// Upkeep after each serving walk, and readable events.
void housekeeping(StackState& state, std::uint64_t now);
void announce_readable(StackState& state, tessel::Scheme* const* schemes, std::uint64_t now);

// Shared by opens and housekeeping.
std::uint64_t add_handle(StackState& state, SocketHandle handle);
// A listening socket on `port` with a fresh token, or none when the stack refuses.
Optional<ListenerEntry> new_listening_socket(StackState& state, std::uint16_t port);
bool tcp_ready(TcpState state);

}  // namespace lynxwire

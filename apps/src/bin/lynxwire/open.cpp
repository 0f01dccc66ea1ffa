// Opening handles on the four schemes: the path grammar of each, and the opens that wait for
// a connection or a name lookup.
#include "state.hpp"
#include "syntax.hpp"
#include "syscall.hpp"

namespace lynxwire {

namespace {

using tessel::Errno;
namespace abi = velmora::abi;

// Compared with the time since the request arrived, and only while the connection is still in
// SynSent; a listen/ request waits without a limit.
constexpr std::uint64_t CONNECT_TIMEOUT_MS = 10000;
// Each waiting socket can take one connection, so up to four can be established on a bound port
// before tcp_accept has to fetch any.
constexpr std::size_t LISTENER_SOCKETS = 4;

Response error(std::uint64_t number) {
  return Errno(number);
}

Response reply_handle(StackState& state, SocketHandle handle) {
  return Response::success(add_handle(state, static_cast<SocketHandle&&>(handle)));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return cut(text, 0, prefix.size()) == prefix;
}

SocketHandle handle_of(SocketHandle::Kind kind) {
  SocketHandle handle{};
  handle.kind = kind;
  return handle;
}

SocketHandle text_handle(String text) {
  SocketHandle handle = handle_of(SocketHandle::Kind::Text);
  handle.content = ByteVec::copy_of(text.bytes());
  return handle;
}

// --- tcp ------------------------------------------------------------------------------

Answer tcp_bind(StackState& state, PendingRequest& request, std::string_view rest) {
  Optional<std::uint16_t> port = parse_port(rest);
  if (!port || *port.get() == 0) return error(abi::ERR_INVAL);
  // A port has at most one Listener handle, because tcp_accept searches these handles for tokens
  // and checks the caller against the owner stored in them.
  for (auto& entry : state.handles)
    if (entry.value.kind == SocketHandle::Kind::Listener && entry.value.port == *port.get())
      return error(ERR_ADDRINUSE);
  SocketHandle listener = handle_of(SocketHandle::Kind::Listener);
  listener.owner = request.header.uid;
  listener.port = *port.get();
  // All these sockets join the same port in the stack, which hands each incoming connection to the
  // one that has waited longest.
  for (std::size_t i = 0; i < LISTENER_SOCKETS; ++i) {
    Optional<ListenerEntry> entry = new_listening_socket(state, listener.port);
    if (!entry) {
      // The handle was not stored yet, so the sockets made so far are released here; nothing else
      // knows their ids.
      for (const ListenerEntry& made : listener.entries) state.stack.remove(made.socket);
      return error(abi::ERR_INVAL);
    }
    listener.entries.push(*entry.get());
  }
  return reply_handle(state, static_cast<SocketHandle&&>(listener));
}

// Turns an established connection, named by its token, into a TcpStream handle. The socket moves
// from the listener's entry to the new handle, and a fresh listening socket takes its place under
// a new token.
Answer tcp_accept(StackState& state, PendingRequest& request, std::string_view rest) {
  Optional<std::uint64_t> token = parse_number(rest, ~std::uint64_t{0});
  if (!token) return error(abi::ERR_INVAL);
  for (auto& entry : state.handles) {
    SocketHandle& listener = entry.value;
    if (listener.kind != SocketHandle::Kind::Listener) continue;
    for (std::size_t i = 0; i < listener.entries.size(); ++i) {
      if (listener.entries[i].token != *token.get()) continue;
      std::uint64_t uid = request.header.uid;
      // Uid 0 may accept on any listener; other callers only on one they bound themselves.
      if (uid != 0 && uid != listener.owner) return error(abi::ERR_PERM);
      SocketId socket = listener.entries[i].socket;
      // A socket that is still listening, or whose connection is already gone, is not handed out;
      // its entry stays in the listener.
      if (!tcp_ready(state.stack.tcp_state(socket))) return error(abi::ERR_NOENT);
      Optional<ListenerEntry> fresh = new_listening_socket(state, listener.port);
      (void)listener.entries.remove(i);
      // If no replacement could be made, the accept still succeeds and the listener goes on with
      // one socket fewer.
      if (fresh) listener.entries.push(*fresh.get());
      (void)state.announced.remove(*token.get());
      SocketHandle stream = handle_of(SocketHandle::Kind::TcpStream);
      stream.socket = socket;
      return reply_handle(state, static_cast<SocketHandle&&>(stream));
    }
  }
  return error(abi::ERR_NOENT);
}

// Waits for a single connection without creating a listener handle. The socket is parked in the
// request, and resume_connection turns it into a stream once a peer has connected.
Answer tcp_listen_once(StackState& state, PendingRequest& request, std::string_view rest) {
  Optional<std::uint16_t> port = parse_port(rest);
  if (!port || *port.get() == 0) return error(abi::ERR_INVAL);
  SocketId socket = state.stack.tcp_socket();
  if (!state.stack.tcp_listen_on(socket, *port.get())) {
    state.stack.remove(socket);
    return error(abi::ERR_INVAL);
  }
  request.stage = PendingRequest::Stage::Connecting;
  request.socket = socket;
  return tessel::none;
}

// Cycles through 49152 to 65000: 64999 is followed by 65000, and 65000 by 49152. It does not look
// whether the port is free; Stack::tcp_connect falls back to a port of lwIP's choice when the bind
// fails.
std::uint16_t next_tcp_port(StackState& state) {
  state.next_tcp_port = state.next_tcp_port < 65000 ? state.next_tcp_port + 1 : 49152;
  return state.next_tcp_port;
}

// Starts the handshake and returns none, which leaves the request pending for resume_connection.
// An endpoint with port 0 or an unspecified address passes the parser's result on to
// Stack::tcp_connect, which refuses it.
Answer tcp_connect(StackState& state, PendingRequest& request, std::string_view path) {
  Optional<Endpoint> remote = parse_endpoint(path);
  if (!remote) return error(abi::ERR_INVAL);
  SocketId socket = state.stack.tcp_socket();
  if (!state.stack.tcp_connect(socket, next_tcp_port(state), *remote.get())) {
    state.stack.remove(socket);
    return error(abi::ERR_INVAL);
  }
  request.stage = PendingRequest::Stage::Connecting;
  request.socket = socket;
  return tessel::none;
}

// The fixed words are tried first, and whatever matches none of them must parse as a remote
// endpoint. For example, "listen/80" loses its first 7 characters and leaves "80" as the port.
Answer open_tcp(StackState& state, PendingRequest& request, std::string_view path) {
  if (path == "socket") return reply_handle(state, handle_of(SocketHandle::Kind::TcpUnconnected));
  if (starts_with(path, "bind/")) return tcp_bind(state, request, cut(path, 5));
  if (starts_with(path, "accept/")) return tcp_accept(state, request, cut(path, 7));
  if (starts_with(path, "listen/")) return tcp_listen_once(state, request, cut(path, 7));
  return tcp_connect(state, request, path);
}

// --- udp ------------------------------------------------------------------------------

bool udp_port_in_use(const StackState& state, std::uint16_t port) {
  for (const auto& entry : state.handles)
    if (entry.value.kind == SocketHandle::Kind::Udp && entry.value.port == port) return true;
  // A lingering socket keeps its port; the stack knows which.
  return false;
}

// The range 32768 to 49151 holds 16384 ports, the same number as the tries, so a full round looks
// at each port once before giving up. The counter moves on even past a busy port, so the next call
// starts after it.
Optional<std::uint16_t> next_udp_port(StackState& state) {
  for (std::size_t tries = 0; tries < 16384; ++tries) {
    std::uint16_t candidate = state.next_udp_port;
    state.next_udp_port = candidate == 49151 ? 32768 : candidate + 1;
    if (!udp_port_in_use(state, candidate)) return candidate;
  }
  return tessel::none;
}

// Callers have already compared the port with the open handles; the bind here also catches ports
// that only the stack still holds. The port is stored in the handle so that udp_port_in_use can
// see it later.
Answer udp_open(StackState& state, std::uint16_t port, const Optional<Endpoint>& remote) {
  SocketId socket = state.stack.udp_socket();
  if (!state.stack.udp_bind(socket, port)) {
    state.stack.remove(socket);
    return error(ERR_ADDRINUSE);
  }
  SocketHandle handle = handle_of(SocketHandle::Kind::Udp);
  handle.socket = socket;
  handle.port = port;
  handle.remote = remote;
  return reply_handle(state, static_cast<SocketHandle&&>(handle));
}

Answer open_udp(StackState& state, std::string_view path) {
  if (starts_with(path, "bind/")) {
    Optional<std::uint16_t> port = parse_port(cut(path, 5));
    if (!port) return error(abi::ERR_INVAL);
    std::uint16_t chosen = *port.get();
    // "bind/0" asks for any free port, while a named port is refused if another handle has it.
    if (chosen == 0) {
      Optional<std::uint16_t> free = next_udp_port(state);
      if (!free) return error(ERR_ADDRINUSE);
      chosen = *free.get();
    } else if (udp_port_in_use(state, chosen)) {
      return error(ERR_ADDRINUSE);
    }
    return udp_open(state, chosen, tessel::none);
  }
  Optional<Endpoint> remote = parse_endpoint(path);
  // A connected UDP handle needs a real destination, so port 0 and the unspecified address are
  // turned away before a local port is used up.
  if (!remote || remote.get()->port == 0 || remote.get()->address.unspecified())
    return error(abi::ERR_INVAL);
  Optional<std::uint16_t> free = next_udp_port(state);
  if (!free) return error(ERR_ADDRINUSE);
  return udp_open(state, *free.get(), remote);
}

// --- icmp and dns ---------------------------------------------------------------------

Answer open_icmp(StackState& state, std::string_view path) {
  Optional<Address> address = parse_address(path);
  if (!address) return error(abi::ERR_INVAL);
  // The identifier tells the replies of one handle from those of another in the stack's receive
  // callback. The cast brings the sum back to 16 bits, so 65535 is followed by 0.
  state.icmp_ident = static_cast<std::uint16_t>(state.icmp_ident + 1);
  SocketHandle handle = handle_of(SocketHandle::Kind::Icmp);
  handle.ident = state.icmp_ident;
  handle.remote_address = *address.get();
  handle.socket = state.stack.icmp_socket(address.get()->v6, handle.ident);
  return reply_handle(state, static_cast<SocketHandle&&>(handle));
}

// Only a real name needs the network. The configuration and literal addresses are answered at once
// as text, while a name starts a query and leaves the request in the Lookup stage. "6/example.org"
// asks for IPv6 addresses, "example.org" for IPv4.
Answer open_dns(StackState& state, PendingRequest& request, std::string_view path) {
  if (path == "/config") return reply_handle(state, text_handle(config_text(state)));
  if (Optional<Address> address = parse_address(path)) {
    String text;
    format_address(text, *address.get());
    text.push('\n');
    return reply_handle(state, text_handle(static_cast<String&&>(text)));
  }
  bool v6 = starts_with(path, "6/");
  std::string_view name = v6 ? cut(path, 2) : path;
  Optional<stack::QueryId> query = state.stack.dns_start(name, v6);
  if (!query) return error(abi::ERR_INVAL);
  request.stage = PendingRequest::Stage::Lookup;
  request.query = *query.get();
  request.lookup_v6 = v6;
  return tessel::none;
}

// Serves both outgoing connections and listen/ requests. Returning none keeps the request waiting;
// each error path removes the socket first, because no handle owns it yet.
Answer resume_connection(StackState& state, PendingRequest& request, std::uint64_t now) {
  TcpState tcp = state.stack.tcp_state(request.socket);
  if (tcp == TcpState::Closed) {
    state.stack.remove(request.socket);
    return error(abi::ERR_CONNREFUSED);
  }
  // With an arrival at 5000, the request still waits at 15000 and times out at 15001. The test for
  // SynSent keeps the limit away from sockets that are listening.
  if (tcp == TcpState::SynSent && now - request.arrival > CONNECT_TIMEOUT_MS) {
    state.stack.remove(request.socket);
    return error(abi::ERR_TIMEDOUT);
  }
  if (!tcp_ready(tcp)) return tessel::none;
  SocketHandle stream = handle_of(SocketHandle::Kind::TcpStream);
  stream.socket = request.socket;
  return reply_handle(state, static_cast<SocketHandle&&>(stream));
}

// A settled answer can be read only once, since dns_poll forgets the query with it; the text is
// therefore built here in full, one address to a line.
Answer resume_lookup(StackState& state, PendingRequest& request) {
  stack::DnsAnswer answer = state.stack.dns_poll(request.query);
  if (answer.kind == stack::DnsAnswer::Kind::Pending) return tessel::none;
  if (answer.kind == stack::DnsAnswer::Kind::Failed) return error(abi::ERR_NOENT);
  String text;
  for (const Address& address : answer.addresses) {
    format_address(text, address);
    text.push('\n');
  }
  return reply_handle(state, text_handle(static_cast<String&&>(text)));
}

}  // namespace

// CloseWait counts as ready because the peer has only finished sending: its bytes may still be
// unread, and this side can still send.
bool tcp_ready(TcpState state) {
  return state == TcpState::Established || state == TcpState::CloseWait;
}

// Ids come from a counter that only goes up, so a closed handle's id is not handed to a later one.
std::uint64_t add_handle(StackState& state, SocketHandle handle) {
  std::uint64_t id = state.next_handle++;
  (void)state.handles.insert(id, static_cast<SocketHandle&&>(handle));
  return id;
}

// The token is drawn only after listening has succeeded. It names this one socket for an accept/
// path, and a replacement socket gets a different one.
Optional<ListenerEntry> new_listening_socket(StackState& state, std::uint16_t port) {
  SocketId socket = state.stack.tcp_socket();
  if (!state.stack.tcp_listen_on(socket, port)) {
    state.stack.remove(socket);
    return tessel::none;
  }
  state.next_token += 1;
  return ListenerEntry{state.next_token, socket};
}

// Every scheme other than the first three named here is handled as UDP. An answer of none means
// that the request now waits and must be continued through resume_open.
Answer open_handle(StackState& state, PendingRequest& request, std::string_view path) {
  switch (request.scheme) {
    case SCHEME_TCP:
      return open_tcp(state, request, path);
    case SCHEME_ICMP:
      return open_icmp(state, path);
    case SCHEME_DNS:
      return open_dns(state, request, path);
    default:
      return open_udp(state, path);
  }
}

// Requests in any stage but Lookup are taken as connections, so request.socket must already be set
// when this is called.
Answer resume_open(StackState& state, PendingRequest& request, std::uint64_t now) {
  if (request.stage == PendingRequest::Stage::Lookup) return resume_lookup(state, request);
  return resume_connection(state, request, now);
}

}  // namespace lynxwire

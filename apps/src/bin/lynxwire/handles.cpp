// Requests on open handles: read, write, the seek queries, close and stat; the upkeep of
// sockets that outlive their handles; readable events.
#include "state.hpp"
#include "syntax.hpp"
#include "syscall.hpp"
#include "text.hpp"

namespace lynxwire {

namespace {

using tessel::Errno;
using Kind = SocketHandle::Kind;
namespace abi = velmora::abi;

// An echo read that has waited longer than this since its arrival is answered with ERR_TIMEDOUT.
constexpr std::uint64_t ICMP_TIMEOUT_MS = 3000;
// A connection whose token was reported but which is still in the listener's entries is reported
// again after this time.
constexpr std::uint64_t REPORT_AGAIN_MS = 5000;
// The longest time a closed UDP socket is kept for the sake of its unsent datagrams.
constexpr std::uint64_t UDP_LINGER_MS = 2000;
// On handles without a fixed remote, each datagram carries this header: 16 address bytes, 2 port
// bytes and 2 more bytes, which hold the length on read and a flag bit on write.
constexpr std::size_t UDP_HEADER = 20;
// A 1500-byte Ethernet payload less 20 bytes of IPv4 header and 8 of UDP header.
constexpr std::size_t UDP_MAX_V4 = 1472;
// The same sum with the 40-byte IPv6 header: 1500 - 40 - 8.
constexpr std::size_t UDP_MAX_V6 = 1452;
// A reply carries at most this many bytes; a read never takes more from a socket, so
// nothing taken is lost and a huge count allocates nothing.
constexpr std::uint64_t READ_LIMIT = tessel::MAX_PAYLOAD;

// Octal file type bits for a socket, with read and write permission for all; MODE_FILE has the
// bits of a regular file.
constexpr std::uint32_t MODE_SOCKET = 0140666;
constexpr std::uint32_t MODE_FILE = 0100666;

Response error(std::uint64_t number) {
  return Errno(number);
}

std::size_t capped(std::uint64_t count) {
  return static_cast<std::size_t>(count < READ_LIMIT ? count : READ_LIMIT);
}

// True while the peer may still send. CloseWait is not listed, so once its buffered data is used
// up a read reports the end of the stream.
bool receiving(TcpState state) {
  return state == TcpState::Established || state == TcpState::FinWait1 ||
         state == TcpState::FinWait2;
}

// The flag travels in the whence field of the request's own header, which the main loop hands to
// reply() along with the answer. It tells that another read would find nothing at present.
void set_drained(PendingRequest& request, bool drained) {
  if (drained) request.header.whence = 1;
}

// --- read -----------------------------------------------------------------------------

Answer read_stream(StackState& state, PendingRequest& request, SocketHandle& handle) {
  // Buffered bytes are handed out first, even when the peer has already closed. Only with an empty
  // buffer does the state decide: a count of 0 for the end of the stream, or none to keep the
  // request waiting.
  Stack& stack = state.stack;
  if (stack.tcp_received(handle.socket) > 0) {
    ByteVec bytes = stack.tcp_receive(handle.socket, capped(request.header.param));
    // An empty buffer alone is not enough. After the peer has closed, the next read is answered at
    // once with 0, so the stream must not be marked drained.
    set_drained(request, stack.tcp_received(handle.socket) == 0 &&
                             receiving(stack.tcp_state(handle.socket)));
    std::uint64_t count = bytes.size();
    return Response::success(count, static_cast<ByteVec&&>(bytes));
  }
  if (!receiving(stack.tcp_state(handle.socket))) return Response::success(0);
  return tessel::none;
}

// A connection is reportable if its token was never announced or was announced more than
// REPORT_AGAIN_MS ago. With a report at 1000, it counts again from 6001.
bool reportable(const StackState& state, const ListenerEntry& entry, std::uint64_t now) {
  if (!tcp_ready(state.stack.tcp_state(entry.socket))) return false;
  const std::uint64_t* reported = state.announced.find(entry.token);
  return reported == nullptr || now - *reported > REPORT_AGAIN_MS;
}

void put_endpoint(String& line, const Optional<Endpoint>& endpoint) {
  if (endpoint) {
    format_endpoint(line, *endpoint.get());
  } else {
    line.push('-');
  }
}

// Answers with one connection per read, as a line of token, remote endpoint and local endpoint,
// with "-" for an endpoint that is missing. The token is recorded as announced so that the next
// read moves on to another connection.
Answer read_listener(StackState& state, PendingRequest& request, SocketHandle& listener,
                     std::uint64_t now) {
  for (std::size_t i = 0; i < listener.entries.size(); ++i) {
    const ListenerEntry& entry = listener.entries[i];
    if (!reportable(state, entry, now)) continue;
    String line;
    line.format(entry.token, ' ');
    put_endpoint(line, state.stack.tcp_remote(entry.socket));
    line.push(' ');
    put_endpoint(line, state.stack.tcp_local(entry.socket));
    line.push('\n');
    (void)state.announced.insert(entry.token, now);
    bool more = false;
    // Starting after i is enough, since the entries before it were just found not reportable.
    for (std::size_t j = i + 1; j < listener.entries.size(); ++j)
      more = more || reportable(state, listener.entries[j], now);
    set_drained(request, !more);
    // A line longer than the count would be cut in the reply and its token lost.
    std::size_t length = line.size();
    return Response::success(length, ByteVec::copy_of(line.bytes()));
  }
  return tessel::none;
}

Answer read_icmp(StackState& state, PendingRequest& request, SocketHandle& handle,
                 std::uint64_t now) {
  // Packets are taken off the socket until one matches; those that don't match are dropped.
  while (Optional<ByteVec> packet = state.stack.icmp_receive(handle.socket)) {
    const ByteVec& bytes = *packet.get();
    // Shorter packets lack the full 8-byte ICMP echo header that is read below.
    if (bytes.size() < 8) continue;
    // Echo reply is type 129 in ICMPv6 and type 0 in ICMPv4.
    std::uint8_t reply_type = handle.remote_address.v6 ? 129 : 0;
    // The identifier is big-endian: bytes 0x12 and 0x34 give 0x1234. It ties a reply to the handle
    // that sent the echo.
    std::uint16_t ident = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    if (bytes[0] != reply_type || ident != handle.ident) continue;
    ByteVec data = ByteVec::copy_of(Bytes(bytes.data() + 8, bytes.size() - 8));
    // Echo data beyond one reply's payload would be cut and its count wrong.
    if (data.size() > READ_LIMIT) data.truncate(READ_LIMIT);
    std::uint64_t count = data.size();
    return Response::success(count, static_cast<ByteVec&&>(data));
  }
  // Checked only after the queue is empty, so a reply that is already there wins over the timeout.
  // The time runs from the arrival of this read, not from the sending of the echo.
  if (now - request.arrival > ICMP_TIMEOUT_MS) return error(abi::ERR_TIMEDOUT);
  return tessel::none;
}

// The count is held to what is left, so offset never passes the end of content. At the end each
// read succeeds with 0 bytes.
Answer read_text(PendingRequest& request, SocketHandle& handle) {
  std::size_t left = handle.content.size() - handle.offset;
  std::size_t count = capped(request.header.param);
  if (count > left) count = left;
  ByteVec bytes = ByteVec::copy_of(Bytes(handle.content.data() + handle.offset, count));
  handle.offset += count;
  return Response::success(count, static_cast<ByteVec&&>(bytes));
}

// Keeps a connected UDP handle to its one remote: datagrams from other senders are dropped from
// the front until one from the remote is there or the queue is empty. Without a remote it does
// nothing.
void discard_foreign(StackState& state, SocketHandle& handle) {
  if (!handle.remote) return;
  for (;;) {
    Optional<Endpoint> sender = state.stack.udp_front_sender(handle.socket);
    if (!sender || *sender.get() == *handle.remote.get()) return;
    (void)state.stack.udp_receive(handle.socket);
  }
}

Answer read_udp(StackState& state, PendingRequest& request, SocketHandle& handle) {
  std::size_t count = capped(request.header.param);
  // Without this check the subtraction that gives room below would wrap around for a count under
  // 20.
  if (!handle.remote && count < UDP_HEADER) return error(abi::ERR_INVAL);
  discard_foreign(state, handle);
  // Taking the datagram removes it from the socket, so whatever does not fit in count is lost, as
  // is usual for datagram reads.
  Optional<stack::Datagram> datagram = state.stack.udp_receive(handle.socket);
  if (!datagram) return tessel::none;
  const stack::Datagram& d = *datagram.get();
  ByteVec reply;
  if (handle.remote) {
    std::size_t n = d.data.size() < count ? d.data.size() : count;
    reply = ByteVec::copy_of(Bytes(d.data.data(), n));
  } else {
    std::uint8_t header[UDP_HEADER];
    std::uint8_t address[16];
    address_bytes16(d.from.address, address);
    for (std::size_t i = 0; i < 16; ++i) header[i] = address[i];
    header[16] = static_cast<std::uint8_t>(d.from.port >> 8);
    header[17] = static_cast<std::uint8_t>(d.from.port);
    // The header carries the datagram's own length, not the length copied, so the reader can
    // notice a cut. With a count of 100 and a datagram of 300 bytes, bytes 18 and 19 are 1 and 44,
    // and 80 data bytes follow.
    std::size_t length = d.data.size() > 65535 ? 65535 : d.data.size();
    header[18] = static_cast<std::uint8_t>(length >> 8);
    header[19] = static_cast<std::uint8_t>(length);
    reply = ByteVec::copy_of(Bytes(header, UDP_HEADER));
    std::size_t room = count - UDP_HEADER;
    std::size_t n = d.data.size() < room ? d.data.size() : room;
    reply.extend(Bytes(d.data.data(), n));
  }
  // Run again so that a foreign datagram now at the front does not make the handle look as if it
  // had more to read.
  discard_foreign(state, handle);
  set_drained(request, !state.stack.udp_front_sender(handle.socket));
  std::uint64_t value = reply.size();
  return Response::success(value, static_cast<ByteVec&&>(reply));
}

Answer read_handle(StackState& state, PendingRequest& request, SocketHandle& handle,
                   std::uint64_t now) {
  switch (handle.kind) {
    case Kind::TcpStream:
      return read_stream(state, request, handle);
    case Kind::TcpUnconnected:
      return error(ERR_NOTCONN);
    case Kind::Listener:
      return read_listener(state, request, handle, now);
    case Kind::Icmp:
      return read_icmp(state, request, handle, now);
    case Kind::Text:
      return read_text(request, handle);
    case Kind::Udp:
      return read_udp(state, request, handle);
  }
  return error(abi::ERR_BADF);
}

// --- write ----------------------------------------------------------------------------

Answer write_stream(StackState& state, SocketHandle& handle, Bytes bytes) {
  Stack& stack = state.stack;
  // Checked before the empty write, so writing nothing to a stream that is not ready still gives
  // ERR_PIPE.
  if (!tcp_ready(stack.tcp_state(handle.socket))) return error(abi::ERR_PIPE);
  if (bytes.size() == 0) return Response::success(0);
  // No room in the send buffer keeps the request queued, and it is tried again on the next round.
  // With room, a partial send is answered with the count that was accepted.
  if (stack.tcp_send_space(handle.socket) == 0) return tessel::none;
  std::size_t sent = stack.tcp_send(handle.socket, bytes);
  // A refusal with space free is a momentary shortage: try again rather than answer 0,
  // which a writer would take as nothing accepted for good.
  if (sent == 0) return tessel::none;
  return Response::success(sent);
}

Answer write_icmp(StackState& state, SocketHandle& handle, Bytes data) {
  Stack& stack = state.stack;
  // Tested before the sequence number moves, so waiting for room does not use up numbers.
  if (!stack.icmp_can_send(handle.socket)) return tessel::none;
  // Wraps from 65535 to 0 through the cast.
  handle.sequence = static_cast<std::uint16_t>(handle.sequence + 1);
  ByteVec message = ByteVec::filled(8, 0);
  // Echo request is type 128 in ICMPv6 and type 8 in ICMPv4. The code byte stays 0, and the
  // identifier and sequence follow in big-endian order.
  message[0] = handle.remote_address.v6 ? 128 : 8;
  message[4] = static_cast<std::uint8_t>(handle.ident >> 8);
  message[5] = static_cast<std::uint8_t>(handle.ident);
  message[6] = static_cast<std::uint8_t>(handle.sequence >> 8);
  message[7] = static_cast<std::uint8_t>(handle.sequence);
  message.extend(data);
  stack::SendResult sent = stack.icmp_send(handle.socket, handle.remote_address, message);
  if (sent == stack::SendResult::Full) return tessel::none;
  // Counts only the caller's data, without the 8 header bytes added here.
  return Response::success(data.size());
}

// The value is the count reported to the writer. It is passed separately because it includes the
// header on handles without a remote, while data does not.
Answer send_datagram(StackState& state, SocketHandle& handle, const Endpoint& to, Bytes data,
                     std::uint64_t value) {
  std::size_t limit = to.address.v6 ? UDP_MAX_V6 : UDP_MAX_V4;
  // An oversized datagram is refused whole, neither cut nor queued.
  if (data.size() > limit) return error(ERR_MSGSIZE);
  switch (state.stack.udp_send(handle.socket, to, data)) {
    case stack::SendResult::Sent:
      return Response::success(value);
    case stack::SendResult::Full:
      return tessel::none;
    case stack::SendResult::Refused:
      break;
  }
  return error(abi::ERR_INVAL);
}

// With a remote set, the whole payload is data. Otherwise the payload starts with the 20-byte
// header that names the destination.
Answer write_udp(StackState& state, SocketHandle& handle, Bytes payload) {
  if (handle.remote)
    return send_datagram(state, handle, *handle.remote.get(), payload, payload.size());
  if (payload.size() < UDP_HEADER) return error(abi::ERR_INVAL);
  Endpoint to;
  to.address = address_from_bytes16(payload.data());
  // The port is big-endian: bytes 0 and 53 give port 53.
  to.port = static_cast<std::uint16_t>(payload.data()[16] << 8 | payload.data()[17]);
  if (to.port == 0 || to.address.unspecified()) return error(abi::ERR_INVAL);
  // The lowest bit of the last header byte asks to connect: the destination becomes the handle's
  // remote and nothing is sent. Later reads and writes on the handle then go without the header.
  if (payload.data()[19] & 1) {
    handle.remote = to;
    return Response::success(payload.size());
  }
  return send_datagram(state, handle, to, payload.sub(UDP_HEADER, payload.size()), payload.size());
}

Answer write_handle(StackState& state, PendingRequest& request, SocketHandle& handle) {
  Bytes payload(request.payload.data(), request.payload.size());
  switch (handle.kind) {
    case Kind::TcpStream:
      return write_stream(state, handle, payload);
    case Kind::TcpUnconnected:
    case Kind::Listener:
      return error(ERR_NOTCONN);
    case Kind::Icmp:
      return write_icmp(state, handle, payload);
    case Kind::Text:
      return error(abi::ERR_BADF);
    case Kind::Udp:
      return write_udp(state, handle, payload);
  }
  return error(abi::ERR_BADF);
}

// --- seek: queries and control --------------------------------------------------------

std::uint64_t address_word(const Optional<Address>& address, std::uint64_t word) {
  // Splits the 16-byte form of an address into four big-endian 32-bit words, since a seek reply
  // carries a single number. The word must be 0 to 3; bytes fe c0 00 00 at word 0 give 0xfec00000.
  std::uint8_t bytes[16];
  address_bytes16(address, bytes);
  const std::uint8_t* b = bytes + 4 * word;
  return std::uint64_t{b[0]} << 24 | std::uint64_t{b[1]} << 16 | std::uint64_t{b[2]} << 8 | b[3];
}

Optional<Address> address_of(const Optional<Endpoint>& endpoint) {
  if (!endpoint) return tessel::none;
  return endpoint.get()->address;
}

// A missing endpoint reads as port 0.
std::uint64_t port_of(const Optional<Endpoint>& endpoint) {
  return endpoint ? endpoint.get()->port : 0;
}

Response seek_stream(StackState& state, SocketHandle& handle, std::uint64_t mode) {
  Stack& stack = state.stack;
  Optional<Endpoint> local = stack.tcp_local(handle.socket);
  Optional<Endpoint> remote = stack.tcp_remote(handle.socket);
  // Closes only the sending direction; the handle stays open for reading.
  if (mode == 16) {
    stack.tcp_shutdown_send(handle.socket);
    return Response::success(0);
  }
  if (mode == 17) return Response::success(port_of(local));
  if (mode == 18) {
    // The remote endpoint decides the family, the local one stands in when there is no remote, and
    // with neither the answer is IPv4. IPv6 adds 256 to the type, so 1 becomes 257.
    bool v6 = remote ? remote.get()->address.v6 : local && local.get()->address.v6;
    return Response::success(v6 ? 257 : 1);
  }
  if (mode == 19) return Response::success(port_of(remote));
  // Four consecutive modes fetch the four words of one address: mode 22 gives word 2 of the remote
  // address, and mode 25 gives word 1 of the local one.
  if (mode >= 20 && mode <= 23)
    return Response::success(address_word(address_of(remote), mode - 20));
  if (mode >= 24 && mode <= 27)
    return Response::success(address_word(address_of(local), mode - 24));
  return error(abi::ERR_SPIPE);
}

Response seek_udp(StackState& state, SocketHandle& handle, std::uint64_t mode) {
  if (mode == 17) return Response::success(handle.port);
  if (mode == 18) {
    // The type is 3 without a remote and 4 with one, plus 256 when that remote is IPv6.
    if (!handle.remote) return Response::success(3);
    return Response::success(handle.remote.get()->address.v6 ? 260 : 4);
  }
  if (mode == 19) return Response::success(port_of(handle.remote));
  if (mode >= 20 && mode <= 23)
    return Response::success(address_word(address_of(handle.remote), mode - 20));
  if (mode >= 24 && mode <= 27) {
    Optional<Address> source;
    // The handle stores no local address, so the stack is asked which source it has for this
    // remote. Without a remote the address stays empty.
    if (handle.remote) source = state.stack.source_address(handle.remote.get()->address);
    return Response::success(address_word(source, mode - 24));
  }
  // Undoes the connect made by a write, so reads and writes use the 20-byte header again.
  if (mode == 28) {
    handle.remote.reset();
    return Response::success(0);
  }
  return error(abi::ERR_SPIPE);
}

// The whence field holds the number of the query here, not a seek origin.
Response seek_handle(StackState& state, PendingRequest& request, SocketHandle& handle) {
  std::uint64_t mode = request.header.whence;
  switch (handle.kind) {
    case Kind::TcpStream:
      return seek_stream(state, handle, mode);
    case Kind::TcpUnconnected:
      // The type query works even before a connection, with 0 for unconnected; on a listener it
      // gives 2.
      if (mode == 18) return Response::success(0);
      return error(ERR_NOTCONN);
    case Kind::Listener:
      if (mode == 17) return Response::success(handle.port);
      if (mode == 18) return Response::success(2);
      return error(ERR_NOTCONN);
    case Kind::Udp:
      return seek_udp(state, handle, mode);
    case Kind::Icmp:
    case Kind::Text:
      break;
  }
  return error(abi::ERR_BADF);
}

// --- close and stat -------------------------------------------------------------------

void close_handle(StackState& state, SocketHandle& handle, std::uint64_t now) {
  Stack& stack = state.stack;
  switch (handle.kind) {
    case Kind::TcpStream:
      // The close takes time to finish, so the socket id moves to closing_tcp, where
      // housekeeping() removes it once the connection has ended.
      stack.tcp_close(handle.socket);
      state.closing_tcp.push(handle.socket);
      break;
    case Kind::Listener:
      for (const ListenerEntry& entry : handle.entries) {
        (void)state.announced.remove(entry.token);
        // A socket still listening has no peer and can go at once. One with a connection begun or
        // waiting to be taken is aborted and left to housekeeping().
        if (stack.tcp_state(entry.socket) == TcpState::Listen) {
          stack.remove(entry.socket);
        } else {
          stack.tcp_abort(entry.socket);
          state.closing_tcp.push(entry.socket);
        }
      }
      break;
    case Kind::Icmp:
      stack.remove(handle.socket);
      break;
    case Kind::Udp:
      // Removing the socket now would drop datagrams not yet sent, so it lingers until they are
      // out or the time limit passes.
      if (stack.udp_has_unsent(handle.socket)) {
        state.lingering_udp.push(LingeringUdp{handle.socket, now});
      } else {
        stack.remove(handle.socket);
      }
      break;
    case Kind::TcpUnconnected:
    case Kind::Text:
      break;
  }
}

// Only the mode is filled in; the other fields stay zero. The record travels as raw bytes in the
// payload, while the result value is 0.
Response stat_handle(const SocketHandle& handle) {
  tessel::StatRecord record{};
  record.mode = handle.kind == Kind::Icmp || handle.kind == Kind::Text ? MODE_FILE : MODE_SOCKET;
  ByteVec bytes = ByteVec::filled(sizeof record, 0);
  __builtin_memcpy(bytes.data(), &record, sizeof record);
  return Response::success(0, static_cast<ByteVec&&>(bytes));
}

// The request's path as text: invalid UTF-8 replaced, slashes at both ends removed, but
// "/config" kept as it is.
String open_path(const ByteVec& payload) {
  String text = decode_text(Bytes(payload.data(), payload.size()));
  if (text.view() == "/config") return text;
  return String(tessel::trim_slashes(text.view()));
}

// The end of the stream counts as readable too, because a read would then be answered at once.
bool stream_readable(const StackState& state, const SocketHandle& handle) {
  return state.stack.tcp_received(handle.socket) > 0 ||
         !receiving(state.stack.tcp_state(handle.socket));
}

}  // namespace

// An empty answer means "not yet": the main loop keeps the request and calls again with the same
// object. A handler must therefore cope with being repeated and keep any progress in the request,
// the handle or the state.
Answer handle_request(StackState& state, PendingRequest& request, std::uint64_t now) {
  // An open that was begun earlier continues where it stopped instead of being parsed anew.
  if (request.stage != PendingRequest::Stage::New) return resume_open(state, request, now);
  const tessel::Packet& header = request.header;
  if (header.opcode == abi::OP_OPEN) {
    String path = open_path(request.payload);
    return open_handle(state, request, path.view());
  }
  SocketHandle* handle = state.handles.find(header.handle);
  if (handle == nullptr) return error(abi::ERR_BADF);
  switch (header.opcode) {
    case abi::OP_READ:
      return read_handle(state, request, *handle, now);
    case abi::OP_WRITE:
      return write_handle(state, request, *handle);
    case abi::OP_SEEK:
      return seek_handle(state, request, *handle);
    case abi::OP_CLOSE:
      // The socket is dealt with first, because handle points into the table and must not be used
      // after its entry is removed.
      close_handle(state, *handle, now);
      (void)state.notified.remove(header.handle);
      (void)state.handles.remove(header.handle);
      return Response::success(0);
    case abi::OP_FSTAT:
      return stat_handle(*handle);
    default:
      return error(abi::ERR_BADF);
  }
}

void housekeeping(StackState& state, std::uint64_t now) {
  Stack& stack = state.stack;
  Vec<LingeringUdp> lingering;
  for (const LingeringUdp& entry : state.lingering_udp) {
    // With a close at 1000, a socket with unsent data is kept up to 3000 and removed on the first
    // pass after that. One with nothing left to send goes at once.
    if (stack.udp_has_unsent(entry.socket) && now - entry.closed_at <= UDP_LINGER_MS) {
      lingering.push(entry);
    } else {
      stack.remove(entry.socket);
    }
  }
  state.lingering_udp = static_cast<Vec<LingeringUdp>&&>(lingering);

  Vec<SocketId> closing;
  for (SocketId socket : state.closing_tcp) {
    TcpState tcp = stack.tcp_state(socket);
    // TimeWait counts as finished here, so the socket is released without sitting out that state.
    if (tcp == TcpState::Closed || tcp == TcpState::TimeWait) {
      stack.remove(socket);
    } else {
      closing.push(socket);
    }
  }
  state.closing_tcp = static_cast<Vec<SocketId>&&>(closing);

  // Dead entries are noted first and replaced afterwards, because replacing changes the entries
  // that the search walks through.
  struct Dead {
    std::uint64_t listener;
    std::uint64_t token;
  };
  Vec<Dead> dead;
  for (auto& entry : state.handles) {
    if (entry.value.kind != Kind::Listener) continue;
    for (const ListenerEntry& e : entry.value.entries)
      if (stack.tcp_state(e.socket) == TcpState::Closed) dead.push(Dead{entry.key, e.token});
  }
  while (Optional<Dead> item = dead.pop()) {
    // The listener and the entry are looked up again by key and token, since positions shift as
    // entries are removed.
    SocketHandle* listener = state.handles.find(item.get()->listener);
    if (listener == nullptr) continue;
    // The new socket listens on the same port, so the listener goes on accepting after a
    // connection has died.
    Optional<ListenerEntry> fresh = new_listening_socket(state, listener->port);
    for (std::size_t i = 0; i < listener->entries.size(); ++i) {
      if (listener->entries[i].token != item.get()->token) continue;
      ListenerEntry old = listener->entries.remove(i);
      stack.remove(old.socket);
      (void)state.announced.remove(old.token);
      break;
    }
    if (fresh) listener->entries.push(*fresh.get());
  }
}

// Sends one event per handle and then stays silent until the main loop answers a read on it and
// clears the mark in notified. Handles of the unconnected, ICMP and text kinds get no events.
void announce_readable(StackState& state, tessel::Scheme* const* schemes, std::uint64_t now) {
  for (auto& entry : state.handles) {
    if (state.notified.contains(entry.key)) continue;
    SocketHandle& handle = entry.value;
    bool readable = false;
    std::size_t scheme = SCHEME_TCP;
    switch (handle.kind) {
      case Kind::TcpStream:
        readable = stream_readable(state, handle);
        break;
      case Kind::Listener:
        for (const ListenerEntry& e : handle.entries)
          readable = readable || reportable(state, e, now);
        break;
      case Kind::Udp:
        // Dropped before the test, so a datagram that a read would discard does not raise an
        // event.
        discard_foreign(state, handle);
        readable = state.stack.udp_front_sender(handle.socket).has_value();
        scheme = SCHEME_UDP;
        break;
      case Kind::TcpUnconnected:
      case Kind::Icmp:
      case Kind::Text:
        break;
    }
    if (!readable) continue;
    (void)schemes[scheme]->notify(entry.key, 1);
    (void)state.notified.insert(entry.key, true);
  }
}

}  // namespace lynxwire

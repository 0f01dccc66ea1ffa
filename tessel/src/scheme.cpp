/*
 * Carries requests from a scheme descriptor to a handler and its responses back. A packet is read
 * whole, its header decoded, dispatch() picks the handler method by opcode, and encode_reply()
 * lays out the answer for one write. serve() runs that cycle itself; next_request() and reply()
 * offer the same two halves to a daemon with its own loop. notify() sends events over the same
 * descriptor without a request.
 */
#include "scheme.hpp"

#include "string.hpp"
#include "text.hpp"

namespace tessel {

namespace abi = velmora::abi;

Packet decode_packet(Bytes header) {
  Packet packet;
  // first() panics if fewer bytes than a header are given, so callers check the length beforehand.
  // The copy also frees the source from any alignment need.
  Bytes source = header.first(PACKET_HEADER_SIZE);
  __builtin_memcpy(&packet, source.data(), PACKET_HEADER_SIZE);
  return packet;
}

void encode_packet(const Packet& packet, MutBytes out) {
  MutBytes target = out.first(PACKET_HEADER_SIZE);
  __builtin_memcpy(target.data(), &packet, PACKET_HEADER_SIZE);
}

// The reply starts as a copy of the request, so the fields other than the result and length go
// back unchanged. With the 4096-byte cap, 5000 data bytes are cut to 4096 and the packet size is
// 72 + 4096 = 4168. An `out` too small for the packet is a panic.
std::size_t encode_reply(const Packet& request, const Response& response, MutBytes out) {
  Bytes data = response.data();
  std::size_t len = data.size() < MAX_PAYLOAD ? data.size() : MAX_PAYLOAD;
  Packet reply = request;
  reply.result = response.result_word();
  reply.len = len;
  encode_packet(reply, out);
  MutBytes body = out.sub(PACKET_HEADER_SIZE, PACKET_HEADER_SIZE + len);
  // Empty data may come with a null pointer, which must not reach memcpy.
  if (len != 0) __builtin_memcpy(body.data(), data.data(), len);
  return PACKET_HEADER_SIZE + len;
}

Response dispatch(SchemeHandler& handler, const Packet& header, Bytes payload) {
  switch (header.opcode) {
    case abi::OP_OPEN: {
      if (!is_valid_utf8(payload.data(), payload.size())) return Errno(abi::ERR_INVAL);
      return handler.open(trim_slashes(as_text(payload)), header.uid);
    }
    case abi::OP_READ:
      return handler.read(header.handle, header.param);
    case abi::OP_WRITE:
      return handler.write(header.handle, payload);
    case abi::OP_SEEK:
      // The offset travels as an unsigned word; the cast restores negative ones, so a word of all
      // one bits is -1.
      return handler.seek(header.handle, static_cast<std::int64_t>(header.param), header.whence);
    case abi::OP_CLOSE:
      return handler.close(header.handle);
    case abi::OP_FSTAT:
      return handler.fstat(header.handle);
    default:
      return Errno(abi::ERR_NOSYS);
  }
}

Result<Scheme> Scheme::register_(std::string_view name, std::uint64_t flags) {
  String path(":");
  path.append(name);
  Result<std::uint64_t> fd = open(path.view(), flags);
  if (!fd) return fd.error();
  return Scheme(fd.value());
}

Optional<Request> Scheme::next_request() {
  ByteVec buffer = ByteVec::filled(MAX_PACKET, 0);
  Result<std::uint64_t> got = read(fd_, buffer.as_slice());
  if (!got || got.value() < PACKET_HEADER_SIZE) return none;
  std::size_t size = got.value() < MAX_PACKET ? got.value() : MAX_PACKET;
  Bytes packet = Bytes(buffer.data(), size);
  // The payload is copied because `buffer` ends with this call.
  return Request{decode_packet(packet), ByteVec::copy_of(packet.from(PACKET_HEADER_SIZE))};
}

void Scheme::reply(const Request& request, const Response& response) {
  reply(request.header, response);
}

void Scheme::reply(const Packet& request, const Response& response) {
  // The same cap as in encode_reply(), so the buffer fits the packet exactly.
  std::size_t len = response.data().size() < MAX_PAYLOAD ? response.data().size() : MAX_PAYLOAD;
  ByteVec packet = ByteVec::filled(PACKET_HEADER_SIZE + len, 0);
  std::size_t size = encode_reply(request, response, packet.as_slice());
  (void)write(fd_, Bytes(packet.data(), size));
}

Result<std::uint64_t> Scheme::notify(std::uint64_t handle, std::uint64_t events) {
  // The braces zero the fields that are not set below.
  Packet event{};
  event.opcode = abi::OP_EVENT;
  event.handle = handle;
  event.param = events;
  std::uint8_t bytes[PACKET_HEADER_SIZE];
  encode_packet(event, bytes);
  return write(fd_, bytes);
}

// Both buffers are allocated once and reused. The payload passed to the handler is a view into
// `received`, overwritten by the next read, so a handler must copy what it wants to keep.
void Scheme::serve(SchemeHandler& handler) {
  ByteVec received = ByteVec::filled(MAX_PACKET, 0);
  ByteVec sending = ByteVec::filled(MAX_PACKET, 0);
  for (;;) {
    Result<std::uint64_t> got = read(fd_, received.as_slice());
    // A failed read or a packet shorter than the header gets no reply; the loop reads again.
    if (!got || got.value() < PACKET_HEADER_SIZE) continue;
    std::size_t size = got.value() < MAX_PACKET ? got.value() : MAX_PACKET;
    Bytes packet(received.data(), size);
    Packet header = decode_packet(packet);
    Response response = dispatch(handler, header, packet.from(PACKET_HEADER_SIZE));
    std::size_t reply_size = encode_reply(header, response, sending.as_slice());
    (void)write(fd_, Bytes(sending.data(), reply_size));
  }
}

}  // namespace tessel

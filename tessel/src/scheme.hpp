// The daemon side of the scheme protocol: registration, request and reply packets, events
// and the generic serve loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "optional.hpp"
#include "result.hpp"
#include "slice.hpp"
#include "syscall.hpp"
#include "vec.hpp"
#include "velmora/abi.hpp"

namespace tessel {

using velmora::abi::MAX_PAYLOAD;
using velmora::abi::PACKET_HEADER_SIZE;
using velmora::abi::StatRecord;

// The 72-byte header shared by requests, replies and events: nine little-endian words.
using Packet = velmora::abi::PacketHeader;
constexpr std::size_t MAX_PACKET = PACKET_HEADER_SIZE + MAX_PAYLOAD;

// Open flags of a registration: blocking reads, or reads that fail at once when no request
// is waiting.
constexpr std::uint64_t SCHEME_BLOCKING = velmora::abi::OPEN_RDWR;
constexpr std::uint64_t SCHEME_NONBLOCKING = velmora::abi::OPEN_RDWR | velmora::abi::OPEN_NONBLOCK;

Packet decode_packet(Bytes header);
void encode_packet(const Packet& packet, MutBytes out);

// A received header and a copy of its payload.
struct Request {
  Packet header;
  ByteVec payload;
};

// The outcome of one request: a value with data bytes, or an error.
class Response {
 public:
  static Response success(std::uint64_t value) { return Response(value, ByteVec()); }
  static Response success(std::uint64_t value, ByteVec data) {
    return Response(value, static_cast<ByteVec&&>(data));
  }
  Response(Errno error) : ok_(false), value_(0), error_(error) {}
  Response(const Result<std::uint64_t>& result)
      : ok_(result.is_ok()),
        value_(result.value_or(0)),
        error_(result.is_ok() ? Errno(0) : result.error()) {}

  bool is_ok() const { return ok_; }
  std::uint64_t value() const { return value_; }
  Errno error() const { return error_; }
  // An error carries no data.
  Bytes data() const { return ok_ ? Bytes(data_.data(), data_.size()) : Bytes(); }
  // The reply's result word: the value, or the negated error number.
  std::uint64_t result_word() const { return ok_ ? value_ : 0 - error_.number(); }

 private:
  Response(std::uint64_t value, ByteVec&& data)
      : ok_(true), value_(value), error_(0), data_(static_cast<ByteVec&&>(data)) {}

  bool ok_;
  std::uint64_t value_;
  Errno error_;
  ByteVec data_;
};

// Builds a reply to `request` in `out` (at least 72 + 4096 bytes): words 0 to 6 copied,
// the result word, the data length capped at 4096, then the data. Returns the packet size.
std::size_t encode_reply(const Packet& request, const Response& response, MutBytes out);

// What a daemon implements for Scheme::serve. Handle ids are the handler's own.
class SchemeHandler {
 public:
  virtual Response open(std::string_view path, std::uint64_t uid) = 0;
  virtual Response read(std::uint64_t handle, std::uint64_t max_bytes) = 0;
  virtual Response write(std::uint64_t handle, Bytes bytes) = 0;
  virtual Response seek(std::uint64_t handle, std::int64_t offset, std::uint64_t whence) = 0;
  virtual Response close(std::uint64_t handle) = 0;
  virtual Response fstat(std::uint64_t handle) = 0;

 protected:
  ~SchemeHandler() = default;
};

// The handler's response to one request; unknown opcodes are error 38, open paths that are
// not UTF-8 error 22.
Response dispatch(SchemeHandler& handler, const Packet& header, Bytes payload);

class Scheme {
 public:
  // A scheme over a descriptor that is already open.
  explicit Scheme(std::uint64_t fd) : fd_(fd) {}

  // Registers `name` by opening ":" followed by it.
  static Result<Scheme> register_(std::string_view name, std::uint64_t flags = SCHEME_BLOCKING);

  std::uint64_t fd() const { return fd_; }

  // One request, or none on an error or a packet shorter than the header.
  Optional<Request> next_request();
  // Writes the reply to `request`; the outcome of the write is ignored.
  void reply(const Request& request, const Response& response);
  void reply(const Packet& request, const Response& response);
  // Writes an event packet for `handle` with the given event bits.
  Result<std::uint64_t> notify(std::uint64_t handle, std::uint64_t events);
  // Reads, dispatches and answers requests for ever.
  [[noreturn]] void serve(SchemeHandler& handler);

 private:
  std::uint64_t fd_;
};

}  // namespace tessel

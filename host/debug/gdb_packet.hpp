// The framing of the GDB remote serial protocol: "$payload#xx" packets with a
// modulo-256 checksum, '}' escapes and '*' run lengths, acknowledgements and the
// out-of-band interrupt byte. Only bytes in, bytes out: the socket is elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace debug {

// The sum of BYTES modulo 256, as the protocol checks it.
std::uint8_t packet_checksum(std::string_view bytes);

// PAYLOAD framed for the wire: "$", the payload with '#', '$', '}' and '*'
// escaped, "#" and the two-digit checksum of what was sent.
std::string frame_packet(std::string_view payload);

// Lower-case hex of BYTES, two digits a byte.
std::string to_hex(std::string_view bytes);
std::string to_hex(const std::uint8_t* bytes, std::size_t count);
// The bytes that even-length hex TEXT spells; none when it is not hex.
std::optional<std::string> from_hex(std::string_view text);
// A hex number (no prefix, at most 16 digits); none when TEXT is not one.
std::optional<std::uint64_t> parse_hex_number(std::string_view text);

// What arrived from the peer.
struct PeerEvent {
  enum class Kind {
    Packet,     // a packet with a good checksum: acknowledge it with "+"
    BadPacket,  // a packet with a wrong checksum or a broken escape: ask again with "-"
    Ack,        // "+"
    Nack,       // "-": send the last packet again
    Interrupt,  // the 0x03 byte outside a packet: stop the target
  };
  Kind kind;
  std::string payload;  // Packet: unescaped, run lengths expanded
};

// Splits the byte stream from the peer into events, across any read boundaries.
class PacketReader {
 public:
  // A longer body is refused as a BadPacket: the debugger is told to send at most
  // a quarter of this, and a peer must not make the host kernel buffer without end.
  static constexpr std::size_t MAX_BODY = 64 * 1024;

  // Takes BYTES; the events they complete are appended to OUT.
  void feed(std::string_view bytes, std::vector<PeerEvent>& out);

 private:
  enum class State { Idle, Body, Checksum1, Checksum2 };
  void finish_packet(std::vector<PeerEvent>& out);

  State state_ = State::Idle;
  std::string raw_;        // the body as sent, between '$' and '#'
  bool too_long_ = false;  // the body passed MAX_BODY: what follows until '#' is dropped
  char checksum_[2] = {0, 0};
};

// The body of a packet as sent, decoded: '}' escapes undone, '*' run lengths
// expanded. None when an escape or a run length is broken.
std::optional<std::string> decode_packet_body(std::string_view raw);

}  // namespace debug

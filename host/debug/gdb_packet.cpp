/*
 * Converts between protocol payloads and the bytes on the wire, and between raw bytes and hex
 * text. Incoming bytes pass through the PacketReader state machine, which gathers a body and its
 * two checksum digits, then has finish_packet verify and decode them into one event. Outgoing
 * payloads are escaped first and summed afterwards by frame_packet. Checksums in both directions
 * cover the escaped form, so decoding must not come before the check's input is taken.
 */
#include "gdb_packet.hpp"

namespace debug {

namespace {

constexpr char ESCAPE = '}';
constexpr char RUN_LENGTH = '*';
constexpr std::uint8_t ESCAPE_XOR = 0x20;
constexpr char INTERRUPT_BYTE = 0x03;
// A run length character N repeats the previous byte N - 29 times.
constexpr int RUN_LENGTH_BIAS = 29;

// Takes both letter cases; -1 marks a non-digit, so callers test the sign before they shift or
// combine the result.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char DIGITS[] = "0123456789abcdef";

}  // namespace

std::uint8_t packet_checksum(std::string_view bytes) {
  std::uint8_t sum = 0;
  for (char c : bytes) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  return sum;
}

std::string frame_packet(std::string_view payload) {
  std::string body;
  body.reserve(payload.size());
  for (char c : payload) {
    // An escaped byte becomes '}' and the byte with bit 0x20 flipped: '#' (0x23) goes out as '}'
    // 0x03. This keeps a '#' in the data from ending the packet early.
    if (c == '#' || c == '$' || c == ESCAPE || c == RUN_LENGTH) {
      body.push_back(ESCAPE);
      body.push_back(static_cast<char>(static_cast<std::uint8_t>(c) ^ ESCAPE_XOR));
    } else {
      body.push_back(c);
    }
  }
  // Summed over the escaped body, as the peer does before it unescapes. "OK" is 0x4f + 0x4b =
  // 0x9a, so the frame is "$OK#9a".
  std::uint8_t sum = packet_checksum(body);
  std::string framed = "$" + body + "#";
  framed.push_back(DIGITS[sum >> 4]);
  framed.push_back(DIGITS[sum & 0xf]);
  return framed;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(DIGITS[bytes[i] >> 4]);
    text.push_back(DIGITS[bytes[i] & 0xf]);
  }
  return text;
}

std::string to_hex(std::string_view bytes) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hex_digit(text[i]);
    int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

std::optional<std::uint64_t> parse_hex_number(std::string_view text) {
  // Sixteen digits fill the 64 bits exactly; one more would shift the top digit out.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Escapes are handled before run lengths, so an escaped '*' is data and does not start a run. A
// body that ends right after '}' or '*' is broken.
std::optional<std::string> decode_packet_body(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == ESCAPE) {
      if (++i == raw.size()) return std::nullopt;
      out.push_back(static_cast<char>(static_cast<std::uint8_t>(raw[i]) ^ ESCAPE_XOR));
    } else if (c == RUN_LENGTH) {
      if (out.empty() || ++i == raw.size()) return std::nullopt;
      // The byte before '*' is already in the output, so the count is of extra copies: in "0* "
      // the space is 32, 32 - 29 = 3, and the result is "0000".
      int repeat = static_cast<std::uint8_t>(raw[i]) - RUN_LENGTH_BIAS;
      if (repeat < 0) return std::nullopt;
      out.append(static_cast<std::size_t>(repeat), out.back());
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// All progress is kept in members, so a packet may be split between calls at any byte. Inside a
// body only '#' is special: '+', '-', '$' and 0x03 are plain data there.
void PacketReader::feed(std::string_view bytes, std::vector<PeerEvent>& out) {
  for (char c : bytes) {
    switch (state_) {
      case State::Idle:
        // Anything else between packets is line noise.
        if (c == '$') {
          raw_.clear();
          too_long_ = false;
          state_ = State::Body;
        } else if (c == '+') {
          out.push_back({PeerEvent::Kind::Ack, {}});
        } else if (c == '-') {
          out.push_back({PeerEvent::Kind::Nack, {}});
        } else if (c == INTERRUPT_BYTE) {
          out.push_back({PeerEvent::Kind::Interrupt, {}});
        }
        break;
      case State::Body:
        // A body of exactly MAX_BODY bytes is still accepted; the next byte sets too_long_, and
        // reading goes on to '#' and the checksum so that the stream stays in step.
        if (c == '#')
          state_ = State::Checksum1;
        else if (raw_.size() < MAX_BODY)
          raw_.push_back(c);
        else
          too_long_ = true;
        break;
      case State::Checksum1:
        checksum_[0] = c;
        state_ = State::Checksum2;
        break;
      case State::Checksum2:
        checksum_[1] = c;
        state_ = State::Idle;
        finish_packet(out);
        break;
    }
  }
}

void PacketReader::finish_packet(std::vector<PeerEvent>& out) {
  int high = hex_digit(checksum_[0]);
  int low = hex_digit(checksum_[1]);
  // The kept body is cut short here, so neither its checksum nor its decoding would mean anything.
  if (too_long_) {
    raw_.clear();
    out.push_back({PeerEvent::Kind::BadPacket, {}});
    return;
  }
  std::optional<std::string> payload = decode_packet_body(raw_);
  // The digit signs are tested first, so the shift never sees a -1. The sum is taken over raw_,
  // not over the decoded payload.
  bool good = high >= 0 && low >= 0 && payload &&
              packet_checksum(raw_) == static_cast<std::uint8_t>(high << 4 | low);
  if (good)
    out.push_back({PeerEvent::Kind::Packet, std::move(*payload)});
  else
    out.push_back({PeerEvent::Kind::BadPacket, {}});
  raw_.clear();
}

}  // namespace debug

/*
 * Builds Ethernet frames byte by byte and takes received ones apart, with multi-byte numbers high
 * byte first. Building runs from the inside out: a UDP, TCP or ICMP body gets its checksum, then
 * an IPv4 header goes in front, then the Ethernet header; ARP goes straight into Ethernet. Parsing
 * runs the other way in stages: the packet from parse_ipv4 feeds parse_tcp or parse_udp, and the
 * datagram from parse_udp feeds parse_dhcp, with nullopt where a type or length doesn't fit. The
 * hex helpers turn frames into text and recover them from printed "frame HEX" lines. The functions
 * share no mutable state.
 */
#include "packets.hpp"

#include <sstream>

namespace ravelink_test {

namespace {

constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint16_t ETHERTYPE_ARP = 0x0806;
constexpr std::uint32_t DHCP_MAGIC = 0x63825363;

void put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value));
}

// Takes a fixed array or another Bytes; it must not be OUT itself, since insert may not read from
// the vector it is growing.
template <typename Array>
void put(Bytes& out, const Array& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads without a bounds check, as do get32 and get_array, so the parsers compare sizes before
// they call these.
std::uint16_t get16(const Bytes& in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
}

std::uint32_t get32(const Bytes& in, std::size_t at) {
  return static_cast<std::uint32_t>(get16(in, at)) << 16 | get16(in, at + 2);
}

template <std::size_t N>
std::array<std::uint8_t, N> get_array(const Bytes& in, std::size_t at) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = in[at + i];
  return out;
}

// The Internet checksum of BYTES, starting from a partial SUM.
std::uint16_t checksum(const Bytes& bytes, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += get16(bytes, i);
  // An odd last byte counts as the high half of a word padded with zero: a final 0xAB adds 0xAB00.
  if (bytes.size() % 2) sum += static_cast<std::uint32_t>(bytes.back()) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Returns an unfolded sum for checksum to continue from. The protocol is added as it stands
// because it is the low byte of a word whose high byte is zero.
std::uint32_t pseudo_header_sum(const Ipv4& from, const Ipv4& to, std::uint8_t protocol,
                                std::size_t length) {
  std::uint32_t sum = 0;
  sum += static_cast<std::uint32_t>(from[0] << 8 | from[1]) + (from[2] << 8 | from[3]);
  sum += static_cast<std::uint32_t>(to[0] << 8 | to[1]) + (to[2] << 8 | to[3]);
  return sum + protocol + static_cast<std::uint32_t>(length);
}

Bytes ethernet(const Mac& to, const Mac& from, std::uint16_t type, const Bytes& payload) {
  Bytes frame;
  put(frame, to);
  put(frame, from);
  put16(frame, type);
  put(frame, payload);
  return frame;
}

Bytes ipv4_packet(const Ipv4& from, const Ipv4& to, std::uint8_t protocol, const Bytes& payload) {
  Bytes header;
  header.push_back(0x45);
  header.push_back(0);
  put16(header, static_cast<std::uint16_t>(20 + payload.size()));
  put16(header, 0x1234);  // identification
  put16(header, 0x4000);  // don't fragment
  header.push_back(64);
  header.push_back(protocol);
  // The checksum field, bytes 10 and 11, has to be zero while the sum is taken; the result is
  // written over it below.
  put16(header, 0);
  put(header, from);
  put(header, to);
  std::uint16_t sum = checksum(header);
  header[10] = static_cast<std::uint8_t>(sum >> 8);
  header[11] = static_cast<std::uint8_t>(sum);
  // The payload joins only after the sum, because the IPv4 checksum covers the header alone.
  put(header, payload);
  return header;
}

// Fills in the checksum at AT of a TCP or UDP segment over the pseudo header.
void seal(Bytes& segment, std::size_t at, const Ipv4& from, const Ipv4& to, std::uint8_t protocol) {
  std::uint16_t sum = checksum(segment, pseudo_header_sum(from, to, protocol, segment.size()));
  // In UDP over IPv4 a zero field means that no checksum was sent, so a computed zero goes out as
  // 0xFFFF, which is equal to it in one's complement.
  if (protocol == PROTOCOL_UDP && sum == 0) sum = 0xFFFF;
  segment[at] = static_cast<std::uint8_t>(sum >> 8);
  segment[at + 1] = static_cast<std::uint8_t>(sum);
}

}  // namespace

Bytes arp_request(const Mac& sender_mac, const Ipv4& sender, const Ipv4& target) {
  Bytes arp;
  put16(arp, 1);       // Ethernet
  put16(arp, 0x0800);  // IPv4
  arp.push_back(6);
  arp.push_back(4);
  put16(arp, 1);  // request
  put(arp, sender_mac);
  put(arp, sender);
  put(arp, Mac{});
  put(arp, target);
  return ethernet(BROADCAST_MAC, sender_mac, ETHERTYPE_ARP, arp);
}

Bytes udp_frame(const Mac& to, const Ipv4& from_ip, const Ipv4& to_ip, std::uint16_t from_port,
                std::uint16_t to_port, const Bytes& payload) {
  Bytes udp;
  put16(udp, from_port);
  put16(udp, to_port);
  put16(udp, static_cast<std::uint16_t>(8 + payload.size()));
  put16(udp, 0);
  put(udp, payload);
  // Offset 6 is the zero word pushed just above; seal needs the complete segment, since it sums
  // the payload and takes the length from its size.
  seal(udp, 6, from_ip, to_ip, PROTOCOL_UDP);
  return ethernet(to, GUEST_MAC, ETHERTYPE_IPV4, ipv4_packet(from_ip, to_ip, PROTOCOL_UDP, udp));
}

Bytes tcp_syn(const Mac& to, const Ipv4& from_ip, const Ipv4& to_ip, std::uint16_t from_port,
              std::uint16_t to_port, std::uint32_t sequence) {
  Bytes tcp;
  put16(tcp, from_port);
  put16(tcp, to_port);
  put32(tcp, sequence);
  put32(tcp, 0);
  tcp.push_back(6 << 4);  // 24-byte header: one option
  tcp.push_back(TCP_SYN);
  put16(tcp, 65535);  // window
  put16(tcp, 0);
  put16(tcp, 0);
  // Option kind 2, length 4, then 0x05B4 = 1460.
  put32(tcp, 0x020405B4);  // maximum segment size 1460
  seal(tcp, 16, from_ip, to_ip, PROTOCOL_TCP);
  return ethernet(to, GUEST_MAC, ETHERTYPE_IPV4, ipv4_packet(from_ip, to_ip, PROTOCOL_TCP, tcp));
}

Bytes icmp_echo_request(const Mac& to, const Ipv4& from_ip, const Ipv4& to_ip,
                        std::uint16_t identifier, std::uint16_t sequence, const Bytes& data) {
  Bytes icmp{8, 0, 0, 0};
  put16(icmp, identifier);
  put16(icmp, sequence);
  put(icmp, data);
  // ICMP has no pseudo header, so the sum starts at zero and covers just the message, with its
  // checksum bytes still zero.
  std::uint16_t sum = checksum(icmp);
  icmp[2] = static_cast<std::uint8_t>(sum >> 8);
  icmp[3] = static_cast<std::uint8_t>(sum);
  return ethernet(to, GUEST_MAC, ETHERTYPE_IPV4, ipv4_packet(from_ip, to_ip, PROTOCOL_ICMP, icmp));
}

Bytes dhcp_discover(std::uint32_t transaction) {
  Bytes dhcp;
  dhcp.push_back(1);  // request
  dhcp.push_back(1);  // Ethernet
  dhcp.push_back(6);
  dhcp.push_back(0);
  put32(dhcp, transaction);
  put16(dhcp, 0);
  put16(dhcp, 0x8000);                             // broadcast the answer
  for (int i = 0; i < 16; ++i) dhcp.push_back(0);  // ciaddr, yiaddr, siaddr, giaddr
  put(dhcp, GUEST_MAC);
  // resize fills with zeros. 34 bytes are written so far, and 34 + 202 = 236 puts the magic number
  // at the offset where parse_dhcp looks for it.
  dhcp.resize(dhcp.size() + 10 + 64 + 128);  // rest of chaddr, sname, file
  put32(dhcp, DHCP_MAGIC);
  put(dhcp, Bytes{53, 1, 1});        // DISCOVER
  put(dhcp, Bytes{55, 3, 1, 3, 6});  // asks for mask, router, name server
  dhcp.push_back(255);
  return udp_frame(BROADCAST_MAC, NO_ADDRESS, LIMITED_BROADCAST, 68, 67, dhcp);
}

std::optional<ArpReply> parse_arp_reply(const Bytes& frame) {
  // 42 is the 14-byte Ethernet header plus 28 bytes of ARP. The operation is at 14 + 6 = 20, and 2
  // marks a reply.
  if (frame.size() < 42 || get16(frame, 12) != ETHERTYPE_ARP || get16(frame, 20) != 2)
    return std::nullopt;
  return ArpReply{get_array<6>(frame, 22), get_array<4>(frame, 28)};
}

std::optional<Ipv4Packet> parse_ipv4(const Bytes& frame) {
  if (frame.size() < 34 || get16(frame, 12) != ETHERTYPE_IPV4 || frame[14] >> 4 != 4)
    return std::nullopt;
  std::size_t header = static_cast<std::size_t>(frame[14] & 0x0F) * 4;
  std::size_t total = get16(frame, 16);
  // The total length, not the frame size, bounds the payload, so padding on short frames is
  // dropped: a 60-byte frame with a total of 40 and a 20-byte header yields 20 payload bytes.
  if (total < header || frame.size() < 14 + total) return std::nullopt;
  Ipv4Packet packet;
  packet.protocol = frame[23];
  packet.source = get_array<4>(frame, 26);
  packet.destination = get_array<4>(frame, 30);
  packet.payload.assign(frame.begin() + 14 + static_cast<long>(header),
                        frame.begin() + 14 + static_cast<long>(total));
  return packet;
}

std::optional<TcpSegment> parse_tcp(const Ipv4Packet& packet) {
  if (packet.protocol != PROTOCOL_TCP || packet.payload.size() < 20) return std::nullopt;
  const Bytes& p = packet.payload;
  // The number at offset 8 is the acknowledgement, not the sender's sequence number at 4; byte 13
  // holds the flags.
  return TcpSegment{get16(p, 0), get16(p, 2), get32(p, 8), p[13]};
}

std::optional<UdpDatagram> parse_udp(const Ipv4Packet& packet) {
  if (packet.protocol != PROTOCOL_UDP || packet.payload.size() < 8) return std::nullopt;
  const Bytes& p = packet.payload;
  std::size_t length = get16(p, 4);
  if (length < 8 || length > p.size()) return std::nullopt;
  return UdpDatagram{get16(p, 0), get16(p, 2),
                     Bytes(p.begin() + 8, p.begin() + static_cast<long>(length))};
}

std::optional<DhcpMessage> parse_dhcp(const UdpDatagram& datagram) {
  const Bytes& d = datagram.payload;
  // Options start at 240, after the 236 fixed bytes and the magic number; a first byte of 2 marks
  // a server's reply.
  if (d.size() < 240 || d[0] != 2 || get32(d, 236) != DHCP_MAGIC) return std::nullopt;
  DhcpMessage message;
  message.transaction = get32(d, 4);
  message.your_address = get_array<4>(d, 16);
  for (std::size_t at = 240; at < d.size() && d[at] != 255;) {
    std::uint8_t code = d[at];
    // Code 0 is padding, a single byte with no length after it.
    if (code == 0) {
      ++at;
      continue;
    }
    // The first test must come first: it ensures that the length byte exists before the second
    // reads it. An option running past the end rejects the whole message.
    if (at + 2 > d.size() || at + 2 + d[at + 1] > d.size()) return std::nullopt;
    std::size_t length = d[at + 1];
    std::size_t value = at + 2;
    if (code == 53 && length == 1) message.type = d[value];
    // Router and name server options can list several addresses; the first is kept. If a code
    // repeats, the later option wins.
    if (length >= 4) {
      Ipv4 address = get_array<4>(d, value);
      if (code == 54) message.server = address;
      if (code == 3) message.router = address;
      if (code == 6) message.name_server = address;
      if (code == 1) message.subnet_mask = address;
    }
    at = value + length;
  }
  return message;
}

std::string to_hex(const Bytes& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += DIGITS[b >> 4];
    text += DIGITS[b & 15];
  }
  return text;
}

// Reverses to_hex and also accepts capitals. An odd last digit is ignored, and std::stoi throws if
// a pair doesn't start with a number.
Bytes from_hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string text_of(const Ipv4& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

// Picks out the lines that start with "frame " and skips other output; 6 is the length of that
// prefix. A line with nothing after it gives an empty frame.
std::vector<Bytes> frames_printed(const std::string& out) {
  std::vector<Bytes> frames;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("frame ", 0) == 0) frames.push_back(from_hex(line.substr(6)));
  return frames;
}

}  // namespace ravelink_test

/*
 * Decides whether an outgoing Ethernet frame may pass, and words the reason when it may not. ARP
 * passes, IPv4 and IPv6 go to their own checks, and other ethertypes are dropped. IP packets pass
 * when addressed to the host alias, with narrow exceptions for DHCP and neighbour discovery.
 * Nothing is remembered between calls, so each fragment is judged alone.
 */
#include "outside_guard.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace net {

namespace {

constexpr std::size_t ETHERNET_HEADER = 14;
constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint16_t ETHERTYPE_ARP = 0x0806;
constexpr std::uint16_t ETHERTYPE_IPV6 = 0x86DD;

constexpr std::uint8_t PROTOCOL_UDP = 17;
constexpr std::uint8_t PROTOCOL_ICMPV6 = 58;
constexpr std::uint16_t DHCP_SERVER_PORT = 67;

constexpr std::array<std::uint8_t, 4> HOST_ALIAS{10, 0, 2, 2};
constexpr std::array<std::uint8_t, 4> LIMITED_BROADCAST{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 16> HOST_ALIAS6{0xfe, 0xc0, 0, 0, 0, 0, 0, 0,
                                                   0,    0,    0, 0, 0, 0, 0, 2};

// Router solicitation and advertisement, neighbour solicitation and advertisement.
constexpr std::uint8_t NDP_FIRST_TYPE = 133;
constexpr std::uint8_t NDP_LAST_TYPE = 136;

// Reads a big-endian number; the caller must first make sure that at + 1 lies inside the span.
std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

template <std::size_t N>
bool equals(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& value) {
  return bytes.size() >= N && std::equal(value.begin(), value.end(), bytes.begin());
}

GuardVerdict dropped(std::string why) {
  return {false, std::move(why)};
}

// The address must hold 4 or 16 bytes to suit the family. The "?" remains if the conversion fails.
std::string address_text(int family, std::span<const std::uint8_t> address) {
  char text[INET6_ADDRSTRLEN] = "?";
  inet_ntop(family, address.data(), text, sizeof text);
  return text;
}

GuardVerdict inspect_ipv4(std::span<const std::uint8_t> packet) {
  if (packet.size() < 20 || packet[0] >> 4 != 4) return dropped("with a malformed IPv4 header");
  // The low four bits count 32-bit words: 5 means 20 bytes, 15 means 60 with options. The UDP
  // header starts after this length, not always at byte 20.
  std::size_t header = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  if (header < 20 || packet.size() < header) return dropped("with a malformed IPv4 header");
  std::span<const std::uint8_t> destination = packet.subspan(16, 4);
  if (equals(destination, HOST_ALIAS)) return {true, {}};
  // A client without an address yet broadcasts to the virtual DHCP server;
  // slirp answers it itself. Only a first fragment carries the port.
  bool first_fragment = (be16(packet, 6) & 0x1FFF) == 0;
  // The destination port is the second pair of UDP bytes: after a 20-byte header it sits at bytes
  // 22 and 23, so the packet needs at least 24.
  if (equals(destination, LIMITED_BROADCAST) && packet[9] == PROTOCOL_UDP && first_fragment &&
      packet.size() >= header + 4 && be16(packet, header + 2) == DHCP_SERVER_PORT)
    return {true, {}};
  return dropped("to " + address_text(AF_INET, destination));
}

// Needs all 16 address bytes. The masks ignore the multicast flags, so ff02 and ff12 both match,
// and take fe80 to febf as link-local. The last test compares only the first 8 bytes, which covers
// fec0::/64.
bool link_scope(std::span<const std::uint8_t> address) {
  bool multicast = address[0] == 0xff && (address[1] & 0x0F) == 0x02;
  bool link_local = address[0] == 0xfe && (address[1] & 0xC0) == 0x80;
  bool virtual_prefix = std::equal(HOST_ALIAS6.begin(), HOST_ALIAS6.begin() + 8, address.begin());
  return multicast || link_local || virtual_prefix;
}

GuardVerdict inspect_ipv6(std::span<const std::uint8_t> packet) {
  // The fixed header fills 40 bytes, so the ICMPv6 type, at byte 40, needs a longer packet.
  if (packet.size() < 40 || packet[0] >> 4 != 6) return dropped("with a malformed IPv6 header");
  std::span<const std::uint8_t> destination = packet.subspan(24, 16);
  if (equals(destination, HOST_ALIAS6)) return {true, {}};
  // Neighbour discovery carries no extension headers and stays on the link.
  if (packet[6] == PROTOCOL_ICMPV6 && packet.size() > 40 && packet[40] >= NDP_FIRST_TYPE &&
      packet[40] <= NDP_LAST_TYPE && link_scope(destination))
    return {true, {}};
  return dropped("to " + address_text(AF_INET6, destination));
}

}  // namespace

GuardVerdict inspect_outgoing(std::span<const std::uint8_t> frame) {
  // Must come first, as the type is read from bytes 12 and 13. A frame of exactly 14 bytes leaves
  // an empty payload, which both IP checks refuse.
  if (frame.size() < ETHERNET_HEADER) return dropped("shorter than its header");
  std::uint16_t type = be16(frame, 12);
  std::span<const std::uint8_t> payload = frame.subspan(ETHERNET_HEADER);
  switch (type) {
    case ETHERTYPE_ARP:
      return {true, {}};
    case ETHERTYPE_IPV4:
      return inspect_ipv4(payload);
    case ETHERTYPE_IPV6:
      return inspect_ipv6(payload);
    default: {
      char text[32];
      // VLAN-tagged frames end here too, since their tag, 0x8100, stands where the type is read.
      std::snprintf(text, sizeof text, "of ethertype 0x%04x", type);
      return dropped(text);
    }
  }
}

}  // namespace net

// Ethernet frames the network tests put on a real wire, and the fields they read back
// from the frames that arrive. Checksums are computed, so real stacks accept them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravelink_test {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Ipv4 = std::array<std::uint8_t, 4>;

constexpr Mac GUEST_MAC{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr Mac BROADCAST_MAC{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr Ipv4 NO_ADDRESS{0, 0, 0, 0};
constexpr Ipv4 LIMITED_BROADCAST{255, 255, 255, 255};

constexpr std::uint8_t PROTOCOL_ICMP = 1;
constexpr std::uint8_t PROTOCOL_TCP = 6;
constexpr std::uint8_t PROTOCOL_UDP = 17;
constexpr std::uint8_t TCP_SYN = 0x02;
constexpr std::uint8_t TCP_RST = 0x04;
constexpr std::uint8_t TCP_ACK = 0x10;

// Whole frames.
Bytes arp_request(const Mac& sender_mac, const Ipv4& sender, const Ipv4& target);
Bytes udp_frame(const Mac& to, const Ipv4& from_ip, const Ipv4& to_ip, std::uint16_t from_port,
                std::uint16_t to_port, const Bytes& payload);
Bytes tcp_syn(const Mac& to, const Ipv4& from_ip, const Ipv4& to_ip, std::uint16_t from_port,
              std::uint16_t to_port, std::uint32_t sequence);
Bytes icmp_echo_request(const Mac& to, const Ipv4& from_ip, const Ipv4& to_ip,
                        std::uint16_t identifier, std::uint16_t sequence, const Bytes& data);
// A DHCP DISCOVER from GUEST_MAC, broadcast.
Bytes dhcp_discover(std::uint32_t transaction);

// What a received frame says, as far as the tests look.
struct Ipv4Packet {
  Ipv4 source{}, destination{};
  std::uint8_t protocol = 0;
  Bytes payload;  // after the IP header
};
struct ArpReply {
  Mac sender_mac{};
  Ipv4 sender{};
};
struct TcpSegment {
  std::uint16_t source_port = 0, destination_port = 0;
  std::uint32_t acknowledgement = 0;
  std::uint8_t flags = 0;
};
struct UdpDatagram {
  std::uint16_t source_port = 0, destination_port = 0;
  Bytes payload;
};
struct DhcpMessage {
  std::uint32_t transaction = 0;
  Ipv4 your_address{};
  std::uint8_t type = 0;  // option 53
  std::optional<Ipv4> server, router, name_server, subnet_mask;
};

std::optional<ArpReply> parse_arp_reply(const Bytes& frame);
std::optional<Ipv4Packet> parse_ipv4(const Bytes& frame);
std::optional<TcpSegment> parse_tcp(const Ipv4Packet& packet);
std::optional<UdpDatagram> parse_udp(const Ipv4Packet& packet);
std::optional<DhcpMessage> parse_dhcp(const UdpDatagram& datagram);

std::string to_hex(const Bytes& bytes);
Bytes from_hex(const std::string& text);
std::string text_of(const Ipv4& address);

// The frames a guest "exchange" run printed as "frame HEX" lines.
std::vector<Bytes> frames_printed(const std::string& out);

}  // namespace ravelink_test

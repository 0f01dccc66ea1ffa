// The guard in front of the user-mode network, frame by frame.
#include "net/outside_guard.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Twelve filler bytes stand for the two addresses, then the type follows high byte first: 0x0806
// becomes 08 06. The payload thus starts at offset 14.
Bytes ethernet(std::uint16_t type, const Bytes& payload) {
  Bytes frame(12, 0x11);
  frame.push_back(static_cast<std::uint8_t>(type >> 8));
  frame.push_back(static_cast<std::uint8_t>(type));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// An IPv4 header (no options unless IHL says so) to TO, then PAYLOAD.
Bytes ipv4(const Bytes& to, std::uint8_t protocol, const Bytes& payload, std::uint8_t ihl = 5,
           std::uint16_t fragment = 0) {
  // The first byte joins version 4 and the header length, 0x45 for an IHL of 5. Total length and
  // checksum stay zero, so these frames suit only code that doesn't check either.
  Bytes p{static_cast<std::uint8_t>(0x40 | ihl),
          0,
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(fragment >> 8),
          static_cast<std::uint8_t>(fragment),
          64,
          protocol,
          0,
          0,
          10,
          0,
          2,
          15};
  p.insert(p.end(), to.begin(), to.end());
  // The header is fitted to IHL * 4 bytes. An IHL of 6 adds four zero option bytes and moves the
  // payload to offset 24; an IHL of 4 cuts the header to 16 bytes and takes the destination
  // address with it.
  p.resize(static_cast<std::size_t>(ihl) * 4, 0);
  p.insert(p.end(), payload.begin(), payload.end());
  return ethernet(0x0800, p);
}

// A bare UDP header: source port 0x9c40 (40000), the given destination port at offset 2, length 8
// and no checksum.
Bytes udp_to(std::uint16_t port) {
  return {0x9c, 0x40, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port), 0, 8,
          0,    0};
}

Bytes ipv6(const Bytes& to, std::uint8_t next, const Bytes& payload) {
  // Only the low byte of the payload length is filled in, so payloads have to stay under 256
  // bytes. The hop limit is 255, the value neighbour discovery requires.
  Bytes p{0x60, 0, 0, 0, 0, static_cast<std::uint8_t>(payload.size()), next, 255};
  p.resize(24, 0);  // source ::
  p.insert(p.end(), to.begin(), to.end());
  p.insert(p.end(), payload.begin(), payload.end());
  return ethernet(0x86DD, p);
}

const Bytes HOST_ALIAS{10, 0, 2, 2};
const Bytes BROADCAST{255, 255, 255, 255};
const Bytes HOST_ALIAS6{0xfe, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
// The multicast group ff02::1:ff00:2, which a solicitation for an address ending in 00:0002, such
// as HOST_ALIAS6, is sent to.
const Bytes SOLICITED_NODE{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0, 0, 2};
const Bytes LINK_LOCAL{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const Bytes DOCUMENTATION6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// The first byte is the ICMPv6 type. This one and the echo request differ in nothing else, so the
// link-local cases show that the type decides.
const Bytes NEIGHBOUR_SOLICITATION{135, 0, 0, 0};
const Bytes ECHO_REQUEST6{128, 0, 0, 0};

struct Case {
  const char* name;
  Bytes frame;
  bool allowed;
  std::string why;  // of a dropped frame
};

TEST(OutsideGuard, AllowsOnlyWhatStaysOnThisMachine) {
  // Several rows differ from an allowed one in a single respect. With options, the port sits at
  // offset 26 of the packet instead of 22, so a fixed offset would miss it. A later fragment
  // carries no UDP header, so its bytes that look like port 67 must not count, and the TCP
  // broadcast holds the same port bytes under another protocol.
  const Case cases[] = {
      {"arp", ethernet(0x0806, Bytes(28, 0)), true, ""},
      {"tcp to the host alias", ipv4(HOST_ALIAS, 6, Bytes(20, 0)), true, ""},
      {"udp to the host alias", ipv4(HOST_ALIAS, 17, udp_to(7)), true, ""},
      {"dhcp broadcast", ipv4(BROADCAST, 17, udp_to(67)), true, ""},
      {"dhcp broadcast behind options", ipv4(BROADCAST, 17, udp_to(67), 6), true, ""},
      {"other broadcast", ipv4(BROADCAST, 17, udp_to(137)), false, "to 255.255.255.255"},
      {"later fragment to port 67", ipv4(BROADCAST, 17, udp_to(67), 5, 0x0010), false,
       "to 255.255.255.255"},
      {"tcp broadcast", ipv4(BROADCAST, 6, udp_to(67)), false, "to 255.255.255.255"},
      {"outside", ipv4({192, 0, 2, 1}, 6, Bytes(20, 0)), false, "to 192.0.2.1"},
      {"name server", ipv4({10, 0, 2, 3}, 17, udp_to(53)), false, "to 10.0.2.3"},
      {"another virtual address", ipv4({10, 0, 2, 9}, 6, Bytes(20, 0)), false, "to 10.0.2.9"},
      {"ipv4 header cut", ethernet(0x0800, {0x45, 0, 0}), false, "with a malformed IPv4 header"},
      {"ihl below 5", ipv4(HOST_ALIAS, 6, {}, 4), false, "with a malformed IPv4 header"},
      {"version 6 in an ipv4 frame", ethernet(0x0800, Bytes(20, 0x60)), false,
       "with a malformed IPv4 header"},
      {"ipv6 to the host alias", ipv6(HOST_ALIAS6, 6, Bytes(20, 0)), true, ""},
      {"neighbour solicitation", ipv6(SOLICITED_NODE, 58, NEIGHBOUR_SOLICITATION), true, ""},
      {"neighbour discovery on link-local", ipv6(LINK_LOCAL, 58, NEIGHBOUR_SOLICITATION), true, ""},
      {"echo to link-local", ipv6(LINK_LOCAL, 58, ECHO_REQUEST6), false, "to fe80::2"},
      {"neighbour solicitation sent outside", ipv6(DOCUMENTATION6, 58, NEIGHBOUR_SOLICITATION),
       false, "to 2001:db8::1"},
      {"udp to link multicast", ipv6(SOLICITED_NODE, 17, udp_to(5353)), false, "to ff02::1:ff00:2"},
      {"ipv6 header cut", ethernet(0x86DD, Bytes(30, 0x60)), false, "with a malformed IPv6 header"},
      {"other ethertype", ethernet(0x88cc, Bytes(30, 0)), false, "of ethertype 0x88cc"},
      {"runt", Bytes(13, 0), false, "shorter than its header"},
  };
  for (const Case& c : cases) {
    net::GuardVerdict verdict = net::inspect_outgoing(c.frame);
    EXPECT_EQ(verdict.allowed, c.allowed) << c.name;
    // The reason is compared for dropped frames only; the empty strings in the allowed rows are
    // never checked.
    if (!c.allowed) {
      EXPECT_EQ(verdict.why, c.why) << c.name;
    }
  }
}

}  // namespace

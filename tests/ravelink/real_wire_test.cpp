// ravelink on real wires: the user-mode network (slirp) and the Linux network stack over
// a TAP device. Every test runs in a network namespace of its own, which has no route to
// anywhere: whatever the guest sends cannot leave this machine even if a guard fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guest_run.hpp"
#include "network_namespace.hpp"
#include "packets.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;
using namespace ravelink_test;

// These must agree with the texts in the DHCP test below: the offer gives the guest .15 and names
// .2 as router and .3 as name server.
constexpr Ipv4 GUEST{10, 0, 2, 15};
constexpr Ipv4 HOST_ALIAS{10, 0, 2, 2};
constexpr Ipv4 NAME_SERVER{10, 0, 2, 3};
constexpr Ipv4 OUTSIDE{192, 0, 2, 1};  // a documentation address
constexpr const char* EXCHANGE_MS = "1500";

// The guest transmits FRAMES through ravelink, then reports every frame it receives.
Outcome exchange(const std::string& wire, const std::vector<Bytes>& frames) {
  Sandbox sandbox;
  std::vector<std::string> args = {wire, PROGRAM_NET_CLIENT, "exchange", EXCHANGE_MS};
  // The frames travel as hex arguments after the time, in the order of the vector.
  for (const Bytes& frame : frames) args.push_back(to_hex(frame));
  Options options;
  options.daemons = {PROGRAM_RAVELINK};
  return sandbox.run("--net", args, options);
}

// Keeps the arrival order and leaves out what parse_ipv4 refuses, ARP replies among them; tests
// that need those go through frames_printed themselves.
std::vector<Ipv4Packet> ipv4_packets(const Outcome& outcome) {
  std::vector<Ipv4Packet> packets;
  for (const Bytes& frame : frames_printed(outcome.out))
    if (auto packet = parse_ipv4(frame)) packets.push_back(*packet);
  return packets;
}

// A TCP listener on the host's loopback; its port.
struct Listener {
  int fd = -1;
  // Stays 0 unless bind, listen and getsockname all succeed, so a test can check it instead of a
  // separate error.
  std::uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0 here, so the kernel picks a free one; getsockname then
    // writes the chosen port back into the same structure.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 4) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  // Takes one waiting connection off the queue and closes it at once, so a second true needs a
  // second connection.
  bool has_connection() const {
    int accepted = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0) return false;
    close(accepted);
    return true;
  }
};

int set_nonblocking(int fd) {
  // The flags already set are read first and kept. The result is 0 on success and -1 on failure.
  return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// ---------------------------------------------------------------------------------------
// slirp

TEST(Slirp, DhcpDiscoverIsAnsweredWithAnOffer) {
  ENTER_OWN_NETWORK();
  constexpr std::uint32_t TRANSACTION = 0x5eed1234;
  Outcome outcome = exchange("slirp", {dhcp_discover(TRANSACTION)});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::optional<DhcpMessage> offer;
  for (const Ipv4Packet& packet : ipv4_packets(outcome)) {
    auto udp = parse_udp(packet);
    // DHCP servers answer from port 67 to port 68; other traffic is passed over.
    if (!udp || udp->source_port != 67 || udp->destination_port != 68) continue;
    // The transaction number ties the answer to this request. If several match, the last one is
    // checked.
    if (auto dhcp = parse_dhcp(*udp); dhcp && dhcp->transaction == TRANSACTION) offer = dhcp;
  }
  ASSERT_TRUE(offer) << outcome.out;
  EXPECT_EQ(offer->type, 2);  // OFFER
  EXPECT_EQ(text_of(offer->your_address), "10.0.2.15");
  // Has to hold before the three optionals are dereferenced below.
  ASSERT_TRUE(offer->router && offer->name_server && offer->subnet_mask);
  EXPECT_EQ(text_of(*offer->router), "10.0.2.2");
  EXPECT_EQ(text_of(*offer->name_server), "10.0.2.3");
  EXPECT_EQ(text_of(*offer->subnet_mask), "255.255.255.0");
}

TEST(Slirp, HostAliasReachesTheHostsLoopback) {
  ENTER_OWN_NETWORK();
  // Opened after the namespace is entered: a socket belongs to the namespace it was created in,
  // and the run started below inherits that same loopback.
  Listener listener;
  ASSERT_NE(listener.port, 0);
  constexpr std::uint32_t SEQUENCE = 1000;
  // The ARP request goes first because it carries the guest's MAC and address, which the peer can
  // learn before it must answer the SYN. All frames are built before the run, so the MAC from the
  // ARP reply cannot be used; the SYN goes to the broadcast MAC instead.
  Outcome outcome = exchange(
      "slirp", {arp_request(GUEST_MAC, GUEST, HOST_ALIAS),
                tcp_syn(BROADCAST_MAC, GUEST, HOST_ALIAS, 40000, listener.port, SEQUENCE)});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  bool arp_answered = false, syn_answered = false;
  for (const Bytes& frame : frames_printed(outcome.out))
    if (auto arp = parse_arp_reply(frame)) arp_answered |= arp->sender == HOST_ALIAS;
  for (const Ipv4Packet& packet : ipv4_packets(outcome)) {
    auto tcp = parse_tcp(packet);
    // A SYN uses up one sequence number, so 1000 is acknowledged as 1001. The flags must be
    // exactly SYN and ACK (0x12); a refusal with RST and ACK (0x14) does not count.
    if (tcp && packet.source == HOST_ALIAS && tcp->source_port == listener.port &&
        tcp->flags == (TCP_SYN | TCP_ACK) && tcp->acknowledgement == SEQUENCE + 1)
      syn_answered = true;
  }
  EXPECT_TRUE(arp_answered) << outcome.out;
  EXPECT_TRUE(syn_answered) << outcome.out;
  // Can be checked after the run, since the kernel completes connections into the listen queue
  // without waiting for an accept.
  EXPECT_TRUE(listener.has_connection());
  EXPECT_EQ(outcome.err, "");
}

TEST(Slirp, FramesBoundOutsideAreDroppedAndReported) {
  ENTER_OWN_NETWORK();
  Listener listener;  // what the outside address would be, were it reached
  Bytes query{0x12, 0x34, 1,   0,   0,   1, 0,   0,   0,   0, 0, 0, 7, 'e', 'x',
              'a',  'm',  'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 1, 0, 1};
  // Two frames go to OUTSIDE, which gives the report-once check at the end two drops to work on,
  // and one goes to NAME_SERVER. An ARP reply is not IPv4, so the loop over packets needs no
  // exception for it.
  Outcome outcome =
      exchange("slirp", {arp_request(GUEST_MAC, GUEST, HOST_ALIAS),
                         tcp_syn(BROADCAST_MAC, GUEST, OUTSIDE, 40001, listener.port, 1),
                         icmp_echo_request(BROADCAST_MAC, GUEST, OUTSIDE, 7, 1, {1, 2, 3}),
                         udp_frame(BROADCAST_MAC, GUEST, NAME_SERVER, 40002, 53, query)});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  // Nothing answers: no reset, no unreachable report, no name server reply.
  for (const Ipv4Packet& packet : ipv4_packets(outcome))
    ADD_FAILURE() << "a packet came back from " << text_of(packet.source);
  EXPECT_NE(outcome.err.find("dropped a frame to 192.0.2.1"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("dropped a frame to 10.0.2.3"), std::string::npos) << outcome.err;
  // Each destination is reported once.
  EXPECT_EQ(outcome.err.find("192.0.2.1"), outcome.err.rfind("192.0.2.1")) << outcome.err;
}

// ---------------------------------------------------------------------------------------
// TAP: the Linux stack as the peer

TEST(Tap, LinuxAnswersArpAndEchoAndReceivesDatagrams) {
  ENTER_OWN_NETWORK();
  REQUIRE_TAP();
  constexpr Ipv4 LINUX{10, 0, 3, 1};
  // In the same /24 as LINUX, so the kernel's replies go straight out of vtap0 by the route that
  // comes with its address.
  constexpr Ipv4 ME{10, 0, 3, 2};
  // The && chain gives 0 only when all three commands succeed. The device must be up before the
  // guest run attaches to it by name.
  ASSERT_EQ(std::system("ip tuntap add dev vtap0 mode tap && "
                        "ip addr add 10.0.3.1/24 dev vtap0 && ip link set vtap0 up"),
            0);
  // Serves twice: as the handle for the interface query, then as the receiver of the guest's
  // datagram.
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "vtap0");
  // The kernel gives a new TAP device a random MAC, so it is read back here for the unicast frames
  // and the ARP check.
  ASSERT_EQ(ioctl(udp, SIOCGIFHWADDR, &request), 0);
  Mac linux_mac{};
  std::memcpy(linux_mac.data(), request.ifr_hwaddr.sa_data, linux_mac.size());

  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(5555);
  inet_pton(AF_INET, "10.0.3.1", &bound.sin_addr);
  // Bound before the run, so that the datagram waits in the socket's buffer until it is read after
  // the guest has ended.
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  // If the datagram never came, recvfrom then returns -1 and the length check fails, where a
  // blocking socket would hang the test.
  ASSERT_EQ(set_nonblocking(udp), 0);

  const Bytes ping_data{'v', 'e', 'l', 'm', 'o', 'r', 'a'};
  const Bytes greeting{'h', 'e', 'l', 'l', 'o', ' ', 'l', 'i', 'n', 'u', 'x'};
  // The ARP request leads again: from it the kernel learns the MAC that belongs to ME before it
  // has to send the echo reply.
  Outcome outcome =
      exchange("tap:vtap0", {arp_request(GUEST_MAC, ME, LINUX),
                             icmp_echo_request(linux_mac, ME, LINUX, 77, 3, ping_data),
                             udp_frame(linux_mac, ME, LINUX, 40000, 5555, greeting)});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;

  bool arp_answered = false, echo_answered = false;
  for (const Bytes& frame : frames_printed(outcome.out))
    if (auto arp = parse_arp_reply(frame))
      arp_answered |= arp->sender == LINUX && arp->sender_mac == linux_mac;
  for (const Ipv4Packet& packet : ipv4_packets(outcome)) {
    const Bytes& p = packet.payload;
    // An echo reply is an 8-byte header and the data sent, here 8 + 7 = 15 bytes. Byte 0 is type
    // 0, bytes 4 and 5 hold the identifier 77 and bytes 6 and 7 the sequence 3, high byte first.
    // The size is compared first, so the indexing stays inside the payload.
    if (packet.source == LINUX && packet.protocol == PROTOCOL_ICMP &&
        p.size() == 8 + ping_data.size() && p[0] == 0 && p[4] == 0 && p[5] == 77 && p[6] == 0 &&
        p[7] == 3 && Bytes(p.begin() + 8, p.end()) == ping_data)
      echo_answered = true;
  }
  EXPECT_TRUE(arp_answered) << outcome.out;
  EXPECT_TRUE(echo_answered) << outcome.out;

  // Larger than the 11-byte greeting, so extra bytes would show up as a wrong length instead of
  // being cut off.
  std::uint8_t received[64];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  ssize_t n =
      recvfrom(udp, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  // Must stop the test on failure: a negative n would make a bad range in the next check.
  ASSERT_EQ(n, static_cast<ssize_t>(greeting.size()));
  EXPECT_EQ(Bytes(received, received + n), greeting);
  EXPECT_EQ(ntohs(from.sin_port), 40000);
  char from_text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &from.sin_addr, from_text, sizeof from_text);
  EXPECT_STREQ(from_text, "10.0.3.2");
  close(udp);
}

}  // namespace

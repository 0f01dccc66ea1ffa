// lynxwire with the Linux network stack as its peer, over a TAP device inside a network
// namespace each test makes, with dnsmasq serving DHCP and names from a hosts file there.
// Nothing leaves the namespace: it has no route anywhere else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "guest_run.hpp"
#include "lynx_support.hpp"

namespace {

using namespace lynx_test;
namespace fs = std::filesystem;

// Checks how lynxwire gets and loses its addresses, and in one test the traffic that then flows,
// by running a scripted client against a real Linux interface. A test first makes the interface,
// then starts a Dnsmasq where DHCP is wanted, and only then calls run_client, whose output and
// error text it compares with the expected reports. Threads act on the Linux side while the client
// runs: they wait for the lease to appear in the lease file, then ping, stop or restart the
// server. They are joined before their results are read. LYNX_SLOW chooses between the quick tests
// and the two that wait out a lease.
constexpr const char* TAP = "tap:vtap0";
// Follows from the guest's hardware address 52:54:00:12:34:56: bit 2 of the first byte is flipped
// (52 becomes 50) and ff:fe goes in the middle, giving 5054:ff:fe12:3456 behind the prefix. A
// change of hardware address changes this, the config lines expected below and the search in
// leased().
constexpr const char* GUEST_V6 = "fec0::5054:ff:fe12:3456";

// vtap0 with 10.0.3.1/24 and fec0::1/64, no duplicate address detection delays.
bool make_tap(const char* ipv4_cidr) {
  // The order matters: a new interface takes its settings from conf/default, so accept_dad has to
  // be cleared before vtap0 is created. With nodad the address fec0::1 is usable at once, which
  // the bind in the first test needs.
  std::string commands =
      "echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad && "
      "ip tuntap add dev vtap0 mode tap && ip addr add " +
      std::string(ipv4_cidr) +
      " dev vtap0 && ip -6 addr add fec0::1/64 dev vtap0 nodad && ip link set vtap0 up";
  // The commands are chained with &&, so a failure at any step gives a non-zero status, and
  // MAKE_TAP_OR_SKIP turns that into a skipped test.
  return std::system(commands.c_str()) == 0;
}

// dnsmasq in the foreground on vtap0: leases from RANGE, names from the hosts file, and
// any EXTRA options.
class Dnsmasq {
 public:
  // EXTRA is kept as a member so that a later start() with another range passes the same options
  // again.
  explicit Dnsmasq(const std::string& range, std::vector<std::string> extra = {})
      : dir_(fs::temp_directory_path() / "lynx-dnsmasq"), extra_(std::move(extra)) {
    // The process id keeps test programs running at the same time out of each other's directory.
    // += on a path adds no separator, so the result is one name such as lynx-dnsmasq-1234.
    dir_ += "-" + std::to_string(getpid());
    fs::create_directories(dir_);
    // peer.test has both an IPv4 and an IPv6 address, so the two kinds of lookup can be told
    // apart. The name "config" is there to show that it can be looked up like any other.
    std::ofstream(dir_ / "hosts") << "10.0.3.77 peer.test\nfec0::77 peer.test\n10.0.3.78 config\n";
    start(range);
  }
  ~Dnsmasq() {
    // The server goes first, since its log, lease and pid files are in the directory removed next.
    // The error_code overload keeps remove_all from throwing out of the destructor.
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Also called again after stop() to change the range. It returns once the pid file has content
  // or ten seconds have passed, without telling the two apart.
  void start(const std::string& range) {
    std::vector<std::string> args = {
        "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--user=root",
        "--interface=vtap0", "--bind-interfaces", "--except-interface=lo", "--no-resolv",
        "--no-hosts", "--addn-hosts=" + (dir_ / "hosts").string(), "--dhcp-authoritative",
        // No ping of an address before it is offered: the
        // check holds the offer back for seconds, near the
        // guest's fallback to its static address.
        "--no-ping", "--dhcp-range=" + range, "--dhcp-leasefile=" + (dir_ / "leases").string(),
        "--pid-file=" + (dir_ / "pid").string(), "--log-facility=" + (dir_ / "log").string()};
    args.insert(args.end(), extra_.begin(), extra_.end());
    std::error_code ignored;
    // A pid file left by an earlier start would end the wait below at once, before the new server
    // has bound its sockets.
    fs::remove(dir_ / "pid", ignored);
    pid_ = fork();
    if (pid_ == 0) {
      // execvp wants writable pointers ended by a null one. They point into args, which stays
      // alive in the child until the program is replaced.
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp("dnsmasq", argv.data());
      // Reached only when execvp fails. _exit ends the child without running the exit handlers or
      // flushing the stdio buffers it shares by copy with the test program.
      _exit(127);
    }
    // dnsmasq writes its pid file once its sockets are bound: a guest started before that
    // could have its first DHCP request go unheard, and on a busy machine its retry may
    // come after the static fallback.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (guest::read_file(dir_ / "pid").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void stop() {
    // Makes a second stop() harmless, as when a test has stopped the server and the destructor
    // runs later. It also keeps kill away from 0 and -1, which would signal a whole process group
    // or every process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting for the process to end means that its sockets are closed before a following start()
    // binds the same ones.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // True once a lease for the guest's hardware address is recorded.
  bool leased() const {
    // Reads the file afresh on each call, so threads can poll it while the server runs. The file
    // is the server's record: a lease in it does not yet mean that the guest has finished
    // configuring itself.
    return guest::read_file(dir_ / "leases").find("52:54:00:12:34:56") != std::string::npos;
  }
  // Belongs between stop() and start(): dnsmasq reads the lease file when it starts, and an old
  // entry would also make leased() true for the new server straight away.
  void forget_leases() const {
    std::error_code ignored;
    fs::remove(dir_ / "leases", ignored);
  }

 private:
  fs::path dir_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
};

// The Linux side's link-local address on vtap0, from its hardware address.
[[maybe_unused]] std::string linux_link_local() {
  // The socket carries no traffic; the interface ioctl just needs some socket to be called on.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "vtap0");
  ioctl(fd, SIOCGIFHWADDR, &request);
  close(fd);
  // The same derivation as for GUEST_V6, here from six bytes read at run time. For
  // 02:00:00:12:34:56 it prints fe80::0:ff:fe12:3456, because the first group is (0x02 ^ 2) << 8 |
  // 0.
  auto* m = reinterpret_cast<unsigned char*>(request.ifr_hwaddr.sa_data);
  char text[64];
  std::snprintf(text, sizeof text, "fe80::%x:%x:%x:%x", (m[0] ^ 2) << 8 | m[1], m[2] << 8 | 0xff,
                0xfe << 8 | m[3], m[4] << 8 | m[5]);
  return text;
}

// The Internet checksum: the ones' complement of the sum of big-endian 16-bit words. For the IPv4
// request of attempt 0 in ping() the words 0800, 0000, 4c59, 0000, 6c79 and 6e78 add up to 12f4a,
// the carry folds in to give 2f4b, and the result is d0b4.
std::uint16_t checksum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (size % 2) sum += std::uint32_t(bytes[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// One echo request from the Linux side to ADDRESS over a raw socket, retried a few times;
// true when a reply with its identifier came back.
[[maybe_unused]] bool ping(const std::string& address) {
  // A colon occurs in IPv6 addresses only, so it is enough to choose the family.
  bool v6 = address.find(':') != std::string::npos;
  int fd = v6 ? socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6)
              : socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  sockaddr_storage to{};
  socklen_t to_length;
  if (v6) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&to);
    six->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address.c_str(), &six->sin6_addr);
    to_length = sizeof *six;
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&to);
    four->sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &four->sin_addr);
    to_length = sizeof *four;
  }
  bool answered = false;
  for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
    // An echo request header of eight bytes and four bytes of data: type (128 for ICMPv6, 8 for
    // ICMP), code, two checksum bytes, the identifier 4c 59, and the attempt as sequence number.
    std::uint8_t request[12] = {std::uint8_t(v6 ? 128 : 8), 0,   0,   0,   0x4c, 0x59, 0,
                                std::uint8_t(attempt),      'l', 'y', 'n', 'x'};
    // On a raw ICMPv6 socket the kernel fills in the checksum, which there also covers the IPv6
    // addresses. For IPv4 the sender has to do it, over a request whose checksum bytes are still
    // zero.
    if (!v6) {
      std::uint16_t sum = checksum(request, sizeof request);
      request[2] = std::uint8_t(sum >> 8);
      request[3] = std::uint8_t(sum);
    }
    // The result is not looked at: a request that could not go out, for instance while the guest
    // is still unreachable, simply gets no reply and is sent again in the next attempt.
    sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), to_length);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is looked at again; an attempt can
      // therefore overrun its 500 ms by about one slice.
      if (poll(&entry, 1, 100) <= 0) continue;
      std::uint8_t reply[1500];
      ssize_t n = recv(fd, reply, sizeof reply, 0);
      // IPv4 raw sockets deliver the IP header too; IPv6 ones do not.
      std::size_t at = v6 ? 0 : std::size_t(reply[0] & 0x0f) * 4;
      // A raw socket also hands over other ICMP messages, so length, type (129 or 0) and
      // identifier must all match. An IPv4 header starting with 0x45 puts the ICMP part at 5 * 4 =
      // 20. The sequence number is not compared: a late reply to an earlier attempt counts too.
      if (n >= ssize_t(at + 8) && reply[at] == (v6 ? 129 : 0) && reply[at + 4] == 0x4c &&
          reply[at + 5] == 0x59)
        answered = true;
    }
  }
  close(fd);
  return answered;
}

// A macro and not a function because GTEST_SKIP returns from the function it stands in, which has
// to be the test body.
#define MAKE_TAP_OR_SKIP(cidr)                                  \
  do {                                                          \
    ENTER_OWN_NETWORK();                                        \
    if (!make_tap(cidr)) GTEST_SKIP() << "no TAP devices here"; \
  } while (0)

#ifndef LYNX_SLOW
TEST(LynxwireTap, LeaseNamesPingsAndIpv6WithLinux) {
  MAKE_TAP_OR_SKIP("10.0.3.1/24");
  // The range holds a single address, so the tests know beforehand which one the guest gets.
  Dnsmasq dnsmasq("10.0.3.50,10.0.3.50,2m");
  // A TCP server on the Linux side's IPv6 address.
  int server = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fec0::1", &address.sin6_addr);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  // The port was left at 0, so bind picked a free one; this reads it back for the client's tcp:
  // address.
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string port = std::to_string(ntohs(address.sin6_port));
  std::vector<std::uint8_t> up;
  std::thread peer([&] {
    int fd = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    up = read_to_end(fd, 20000);
    send_pattern(fd, 100000);
    close(fd);
  });
  bool ping4 = false, ping6 = false;
  std::thread pinger([&] {
    // Up to 200 waits of 50 ms, ten seconds in all. If no lease appears, the pings are tried
    // anyway and the expectations at the end fail.
    for (int i = 0; i < 200 && !dnsmasq.leased(); ++i) usleep(50000);
    ping4 = ping("10.0.3.50");
    ping6 = ping(GUEST_V6);
  });
  std::string link_local = linux_link_local();
  guest::Outcome outcome = run_client(TAP, {"configured",
                                            "10000",
                                            "open",
                                            "1",
                                            "icmp:10.0.3.1",
                                            "write",
                                            "1",
                                            "four",
                                            "readtext",
                                            "1",
                                            "100",
                                            "open",
                                            "2",
                                            "icmp:fec0::1",
                                            "write",
                                            "2",
                                            "six",
                                            "readtext",
                                            "2",
                                            "100",
                                            "open",
                                            "3",
                                            "icmp:" + link_local,
                                            "write",
                                            "3",
                                            "local",
                                            "readtext",
                                            "3",
                                            "100",
                                            "open",
                                            "4",
                                            "dns:peer.test",
                                            "readtext",
                                            "4",
                                            "100",
                                            "open",
                                            "5",
                                            "dns:6/peer.test",
                                            "readtext",
                                            "5",
                                            "100",
                                            "open",
                                            "6",
                                            "dns:nobody.test",
                                            "open",
                                            "8",
                                            "dns:config",
                                            "readtext",
                                            "8",
                                            "100",
                                            "open",
                                            "8",
                                            "dns:/config/",
                                            "readtext",
                                            "8",
                                            "100",
                                            "open",
                                            "7",
                                            "tcp:[fec0::1]:" + port,
                                            "seek",
                                            "7",
                                            "18",
                                            "send",
                                            "7",
                                            "150000",
                                            "seek",
                                            "7",
                                            "16",
                                            "expect",
                                            "7",
                                            "100000",
                                            "close",
                                            "7",
                                            "sleep",
                                            "3000"});
  pinger.join();
  // If the client never connected, the peer thread is still blocked in accept4. Shutting the
  // listening socket down makes that call fail, so the join below cannot hang.
  shutdown(server, SHUT_RDWR);
  peer.join();
  close(server);
  // Comes after both joins on purpose: a failed ASSERT returns from the test, and destroying a
  // std::thread that is still joinable ends the program.
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(line_with(outcome.out, "config:"),
            "config: address 10.0.3.50/24|gateway 10.0.3.1|dns 10.0.3.1|source dhcp|"
            "address6 fe80::5054:ff:fe12:3456/64|address6 fec0::5054:ff:fe12:3456/64|"
            "gateway6 fec0::2|")
      << outcome.out;
  std::vector<std::string> texts = lines_with(outcome.out, "text:");
  // "config" and "/config/" are names to look up, not the configuration text.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"text: four", "text: six", "text: local", "text: 10.0.3.77|",
                                      "text: fec0::77|", "text: 10.0.3.78|", "text: 10.0.3.78|"}))
      << outcome.out;
  EXPECT_NE(outcome.out.find("open dns:nobody.test: error 2\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("seek 18: 257\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("received 100000, mismatch -1\n"), std::string::npos) << outcome.out;
  // The thread's vector is safe to read only because peer has been joined.
  EXPECT_EQ(up.size(), 150000u);
  EXPECT_EQ(first_mismatch(up), -1);
  EXPECT_TRUE(ping4);
  EXPECT_TRUE(ping6);
}

// A lease with three name servers: all three in the report and the announcement, but
// lookups go to the first alone, where nothing answers (dnsmasq, at the second, would).
TEST(LynxwireTap, LookupsUseTheFirstOfThreeNameServers) {
  MAKE_TAP_OR_SKIP("10.0.3.1/24");
  Dnsmasq dnsmasq("10.0.3.50,10.0.3.50,2m",
                  {"--dhcp-option=option:dns-server,10.0.3.9,10.0.3.1,10.0.3.8"});
  guest::Outcome outcome = run_client(
      TAP, {"configured", "10000", "open", "1", "dns:peer.test", "readtext", "1", "100"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(line_with(outcome.out, "config:"),
            "config: address 10.0.3.50/24|gateway 10.0.3.1|dns 10.0.3.9|dns 10.0.3.1|"
            "dns 10.0.3.8|source dhcp|address6 fe80::5054:ff:fe12:3456/64|"
            "address6 fec0::5054:ff:fe12:3456/64|gateway6 fec0::2|")
      << outcome.out;
  EXPECT_NE(
      outcome.err.find(
          "lynxwire: 10.0.3.50/24 via dhcp (10.0.3.9, 10.0.3.1, 10.0.3.8), gateway 10.0.3.1\n"),
      std::string::npos)
      << outcome.err;
  // peer.test is in the hosts file, so the error comes from asking the silent first server, not
  // from an unknown name.
  EXPECT_NE(outcome.out.find("open dns:peer.test: error 2\n"), std::string::npos) << outcome.out;
}

// No DHCP server: the static configuration comes after about four seconds, not before.
TEST(LynxwireTap, StaticFallbackWithoutDhcp) {
  // The Linux side takes the address that the static configuration has as its gateway, so the echo
  // below has someone to answer it.
  MAKE_TAP_OR_SKIP("10.0.2.2/24");
  guest::Outcome outcome = run_client(TAP, {"configured", "10000", "open", "1", "icmp:10.0.2.2",
                                            "write", "1", "static", "readtext", "1", "100"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::string waited = line_with(outcome.out, "waited ");
  ASSERT_FALSE(waited.empty()) << outcome.out;
  // Skips the seven characters of "waited "; stol stops at the first character that is not a
  // digit.
  long ms = std::stol(waited.substr(7));
  // The client starts a little after the daemon's clock does; it polls every 50 ms.
  EXPECT_GE(ms, 3500) << outcome.out;
  EXPECT_LE(ms, 5000) << outcome.out;
  EXPECT_NE(outcome.err.find("lynxwire: no DHCP answer, using the static address\n"
                             "lynxwire: 10.0.2.15/24 via static (10.0.2.3), gateway 10.0.2.2\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(line_with(outcome.out, "config:"),
            "config: address 10.0.2.15/24|gateway 10.0.2.2|dns 10.0.2.3|source static|"
            "address6 fe80::5054:ff:fe12:3456/64|address6 fec0::5054:ff:fe12:3456/64|"
            "gateway6 fec0::2|")
      << outcome.out;
  EXPECT_NE(outcome.out.find("text: static\n"), std::string::npos) << outcome.out;
}

// A lease without router and name servers: none are configured, none announced.
TEST(LynxwireTap, LeaseWithoutRouterOrNameServers) {
  MAKE_TAP_OR_SKIP("10.0.3.1/24");
  // Options 3 and 6 are the router and the name servers. Given without a value, they stop dnsmasq
  // from sending its own address for them.
  Dnsmasq dnsmasq("10.0.3.50,10.0.3.50,2m", {"--dhcp-option=3", "--dhcp-option=6"});
  guest::Outcome outcome = run_client(TAP, {"configured", "10000"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(line_with(outcome.out, "config:"),
            "config: address 10.0.3.50/24|source dhcp|address6 fe80::5054:ff:fe12:3456/64|"
            "address6 fec0::5054:ff:fe12:3456/64|gateway6 fec0::2|")
      << outcome.out;
  EXPECT_NE(outcome.err.find("lynxwire: 10.0.3.50/24 via dhcp (), gateway none\n"),
            std::string::npos)
      << outcome.err;
}

// A server that turns up after the fallback: its lease replaces the static address.
TEST(LynxwireTap, LeaseAfterTheFallbackReplacesTheStaticAddress) {
  MAKE_TAP_OR_SKIP("10.0.3.1/24");
  // Declared outside the thread that fills it, so that the server lives on until the test ends and
  // not just until the thread does.
  std::unique_ptr<Dnsmasq> dnsmasq;
  std::thread starter([&] {
    // Two seconds past the fallback at about four, so that the first report shows the static
    // address.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    dnsmasq = std::make_unique<Dnsmasq>("10.0.3.50,10.0.3.50,2m");
  });
  guest::Outcome outcome =
      run_client(TAP, {"configured", "10000", "config-has", "source dhcp", "90000"});
  starter.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::vector<std::string> configs = lines_with(outcome.out, "config:");
  // One report from "configured" and one from "config-has", in that order.
  ASSERT_EQ(configs.size(), 2u) << outcome.out;
  EXPECT_NE(configs[0].find("source static|"), std::string::npos) << outcome.out;
  EXPECT_EQ(configs[1],
            "config: address 10.0.3.50/24|gateway 10.0.3.1|dns 10.0.3.1|source dhcp|"
            "address6 fe80::5054:ff:fe12:3456/64|address6 fec0::5054:ff:fe12:3456/64|"
            "gateway6 fec0::2|");
  std::size_t fallback = outcome.err.find("lynxwire: 10.0.2.15/24 via static");
  std::size_t lease = outcome.err.find("lynxwire: 10.0.3.50/24 via dhcp (10.0.3.1)");
  ASSERT_NE(fallback, std::string::npos) << outcome.err;
  ASSERT_NE(lease, std::string::npos) << outcome.err;
  EXPECT_LT(fallback, lease);
  // Giving up the static address for a lease must not be announced as the loss of a lease.
  EXPECT_EQ(outcome.err.find("lease lost"), std::string::npos) << outcome.err;
}

#endif

#ifdef LYNX_SLOW
// The server changes its range under a running lease: the renewal is refused, the lease is
// lost, and a new one follows from the new range. The stack's DHCP client counts its
// renewal time in ticks of a minute, whatever renewal time the server offers, so the
// refusal comes a minute after start: a long test.
TEST(LynxwireTap, RefusedRenewalLosesTheLease) {
  MAKE_TAP_OR_SKIP("10.0.3.1/24");
  Dnsmasq dnsmasq("10.0.3.50,10.0.3.50,2m");
  std::thread changer([&] {
    for (int i = 0; i < 200 && !dnsmasq.leased(); ++i) usleep(50000);
    dnsmasq.stop();
    dnsmasq.forget_leases();
    dnsmasq.start("10.0.3.60,10.0.3.60,2m");
  });
  guest::Outcome outcome =
      run_client(TAP, {"configured", "10000", "config-has", "address 10.0.3.60/24", "150000"});
  changer.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::vector<std::string> configs = lines_with(outcome.out, "config:");
  ASSERT_EQ(configs.size(), 2u) << outcome.out;
  EXPECT_NE(configs[0].find("address 10.0.3.50/24|"), std::string::npos) << outcome.out;
  EXPECT_NE(configs[1].find("address 10.0.3.60/24|"), std::string::npos) << outcome.out;
  std::size_t first = outcome.err.find("lynxwire: 10.0.3.50/24 via dhcp (10.0.3.1)");
  std::size_t lost = outcome.err.find("lynxwire: DHCP lease lost\n");
  std::size_t second = outcome.err.find("lynxwire: 10.0.3.60/24 via dhcp (10.0.3.1)");
  ASSERT_NE(first, std::string::npos) << outcome.err;
  ASSERT_NE(lost, std::string::npos) << outcome.err;
  ASSERT_NE(second, std::string::npos) << outcome.err;
  // The order shows that the old address was given up before the new one came, not just swapped.
  EXPECT_LT(first, lost);
  EXPECT_LT(lost, second);
}

// With the server gone, the lease runs out: the message, and no IPv4 address afterwards.
TEST(LynxwireTap, ExpiredLeaseLeavesNoAddress) {
  MAKE_TAP_OR_SKIP("10.0.3.1/24");
  Dnsmasq dnsmasq("10.0.3.50,10.0.3.50,2m");
  std::thread stopper([&] {
    for (int i = 0; i < 200 && !dnsmasq.leased(); ++i) usleep(50000);
    // Stopped as soon as the lease is recorded, so nobody answers a renewal and the two minutes
    // run out.
    dnsmasq.stop();
  });
  guest::Outcome outcome =
      run_client(TAP, {"configured", "10000", "config-has", "address none", "280000"}, {}, 300);
  stopper.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::vector<std::string> configs = lines_with(outcome.out, "config:");
  ASSERT_EQ(configs.size(), 2u) << outcome.out;
  // The IPv6 addresses do not come from the lease and outlive it.
  EXPECT_EQ(configs[1],
            "config: address none|source none|address6 fe80::5054:ff:fe12:3456/64|"
            "address6 fec0::5054:ff:fe12:3456/64|gateway6 fec0::2|");
  EXPECT_NE(outcome.err.find("lynxwire: DHCP lease lost\n"), std::string::npos) << outcome.err;
  // The static fallback is for a start without an answer; a lease that ran out must not bring it
  // in.
  EXPECT_EQ(outcome.err.find("static"), std::string::npos) << outcome.err;
}

#endif

}  // namespace

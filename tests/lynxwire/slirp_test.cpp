// lynxwire over the user-mode network: its DHCP lease, TCP and UDP to servers on the host's
// loopback (reached as 10.0.2.2), refused connections and echo requests. Each test runs in
// a network namespace of its own, so nothing the guest sends can leave this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "guest_run.hpp"
#include "lynx_support.hpp"

namespace {

using namespace lynx_test;

constexpr const char* CONFIG_WAIT = "6000";

TEST(LynxwireSlirp, LeaseFromTheUserModeNetwork) {
  ENTER_OWN_NETWORK();
  guest::Outcome outcome = run_client("slirp", {"configured", CONFIG_WAIT});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(line_with(outcome.out, "config:"),
            "config: address 10.0.2.15/24|gateway 10.0.2.2|dns 10.0.2.3|source dhcp|"
            "address6 fe80::5054:ff:fe12:3456/64|address6 fec0::5054:ff:fe12:3456/64|"
            "gateway6 fec0::2|")
      << outcome.out;
  EXPECT_NE(outcome.err.find("lynxwire: 10.0.2.15/24 via dhcp (10.0.2.3), gateway 10.0.2.2\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(
      outcome.out.find("lynxwire: 52:54:00:12:34:56 \xE2\x80\x94 asking DHCP for an address\n"),
      std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.err.find("static"), std::string::npos) << outcome.err;
}

// The guest sends a large stream and half-closes; the host checks it byte for byte and
// answers with a large stream of its own.
TEST(LynxwireSlirp, TcpLargeTransfersBothWays) {
  ENTER_OWN_NETWORK();
  constexpr std::size_t UP = 300000, DOWN = 500000;
  TcpServer server(loopback());
  ASSERT_NE(server.port, 0);
  std::size_t got = 0;
  long mismatch = -2;
  std::thread peer([&] {
    int fd = server.accept_one(20000);
    if (fd < 0) return;
    std::vector<std::uint8_t> bytes = read_to_end(fd, 20000);
    got = bytes.size();
    mismatch = first_mismatch(bytes);
    send_pattern(fd, DOWN);
    close(fd);
  });
  std::string path = "tcp:10.0.2.2:" + std::to_string(server.port);
  guest::Outcome outcome = run_client(
      "slirp", {"configured", CONFIG_WAIT, "open", "1", path, "send", "1", std::to_string(UP),
                "seek", "1", "16", "expect", "1", std::to_string(DOWN), "close", "1"});
  peer.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("open " + path + ": ok\n"), std::string::npos) << outcome.out;
  EXPECT_EQ(got, UP);
  EXPECT_EQ(mismatch, -1);
  EXPECT_NE(outcome.out.find("sent " + std::to_string(UP) + "\n"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("received " + std::to_string(DOWN) + ", mismatch -1\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("close: 0\n"), std::string::npos) << outcome.out;
}

// Reads asking for far more than one reply carries get at most a reply's worth, and
// nothing is lost between them.
TEST(LynxwireSlirp, LargeReadCountsLoseNothing) {
  ENTER_OWN_NETWORK();
  constexpr std::size_t DOWN = 300000;
  TcpServer server(loopback());
  ASSERT_NE(server.port, 0);
  std::thread peer([&] {
    int fd = server.accept_one(20000);
    if (fd < 0) return;
    send_pattern(fd, DOWN);
    close(fd);
  });
  std::string path = "tcp:10.0.2.2:" + std::to_string(server.port);
  guest::Outcome outcome =
      run_client("slirp", {"configured", CONFIG_WAIT, "open", "1", path, "drain", "1", "1000000"});
  peer.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::string drained = line_with(outcome.out, "drained ");
  EXPECT_EQ(drained.substr(0, drained.find(", largest")),
            "drained " + std::to_string(DOWN) + ", mismatch -1")
      << outcome.out;
  std::size_t largest = std::stoul(drained.substr(drained.find("largest ") + 8));
  EXPECT_LE(largest, 4096u) << outcome.out;
  EXPECT_GT(largest, 0u) << outcome.out;
}

TEST(LynxwireSlirp, ClosedPortIsRefused) {
  ENTER_OWN_NETWORK();
  std::uint16_t port = unused_tcp_port();
  std::string path = "tcp:10.0.2.2:" + std::to_string(port);
  guest::Outcome outcome = run_client("slirp", {"configured", CONFIG_WAIT, "open", "1", path});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("open " + path + ": error 111\n"), std::string::npos) << outcome.out;
}

// An IPv6 endpoint with its address in brackets and one without (split at the last ':')
// reach the same port of the same address: slirp takes fec0::2 to the host's ::1, where a
// listener completes both connections.
TEST(LynxwireSlirp, Ipv6EndpointWithAndWithoutBrackets) {
  ENTER_OWN_NETWORK();
  int server = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string port = std::to_string(ntohs(address.sin6_port));
  const std::string bracketed = "tcp:[fec0::2]:" + port, bare = "tcp:fec0::2:" + port;
  guest::Outcome outcome = run_client(
      "slirp",
      {"configured", CONFIG_WAIT, "open", "1",    bracketed, "seek", "1",    "19",   "seek", "1",
       "20",         "seek",      "1",    "23",   "open",    "2",    bare,   "seek", "2",    "19",
       "seek",       "2",         "20",   "seek", "2",       "23",   "seek", "2",    "18"});
  int accepted = 0;
  for (pollfd entry{server, POLLIN, 0}; accepted < 2 && poll(&entry, 1, 2000) > 0; ++accepted)
    close(accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
  close(server);
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  // Words 0 and 3 of fec0::2, and the port asked for.
  const std::string queries = "seek 19: " + port + "\nseek 20: 4273995776\nseek 23: 2\n";
  std::string played = outcome.out.substr(outcome.out.find('\n', outcome.out.find("config:")) + 1);
  EXPECT_EQ(played, "open " + bracketed + ": ok\n" + queries + "open " + bare + ": ok\n" + queries +
                        "seek 18: 257\n");
  EXPECT_EQ(accepted, 2);
}

// 10.0.2.99 answers nothing (slirp drops what is sent there): an echo read times out after
// about 3 s, a connection after about 10 s.
TEST(LynxwireSlirp, SilentAddressTimesOut) {
  ENTER_OWN_NETWORK();
  guest::Outcome outcome = run_client(
      "slirp", {"configured", CONFIG_WAIT, "open", "1", "icmp:10.0.2.99", "write", "1", "hello",
                "timed", "read", "1", "100", "timed", "open", "2", "tcp:10.0.2.99:80"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::vector<std::string> timed = lines_with(outcome.out, "took ");
  ASSERT_EQ(timed.size(), 2u) << outcome.out;
  long icmp_ms = std::stol(timed[0].substr(5)), tcp_ms = std::stol(timed[1].substr(5));
  EXPECT_NE(outcome.out.find("read: error 110\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("open tcp:10.0.2.99:80: error 110\n"), std::string::npos)
      << outcome.out;
  EXPECT_GE(icmp_ms, 3000);
  EXPECT_LE(icmp_ms, 4500);
  EXPECT_GE(tcp_ms, 10000);
  EXPECT_LE(tcp_ms, 11500);
}

TEST(LynxwireSlirp, UdpEchoConnectedAndWithHeaders) {
  ENTER_OWN_NETWORK();
  UdpEcho echo(loopback());
  ASSERT_NE(echo.port, 0);
  std::string connected = "udp:10.0.2.2:" + std::to_string(echo.port);
  // ::ffff:10.0.2.2, the echo's port, then the data "ping".
  char port_hex[5];
  std::snprintf(port_hex, sizeof port_hex, "%04x", echo.port);
  std::string header = std::string("00000000000000000000ffff0a000202") + port_hex + "0000";
  guest::Outcome outcome = run_client("slirp", {"configured",
                                                CONFIG_WAIT,
                                                "open",
                                                "1",
                                                connected,
                                                "write",
                                                "1",
                                                "hello",
                                                "read",
                                                "1",
                                                "100",
                                                "seek",
                                                "1",
                                                "18",
                                                "seek",
                                                "1",
                                                "19",
                                                "open",
                                                "2",
                                                "udp:bind/0",
                                                "writehex",
                                                "2",
                                                header + "70696e67",
                                                "read",
                                                "2",
                                                "100",
                                                "seek",
                                                "2",
                                                "18",
                                                "read",
                                                "2",
                                                "10"});
  echo.stop();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  std::vector<std::string> reads = lines_with(outcome.out, "read:");
  ASSERT_EQ(reads.size(), 3u) << outcome.out;
  EXPECT_EQ(reads[0], "read: 68656c6c6f");
  // The header: sender ::ffff:10.0.2.2, its port, the datagram length 4.
  EXPECT_EQ(reads[1], "read: " + header.substr(0, 36) + "0004" + "70696e67");
  EXPECT_NE(outcome.out.find("seek 18: 4\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("seek 19: " + std::to_string(echo.port) + "\n"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("seek 18: 3\n"), std::string::npos) << outcome.out;
  // Too small for the header of a handle without a remote endpoint.
  EXPECT_EQ(reads[2], "read: error 22");
  EXPECT_NE(outcome.out.find("write: 5\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("write: 24\n"), std::string::npos) << outcome.out;
}

TEST(LynxwireSlirp, EchoRequestToTheHostAlias) {
  ENTER_OWN_NETWORK();
  guest::Outcome outcome =
      run_client("slirp", {"configured", CONFIG_WAIT, "open", "1", "icmp:10.0.2.2", "write", "1",
                           "velmora", "readtext", "1", "100", "stat", "1", "seek", "1", "17"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("write: 7\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("text: velmora\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("stat: 81b6\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("seek 17: error 9\n"), std::string::npos) << outcome.out;
}

// A Linux client on the host's loopback reaches a guest listener through a forwarded port:
// the listener announces the connection with its token, the guest accepts it, and data
// goes both ways.
TEST(LynxwireSlirp, HostClientReachesGuestListenerThroughForward) {
  ENTER_OWN_NETWORK();
  constexpr std::size_t UP = 200000, DOWN = 100000;
  std::uint16_t host_port = unused_tcp_port();
  std::string forward = "slirp,hostfwd=tcp:127.0.0.1:" + std::to_string(host_port) + "-:8080";
  std::vector<std::uint8_t> answer;
  std::thread client([&] {
    // Until the guest listens, its stack resets what slirp forwards: try again.
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to = ipv4("127.0.0.1", host_port);
      if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 300) == 0 && send_pattern(fd, UP)) {
          shutdown(fd, SHUT_WR);
          answer = read_to_end(fd, 20000);
        }
      }
      close(fd);
      if (answer.empty()) usleep(100000);
    }
  });
  guest::Outcome outcome =
      run_client(forward, {"configured", CONFIG_WAIT, "open", "1", "tcp:bind/8080", "accept", "2",
                           "1", "expect", "2", std::to_string(UP), "send", "2",
                           std::to_string(DOWN), "close", "2", "close", "1"});
  client.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.out.find("accepted: ok\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("received " + std::to_string(UP) + ", mismatch -1\n"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(answer.size(), DOWN);
  EXPECT_EQ(first_mismatch(answer), -1);
}

// What a guest sent before it closed and exited still reaches a peer that reads slowly: the
// machine runs on while the stack sends the rest, as a kernel sends after its program ends.
TEST(LynxwireSlirp, DataSentBeforeTheProgramExitsReachesASlowReader) {
  ENTER_OWN_NETWORK();
  constexpr std::size_t DOWN = 300000;
  std::uint16_t host_port = unused_tcp_port();
  std::string forward = "slirp,hostfwd=tcp:127.0.0.1:" + std::to_string(host_port) + "-:8080";
  std::vector<std::uint8_t> answer;
  bool ended = false;
  std::thread client([&] {
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // A small window read a little at a time keeps every buffer on the way full, so the
      // guest's last writes are still inside its stack when it exits.
      int small = 8192;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sockaddr_in to = ipv4("127.0.0.1", host_port);
      pollfd entry{fd, POLLIN, 0};
      if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
          poll(&entry, 1, 300) == 0 && send_pattern(fd, 1)) {
        shutdown(fd, SHUT_WR);
        std::uint8_t buffer[4096];
        for (;;) {
          entry.revents = 0;
          if (poll(&entry, 1, 20000) <= 0) break;
          ssize_t n = recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) {
            ended = n == 0;
            break;
          }
          answer.insert(answer.end(), buffer, buffer + n);
          usleep(5000);
        }
      }
      close(fd);
      if (answer.empty()) usleep(100000);
    }
  });
  guest::Outcome outcome = run_client(
      forward, {"configured", CONFIG_WAIT, "open", "1", "tcp:bind/8080", "accept", "2", "1",
                "expect", "2", "1", "send", "2", std::to_string(DOWN), "close", "2"});
  client.join();
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(answer.size(), DOWN);
  EXPECT_EQ(first_mismatch(answer), -1);
  EXPECT_TRUE(ended) << "the connection was reset, not closed";
}

// A listener holds four listening sockets: four connections wait to be accepted and are
// announced with their tokens; a fifth finds none still listening and is reset.
TEST(LynxwireSlirp, ListenerTakesFourConnectionsAndResetsTheFifth) {
  ENTER_OWN_NETWORK();
  std::uint16_t host_port = unused_tcp_port();
  std::string forward = "slirp,hostfwd=tcp:127.0.0.1:" + std::to_string(host_port) + "-:8080";
  std::vector<int> kept;
  bool fifth_closed = false;
  std::thread client([&] {
    // The guest listens within a second or two of starting; slirp wants its forwarded
    // connections set up one at a time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int i = 0; i < 5; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to = ipv4("127.0.0.1", host_port);
      bool closed = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0;
      pollfd entry{fd, POLLIN, 0};
      closed = closed || poll(&entry, 1, 500) != 0;  // an end of stream: nobody took it
      if (i < 4 && !closed) kept.push_back(fd);
      if (i == 4) fifth_closed = closed;
      if (closed || i == 4) close(fd);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  guest::Outcome outcome =
      run_client(forward, {"configured", CONFIG_WAIT, "open", "1", "tcp:bind/8080", "sleep",
                           "12000", "readtext", "1", "200", "readtext", "1", "200", "readtext", "1",
                           "200", "readtext", "1", "200"});
  client.join();
  for (int fd : kept) close(fd);
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(kept.size(), 4u);
  EXPECT_TRUE(fifth_closed);
  std::vector<std::string> texts = lines_with(outcome.out, "text: ");
  ASSERT_EQ(texts.size(), 4u) << outcome.out;
  std::vector<std::string> tokens;
  for (const std::string& text : texts) {
    // "TOKEN 10.0.2.2:PORT 10.0.2.15:8080|"
    tokens.push_back(text.substr(6, text.find(' ', 6) - 6));
    EXPECT_NE(text.find(" 10.0.2.2:"), std::string::npos) << text;
    EXPECT_NE(text.find(" 10.0.2.15:8080|"), std::string::npos) << text;
  }
  std::sort(tokens.begin(), tokens.end());
  EXPECT_EQ(tokens, (std::vector<std::string>{"1", "2", "3", "4"})) << outcome.out;
}

TEST(LynxwireSlirp, ForwardFromOutsideTheLoopbackIsRefused) {
  ENTER_OWN_NETWORK();
  guest::Outcome outcome =
      run_client("slirp,hostfwd=tcp:0.0.0.0:8080-:8080", {"configured", CONFIG_WAIT});
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find("loopback"), std::string::npos) << outcome.err;
}

}  // namespace

// The debugger's port: the loopback address or nothing.
#include "debug/gdb_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

TEST(GdbListener, AcceptsPortsOnLoopbackOnly) {
  struct Case {
    const char* text;
    bool accepted;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"1234", true, 1234},
      {"127.0.0.1:65535", true, 65535},
      {"0.0.0.0:1234", false, 0},
      {"192.168.1.5:1234", false, 0},
      {"localhost:1234", false, 0},
      {"[::1]:1234", false, 0},
      {":1234", false, 0},
      {"127.0.0.2:1234", false, 0},
      {"0", false, 0},
      {"65536", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"127.0.0.1:", false, 0},
  };
  for (const Case& c : cases) {
    // Port and error start fresh for each case, so a result left by an earlier row cannot satisfy
    // a later one.
    std::uint16_t port = 0;
    std::string error;
    EXPECT_EQ(debug::parse_gdb_endpoint(c.text, port, error), c.accepted) << c.text;
    if (c.accepted)
      EXPECT_EQ(port, c.port) << c.text;
    else
      EXPECT_FALSE(error.empty()) << c.text;
  }
}

TEST(GdbListener, ListensOnLoopbackAndNoOtherAddress) {
  std::string error;
  // Port 0 lets the kernel pick a free port, so the test cannot collide with a service already
  // running. bound_port then tells which one it was.
  int fd = debug::listen_loopback(0, error);
  ASSERT_GE(fd, 0) << error;
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  std::uint16_t port = debug::bound_port(fd);
  ASSERT_NE(port, 0);

  // A peer on the loopback gets through.
  int peer = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The kernel completes the connection through the listen queue, so connect succeeds before
  // accept is called and one thread can play both sides.
  int accepted = accept(fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) close(accepted);
  close(peer);

  // The same port is taken: a second listener is refused with a reason.
  EXPECT_LT(debug::listen_loopback(port, error), 0);
  EXPECT_NE(error.find("cannot listen"), std::string::npos);
  // The first listener has to stay open until here, since the refusal above depends on the port
  // being in use.
  close(fd);
}

}  // namespace

// Where the debugger connects: a TCP port on the host's loopback only, since
// whoever reaches it may read and change a guest at will.
#pragma once

#include <cstdint>
#include <string>

namespace debug {

// "PORT" or "127.0.0.1:PORT" as given to the option; false with ERROR for any
// other address, a port outside 1-65535 or anything that is not a number.
bool parse_gdb_endpoint(const std::string& text, std::uint16_t& port, std::string& error);

// A listening, non-blocking TCP socket on 127.0.0.1:PORT (0: any free port);
// -1 with ERROR when it cannot be had.
int listen_loopback(std::uint16_t port, std::string& error);
// The port a listening socket FD is bound to; 0 when unknown.
std::uint16_t bound_port(int fd);

}  // namespace debug

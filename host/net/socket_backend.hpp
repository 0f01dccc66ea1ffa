// A Unix datagram socket as the wire: every transmitted frame is one datagram
// to the socket bound at a path, and every datagram that socket sends back to
// ours is one received frame. Tests use it to see and inject frames.
#pragma once

#include <string>

#include "message_wire.hpp"

namespace net {

class SocketBackend : public MessageWire {
 public:
  // Connects a socket of our own (an autobound abstract name) to PATH.
  bool open(const std::string& path, std::string& error);
};

}  // namespace net

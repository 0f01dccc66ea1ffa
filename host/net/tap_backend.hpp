// A Linux TAP device as the wire, so the Linux network stack is the peer:
// every frame the guest transmits is written to the device and every frame
// Linux sends through it is received. Opening one needs root.
#pragma once

#include <string>

#include "message_wire.hpp"

namespace net {

class TapBackend : public MessageWire {
 public:
  // Attaches to the TAP device IFNAME, creating it when it does not exist.
  bool open(const std::string& ifname, std::string& error);
};

}  // namespace net

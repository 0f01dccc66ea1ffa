// The guard in front of the user-mode network: a guest frame may reach slirp
// only when slirp answers it itself or passes it to the host's loopback, so
// nothing the guest sends can leave this machine.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace net {

struct GuardVerdict {
  bool allowed = false;
  // Why a frame was dropped, to follow "a frame": "to 192.0.2.1",
  // "to 2001:db8::1", "of ethertype 0x88cc".
  std::string why;
};

// Allowed: ARP; IPv4 to the host's alias 10.0.2.2 and DHCP requests to the
// virtual server; IPv6 to the host's alias fec0::2 and neighbour discovery
// on the link. Everything else, the virtual name server included (its
// forwarder would query the host's resolver), is dropped.
GuardVerdict inspect_outgoing(std::span<const std::uint8_t> frame);

}  // namespace net

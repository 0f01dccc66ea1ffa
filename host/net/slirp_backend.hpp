// The user-mode network (libslirp) as the wire: a virtual 10.0.2.0/24 with a
// DHCP server that hands out 10.0.2.15, the host's loopback as 10.0.2.2 and
// fec0::2, and a name server address 10.0.2.3. By default every frame that
// could leave this machine is dropped before slirp sees it.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "message_wire.hpp"
#include "net_options.hpp"

namespace net {

class SlirpNetwork;

class SlirpBackend : public MessageWire {
 public:
  SlirpBackend();
  ~SlirpBackend() override;

  // Starts the network on its own thread; OPTIONS decide whether the
  // outside may be reached.
  bool open(const NetOptions& options, std::string& error);
  bool send(std::span<const std::uint8_t> frame) override;

 private:
  void report_dropped(const std::string& why);

  std::unique_ptr<SlirpNetwork> network_;
  bool guarded_ = true;
  // Drops already reported, so a retrying guest does not flood the log.
  std::set<std::string> reported_;
};

}  // namespace net

// libslirp on a thread of its own. slirp is not thread-safe, so this thread
// is the only one that touches it; frames cross to and from the kernel loop
// as messages on a sequenced-packet socket pair, one frame per message.
#pragma once

#include <poll.h>
#include <slirp/libslirp.h>

#include <cstdint>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "net_options.hpp"

namespace net {

struct SlirpSettings {
  // Off: slirp's DNS forwarder, which would query the host's own resolver.
  bool dns_forwarder = false;
  std::vector<HostForward> forwards;
};

class SlirpNetwork {
 public:
  SlirpNetwork() = default;
  ~SlirpNetwork();
  SlirpNetwork(const SlirpNetwork&) = delete;
  SlirpNetwork& operator=(const SlirpNetwork&) = delete;

  // Creates the network and starts its thread on WIRE_FD, this side's end of
  // the pair (owned from now on).
  bool start(int wire_fd, const SlirpSettings& settings, std::string& error);

  // Callbacks from slirp, all on the network's thread.
  ssize_t send_to_guest(const void* frame, std::size_t length);
  void* new_timer(SlirpTimerId id, SlirpTimerCb callback, void* callback_opaque);
  void free_timer(void* timer);
  void arm_timer(void* timer, std::int64_t expire_ms);
  int add_poll(int fd, int events);
  int revents(int index) const;

 private:
  struct Timer {
    SlirpTimerId id;
    SlirpTimerCb callback;  // null: handled through slirp_handle_timer
    void* callback_opaque;
    std::int64_t expire_ms;  // -1: not armed
  };

  void run();
  bool take_guest_frames();
  void fire_due_timers();
  int timeout_ms(std::uint32_t slirp_timeout) const;

  Slirp* slirp_ = nullptr;
  int wire_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
  std::vector<pollfd> fds_;
  std::list<Timer> timers_;
  std::vector<std::uint8_t> buffer_;
};

// Milliseconds on the clock slirp's timers run on.
std::int64_t slirp_clock_ms();

}  // namespace net

/*
 * Runs slirp in a poll loop: each round collects descriptors, waits for traffic, a stop request or
 * the nearest timer, lets slirp serve its sockets, feeds it the guest's frames and fires due
 * timers. Slirp calls back through the CALLBACKS table, whose functions turn the opaque pointer
 * into the SlirpNetwork and forward to its methods. The calling thread sets slirp up before it
 * starts the loop, and the destructor joins the thread before it frees anything, so the timer list
 * and descriptor vector need no lock.
 */
#include "slirp_network.hpp"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace net {

namespace {

// A sequenced-packet read cuts off whatever exceeds the buffer, so a frame on the wire must not be
// longer than this.
constexpr std::size_t MAX_FRAME = 65536;
// run() must push the wire and the stop descriptor in this order; slirp's own descriptors follow
// from index 2.
constexpr std::size_t WIRE_INDEX = 0;
constexpr std::size_t STOP_INDEX = 1;

SlirpNetwork& network_of(void* opaque) {
  return *static_cast<SlirpNetwork*>(opaque);
}

ssize_t on_send_packet(const void* buf, size_t len, void* opaque) {
  return network_of(opaque).send_to_guest(buf, len);
}

void on_guest_error(const char* message, void*) {
  std::fprintf(stderr, "velmora: network: %s\n", message);
}

int64_t on_clock_get_ns(void*) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void* on_timer_new(SlirpTimerCb callback, void* callback_opaque, void* opaque) {
  return network_of(opaque).new_timer(SLIRP_TIMER_NUM, callback, callback_opaque);
}

void* on_timer_new_opaque(SlirpTimerId id, void* callback_opaque, void* opaque) {
  // With no callback stored, fire_due_timers() hands the timer's id back to slirp instead.
  return network_of(opaque).new_timer(id, nullptr, callback_opaque);
}

void on_timer_free(void* timer, void* opaque) {
  network_of(opaque).free_timer(timer);
}

void on_timer_mod(void* timer, int64_t expire_ms, void* opaque) {
  network_of(opaque).arm_timer(timer, expire_ms);
}

// Descriptors are collected afresh before every wait, so registration and
// wake-ups need nothing: slirp only calls these from its own thread.
void on_register_poll_fd(int, void*) {}
void on_unregister_poll_fd(int, void*) {}
void on_notify(void*) {}

int on_add_poll(int fd, int events, void* opaque) {
  return network_of(opaque).add_poll(fd, events);
}

int on_get_revents(int index, void* opaque) {
  return network_of(opaque).revents(index);
}

const SlirpCb CALLBACKS = {
    .send_packet = on_send_packet,
    .guest_error = on_guest_error,
    .clock_get_ns = on_clock_get_ns,
    .timer_new = on_timer_new,
    .timer_free = on_timer_free,
    .timer_mod = on_timer_mod,
    .register_poll_fd = on_register_poll_fd,
    .unregister_poll_fd = on_unregister_poll_fd,
    .notify = on_notify,
    .init_completed = nullptr,
    .timer_new_opaque = on_timer_new_opaque,
};

in_addr ipv4(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address;
}

in6_addr ipv6(const char* text) {
  in6_addr address{};
  inet_pton(AF_INET6, text, &address);
  return address;
}

}  // namespace

std::int64_t slirp_clock_ms() {
  return on_clock_get_ns(nullptr) / 1000000;
}

SlirpNetwork::~SlirpNetwork() {
  if (thread_.joinable()) {
    // The eventfd turns readable and wakes the poll. A thread that already ended because the wire
    // closed is still joinable, so it takes the same path.
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  // Cleanup may call back into this object to free timers, so it runs while the members still
  // exist.
  if (slirp_) slirp_cleanup(slirp_);
  if (stop_fd_ >= 0) close(stop_fd_);
  if (wire_fd_ >= 0) close(wire_fd_);
}

bool SlirpNetwork::start(int wire_fd, const SlirpSettings& settings, std::string& error) {
  wire_fd_ = wire_fd;
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    error = "network: cannot make an event descriptor";
    return false;
  }
  SlirpConfig config{};
  // The version tells slirp which fields and callbacks it may read; timer_new_opaque needs 4.
  config.version = 4;
  config.in_enabled = true;
  config.vnetwork = ipv4("10.0.2.0");
  config.vnetmask = ipv4("255.255.255.0");
  config.vhost = ipv4("10.0.2.2");
  config.vdhcp_start = ipv4("10.0.2.15");
  config.vnameserver = ipv4("10.0.2.3");
  config.in6_enabled = true;
  config.vprefix_addr6 = ipv6("fec0::");
  config.vprefix_len = 64;
  config.vhost6 = ipv6("fec0::2");
  config.vnameserver6 = ipv6("fec0::3");
  config.if_mtu = 1500;
  config.if_mru = 1500;
  config.disable_dns = !settings.dns_forwarder;
  // Slirp keeps this pointer for its callbacks, so the object must stay at its address while slirp
  // lives.
  slirp_ = slirp_new(&config, &CALLBACKS, this);
  if (!slirp_) {
    error = "network: the user-mode network could not be created";
    return false;
  }
  for (const HostForward& forward : settings.forwards) {
    in_addr host{forward.host}, guest{forward.guest};
    if (slirp_add_hostfwd(slirp_, forward.udp, host, forward.host_port, guest,
                          forward.guest_port) != 0) {
      error =
          "network: cannot forward host port " + std::to_string(forward.host_port) + " (in use?)";
      slirp_cleanup(slirp_);
      // Cleared so that the destructor does not clean slirp up a second time.
      slirp_ = nullptr;
      return false;
    }
  }
  buffer_.resize(MAX_FRAME);
  // Terminating signals must reach the kernel loop's thread, whose waits they
  // interrupt; this thread takes none.
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so blocking here leaves no moment in which the
  // network thread could take a signal.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

void SlirpNetwork::run() {
  for (;;) {
    fds_.clear();
    fds_.push_back({wire_fd_, POLLIN, 0});
    fds_.push_back({stop_fd_, POLLIN, 0});
    std::uint32_t slirp_timeout = UINT32_MAX;
    slirp_pollfds_fill(slirp_, &slirp_timeout, on_add_poll, this);
    int ready = ::poll(fds_.data(), fds_.size(), timeout_ms(slirp_timeout));
    if (ready < 0 && errno != EINTR) ready = -1;
    if (fds_[STOP_INDEX].revents) return;
    slirp_pollfds_poll(slirp_, ready < 0, on_get_revents, this);
    // A hangup must lead to a read as well, because it is the read of 0 bytes that ends the loop.
    if ((fds_[WIRE_INDEX].revents & (POLLIN | POLLHUP)) && !take_guest_frames()) return;
    fire_due_timers();
  }
}

// The wait is the shorter of slirp's own bound and the time left to the nearest armed timer. With
// a bound of 1000, the clock at 5000 and a timer at 5200 it is 200; a timer at 4900 is overdue and
// makes it 0, so the poll returns at once.
int SlirpNetwork::timeout_ms(std::uint32_t slirp_timeout) const {
  std::int64_t timeout = slirp_timeout == UINT32_MAX ? -1 : slirp_timeout;
  std::int64_t now = slirp_clock_ms();
  for (const Timer& timer : timers_) {
    if (timer.expire_ms < 0) continue;
    std::int64_t left = std::max<std::int64_t>(timer.expire_ms - now, 0);
    timeout = timeout < 0 ? left : std::min(timeout, left);
  }
  return static_cast<int>(std::min<std::int64_t>(timeout, INT_MAX));
}

// False once the kernel's end of the pair is gone. It never sends an empty
// frame, so a read of 0 bytes is the end.
bool SlirpNetwork::take_guest_frames() {
  for (;;) {
    ssize_t n = ::read(wire_fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    // Normally EAGAIN: the non-blocking wire is drained and the loop goes back to waiting.
    if (n < 0) return true;
    if (n == 0) return false;
    slirp_input(slirp_, buffer_.data(), static_cast<int>(n));
  }
}

void SlirpNetwork::fire_due_timers() {
  // Read once, so a timer re-armed for later than this moment waits for the next round even if it
  // falls due meanwhile.
  std::int64_t now = slirp_clock_ms();
  // A callback may arm, re-arm or free timers: look for one due timer at a time.
  for (;;) {
    auto due = std::find_if(timers_.begin(), timers_.end(), [now](const Timer& timer) {
      return timer.expire_ms >= 0 && timer.expire_ms <= now;
    });
    if (due == timers_.end()) return;
    // Disarmed before the call, since the callback may arm the timer again or free it; due must
    // not be touched afterwards.
    due->expire_ms = -1;
    if (due->callback)
      due->callback(due->callback_opaque);
    else
      slirp_handle_timer(slirp_, due->id, due->callback_opaque);
  }
}

// The guest's wire is a network cable: a frame the kernel side has no room
// for is lost, and TCP sends it again.
ssize_t SlirpNetwork::send_to_guest(const void* frame, std::size_t length) {
  ssize_t sent = ::write(wire_fd_, frame, length);
  if (sent < 0 && errno != EAGAIN && errno != ENOBUFS) return -1;
  return static_cast<ssize_t>(length);
}

void* SlirpNetwork::new_timer(SlirpTimerId id, SlirpTimerCb callback, void* callback_opaque) {
  // Slirp holds the element's address as its handle. A list keeps that address valid while other
  // timers come and go, which a vector would not.
  timers_.push_back({id, callback, callback_opaque, -1});
  return &timers_.back();
}

void SlirpNetwork::free_timer(void* timer) {
  timers_.remove_if([timer](const Timer& t) { return &t == timer; });
}

void SlirpNetwork::arm_timer(void* timer, std::int64_t expire_ms) {
  // An absolute time on the clock of slirp_clock_ms(), not a delay.
  static_cast<Timer*>(timer)->expire_ms = expire_ms;
}

int SlirpNetwork::add_poll(int fd, int events) {
  short wanted = 0;
  if (events & SLIRP_POLL_IN) wanted |= POLLIN;
  if (events & SLIRP_POLL_OUT) wanted |= POLLOUT;
  if (events & SLIRP_POLL_PRI) wanted |= POLLPRI;
  fds_.push_back({fd, wanted, 0});
  // Slirp passes this index to revents() after the wait, so fds_ must not change in between.
  return static_cast<int>(fds_.size() - 1);
}

int SlirpNetwork::revents(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= fds_.size()) return 0;
  short got = fds_[static_cast<std::size_t>(index)].revents;
  int events = 0;
  if (got & POLLIN) events |= SLIRP_POLL_IN;
  if (got & POLLOUT) events |= SLIRP_POLL_OUT;
  if (got & POLLPRI) events |= SLIRP_POLL_PRI;
  if (got & POLLERR) events |= SLIRP_POLL_ERR;
  if (got & POLLHUP) events |= SLIRP_POLL_HUP;
  return events;
}

}  // namespace net

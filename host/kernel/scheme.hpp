// Schemes served by daemons: the registration, the queue of requests that
// waits for the daemon, and the calls that wait for its replies.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file.hpp"

namespace kernel {

// One client call in flight: its request header, and the reply once it came.
struct SchemeCall {
  velmora::abi::PacketHeader request{};
  bool answered = false;
  std::int64_t result = 0;
  std::uint64_t whence = 0;
  std::vector<char> data;
  std::uint64_t sent = 0;  // payload bytes of the request
};

// Error of every call on a scheme whose daemon has gone.
constexpr std::uint64_t SCHEME_GONE_ERROR = velmora::abi::ERR_IO;

class Scheme {
 public:
  Scheme(std::string name, std::uint64_t owner_pid) : name_(std::move(name)), owner_(owner_pid) {}

  const std::string& name() const { return name_; }
  std::uint64_t owner() const { return owner_; }
  bool alive() const { return alive_; }

  // Queues a request (header and payload) for the daemon; the call completes
  // when a reply with the same words 0 to 6 arrives.
  std::shared_ptr<SchemeCall> submit(velmora::abi::PacketHeader header, const char* payload,
                                     std::size_t payload_size);
  // Queues a request whose reply nobody waits for (a close at exit).
  void submit_detached(velmora::abi::PacketHeader header);

  bool has_request() const { return !queue_.empty(); }
  std::vector<char> next_request();
  // Takes one packet from the daemon; returns its length or a negated error.
  std::int64_t accept_packet(const char* packet, std::size_t size);
  bool handle_readable(std::uint64_t handle) const { return readable_.count(handle) != 0; }
  // Calls whose replies are still out, their callers gone or not.
  std::size_t calls_waiting() const { return waiting_.size(); }
  // A request the daemon could not take (a bad buffer): its call fails.
  void drop_request(const std::vector<char>& packet);
  // The daemon is gone: every waiting call fails.
  void shut_down();
  std::uint64_t next_id() { return next_id_++; }

 private:
  // The daemon answered the close CLOSE_ID of HANDLE: what it left unanswered on that
  // handle it never will answer, so those calls end here.
  void end_calls_of_closed(std::uint64_t handle, std::uint64_t close_id);

  std::string name_;
  std::uint64_t owner_;
  bool alive_ = true;
  std::uint64_t next_id_ = 1;
  std::deque<std::vector<char>> queue_;
  std::map<std::uint64_t, std::shared_ptr<SchemeCall>> waiting_;
  std::set<std::uint64_t> detached_closes_;  // ids of closes sent for a vanished caller
  std::set<std::uint64_t> readable_;
};

// The daemon's descriptor of its registered scheme.
class SchemeServerFile : public OpenFile {
 public:
  SchemeServerFile(std::shared_ptr<Scheme> scheme, bool nonblocking)
      : scheme_(std::move(scheme)), nonblocking_(nonblocking) {}
  ~SchemeServerFile() override;
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  std::uint16_t poll_events() override;

 private:
  std::shared_ptr<Scheme> scheme_;
  bool nonblocking_;
};

// A client's open handle on a daemon's scheme.
class SchemeHandleFile : public OpenFile {
 public:
  SchemeHandleFile(std::shared_ptr<Scheme> scheme, std::uint64_t handle)
      : scheme_(std::move(scheme)), handle_(handle) {}
  ~SchemeHandleFile() override;
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome seek(CallContext& ctx, std::int64_t offset, std::uint64_t whence) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  Outcome close_last(CallContext& ctx) override;
  std::uint16_t poll_events() override;

 private:
  std::shared_ptr<Scheme> scheme_;
  std::uint64_t handle_;
  bool closed_ = false;
};

// Sends one request on behalf of the caller and waits for its reply. Yields
// the finished call, or nothing while the reply is still out.
std::shared_ptr<SchemeCall> scheme_call(CallContext& ctx, Scheme& scheme,
                                        velmora::abi::PacketHeader header, const char* payload,
                                        std::size_t payload_size);
// A request header as the kernel fills it for the calling process.
velmora::abi::PacketHeader request_header(CallContext& ctx, std::uint64_t opcode,
                                          std::uint64_t handle);

}  // namespace kernel

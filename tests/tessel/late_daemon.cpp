// Scheme "late", served by a loop of its own around poll (non-blocking registration).
// A read of "slow" is kept until a "ping" handle has been woken by an event and has
// written something; that write is answered first, the kept read after it. A write to
// "tick" arms an event that makes the tick handle readable a little later.
#include <cstdint>
#include <string_view>

#include "map.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

enum class Kind { Slow, Ping, Tick };

constexpr std::uint64_t TICK_DELAY_MS = 50;

Response text(std::string_view s) {
  return Response::success(s.size(), ByteVec::copy_of(as_bytes(s)));
}

class Late {
 public:
  explicit Late(Scheme scheme) : scheme_(scheme) {}

  // Each pass waits in poll, answers the queued requests and then looks at the tick deadline, so
  // requests and the timer share one thread without locking.
  [[noreturn]] void run() {
    for (;;) {
      PollEntry entry{static_cast<std::int32_t>(scheme_.fd()), abi::POLL_READABLE, 0};
      (void)poll(Slice<PollEntry>(&entry, 1), time_out());
      // Ends only when next_request yields nothing, which needs the non-blocking registration: a
      // blocking read here would hold back fire_tick.
      while (true) {
        Optional<Request> request = scheme_.next_request();
        Request* r = request.get();
        if (r == nullptr) break;
        handle(*r);
      }
      fire_tick();
    }
  }

 private:
  // No deadline means poll waits without limit. A deadline already passed gives 0, since the
  // unsigned difference would wrap: 1050 against a clock of 1060 must not become 2^64 - 10.
  Optional<std::uint64_t> time_out() const {
    const std::uint64_t* deadline = tick_deadline_.get();
    if (deadline == nullptr) return none;
    std::uint64_t now = clock_ms();
    return *deadline > now ? *deadline - now : 0;
  }

  void fire_tick() {
    const std::uint64_t* deadline = tick_deadline_.get();
    if (deadline == nullptr || clock_ms() < *deadline) return;
    // Cleared so that an armed deadline fires one round of events and poll goes back to waiting
    // without limit.
    tick_deadline_.reset();
    tick_ready_ = true;
    for (auto& entry : kinds_) {
      if (entry.value == Kind::Tick) (void)scheme_.notify(entry.key, abi::EVENT_READABLE);
    }
  }

  void wake_pings() {
    for (auto& entry : kinds_) {
      if (entry.value == Kind::Ping) (void)scheme_.notify(entry.key, abi::EVENT_READABLE);
    }
  }

  // Replies with the drained flag: nothing more to read for now.
  void reply_drained(Request& r, const Response& response) {
    // The reply carries the request's whence word back, so the flag is set on the request itself.
    r.header.whence = abi::REPLY_DRAINED;
    scheme_.reply(r, response);
  }

  void handle(Request& r) {
    // An open has no handle yet, so it must be dealt with before the lookup.
    if (r.header.opcode == abi::OP_OPEN) {
      scheme_.reply(r, open(as_text(r.payload.as_slice())));
      return;
    }
    const Kind* kind = kinds_.find(r.header.handle);
    if (kind == nullptr) {
      scheme_.reply(r, Errno(abi::ERR_BADF));
      return;
    }
    switch (r.header.opcode) {
      case abi::OP_READ:
        read(*kind, r);
        return;
      case abi::OP_WRITE:
        write(*kind, r);
        return;
      case abi::OP_CLOSE:
        (void)kinds_.remove(r.header.handle);
        scheme_.reply(r, Response::success(0));
        return;
      default:
        scheme_.reply(r, Errno(abi::ERR_NOSYS));
        return;
    }
  }

  Response open(std::string_view path) {
    Kind kind;
    if (path == "slow") {
      kind = Kind::Slow;
    } else if (path == "ping") {
      kind = Kind::Ping;
    } else if (path == "tick") {
      kind = Kind::Tick;
    } else {
      return Errno(abi::ERR_NOENT);
    }
    std::uint64_t handle = next_handle_++;
    (void)kinds_.insert(handle, kind);
    // This ping missed the wake_pings call made when the slow read was kept, so it gets its own
    // event.
    if (kind == Kind::Ping && pending_slow_.has_value()) (void)scheme_.notify(handle, 1);
    return Response::success(handle);
  }

  void read(Kind kind, Request& r) {
    switch (kind) {
      case Kind::Slow:
        // There is room for one kept read; a second would overwrite the first, which would then go
        // unanswered.
        if (pending_slow_.has_value()) {
          scheme_.reply(r, Errno(abi::ERR_BUSY));
          return;
        }
        // Kept: answered once a ping has written.
        pending_slow_ = static_cast<Request&&>(r);
        // No reply is sent here. The request now lives in pending_slow_, and the write of a ping
        // answers it.
        wake_pings();
        return;
      case Kind::Ping:
        reply_drained(r, text(pending_slow_.has_value() ? "slow-pending" : "idle"));
        return;
      case Kind::Tick:
        reply_drained(r, text(tick_ready_ ? "tock" : "not yet"));
        // tick_ready_ is shared by the tick handles, so the first read after a firing takes "tock"
        // and the next gets "not yet".
        tick_ready_ = false;
        return;
    }
  }

  void write(Kind kind, Request& r) {
    std::string_view written = as_text(r.payload.as_slice());
    if (kind == Kind::Tick) {
      // A further write before the deadline moves it: writes at 1000 and 1030 lead to one firing,
      // at 1080 or soon after.
      tick_deadline_ = clock_ms() + TICK_DELAY_MS;
      scheme_.reply(r, Response::success(written.size()));
      return;
    }
    if (kind != Kind::Ping) {
      scheme_.reply(r, Errno(abi::ERR_INVAL));
      return;
    }
    scheme_.reply(r, Response::success(written.size()));
    Request* slow = pending_slow_.get();
    if (slow == nullptr) return;
    String answer("slow answered after ping write \"");
    answer.format(written, "\"");
    reply_drained(*slow, text(answer.view()));
    // slow points into pending_slow_, so it is emptied only after the reply is sent. From then on
    // a new slow read can be kept.
    pending_slow_.reset();
  }

  Scheme scheme_;
  Map<std::uint64_t, Kind> kinds_;
  std::uint64_t next_handle_ = 1;
  Optional<Request> pending_slow_;
  Optional<std::uint64_t> tick_deadline_;
  bool tick_ready_ = false;
};

}  // namespace

int main() {
  Result<Scheme> scheme = Scheme::register_("late", SCHEME_NONBLOCKING);
  if (!scheme) {
    (void)FdWriter(2).print("late_daemon: cannot register late: ", scheme.error(), "\n");
    return 1;
  }
  static Late late(scheme.value());
  late.run();
}

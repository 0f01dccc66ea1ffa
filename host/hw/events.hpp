// Time as device models see it: the host kernel's loop runs their events.
#pragma once

#include <cstdint>
#include <functional>

namespace hw {

class EventQueue {
 public:
  virtual ~EventQueue() = default;
  // Microseconds of the host's monotonic clock.
  virtual std::uint64_t now_us() const = 0;
  // Runs ACTION from the loop once DELAY_US have passed; returns its id.
  virtual std::uint64_t schedule(std::uint64_t delay_us, std::function<void()> action) = 0;
  virtual void cancel(std::uint64_t id) = 0;
};

}  // namespace hw

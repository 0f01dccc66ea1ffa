// An event queue for device model tests: time moves only when the test runs
// the next event, or moves it on itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "hw/events.hpp"

namespace test_support {

class ManualEvents : public hw::EventQueue {
 public:
  std::uint64_t now_us() const override { return now_; }
  std::uint64_t schedule(std::uint64_t delay_us, std::function<void()> action) override {
    std::uint64_t id = next_id_++;
    queue_[{now_ + delay_us, id}] = std::move(action);
    return id;
  }
  void cancel(std::uint64_t id) override {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->first.second == id) {
        queue_.erase(it);
        return;
      }
    }
  }
  bool run_next() {
    if (queue_.empty()) return false;
    auto node = queue_.extract(queue_.begin());
    now_ = node.key().first;
    node.mapped()();
    return true;
  }
  int run_all() {
    int ran = 0;
    while (ran < 100000 && run_next()) ++ran;
    return ran;
  }
  // Runs every event due up to now + DELAY_US, then sets the clock there.
  void advance(std::uint64_t delay_us) {
    std::uint64_t until = now_ + delay_us;
    while (!queue_.empty() && queue_.begin()->first.first <= until) run_next();
    now_ = until;
  }
  std::size_t pending() const { return queue_.size(); }

 private:
  std::uint64_t now_ = 0;
  std::uint64_t next_id_ = 1;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> queue_;
};

}  // namespace test_support

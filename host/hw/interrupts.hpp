// Level-triggered interrupt lines. A device drives a line's level; the
// kernel delivers an asserted, unmasked line to whoever waits on it, and the
// line stays masked from delivery until it is acknowledged.
#pragma once

#include <array>
#include <cstdint>

namespace hw {

class InterruptLines {
 public:
  static constexpr int COUNT = 24;

  void set_level(int line, bool asserted);
  bool asserted(int line) const { return valid(line) && lines_[line].asserted; }
  // Asserted and not masked: a waiter may take it now.
  bool pending(int line) const;
  // The waiter took the interrupt: mask the line until `acknowledge`.
  void deliver(int line);
  void acknowledge(int line);
  static bool valid(int line) { return line >= 0 && line < COUNT; }

 private:
  struct Line {
    bool asserted = false;
    bool masked = false;
  };
  std::array<Line, COUNT> lines_{};
};

}  // namespace hw

/*
 * Keeps two independent flags for each line, the level its device drives and a mask set on
 * delivery, and ignores line numbers out of range.
 */
#include "interrupts.hpp"

#include <string>

#include "debug/trace.hpp"

namespace hw {

void InterruptLines::set_level(int line, bool asserted) {
  if (!valid(line)) return;
  if (lines_[line].asserted != asserted && debug::trace().on(debug::TRACE_IRQ))
    debug::trace().line("irq " + std::to_string(line) + (asserted ? " raised" : " lowered"));
  lines_[line].asserted = asserted;
}

bool InterruptLines::pending(int line) const {
  return valid(line) && lines_[line].asserted && !lines_[line].masked;
}

void InterruptLines::deliver(int line) {
  if (valid(line)) lines_[line].masked = true;
}

void InterruptLines::acknowledge(int line) {
  // A line still asserted becomes pending again at once.
  if (valid(line)) lines_[line].masked = false;
}

}  // namespace hw

/*
 * Turns reads, writes and polls of a descriptor into operations on one line of the shared
 * InterruptLines, which holds the pending state.
 */
#include "irq_file.hpp"

#include "process.hpp"

namespace kernel {

using namespace velmora::abi;

Outcome IrqFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  if (size < TOKEN_SIZE) return error(ERR_INVAL);
  if (!lines_.pending(line_)) return nonblocking_ ? error(ERR_AGAIN) : blocked();
  // The token names the line; drivers treat it as opaque and hand it back.
  std::uint64_t token = static_cast<std::uint64_t>(line_);
  if (!ctx.process.memory().write(buffer, &token, sizeof token)) return error(ERR_FAULT);
  // Comes after the copy, so a read that fails with ERR_FAULT has not consumed the interrupt.
  lines_.deliver(line_);
  return static_cast<std::int64_t>(TOKEN_SIZE);
}

Outcome IrqFile::write(CallContext&, std::uint64_t, std::uint64_t size) {
  if (size != TOKEN_SIZE) return error(ERR_INVAL);
  // The buffer is not read; line_ alone picks the line.
  lines_.acknowledge(line_);
  return static_cast<std::int64_t>(TOKEN_SIZE);
}

Outcome IrqFile::stat(CallContext&, StatRecord& record) {
  record = {};
  record.mode = MODE_CHAR | 0600;
  return 0;
}

std::uint16_t IrqFile::poll_events() {
  // Writable at all times, since write never blocks.
  return POLL_WRITABLE | (lines_.pending(line_) ? POLL_READABLE : 0);
}

}  // namespace kernel

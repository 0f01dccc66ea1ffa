/*
 * Serves one read of an in-memory text by clamping it to what remains, then writing guest memory.
 */
#include "text_read.hpp"

#include <algorithm>

#include "process.hpp"

namespace kernel {

Outcome read_text(CallContext& ctx, std::string_view text, std::uint64_t& offset,
                  std::uint64_t buffer, std::uint64_t size) {
  // An offset past the end would wrap the subtraction below.
  if (offset >= text.size()) return 0;
  std::uint64_t n = std::min<std::uint64_t>(size, text.size() - offset);
  if (!ctx.process.memory().write(buffer, text.data() + offset, n))
    return error(velmora::abi::ERR_FAULT);
  // Reached only after a successful write, so a fault leaves the offset unmoved.
  offset += n;
  return static_cast<std::int64_t>(n);
}

}  // namespace kernel

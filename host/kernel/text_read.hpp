// Reading a text the kernel holds (a listing, a link's target, a report) into a
// guest's buffer, from a file's own offset on.
#pragma once

#include <cstdint>
#include <string_view>

#include "file.hpp"

namespace kernel {

// Copies up to SIZE bytes of TEXT from OFFSET to the caller's BUFFER and moves
// OFFSET past them; 0 at the end, ERR_FAULT when the buffer is not the caller's.
Outcome read_text(CallContext& ctx, std::string_view text, std::uint64_t& offset,
                  std::uint64_t buffer, std::uint64_t size);

}  // namespace kernel

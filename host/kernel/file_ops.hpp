// What a process does with files by name and descriptor: opening (the host
// trees, scheme registration, kernel and daemon schemes, interrupt lines),
// record locks and pipes. System calls check their arguments and call these.
#pragma once

#include <cstdint>
#include <string>

#include "file.hpp"

namespace kernel {

// Opens PATH with open flags FLAGS (and MODE, when FLAGS says one is given)
// and installs it at the caller's lowest free descriptor: the descriptor, a
// negated error, or blocked while a daemon has not answered the open yet.
Outcome open_path(CallContext& ctx, const std::string& path, std::uint64_t flags,
                  std::uint64_t mode);

// Opens interrupt line LINE_TEXT ("irq:" + the line in decimal); user 0 only.
Outcome open_irq(CallContext& ctx, const std::string& line_text, std::uint64_t flags);

// The caller's record locks on FILE go with any descriptor of it that it closes.
void release_locks(CallContext& ctx, const FileRef& file);

// Record lock COMMAND (RECORD_GET, RECORD_SET or RECORD_SET_WAIT) for RECORD on
// FILE. RECORD_GET fills RECORD with the lock in the way, or RECORD_UNLOCKED.
Outcome lock_record(CallContext& ctx, OpenFile& file, std::uint64_t command,
                    velmora::abi::LockRecord& record);

// A new pipe: its read and write ends at the caller's lowest free descriptors.
Outcome make_pipe(CallContext& ctx, int& read_fd, int& write_fd);

}  // namespace kernel

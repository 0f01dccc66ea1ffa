/*
 * Carries bytes from write ends to read ends through one shared ring buffer. Each end counts
 * itself in the buffer while it exists, and these counts decide whether an empty pipe means
 * waiting or end of file, and whether a write can still succeed. Calls that cannot go on return
 * blocked(), and a write resumes from the progress stored in its call context.
 */
#include "pipe.hpp"

#include <algorithm>

#include "kernel.hpp"
#include "process.hpp"

namespace kernel {

using namespace velmora::abi;

std::size_t PipeBuffer::put(const char* data, std::size_t size) {
  std::size_t n = std::min(size, space());
  // Wraps at the end: with head_ 65530 and size_ 4, new bytes go to 65534, 65535, 0 and 1.
  for (std::size_t i = 0; i < n; ++i) ring_[(head_ + size_ + i) % CAPACITY] = data[i];
  size_ += n;
  return n;
}

std::size_t PipeBuffer::take(char* data, std::size_t size) {
  std::size_t n = std::min(size, size_);
  for (std::size_t i = 0; i < n; ++i) data[i] = ring_[(head_ + i) % CAPACITY];
  head_ = (head_ + n) % CAPACITY;
  size_ -= n;
  return n;
}

namespace {

void pipe_stat(StatRecord& record, std::size_t size) {
  record = {};
  record.mode = MODE_FIFO | 0600;
  record.size = size;
}

}  // namespace

PipeReadEnd::PipeReadEnd(std::shared_ptr<PipeBuffer> pipe) : pipe_(std::move(pipe)) {
  ++pipe_->readers;
}

PipeReadEnd::~PipeReadEnd() { --pipe_->readers; }

Outcome PipeReadEnd::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  if (size == 0) return 0;
  // Empty with writers left means wait; with none left, 0 tells the guest the stream has ended.
  if (pipe_->size() == 0) return pipe_->writers > 0 ? blocked() : Outcome(0);
  std::vector<char> data(std::min<std::uint64_t>(size, pipe_->size()));
  // Check the destination before taking bytes out, so a bad pointer loses nothing.
  if (!ctx.process.memory().write(buffer, data.data(), data.size())) return error(ERR_FAULT);
  // The write above only put zeros in the destination as a test; the real bytes follow now.
  std::size_t n = pipe_->take(data.data(), data.size());
  ctx.process.memory().write(buffer, data.data(), n);
  return static_cast<std::int64_t>(n);
}

Outcome PipeReadEnd::stat(CallContext&, StatRecord& record) {
  pipe_stat(record, pipe_->size());
  return 0;
}

// With no writers an empty pipe counts as readable, since a read returns 0 at once. The hangup
// shows only after the last bytes are taken.
std::uint16_t PipeReadEnd::poll_events() {
  if (pipe_->size() > 0) return POLL_READABLE;
  return pipe_->writers == 0 ? (POLL_READABLE | POLL_HANGUP) : 0;
}

PipeWriteEnd::PipeWriteEnd(std::shared_ptr<PipeBuffer> pipe) : pipe_(std::move(pipe)) {
  ++pipe_->writers;
}

PipeWriteEnd::~PipeWriteEnd() { --pipe_->writers; }

// A write goes in whole: it waits for room and keeps its progress across
// retries; it ends early only when the readers are gone.
Outcome PipeWriteEnd::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  std::uint64_t& done = ctx.wait.progress;
  // Bytes already accepted are reported as a short count; the broken pipe is raised only if there
  // were none.
  if (pipe_->readers == 0) {
    if (done > 0) return static_cast<std::int64_t>(done);
    ctx.kernel.raise_broken_pipe(ctx.process);
    return error(ERR_PIPE);
  }
  // Writing 100000 bytes to an empty pipe stores 65536 and blocks; a retry after the pipe is
  // drained adds the other 34464 and returns 100000.
  while (done < size && pipe_->space() > 0) {
    std::vector<char> data(std::min<std::uint64_t>(size - done, pipe_->space()));
    if (!ctx.process.memory().read(buffer + done, data.data(), data.size()))
      return done ? Outcome(static_cast<std::int64_t>(done)) : error(ERR_FAULT);
    done += pipe_->put(data.data(), data.size());
  }
  if (done < size) return blocked();
  return static_cast<std::int64_t>(done);
}

Outcome PipeWriteEnd::stat(CallContext&, StatRecord& record) {
  pipe_stat(record, pipe_->size());
  return 0;
}

std::uint16_t PipeWriteEnd::poll_events() {
  if (pipe_->readers == 0) return POLL_WRITABLE | POLL_ERROR;
  return pipe_->space() > 0 ? POLL_WRITABLE : 0;
}

}  // namespace kernel

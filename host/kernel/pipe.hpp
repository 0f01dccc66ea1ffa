// Pipes: a bounded byte buffer with counted read and write ends.
#pragma once

#include <memory>
#include <vector>

#include "file.hpp"

namespace kernel {

// Shared by the ends through shared_ptr, so unread bytes outlive the last writer as long as a
// reader remains.
class PipeBuffer {
 public:
  static constexpr std::size_t CAPACITY = 65536;

  std::size_t size() const { return size_; }
  std::size_t space() const { return CAPACITY - size_; }
  // Moves up to SIZE bytes in or out; returns how many moved.
  std::size_t put(const char* data, std::size_t size);
  std::size_t take(char* data, std::size_t size);

  // Kept by the constructors and destructors of the ends; nothing else should change them, or
  // reads would wait for writers that are gone.
  int readers = 0;
  int writers = 0;

 private:
  // The stored bytes start at head_ and run on for size_, wrapping at CAPACITY. A separate size_
  // tells a full ring from an empty one, as both would have equal start and end positions.
  std::vector<char> ring_ = std::vector<char>(CAPACITY);
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

class PipeReadEnd : public OpenFile {
 public:
  explicit PipeReadEnd(std::shared_ptr<PipeBuffer> pipe);
  ~PipeReadEnd() override;
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  std::uint16_t poll_events() override;

 private:
  std::shared_ptr<PipeBuffer> pipe_;
};

class PipeWriteEnd : public OpenFile {
 public:
  explicit PipeWriteEnd(std::shared_ptr<PipeBuffer> pipe);
  ~PipeWriteEnd() override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  std::uint16_t poll_events() override;

 private:
  std::shared_ptr<PipeBuffer> pipe_;
};

}  // namespace kernel

// Gathers the engine's pieces for a stream or a descriptor, so that one call's output
// leaves in as few writes as its size allows: a line to the unbuffered stderr, or to a
// descriptor, is one write and not one per piece, and so cannot be torn apart by
// another writer between its pieces.
#pragma once

#include <stddef.h>
#include <string.h>

#include "printf/format.hpp"

namespace libc::fmt {

class StagedSink {
 public:
  explicit StagedSink(const Sink& target) : target_(target) {}
  StagedSink(const StagedSink&) = delete;
  StagedSink& operator=(const StagedSink&) = delete;

  Sink sink() { return Sink{put, this}; }
  // Hands on what is still gathered; call once the engine is done.
  void finish() { flush(); }

 private:
  static constexpr size_t kCapacity = 1024;

  static void put(void* context, const char* bytes, size_t length) {
    auto* self = static_cast<StagedSink*>(context);
    if (self->used_ + length > kCapacity) self->flush();
    if (length >= kCapacity) {
      self->target_.put(self->target_.context, bytes, length);
      return;
    }
    memcpy(self->buffer_ + self->used_, bytes, length);
    self->used_ += length;
  }

  void flush() {
    if (used_ > 0) target_.put(target_.context, buffer_, used_);
    used_ = 0;
  }

  Sink target_;
  size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace libc::fmt

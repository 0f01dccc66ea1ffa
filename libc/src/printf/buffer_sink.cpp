/*
 * Appends chunks to a fixed buffer, silently dropping what does not fit; terminate belongs after
 * the last put.
 */
#include "printf/buffer_sink.hpp"

namespace libc::fmt {

void BufferSink::put(void* context, const char* bytes, size_t length) {
  auto* self = static_cast<BufferSink*>(context);
  // Capacity 0 would make the unsigned subtraction below wrap to a huge room.
  if (self->capacity_ == 0) return;
  size_t room = self->capacity_ - 1 - self->position_;
  size_t n = length < room ? length : room;
  for (size_t i = 0; i < n; ++i) self->buffer_[self->position_ + i] = bytes[i];
  self->position_ += n;
}

void BufferSink::terminate() {
  if (capacity_ > 0) buffer_[position_] = '\0';
}

}  // namespace libc::fmt

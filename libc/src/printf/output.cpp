/*
 * Builds one conversion's output with its padding. A Body lists borrowed text and runs of one
 * character, emit_field works out the padding from its total length, and Output hands each piece
 * to the sink and counts it.
 */
#include "printf/output.hpp"

namespace libc::fmt {

void Output::bytes(const char* text, uint64_t length) {
  if (length == 0) return;
  sink_.put(sink_.context, text, length);
  count_ += length;
}

void Output::fill(char c, uint64_t length) {
  constexpr uint64_t kPiece = 32;
  char piece[kPiece];
  for (uint64_t i = 0; i < kPiece; ++i) piece[i] = c;
  while (length > 0) {
    uint64_t n = length < kPiece ? length : kPiece;
    bytes(piece, n);
    length -= n;
  }
}

void Body::text(const char* bytes, uint64_t length) {
  // A piece past kMaxPieces is dropped without adding to length_, so length() still equals what
  // write() emits. Only the pointer is kept: the bytes must outlive write().
  if (length == 0 || count_ == kMaxPieces) return;
  pieces_[count_++] = Piece{bytes, 0, length};
  length_ += length;
}

void Body::run(char c, uint64_t length) {
  if (length == 0 || count_ == kMaxPieces) return;
  pieces_[count_++] = Piece{nullptr, c, length};
  length_ += length;
}

void Body::write(Output& out) const {
  for (int i = 0; i < count_; ++i) {
    const Piece& piece = pieces_[i];
    if (piece.bytes != nullptr) {
      out.bytes(piece.bytes, piece.length);
    } else {
      out.fill(piece.fill, piece.length);
    }
  }
}

void emit_field(Output& out, const char* prefix, size_t prefix_length, const Body& body,
                unsigned flags, int width) {
  uint64_t used = prefix_length + body.length();
  // Width 8 with a two-byte prefix and a three-byte body gives used 5 and pad 3. The comparison
  // keeps the unsigned subtraction from wrapping when the field is already full.
  uint64_t pad = static_cast<uint64_t>(width) > used ? width - used : 0;
  if (flags & kFlagLeft) {
    out.bytes(prefix, prefix_length);
    body.write(out);
    out.fill(' ', pad);
  } else if (flags & kFlagZero) {
    out.bytes(prefix, prefix_length);
    out.fill('0', pad);
    body.write(out);
  } else {
    out.fill(' ', pad);
    out.bytes(prefix, prefix_length);
    body.write(out);
  }
}

}  // namespace libc::fmt

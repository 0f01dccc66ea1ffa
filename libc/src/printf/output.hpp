// Pieces shared by the engine's conversions: the counting writer, conversion
// directives (a conversion with its flags, width, precision and size), and field emission
// (prefix, body, padding).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "printf/format.hpp"

namespace libc::fmt {

enum Flag : unsigned {
  kFlagLeft = 1,   // '-'
  kFlagPlus = 2,   // '+'
  kFlagSpace = 4,  // ' '
  kFlagAlt = 8,    // '#'
  kFlagZero = 16,  // '0'
  // '\'': group thousands; the only locale is C, which has no separator, so it
  // changes nothing, but it is a flag and not a conversion.
  kFlagGroup = 32,
};

// One directive: what follows a '%', as the walk reads it.
struct Directive {
  unsigned flags = 0;
  int width = 0;
  int precision = -1;  // -1: absent
  int size = 0;        // each 'h' -1, each 'l' +1; 'j', 'z', 't' set 1
  bool long_double = false;
  char conversion = 0;
  // Numbered arguments (%2$d, *3$): the argument's number, 0 when taken in order.
  int position = 0;
  bool width_star = false;
  int width_position = 0;
  bool precision_star = false;
  int precision_position = 0;
};

// Hands bytes to the sink and counts them.
class Output {
 public:
  explicit Output(const Sink& sink) : sink_(sink) {}

  void bytes(const char* text, uint64_t length);
  // `length` copies of `c`, in pieces of at most 32 bytes.
  void fill(char c, uint64_t length);
  uint64_t count() const { return count_; }

 private:
  Sink sink_;
  uint64_t count_ = 0;
};

// A conversion's body as a short list of pieces: literal text, or a run of one
// character. Long runs of zeros never need a buffer this way.
class Body {
 public:
  static constexpr int kMaxPieces = 12;

  void text(const char* bytes, uint64_t length);
  void run(char c, uint64_t length);
  uint64_t length() const { return length_; }
  void write(Output& out) const;

 private:
  struct Piece {
    const char* bytes;  // nullptr for a run
    char fill;
    uint64_t length;
  };
  Piece pieces_[kMaxPieces];
  int count_ = 0;
  uint64_t length_ = 0;
};

// Emits prefix and body padded to directive.width: after the body with '-', between prefix and
// body as zeros with '0', otherwise as spaces in front.
void emit_field(Output& out, const char* prefix, size_t prefix_length, const Body& body,
                unsigned flags, int width);

inline size_t text_length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

}  // namespace libc::fmt

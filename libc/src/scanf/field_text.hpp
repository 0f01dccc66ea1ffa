// The characters of one numeric input item, gathered for the converter. Short items stay
// in the object; longer ones (a float may carry thousands of digits) move to the heap.
#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace libc::scan {

class FieldText {
 public:
  FieldText() = default;
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;
  ~FieldText() {
    if (text_ != inline_) free(text_);
  }

  // false when no room could be found for c.
  bool append(char c) {
    if (length_ + 1 == capacity_ && !grow()) return false;
    text_[length_++] = c;
    text_[length_] = '\0';
    return true;
  }

  const char* text() const { return text_; }
  size_t length() const { return length_; }

 private:
  bool grow() {
    size_t capacity = capacity_ * 2;
    char* bigger = static_cast<char*>(malloc(capacity));
    if (bigger == nullptr) return false;
    memcpy(bigger, text_, length_ + 1);
    if (text_ != inline_) free(text_);
    text_ = bigger;
    capacity_ = capacity;
    return true;
  }

  static constexpr size_t kInline = 128;
  char inline_[kInline] = {};
  char* text_ = inline_;
  size_t capacity_ = kInline;
  size_t length_ = 0;
};

}  // namespace libc::scan

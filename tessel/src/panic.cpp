/*
 * Turns each kind of fatal error into the pieces of a message and supplies the parts of the report
 * around it. The panic functions differ only in their wording: each passes the caller's location
 * and its pieces to panic_at. The location prefix and the final exit are separate functions.
 */
#include "panic.hpp"

#include "syscall.hpp"

namespace tessel {

std::string_view panic_file_name(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // The dot must lie beyond the first character of the last component: "src/map.cpp" gives
  // "src/map", while "a.b/map" and "src/.map" stay whole.
  bool dot_in_last_component =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  return dot_in_last_component ? std::string_view(path.data(), dot) : path;
}

bool write_panic_location(FdWriter& out, const std::source_location& where) {
  return out
      .print("panic: ", "panicked at ", panic_file_name(where.file_name()), ":", where.line(), ":",
             where.column(), ":", "\n")
      .is_ok();
}

void end_panic() {
  // The raw call: the wrapper's own check would panic again if exit came back.
  syscall1(velmora::abi::SYS_EXIT, PANIC_STATUS);
  // Reached only if the exit call returns; it keeps the [[noreturn]] promise.
  __builtin_trap();
}

void panic(std::string_view message, std::source_location where) {
  panic_at(where, message);
}

void panic_index(std::size_t index, std::size_t len, const std::source_location& where) {
  panic_at(where, "index out of bounds: the len is ", len, " but the index is ", index);
}

void panic_range(std::size_t from, std::size_t to, std::size_t len,
                 const std::source_location& where) {
  // Reversed bounds are reported first, even when `to` is also too large: 5 to 3 gives the first
  // message, 2 to 9 of length 4 the second.
  if (from > to) panic_at(where, "slice index starts at ", from, " but ends at ", to);
  panic_at(where, "range end index ", to, " out of range for slice of length ", len);
}

void panic_empty(std::string_view message, const std::source_location& where) {
  panic_at(where, message);
}

void panic_failed_result(std::string_view error_text, const std::source_location& where) {
  panic_at(where, "called `Result::unwrap()` on an error: ", error_text);
}

void panic_out_of_memory(std::size_t size, std::source_location where) {
  panic_at(where, "memory allocation of ", size, " bytes failed");
}

}  // namespace tessel

// A small check harness for velmora test programs: every CHECK counts, failures are
// printed with their location, and finish() prints "N passed, N failed".
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "syscall.hpp"

namespace check {

void record(bool passed, std::string_view expression, const std::source_location& where);

// Prints a value of a failed comparison when it is printable.
template <class T>
void show(tessel::FdWriter& out, const T& value) {
  if constexpr (requires { out.put(value); }) {
    (void)out.put(value);
  } else {
    (void)out.put("?");
  }
}

void begin_failure(tessel::FdWriter& out, std::string_view expression,
                   const std::source_location& where);

template <class A, class B>
bool equal(const A& actual, const B& expected, std::string_view expression,
           const std::source_location& where) {
  bool passed = actual == expected;
  if (passed) {
    record(true, expression, where);
    return true;
  }
  tessel::FdWriter out(1);
  begin_failure(out, expression, where);
  (void)out.put(" (got ");
  show(out, actual);
  (void)out.put(", expected ");
  show(out, expected);
  (void)out.put(")\n");
  return false;
}

// Prints the closing line and returns the exit status: 0 when nothing failed.
int finish();

}  // namespace check

#define CHECK(condition) ::check::record((condition), #condition, std::source_location::current())
#define CHECK_EQ(actual, expected) \
  ::check::equal((actual), (expected), #actual " == " #expected, std::source_location::current())

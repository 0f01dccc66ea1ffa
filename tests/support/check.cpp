/*
 * Counts passed and failed checks in two file-wide counters and prints failures and the closing
 * line to descriptor 1.
 */
#include "check.hpp"

namespace check {

namespace {

std::uint64_t passed_count = 0;
std::uint64_t failed_count = 0;

}  // namespace

// Counts the failure but leaves its line open: the caller adds any values and the newline.
void begin_failure(tessel::FdWriter& out, std::string_view expression,
                   const std::source_location& where) {
  ++failed_count;
  (void)out.print("FAIL ", where.file_name(), ":", where.line(), ": ", expression);
}

void record(bool passed, std::string_view expression, const std::source_location& where) {
  if (passed) {
    ++passed_count;
    return;
  }
  tessel::FdWriter out(1);
  begin_failure(out, expression, where);
  (void)out.put("\n");
}

int finish() {
  tessel::FdWriter out(1);
  (void)out.print(passed_count, " passed, ", failed_count, " failed\n");
  return failed_count == 0 ? 0 : 1;
}

}  // namespace check

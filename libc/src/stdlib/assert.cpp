#include <assert.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Collects the report line so it reaches standard error in one write; a long line is
// cut, but keeps its newline.
struct Line {
  char text[1024];
  size_t length = 0;

  void add(const char* s) {
    while (*s != '\0' && length < sizeof text - 1) text[length++] = *s++;
  }

  void add_int(int value) {
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : value;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    while (n > 0 && length < sizeof text - 1) text[length++] = digits[--n];
  }
};

}  // namespace

extern "C" void __assert_fail(const char* expression, const char* file, int line,
                              const char* function) {
  Line report;
  report.add(file);
  report.add(":");
  report.add_int(line);
  report.add(": ");
  report.add(function);
  report.add(": assertion `");
  report.add(expression);
  report.add("' failed");
  report.text[report.length++] = '\n';
  (void)!write(STDERR_FILENO, report.text, report.length);
  abort();
}

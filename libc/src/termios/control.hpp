// The terminal service's control text at "pty:ctl": read as words, written as one
// command per open.
#pragma once

#include <stddef.h>

namespace libc::termios {

constexpr size_t kControlTextLimit = 159;

// Reads the current control text into text (NUL-terminated, at most
// kControlTextLimit bytes); false when the service cannot be read.
bool read_ctl(char (&text)[kControlTextLimit + 1]);

// Sends command in one write; -1 when it cannot be delivered.
int write_ctl(const char* command);

// Whether word occurs in text as a whole word: at the start or after a space, and
// followed by the end, a newline or a space.
bool has_word(const char* text, const char* word);

}  // namespace libc::termios

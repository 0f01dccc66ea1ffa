// The host terminal on standard input. Guests edit lines themselves, so
// while they run the terminal is raw; it is restored on every way out.
#pragma once

namespace host {

// Switches standard input to raw mode if it is a terminal. Restoring runs
// at exit, on fatal signals, and when `restore_terminal` is called.
void enter_raw_terminal();
void restore_terminal();

}  // namespace host

// The terminal service at "pty:ctl": reading it gives the terminal's modes and window
// size as words ("icanon echo isig size=80x24"), writing a line of words changes them.
// When the guests' standard streams are the host's terminal, the size is that
// terminal's and the signal characters are switched on it; canonical input and echo
// are the guest library's to do (it edits lines itself on a raw host terminal), so the
// service keeps them for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file.hpp"

namespace kernel {

// What the service knows of the one terminal of this host kernel.
class TerminalControl {
 public:
  // HOST_FD is the host terminal the modes and size apply to, -1 for none.
  explicit TerminalControl(int host_fd) : host_fd_(host_fd) {}

  // The control text: the three modes, then the size when one is known.
  std::string report() const;
  // Applies every word of COMMAND, or none when one of them is not understood:
  // 0, or the negated error.
  std::int64_t apply(std::string_view command);

 private:
  struct Size {
    unsigned columns = 0;
    unsigned rows = 0;
  };
  Size size() const;
  void set_host_signals(bool on) const;
  void set_host_size(Size size) const;

  int host_fd_;
  bool canonical_ = true;
  bool echo_ = true;
  bool signals_ = true;
  Size size_;  // the size set without a host terminal
};

// The service of this host kernel, on the host's own terminal if its standard input
// (or else its standard output) is one.
TerminalControl& terminal_control();

// An open "pty:ctl": the text as of the open, and writes of commands.
FileRef open_terminal_control();

}  // namespace kernel

/*
 * Turns lines of words into terminal settings and settings back into a line of words. Opening
 * takes a snapshot of the current report for reading, while each write is parsed as a whole and
 * applied to the one shared control object. The parser only fills in a set of optional values, so
 * nothing changes until every word has been understood. The size lives in the host terminal when
 * there is one and in the object otherwise; the three modes are kept in the object in both cases.
 */
#include "pty_control.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "process.hpp"
#include "text_read.hpp"

namespace kernel {

using namespace velmora::abi;

namespace {

constexpr std::uint64_t MAX_COMMAND = 4096;

// What one command asks for. A value left empty was not named and keeps its setting; when a word
// is repeated, the last one wins.
struct Words {
  std::optional<bool> canonical, echo, signals;
  std::optional<std::pair<unsigned, unsigned>> size;
};

// Accepts a plain decimal number that fills the whole text: "80" gives 80, while "80a", "-1", an
// empty text and "65536" give nothing. The upper limit is what the 16-bit fields of winsize can
// hold.
std::optional<unsigned> parse_dimension(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF)
    return std::nullopt;
  return value;
}

// "size=COLSxROWS".
bool parse_size(std::string_view word, Words& words) {
  constexpr std::string_view prefix = "size=";
  if (!word.starts_with(prefix)) return false;
  word.remove_prefix(prefix.size());
  // Splits at the first x: "80x24" gives 80 and 24. In "80x24x1" the second x stays in the rows
  // part, which then fails to parse.
  std::size_t x = word.find('x');
  if (x == std::string_view::npos) return false;
  auto columns = parse_dimension(word.substr(0, x));
  auto rows = parse_dimension(word.substr(x + 1));
  if (!columns || !rows) return false;
  words.size = {*columns, *rows};
  return true;
}

bool parse_word(std::string_view word, Words& words) {
  // A leading dash switches a mode off. It has no meaning for a size, so "-size=80x24" is refused
  // below.
  bool on = !word.starts_with('-');
  std::string_view name = on ? word : word.substr(1);
  if (name == "icanon")
    words.canonical = on;
  else if (name == "echo")
    words.echo = on;
  else if (name == "isig")
    words.signals = on;
  else
    return on && parse_size(word, words);
  return true;
}

// Splits at spaces and newlines. Empty pieces between separators are skipped, so a final newline
// or a blank command is accepted, the latter with nothing set.
std::optional<Words> parse_command(std::string_view command) {
  Words words;
  std::size_t start = 0;
  while (start < command.size()) {
    std::size_t end = command.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = command.size();
    if (end > start && !parse_word(command.substr(start, end - start), words)) return std::nullopt;
    start = end + 1;
  }
  return words;
}

int find_host_terminal() {
  if (isatty(STDIN_FILENO)) return STDIN_FILENO;
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  return -1;
}

// The text is fixed at the open, so a reader that takes it in pieces sees one consistent report
// even if a write changes the modes in between.
class TerminalControlFile : public OpenFile {
 public:
  explicit TerminalControlFile(std::string text) : text_(std::move(text)) {}

  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override {
    return read_text(ctx, text_, offset_, buffer, size);
  }

  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override {
    // Checked before the buffer is allocated, since the size comes from the guest.
    if (size > MAX_COMMAND) return error(ERR_INVAL);
    std::string command(size, '\0');
    if (!ctx.process.memory().read(buffer, command.data(), size)) return error(ERR_FAULT);
    // Each write is a complete command: words are not carried over to the next write. Success
    // counts all bytes as written.
    std::int64_t result = terminal_control().apply(command);
    return result < 0 ? result : static_cast<std::int64_t>(size);
  }

  Outcome stat(CallContext&, StatRecord& record) override {
    // Not a terminal itself: no file type.
    record = {};
    record.mode = 0666;
    return 0;
  }

 private:
  std::string text_;
  std::uint64_t offset_ = 0;
};

}  // namespace

std::string TerminalControl::report() const {
  std::string text;
  text += canonical_ ? "icanon" : "-icanon";
  text += echo_ ? " echo" : " -echo";
  text += signals_ ? " isig" : " -isig";
  Size s = size();
  // A terminal that does not know its size says nothing of it.
  if (s.columns != 0 && s.rows != 0)
    text += " size=" + std::to_string(s.columns) + "x" + std::to_string(s.rows);
  return text + "\n";
}

std::int64_t TerminalControl::apply(std::string_view command) {
  std::optional<Words> words = parse_command(command);
  if (!words) return -static_cast<std::int64_t>(ERR_INVAL);
  if (words->canonical) canonical_ = *words->canonical;
  if (words->echo) echo_ = *words->echo;
  // The setting is remembered even where no host terminal is switched, so that the report still
  // shows it.
  if (words->signals) {
    signals_ = *words->signals;
    set_host_signals(signals_);
  }
  if (words->size) {
    Size s{words->size->first, words->size->second};
    // With a host terminal the size is not stored here, because size() asks the terminal each
    // time.
    if (host_fd_ >= 0)
      set_host_size(s);
    else
      size_ = s;
  }
  return 0;
}

TerminalControl::Size TerminalControl::size() const {
  if (host_fd_ < 0) return size_;
  winsize ws{};
  // A failed query gives 0 by 0, which report() leaves out.
  if (ioctl(host_fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

// Only standard input's terminal is switched: it is the one the host kernel makes raw,
// and restores in full, whichever way it ends.
void TerminalControl::set_host_signals(bool on) const {
  if (host_fd_ != STDIN_FILENO) return;
  // The current mode is read first so that only the signal flag changes and the other settings
  // survive.
  termios mode{};
  if (tcgetattr(host_fd_, &mode) != 0) return;
  if (on)
    mode.c_lflag |= ISIG;
  else
    mode.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  tcsetattr(host_fd_, TCSANOW, &mode);
}

void TerminalControl::set_host_size(Size size) const {
  winsize ws{};
  // The casts lose nothing: parse_dimension lets no value above 65535 through.
  ws.ws_col = static_cast<unsigned short>(size.columns);
  ws.ws_row = static_cast<unsigned short>(size.rows);
  ioctl(host_fd_, TIOCSWINSZ, &ws);
}

TerminalControl& terminal_control() {
  // The host terminal is looked for at the first call and kept from then on.
  static TerminalControl control(find_host_terminal());
  return control;
}

FileRef open_terminal_control() {
  return std::make_shared<TerminalControlFile>(terminal_control().report());
}

}  // namespace kernel

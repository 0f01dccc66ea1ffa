// The names of the signals the system reports. Other numbers share one text.
#include <signal.h>
#include <string.h>

namespace {

constexpr int LAST_NAMED = 15;

struct SignalTable {
  const char* names[LAST_NAMED + 1] = {};

  constexpr SignalTable() {
    names[SIGHUP] = "Hangup";
    names[SIGINT] = "Interrupt";
    names[SIGQUIT] = "Quit";
    names[SIGABRT] = "Aborted";
    names[SIGKILL] = "Killed";
    names[SIGSEGV] = "Segmentation fault";
    names[SIGPIPE] = "Broken pipe";
    names[SIGTERM] = "Terminated";
  }
};

constexpr SignalTable table;

}  // namespace

extern "C" char* strsignal(int sig) {
  const char* name = sig >= 0 && sig <= LAST_NAMED ? table.names[sig] : nullptr;
  return const_cast<char*>(name ? name : "Unknown signal");
}

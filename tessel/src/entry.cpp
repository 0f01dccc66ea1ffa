#include "entry.hpp"

#include "syscall.hpp"

// The program's own main. C++ code may not call `main` by name, so it is reached through
// this alias of the same symbol.
int program_main() asm("main");

extern "C" {
using InitFunction = void (*)();
extern InitFunction __init_array_start[];
extern InitFunction __init_array_end[];
[[noreturn]] void tessel_start(std::uint64_t argc, const char* const* argv, const void* phdr,
                               std::uint64_t phnum, const char* const* envp);
}

namespace tessel {

namespace {

constinit ProcessStart started{};

std::size_t text_length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

}  // namespace

const ProcessStart& process_start() {
  return started;
}

std::string_view argument(std::uint64_t index) {
  if (started.argv == nullptr || index >= started.argc) return {};
  const char* text = started.argv[index];
  if (text == nullptr) return {};
  return std::string_view(text, text_length(text));
}

}  // namespace tessel

void tessel_start(std::uint64_t argc, const char* const* argv, const void* phdr,
                  std::uint64_t phnum, const char* const* envp) {
  tessel::started = {argc, argv, phdr, phnum, envp};
  // A write to a pipe whose reader is gone then fails with error 32 instead of ending us.
  (void)tessel::sigaction(velmora::abi::SIGNAL_PIPE, tessel::SignalDisposition::Ignore());
  for (InitFunction* init = __init_array_start; init != __init_array_end; ++init) (*init)();
  tessel::exit(program_main());
}

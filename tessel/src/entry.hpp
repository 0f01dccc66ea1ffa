// What the process was started with.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessel {

struct ProcessStart {
  std::uint64_t argc;
  const char* const* argv;
  const void* program_headers;
  std::uint64_t program_header_count;
  const char* const* envp;
};

const ProcessStart& process_start();

// Argument `index` of the command line, or "" past the end.
std::string_view argument(std::uint64_t index);

}  // namespace tessel

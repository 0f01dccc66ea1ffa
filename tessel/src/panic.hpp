// Fatal internal errors: the panic report on descriptor 2, then status 101.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace tessel {

class FdWriter;

constexpr std::int32_t PANIC_STATUS = 101;

// Reports `message` as raised at `where` and ends the process.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// The checks of the containers, each with the location of the caller that failed it.
[[noreturn]] void panic_index(std::size_t index, std::size_t len,
                              const std::source_location& where);
[[noreturn]] void panic_range(std::size_t from, std::size_t to, std::size_t len,
                              const std::source_location& where);
[[noreturn]] void panic_empty(std::string_view message, const std::source_location& where);
[[noreturn]] void panic_failed_result(std::string_view error_text,
                                      const std::source_location& where);

// "memory allocation of N bytes failed", raised from the heap.
[[noreturn]] void panic_out_of_memory(std::size_t size,
                                      std::source_location where = std::source_location::current());

// The pieces before a panic's message: "panic: ", "panicked at ", file, ":", line, ":",
// column, ":", newline. Returns false when a write failed (the report is then cut short).
bool write_panic_location(FdWriter& out, const std::source_location& where);

// Ends the process with the panic status; never returns.
[[noreturn]] void end_panic();

// The source path without its extension: "apps/src/bin/corvask.cpp" -> "apps/src/bin/corvask".
std::string_view panic_file_name(std::string_view path);

}  // namespace tessel

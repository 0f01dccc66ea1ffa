// Schemes the kernel serves itself: "null:", "zero:", "rand:", "sys:time", "pty:ctl".
#pragma once

#include <string>
#include <string_view>

#include "file.hpp"

namespace kernel {

bool is_kernel_scheme(std::string_view name);
// Opens REST on the kernel scheme NAME; the negated error when there is no
// such file.
FileRef open_kernel_scheme(std::string_view name, std::string_view rest, std::int64_t& error);

// The host's UTC clock as "YYYY-MM-DD HH:MM:SS".
std::string utc_time_text();

}  // namespace kernel

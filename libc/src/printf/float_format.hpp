// The floating-point conversions a, A, e, E, f, F, g and G.
#pragma once

#include "printf/output.hpp"

namespace libc::fmt {

// Formats `value` (a double argument arrives widened, which is exact) for directive.conversion.
void format_float(Output& out, const Directive& directive, long double value);

}  // namespace libc::fmt

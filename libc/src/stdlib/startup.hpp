// Start-up steps owned by the environment module.
#pragma once

namespace libc {

// Takes the kernel's environment, or completes the built-in one when there is none.
void adopt_environment(char** envp);

}  // namespace libc

extern "C" char** environ;

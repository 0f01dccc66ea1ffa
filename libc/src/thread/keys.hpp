#pragma once

namespace libc {

// Runs the calling thread's key destructors as pthread_exit does.
void run_key_destructors();

}  // namespace libc

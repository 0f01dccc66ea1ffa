// Helpers shared by the descriptor, path and exec functions.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

namespace libc {

// Descriptor numbers the library picks itself come from 0 to 63.
constexpr int kMaxChosenDescriptor = 63;

// system call 1 on a NUL-terminated path; the raw kernel result.
long kernel_open(const char* path, long flags);
// system call 1 for an open that may create: MODE (less the process's creation mask) is
// the new file's mode; the raw kernel result.
long kernel_create(const char* path, long flags, mode_t mode);

// Duplicates `fd` onto the lowest descriptor from `from` to 63 that the kernel reports
// free (its status read answers EBADF) and no other thread is filling; raw kernel
// result, -EMFILE when there is none.
long duplicate_to_lowest(int fd, int from);

// A new process has only the thread that forked: no number is being filled any more.
void forget_descriptor_claims();

// Reads the status of an open descriptor into *st; raw kernel result.
long read_status(int fd, struct stat* st);

// Opens path for its status only (with `extra_flags`, e.g. no-follow), reads the status
// and closes it again; raw kernel result of the status read.
long read_path_status(const char* path, long extra_flags, struct stat* st);

}  // namespace libc

// <stdio.h> as C++ sees it: C linkage, and no C++ keyword used as a name.
#include <stdio.h>

// Taking the address with a C-linkage function type fails to compile for a declaration
// without extern "C".
extern "C" using OpenFunction = FILE * (const char*, const char*);
OpenFunction* const fopen_is_c = &fopen;
extern "C" using ReadFunction = size_t(void*, size_t, size_t, FILE*);
ReadFunction* const fread_is_c = &fread;
extern "C" using PerrorFunction = void(const char*);
PerrorFunction* const perror_is_c = &perror;

// What the stream entry points of the printf family need from the stream layer.
#pragma once

#include <bits/printf.h>
#include <stddef.h>

extern "C" {

extern FILE* stdout;
size_t fwrite(const void* __restrict bytes, size_t size, size_t count, FILE* __restrict stream);

}  // extern "C"

/* The allocation and conversion functions the stack uses; tessel supplies them. */
#ifndef LYNXWIRE_STDLIB_H
#define LYNXWIRE_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void free(void* block);
long strtol(const char* text, char** end, int base);
int atoi(const char* text);
#ifdef __cplusplus
}
#endif
#endif

/* The memory and string functions the stack uses; tessel supplies them. */
#ifndef LYNXWIRE_STRING_H
#define LYNXWIRE_STRING_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* text);
int strncmp(const char* a, const char* b, size_t n);
#ifdef __cplusplus
}
#endif
#endif

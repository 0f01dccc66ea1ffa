/* Byte strings and memory blocks, in the "C" locale: collation is byte order. */
#ifndef _STRING_H
#define _STRING_H

#include <features.h>

#define __need_size_t
#define __need_NULL
#include <stddef.h>

/* Programs commonly expect the case-insensitive comparisons from here too. */
#include <strings.h>

__BEGIN_DECLS

void* memcpy(void* __restrict dest, const void* __restrict src, size_t n);
/* Returns dest + n rather than dest, so successive copies can be chained. */
void* mempcpy(void* __restrict dest, const void* __restrict src, size_t n);
/* The blocks may overlap here; for memcpy they must not. */
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);
int memcmp(const void* left, const void* right, size_t n);
void* memchr(const void* s, int c, size_t n);
void* memrchr(const void* s, int c, size_t n);
void* memmem(const void* haystack, size_t haystack_length, const void* needle,
             size_t needle_length);

size_t strlen(const char* s);
size_t strnlen(const char* s, size_t max);

char* strcpy(char* __restrict dest, const char* __restrict src);
/* Returns the address of the terminator it wrote, where the next piece can be appended without a
   rescan. */
char* stpcpy(char* __restrict dest, const char* __restrict src);
char* strcat(char* __restrict dest, const char* __restrict src);
/* Pads with zero bytes up to n, but writes no terminator when src has n or more characters. */
char* strncpy(char* __restrict dest, const char* __restrict src, size_t n);
char* stpncpy(char* __restrict dest, const char* __restrict src, size_t n);
/* Here n limits the characters taken from src, not the size of dest, which needs room for
   strlen(dest) + n + 1 bytes. */
char* strncat(char* __restrict dest, const char* __restrict src, size_t n);
/* Returns the length of src, so a result of size or more means truncation: copying "hello" with
   size 4 stores "hel" and returns 5. */
size_t strlcpy(char* __restrict dest, const char* __restrict src, size_t size);
size_t strlcat(char* __restrict dest, const char* __restrict src, size_t size);

int strcmp(const char* left, const char* right);
int strncmp(const char* left, const char* right, size_t n);
int strcoll(const char* left, const char* right);
size_t strxfrm(char* __restrict dest, const char* __restrict src, size_t n);

char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
/* Returns the address of the terminator, not null, when c is absent. */
char* strchrnul(const char* s, int c);
size_t strspn(const char* s, const char* accept);
size_t strcspn(const char* s, const char* reject);
char* strpbrk(const char* s, const char* accept);
char* strstr(const char* haystack, const char* needle);

/* Writes terminators into s and keeps its place between calls, so two scans cannot be interleaved;
   strtok_r keeps the place in save. */
char* strtok(char* __restrict s, const char* __restrict delim);
char* strtok_r(char* __restrict s, const char* __restrict delim, char** __restrict save);
/* Unlike strtok it yields empty fields: "a,,b" split at commas gives "a", "" and "b". */
char* strsep(char** __restrict s, const char* __restrict delim);

char* strdup(const char* s);
char* strndup(const char* s, size_t n);

char* strerror(int errnum);
char* strsignal(int sig);

__END_DECLS

#endif

/*
 * Declares the general utilities: the heap, the environment, process exit, number parsing,
 * sorting, random numbers and multibyte conversion. Blocks from malloc, calloc and realloc all go
 * back through free, and functions registered with atexit or on_exit run when exit is called.
 */
#ifndef _STDLIB_H
#define _STDLIB_H

#include <features.h>

#define __need_size_t
#define __need_wchar_t
#define __need_NULL
#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1
/* Equal to the largest int, so RAND_MAX + 1 overflows; convert to a wider type before scaling. */
#define RAND_MAX 2147483647
/* The multibyte encoding is UTF-8 (see <wchar.h>). */
#define MB_CUR_MAX ((size_t)4)

typedef struct {
  int quot;
  int rem;
} div_t;

typedef struct {
  long quot;
  long rem;
} ldiv_t;

typedef struct {
  long long quot;
  long long rem;
} lldiv_t;

__BEGIN_DECLS

void* malloc(size_t size);
void free(void* pointer);
void* calloc(size_t count, size_t size);
/* On failure the old block stays allocated, so keep the old pointer until the result has been
   checked. */
void* realloc(void* pointer, size_t size);

char* getenv(const char* name);
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
int clearenv(void);
/* The string itself becomes part of the environment, so it must stay valid and changes to it show;
   setenv copies instead. */
int putenv(char* string);

int atexit(void (*fn)(void));
int on_exit(void (*fn)(int status, void* arg), void* arg);
__LIBC_NORETURN void exit(int status);
/* Ends the process without running the atexit functions. */
__LIBC_NORETURN void _Exit(int status);
__LIBC_NORETURN void abort(void);
int system(const char* command);

/* Out-of-range input gives the nearest limit and sets errno to ERANGE, so clear errno first. If no
   digits were read, *end equals s. Base 0 follows the prefix: "0x1f" gives 31. */
long strtol(const char* __restrict s, char** __restrict end, int base);
long long strtoll(const char* __restrict s, char** __restrict end, int base);
unsigned long strtoul(const char* __restrict s, char** __restrict end, int base);
unsigned long long strtoull(const char* __restrict s, char** __restrict end, int base);
double strtod(const char* __restrict s, char** __restrict end);
float strtof(const char* __restrict s, char** __restrict end);
long double strtold(const char* __restrict s, char** __restrict end);
int atoi(const char* s);
long atol(const char* s);
long long atoll(const char* s);
double atof(const char* s);

void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
/* The array must already be sorted in the order that compare defines. */
void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*compare)(const void*, const void*));

int rand(void);
void srand(unsigned int seed);
long random(void);
void srandom(unsigned int seed);
char* initstate(unsigned int seed, char* state, size_t size);
char* setstate(char* state);

int mblen(const char* s, size_t n);
int mbtowc(wchar_t* __restrict wc, const char* __restrict s, size_t n);
int wctomb(char* s, wchar_t wc);
size_t mbstowcs(wchar_t* __restrict dest, const char* __restrict src, size_t n);
size_t wcstombs(char* __restrict dest, const wchar_t* __restrict src, size_t n);

int abs(int value);
long labs(long value);
long long llabs(long long value);
/* Division truncates toward zero: -7 by 2 gives quot -3 and rem -1. */
div_t div(int numerator, int denominator);
ldiv_t ldiv(long numerator, long denominator);
lldiv_t lldiv(long long numerator, long long denominator);

/* The template must end in XXXXXX and be writable, since the chosen name is written over it; a
   string literal will not do. */
int mkstemp(char* template_name);
char* mkdtemp(char* template_name);
char* realpath(const char* __restrict path, char* __restrict resolved);

__END_DECLS

#endif

/* <stdio.h> alone, as strict C99: its types and constants have the values the library
 * works with. */
#include <stdio.h>

/* A false condition gives the array type a size of -1, which the compiler must reject; C99 has no
   _Static_assert. */
#define STATIC_CHECK(name, cond) typedef char name[(cond) ? 1 : -1]

STATIC_CHECK(bufsiz, BUFSIZ == 4096);
STATIC_CHECK(eof, EOF == -1);
STATIC_CHECK(seek, SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2);
STATIC_CHECK(modes, _IOFBF == 0 && _IOLBF == 1 && _IONBF == 2);
/* The literal is the longest name with a negative int and a 32-bit unsigned counter: 28
   characters, 29 with the NUL that sizeof counts. */
STATIC_CHECK(tmpnam_size, L_tmpnam >= sizeof "/tmp/t-2147483648_4294967295");

/* Initializing an array this way compiles only if P_tmpdir expands to a string literal, not a
   pointer. */
static const char tmp_dir[] = P_tmpdir;

/* Every name is declared with the expected type. */
static FILE* (*const open_fn)(const char*, const char*) = fopen;
static size_t (*const write_fn)(const void*, size_t, size_t, FILE*) = fwrite;
static ssize_t (*const getline_fn)(char**, size_t*, FILE*) = getline;
static off_t (*const tell_fn)(FILE*) = ftello;
static int (*const getpos_fn)(FILE*, fpos_t*) = fgetpos;
static FILE* (*const mem_fn)(void*, size_t, const char*) = fmemopen;
static int (*const scan_fn)(const char*, const char*, ...) = sscanf;
static int (*const print_fn)(FILE*, const char*, ...) = fprintf;

FILE** stdio_header_streams(void);
FILE** stdio_header_streams(void) {
  static FILE* streams[3];
  /* Filled at run time, since C does not promise that stdin is a constant expression. */
  streams[0] = stdin;
  streams[1] = stdout;
  streams[2] = stderr;
  (void)tmp_dir;
  (void)open_fn;
  (void)write_fn;
  (void)getline_fn;
  (void)tell_fn;
  (void)getpos_fn;
  (void)mem_fn;
  (void)scan_fn;
  (void)print_fn;
  return streams;
}

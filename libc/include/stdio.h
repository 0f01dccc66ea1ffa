/* Standard input and output: buffered streams over descriptors, pipes to a shell,
 * read-only memory streams, temporary files; formatted output and input. */
#ifndef _STDIO_H
#define _STDIO_H

#include <bits/types.h>
#include <features.h>

#define __need_size_t
#define __need_NULL
#include <stddef.h>

/* FILE, va_list and the printf family. */
#include <bits/printf.h>

#define BUFSIZ 4096
/* Outside the range of an unsigned char, so fgetc results must be kept in an int: byte 0xff reads
   as 255, but stored in a signed char it would equal EOF. */
#define EOF (-1)

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

/* Buffering modes of setvbuf. */
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2

/* tmpnam's names have the form "/tmp/t" PID "_" COUNTER and fit 32 bytes. */
#define L_tmpnam 32
#define P_tmpdir "/tmp"
#define TMP_MAX 10000
#define FILENAME_MAX 4096
#define FOPEN_MAX 64

/* A struct rather than a number, so a position can go from fgetpos to fsetpos but not be used in
   arithmetic. */
typedef struct {
  off_t __pos;
} fpos_t;

__BEGIN_DECLS

extern FILE* stdin;
extern FILE* stdout;
extern FILE* stderr;
/* Lets programs test the name with #ifdef. A macro is not expanded again inside itself, so the
   name in parentheses still reaches the variable. */
#define stdin (stdin)
#define stdout (stdout)
#define stderr (stderr)

FILE* fopen(const char* __restrict path, const char* __restrict mode);
FILE* fdopen(int fd, const char* mode);
FILE* freopen(const char* __restrict path, const char* __restrict mode, FILE* __restrict stream);
int fclose(FILE* stream);
int fflush(FILE* stream);

/* Returns whole items, not bytes; a short count can mean end of file or an error, which feof and
   ferror tell apart. */
size_t fread(void* __restrict p, size_t size, size_t count, FILE* __restrict stream);
size_t fwrite(const void* __restrict p, size_t size, size_t count, FILE* __restrict stream);

int fgetc(FILE* stream);
int getc(FILE* stream);
int getchar(void);
int ungetc(int c, FILE* stream);
/* Stores at most n - 1 bytes and a terminator, and keeps the newline if it fits. */
char* fgets(char* __restrict s, int n, FILE* __restrict stream);
/* *lineptr must be null or a malloc block, because it may be reallocated to fit the line; the
   caller frees it, even after a failed read. */
ssize_t getdelim(char** __restrict lineptr, size_t* __restrict n, int delim,
                 FILE* __restrict stream);
ssize_t getline(char** __restrict lineptr, size_t* __restrict n, FILE* __restrict stream);

int fputc(int c, FILE* stream);
int putc(int c, FILE* stream);
int putchar(int c);
int fputs(const char* __restrict s, FILE* __restrict stream);
int puts(const char* s);

int fseek(FILE* stream, long offset, int whence);
int fseeko(FILE* stream, off_t offset, int whence);
long ftell(FILE* stream);
off_t ftello(FILE* stream);
void rewind(FILE* stream);
int fgetpos(FILE* __restrict stream, fpos_t* __restrict pos);
int fsetpos(FILE* stream, const fpos_t* pos);

int feof(FILE* stream);
int ferror(FILE* stream);
void clearerr(FILE* stream);
int fileno(FILE* stream);

int setvbuf(FILE* __restrict stream, char* __restrict buf, int mode, size_t size);
void setbuf(FILE* __restrict stream, char* __restrict buf);

FILE* popen(const char* command, const char* mode);
/* A stream from popen must be closed here, not with fclose, so that the shell is waited for and
   its status returned. */
int pclose(FILE* stream);
FILE* fmemopen(void* __restrict data, size_t size, const char* __restrict mode);
FILE* open_memstream(char** where, size_t* size);

/* Even a ten-digit PID and a ten-digit counter give 6 + 10 + 1 + 10 characters plus a terminator,
   28 of the 32 bytes. The name is only made up, not reserved; tmpfile returns an open stream
   instead. */
char* tmpnam(char* s);
FILE* tmpfile(void);
void perror(const char* s);
int remove(const char* path);
int rename(const char* old_path, const char* new_path);

__END_DECLS

/* The scanf family. */
#include <bits/scanf.h>

#endif

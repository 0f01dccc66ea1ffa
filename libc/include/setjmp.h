#ifndef _SETJMP_H
#define _SETJMP_H

#include <features.h>

/* The registers a called function keeps, the stack pointer and the return address; then
 * whether sigsetjmp kept the signal mask, and the mask. */
typedef struct __jmp_buf_tag {
  unsigned long __registers[8];
  unsigned long __mask_saved;
  unsigned long __mask;
} jmp_buf[1];

typedef jmp_buf sigjmp_buf;

__BEGIN_DECLS

int setjmp(jmp_buf env);
int _setjmp(jmp_buf env);
int sigsetjmp(sigjmp_buf env, int save_mask);
__LIBC_NORETURN void longjmp(jmp_buf env, int value);
__LIBC_NORETURN void _longjmp(jmp_buf env, int value);
__LIBC_NORETURN void siglongjmp(sigjmp_buf env, int value);

__END_DECLS

#endif

/* No include guard: each inclusion follows the current NDEBUG. */
#include <features.h>

#ifndef __LIBC_ASSERT_DECLARED
#define __LIBC_ASSERT_DECLARED
/* These declarations sit behind their own guard, so repeated inclusions skip them while the macro
   below is rebuilt each time. The noreturn mark tells the compiler that nothing runs after a
   failed check. */
__BEGIN_DECLS
__LIBC_NORETURN void __assert_fail(const char* expression, const char* file, int line,
                                   const char* function);
__END_DECLS
#endif

#undef assert
#ifdef NDEBUG
#define assert(expression) ((void)0)
#else
#define assert(expression) \
  ((expression) ? (void)0 : __assert_fail(#expression, __FILE__, __LINE__, __func__))
#endif

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && !defined(__cplusplus)
#undef static_assert
#define static_assert _Static_assert
#endif

/* Compiler and platform definitions of the stack for the freestanding daemon. */
#ifndef LYNXWIRE_ARCH_CC_H
#define LYNXWIRE_ARCH_CC_H

/* The compiler's freestanding headers give stddef.h, stdint.h and limits.h; the
 * formatting macros of inttypes.h and the character classes of ctype.h are not there. */
#define LWIP_NO_INTTYPES_H 1
#define LWIP_NO_CTYPE_H 1
#define X8_F "02x"
#define U16_F "u"
#define S16_F "d"
#define X16_F "x"
#define U32_F "u"
#define S32_F "d"
#define X32_F "x"
#define SZT_F "lu"

#define BYTE_ORDER LITTLE_ENDIAN
#define LWIP_ERR_T int

#ifdef __cplusplus
extern "C" {
#endif
unsigned int lynxwire_random(void);
void lynxwire_stack_assert(const char* message, const char* file, int line);
#ifdef __cplusplus
}
#endif

#define LWIP_PLATFORM_DIAG(x) \
  do {                        \
  } while (0)
#define LWIP_PLATFORM_ASSERT(x) lynxwire_stack_assert((x), __FILE__, __LINE__)

#endif

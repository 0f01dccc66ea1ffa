/* Case-insensitive comparison; only A to Z fold. */
#ifndef _STRINGS_H
#define _STRINGS_H

#include <features.h>

#define __need_size_t
#include <stddef.h>

__BEGIN_DECLS

int strcasecmp(const char* left, const char* right);
int strncasecmp(const char* left, const char* right, size_t n);

__END_DECLS

#endif

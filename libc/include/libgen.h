/* Path splitting. Both functions may change their argument and return a pointer into it,
 * or to a static ".". */
#ifndef _LIBGEN_H
#define _LIBGEN_H

#include <features.h>

__BEGIN_DECLS

char* basename(char* path);
char* dirname(char* path);

__END_DECLS

#endif

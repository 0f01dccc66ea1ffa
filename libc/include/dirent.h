#ifndef _DIRENT_H
#define _DIRENT_H

#include <bits/types.h>
#include <features.h>

#define DT_UNKNOWN 0
#define DT_FIFO 1
#define DT_CHR 2
#define DT_DIR 4
#define DT_BLK 6
#define DT_REG 8
#define DT_LNK 10
#define DT_SOCK 12

struct dirent {
  ino_t d_ino;
  unsigned char d_type;
  char d_name[256];
};

/* A directory stream holds the whole listing, read when it was opened. */
typedef struct __dirstream DIR;

__BEGIN_DECLS

DIR* opendir(const char* path);
struct dirent* readdir(DIR* dir);
void rewinddir(DIR* dir);
int closedir(DIR* dir);

__END_DECLS

#endif

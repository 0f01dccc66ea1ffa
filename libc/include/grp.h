/* The group database: every user is also a group of the same name and id, with that
 * user as its only member. */
#ifndef _GRP_H
#define _GRP_H

#include <bits/types.h>
#include <features.h>

struct group {
  char* gr_name;
  char* gr_passwd;
  gid_t gr_gid;
  char** gr_mem;
};

__BEGIN_DECLS

struct group* getgrnam(const char* name);
struct group* getgrgid(gid_t gid);
int getgrnam_r(const char* name, struct group* gr, char* buf, size_t size, struct group** result);
int getgrgid_r(gid_t gid, struct group* gr, char* buf, size_t size, struct group** result);

__END_DECLS

#endif

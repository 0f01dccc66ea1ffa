/* The user database, read from /etc/passwd (lines of name:uid:home). */
#ifndef _PWD_H
#define _PWD_H

#include <bits/types.h>
#include <features.h>

struct passwd {
  char* pw_name;
  char* pw_passwd;
  uid_t pw_uid;
  gid_t pw_gid;
  char* pw_gecos;
  /* The home field of a line. The name:uid:home form has no field for the password, group, comment
     or shell members. */
  char* pw_dir;
  char* pw_shell;
};

__BEGIN_DECLS

struct passwd* getpwent(void);
void setpwent(void);
void endpwent(void);
struct passwd* getpwnam(const char* name);
struct passwd* getpwuid(uid_t uid);
/* The strings of pw are placed in buf, which must outlive it. A name that is not found gives a
   null *result. */
int getpwnam_r(const char* name, struct passwd* pw, char* buf, size_t size, struct passwd** result);
int getpwuid_r(uid_t uid, struct passwd* pw, char* buf, size_t size, struct passwd** result);

__END_DECLS

#endif

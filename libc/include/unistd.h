/*
 * Declares the process, descriptor and path calls of POSIX together with the constants their
 * arguments take. Only macros and prototypes live here; the functions are defined in the library.
 * The prototypes sit between __BEGIN_DECLS and __END_DECLS so that C++ callers link to the plain C
 * names.
 */
#ifndef _UNISTD_H
#define _UNISTD_H

#include <bits/types.h>
#include <features.h>

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

/* The three permission modes are separate bits and combine with or: R_OK | W_OK is 6. F_OK is 0,
   so a mask cannot test for it. */
#define F_OK 0
#define X_OK 1
#define W_OK 2
#define R_OK 4

#define _SC_ARG_MAX 0
#define _SC_CHILD_MAX 1
#define _SC_CLK_TCK 2
#define _SC_NGROUPS_MAX 3
#define _SC_OPEN_MAX 4
#define _SC_PAGESIZE 30
#define _SC_PAGE_SIZE _SC_PAGESIZE
#define _SC_NPROCESSORS_CONF 83
#define _SC_NPROCESSORS_ONLN 84

/* lockf commands. */
#define F_ULOCK 0
#define F_LOCK 1
#define F_TLOCK 2
#define F_TEST 3

__BEGIN_DECLS

extern char** environ;

int close(int fd);
ssize_t read(int fd, void* buf, size_t count);
ssize_t write(int fd, const void* buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
ssize_t pread(int fd, void* buf, size_t count, off_t offset);
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset);
int dup(int fd);
int dup2(int old_fd, int new_fd);
int pipe(int fds[2]);
int isatty(int fd);

int access(const char* path, int mode);
int chown(const char* path, uid_t owner, gid_t group);
int lchown(const char* path, uid_t owner, gid_t group);
int unlink(const char* path);
int rmdir(const char* path);
int chdir(const char* path);
char* getcwd(char* buf, size_t size);
int symlink(const char* target, const char* link_path);
ssize_t readlink(const char* __restrict path, char* __restrict buf, size_t size);

pid_t fork(void);
pid_t vfork(void);
int execve(const char* path, char* const argv[], char* const envp[]);
int execv(const char* path, char* const argv[]);
int execvp(const char* file, char* const argv[]);
/* The list must end with a null char pointer. A bare 0 would travel as an int through the variadic
   part. In execle the environment pointer follows that null. */
int execl(const char* path, const char* arg, ...);
int execlp(const char* file, const char* arg, ...);
int execle(const char* path, const char* arg, ...);
int lockf(int fd, int command, off_t length);
__LIBC_NORETURN void _exit(int status);

pid_t getpid(void);
pid_t getppid(void);
uid_t getuid(void);
uid_t geteuid(void);
gid_t getgid(void);
gid_t getegid(void);
int getgroups(int size, gid_t list[]);
int setuid(uid_t uid);

unsigned int sleep(unsigned int seconds);
int usleep(useconds_t usec);
long sysconf(int name);
int getentropy(void* buf, size_t length);

int gethostname(char* name, size_t len);
char* getlogin(void);
int getlogin_r(char* buf, size_t size);
pid_t tcgetpgrp(int fd);
int tcsetpgrp(int fd, pid_t group);

int brk(void* address);
/* Returns the break as it was before the change, or (void*)-1 on failure; an increment of 0
   therefore reads it. */
void* sbrk(long increment);

__END_DECLS

#endif

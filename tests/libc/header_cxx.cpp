// The public headers as C++ sees them: C linkage, and no C++ keyword used as a name.
#include <assert.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fenv.h>
#include <grp.h>
#include <inttypes.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <poll.h>
#include <pwd.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>
#include <wchar.h>
#include <wctype.h>

// Taking the address with a C-linkage function type fails to compile for a declaration
// without extern "C".
extern "C" using OpenFunction = int(const char*, int, ...);
OpenFunction* const open_is_c = &open;
extern "C" using ExecveFunction = int(const char*, char* const[], char* const[]);
ExecveFunction* const execve_is_c = &execve;

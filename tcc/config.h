/* tcc's configuration as a velmora program (in place of what its configure writes).
 * Its search paths are ':'-separated lists, so they name root paths only: the C
 * library's tree under /usr, and tcc's own headers and libtcc1.a in /lib/tcc ({B}). */
#define TCC_VERSION "0.9.27"
#define TCC_TARGET_X86_64 1
#define CONFIG_TCCDIR "/lib/tcc"
#define CONFIG_TCC_SYSINCLUDEPATHS "{B}/include:/usr/include"
#define CONFIG_TCC_LIBPATHS "/usr/lib"
#define CONFIG_TCC_CRTPREFIX "/usr/lib"
/* No dynamic loader: tcc is itself static and writes static programs. */
#define CONFIG_TCC_STATIC 1
#define CONFIG_TCC_STATIC_OUTPUT 1
#define CONFIG_TCC_ELFINTERP "-"
/* No siginfo or ucontext in the C library: no backtraces, no bounds checker. */
#define CONFIG_TCC_NO_BACKTRACE 1

// The floating-point environment on both units: float and double arithmetic runs in SSE
// (flags and rounding in MXCSR), long double in the x87 unit (flags in its status word,
// rounding in its control word). Every setter writes both, every test reads both.
#include <fenv.h>
#include <stdint.h>

namespace {

constexpr unsigned kRoundMask = 0xc00;  // x87 control word; MXCSR holds it 3 bits higher
constexpr unsigned kMxcsrRoundShift = 3;
constexpr unsigned kMxcsrMasks = 0x1f80;  // every SSE exception masked
constexpr int kStatus = 1;                // word of the x87 environment with the flags

unsigned read_mxcsr() {
  unsigned v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
void write_mxcsr(unsigned v) {
  __asm__ volatile("ldmxcsr %0" : : "m"(v));
}

// fnstenv masks every x87 exception as a side effect; the control word is put back.
void read_x87(uint32_t env[7]) {
  __asm__ volatile("fnstenv %0\n\tfldcw %0" : "=m"(*reinterpret_cast<uint32_t(*)[7]>(env)));
}
void write_x87(const uint32_t env[7]) {
  __asm__ volatile("fldenv %0" : : "m"(*reinterpret_cast<const uint32_t(*)[7]>(env)));
}

unsigned raised() {
  uint16_t status;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return (status | read_mxcsr()) & FE_ALL_EXCEPT;
}

}  // namespace

extern "C" int feclearexcept(int excepts) {
  unsigned e = static_cast<unsigned>(excepts) & FE_ALL_EXCEPT;
  uint32_t env[7];
  read_x87(env);
  env[kStatus] &= ~e;
  write_x87(env);
  write_mxcsr(read_mxcsr() & ~e);
  return 0;
}

// The flags are set in the x87 status word; the wait after it delivers any exception
// whose trap is enabled, as the operation raising it would.
extern "C" int feraiseexcept(int excepts) {
  unsigned e = static_cast<unsigned>(excepts) & FE_ALL_EXCEPT;
  uint32_t env[7];
  read_x87(env);
  env[kStatus] |= e;
  write_x87(env);
  __asm__ volatile("fwait");
  return 0;
}

extern "C" int fetestexcept(int excepts) {
  return static_cast<int>(raised() & static_cast<unsigned>(excepts));
}

extern "C" int fegetexceptflag(fexcept_t* flags, int excepts) {
  *flags = static_cast<fexcept_t>(raised() & static_cast<unsigned>(excepts));
  return 0;
}

// Flags only, without traps: the named flags take the saved state.
extern "C" int fesetexceptflag(const fexcept_t* flags, int excepts) {
  unsigned e = static_cast<unsigned>(excepts) & FE_ALL_EXCEPT;
  unsigned set = *flags & e;
  uint32_t env[7];
  read_x87(env);
  env[kStatus] = (env[kStatus] & ~e) | set;
  write_x87(env);
  write_mxcsr((read_mxcsr() & ~e) | set);
  return 0;
}

extern "C" int fegetround(void) {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw & kRoundMask;
}

extern "C" int fesetround(int round) {
  unsigned r = static_cast<unsigned>(round);
  if ((r & ~kRoundMask) != 0) return -1;
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<uint16_t>((cw & ~kRoundMask) | r);
  __asm__ volatile("fldcw %0" : : "m"(cw));
  write_mxcsr((read_mxcsr() & ~(kRoundMask << kMxcsrRoundShift)) | (r << kMxcsrRoundShift));
  return 0;
}

extern "C" int fegetenv(fenv_t* env) {
  read_x87(env->__x87);
  env->__mxcsr = read_mxcsr();
  return 0;
}

extern "C" int fesetenv(const fenv_t* env) {
  if (env == FE_DFL_ENV) {
    uint32_t x87[7];
    read_x87(x87);
    x87[0] = (x87[0] & 0xffff0000u) | 0x37f;  // extended precision, nearest, all masked
    x87[kStatus] &= 0xffff0000u;
    write_x87(x87);
    write_mxcsr(kMxcsrMasks);
    return 0;
  }
  write_x87(env->__x87);
  write_mxcsr(env->__mxcsr);
  return 0;
}

// Saves the environment, then clears the flags and masks every trap.
extern "C" int feholdexcept(fenv_t* env) {
  fegetenv(env);
  uint32_t x87[7];
  read_x87(x87);
  x87[0] |= FE_ALL_EXCEPT;
  x87[kStatus] &= ~static_cast<uint32_t>(0xff);
  write_x87(x87);
  write_mxcsr((read_mxcsr() | kMxcsrMasks) & ~static_cast<unsigned>(FE_ALL_EXCEPT));
  return 0;
}

extern "C" int feupdateenv(const fenv_t* env) {
  unsigned pending = raised();
  fesetenv(env);
  feraiseexcept(static_cast<int>(pending));
  return 0;
}

/* Every <inttypes.h> conversion macro with the type it is for: the compiler's format
 * checks (errors here) reject a macro whose length does not fit its type. Built, not run. */
#include <inttypes.h>
#include <stdio.h>

/* Passes variables of the exact-width, least, fast, maximum and pointer-sized integer types to
   snprintf and sscanf, each with the macros named for that type. The value lies in compiling it:
   adjacent string literals join into one constant format, which the compiler can compare with the
   argument types. The two functions are independent, one covering the PRI macros and the other the
   SCN macros. They have external linkage, so they are compiled without needing a caller. */
void print_all(char* out, size_t size);
void scan_all(const char* in);

/* Each block pairs a signed variable with d and i and an unsigned one with o, u, x and X, matching
   the signedness each conversion expects. The variables are zeroed because snprintf reads them.
   Every call starts again at out, so only the last call's text would remain. */
void print_all(char* out, size_t size) {
  { int8_t s = 0; uint8_t u = 0;
    /* Variadic arguments narrower than int are promoted to int, so the 8- and 16-bit values arrive
       as int whatever length the macro names. */
    snprintf(out, size, "%" PRId8 "%" PRIi8, s, s);
    snprintf(out, size, "%" PRIo8 "%" PRIu8 "%" PRIx8 "%" PRIX8, u, u, u, u); }
  { int16_t s = 0; uint16_t u = 0;
    snprintf(out, size, "%" PRId16 "%" PRIi16, s, s);
    snprintf(out, size, "%" PRIo16 "%" PRIu16 "%" PRIx16 "%" PRIX16, u, u, u, u); }
  { int32_t s = 0; uint32_t u = 0;
    snprintf(out, size, "%" PRId32 "%" PRIi32, s, s);
    snprintf(out, size, "%" PRIo32 "%" PRIu32 "%" PRIx32 "%" PRIX32, u, u, u, u); }
  { int64_t s = 0; uint64_t u = 0;
    snprintf(out, size, "%" PRId64 "%" PRIi64, s, s);
    snprintf(out, size, "%" PRIo64 "%" PRIu64 "%" PRIx64 "%" PRIX64, u, u, u, u); }
  { int_least8_t s = 0; uint_least8_t u = 0;
    /* A least type may be wider than its name says, so it needs its own macros rather than the
       exact-width ones. */
    snprintf(out, size, "%" PRIdLEAST8 "%" PRIiLEAST8, s, s);
    snprintf(out, size, "%" PRIoLEAST8 "%" PRIuLEAST8 "%" PRIxLEAST8 "%" PRIXLEAST8, u, u, u, u); }
  { int_least16_t s = 0; uint_least16_t u = 0;
    snprintf(out, size, "%" PRIdLEAST16 "%" PRIiLEAST16, s, s);
    snprintf(out, size, "%" PRIoLEAST16 "%" PRIuLEAST16 "%" PRIxLEAST16 "%" PRIXLEAST16, u, u, u, u); }
  { int_least32_t s = 0; uint_least32_t u = 0;
    snprintf(out, size, "%" PRIdLEAST32 "%" PRIiLEAST32, s, s);
    snprintf(out, size, "%" PRIoLEAST32 "%" PRIuLEAST32 "%" PRIxLEAST32 "%" PRIXLEAST32, u, u, u, u); }
  { int_least64_t s = 0; uint_least64_t u = 0;
    snprintf(out, size, "%" PRIdLEAST64 "%" PRIiLEAST64, s, s);
    snprintf(out, size, "%" PRIoLEAST64 "%" PRIuLEAST64 "%" PRIxLEAST64 "%" PRIXLEAST64, u, u, u, u); }
  { int_fast8_t s = 0; uint_fast8_t u = 0;
    /* Fast types vary most between platforms: int_fast16_t may be as wide as long, where the macro
       for int16_t would be wrong. */
    snprintf(out, size, "%" PRIdFAST8 "%" PRIiFAST8, s, s);
    snprintf(out, size, "%" PRIoFAST8 "%" PRIuFAST8 "%" PRIxFAST8 "%" PRIXFAST8, u, u, u, u); }
  { int_fast16_t s = 0; uint_fast16_t u = 0;
    snprintf(out, size, "%" PRIdFAST16 "%" PRIiFAST16, s, s);
    snprintf(out, size, "%" PRIoFAST16 "%" PRIuFAST16 "%" PRIxFAST16 "%" PRIXFAST16, u, u, u, u); }
  { int_fast32_t s = 0; uint_fast32_t u = 0;
    snprintf(out, size, "%" PRIdFAST32 "%" PRIiFAST32, s, s);
    snprintf(out, size, "%" PRIoFAST32 "%" PRIuFAST32 "%" PRIxFAST32 "%" PRIXFAST32, u, u, u, u); }
  { int_fast64_t s = 0; uint_fast64_t u = 0;
    snprintf(out, size, "%" PRIdFAST64 "%" PRIiFAST64, s, s);
    snprintf(out, size, "%" PRIoFAST64 "%" PRIuFAST64 "%" PRIxFAST64 "%" PRIXFAST64, u, u, u, u); }
  { intmax_t s = 0; uintmax_t u = 0;
    snprintf(out, size, "%" PRIdMAX "%" PRIiMAX, s, s);
    snprintf(out, size, "%" PRIoMAX "%" PRIuMAX "%" PRIxMAX "%" PRIXMAX, u, u, u, u); }
  { intptr_t s = 0; uintptr_t u = 0;
    snprintf(out, size, "%" PRIdPTR "%" PRIiPTR, s, s);
    snprintf(out, size, "%" PRIoPTR "%" PRIuPTR "%" PRIxPTR "%" PRIXPTR, u, u, u, u); }
}

/* Here the length matters for every width: sscanf gets pointers, which are not promoted, and a
   wrong length would store too many or too few bytes. The variables need no initial value because
   only their addresses are passed. There is no uppercase hex macro for scanning, as x accepts
   digits of either case. */
void scan_all(const char* in) {
  { int8_t s; uint8_t u;
    /* Both conversions store into the same variable, since only the types matter; d reads decimal,
       while i takes the base from a 0 or 0x prefix. */
    sscanf(in, "%" SCNd8 "%" SCNi8, &s, &s);
    sscanf(in, "%" SCNo8 "%" SCNu8 "%" SCNx8, &u, &u, &u); }
  { int16_t s; uint16_t u;
    sscanf(in, "%" SCNd16 "%" SCNi16, &s, &s);
    sscanf(in, "%" SCNo16 "%" SCNu16 "%" SCNx16, &u, &u, &u); }
  { int32_t s; uint32_t u;
    sscanf(in, "%" SCNd32 "%" SCNi32, &s, &s);
    sscanf(in, "%" SCNo32 "%" SCNu32 "%" SCNx32, &u, &u, &u); }
  { int64_t s; uint64_t u;
    sscanf(in, "%" SCNd64 "%" SCNi64, &s, &s);
    sscanf(in, "%" SCNo64 "%" SCNu64 "%" SCNx64, &u, &u, &u); }
  { int_least8_t s; uint_least8_t u;
    sscanf(in, "%" SCNdLEAST8 "%" SCNiLEAST8, &s, &s);
    sscanf(in, "%" SCNoLEAST8 "%" SCNuLEAST8 "%" SCNxLEAST8, &u, &u, &u); }
  { int_least16_t s; uint_least16_t u;
    sscanf(in, "%" SCNdLEAST16 "%" SCNiLEAST16, &s, &s);
    sscanf(in, "%" SCNoLEAST16 "%" SCNuLEAST16 "%" SCNxLEAST16, &u, &u, &u); }
  { int_least32_t s; uint_least32_t u;
    sscanf(in, "%" SCNdLEAST32 "%" SCNiLEAST32, &s, &s);
    sscanf(in, "%" SCNoLEAST32 "%" SCNuLEAST32 "%" SCNxLEAST32, &u, &u, &u); }
  { int_least64_t s; uint_least64_t u;
    sscanf(in, "%" SCNdLEAST64 "%" SCNiLEAST64, &s, &s);
    sscanf(in, "%" SCNoLEAST64 "%" SCNuLEAST64 "%" SCNxLEAST64, &u, &u, &u); }
  { int_fast8_t s; uint_fast8_t u;
    sscanf(in, "%" SCNdFAST8 "%" SCNiFAST8, &s, &s);
    sscanf(in, "%" SCNoFAST8 "%" SCNuFAST8 "%" SCNxFAST8, &u, &u, &u); }
  { int_fast16_t s; uint_fast16_t u;
    sscanf(in, "%" SCNdFAST16 "%" SCNiFAST16, &s, &s);
    sscanf(in, "%" SCNoFAST16 "%" SCNuFAST16 "%" SCNxFAST16, &u, &u, &u); }
  { int_fast32_t s; uint_fast32_t u;
    sscanf(in, "%" SCNdFAST32 "%" SCNiFAST32, &s, &s);
    sscanf(in, "%" SCNoFAST32 "%" SCNuFAST32 "%" SCNxFAST32, &u, &u, &u); }
  { int_fast64_t s; uint_fast64_t u;
    sscanf(in, "%" SCNdFAST64 "%" SCNiFAST64, &s, &s);
    sscanf(in, "%" SCNoFAST64 "%" SCNuFAST64 "%" SCNxFAST64, &u, &u, &u); }
  { intmax_t s; uintmax_t u;
    sscanf(in, "%" SCNdMAX "%" SCNiMAX, &s, &s);
    sscanf(in, "%" SCNoMAX "%" SCNuMAX "%" SCNxMAX, &u, &u, &u); }
  { intptr_t s; uintptr_t u;
    /* Pointer-sized integers follow the platform's address width, so their macros may differ from
       the intmax_t ones above. */
    sscanf(in, "%" SCNdPTR "%" SCNiPTR, &s, &s);
    sscanf(in, "%" SCNoPTR "%" SCNuPTR "%" SCNxPTR, &u, &u, &u); }
}

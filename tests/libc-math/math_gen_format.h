/* The body of math_gen.c for one format: REAL, SUFFIX, PUT, REF_REAL, REF, REF_PUT,
 * RANDOM and RUN come from the includer. */

#define ENTRY SUFFIX(Entry)
/* Function types differ from entry to entry, so the pointers are stored under one generic type and
   must be cast back according to the kind before a call. The domain is given twice because RUN
   draws from domain2 for unary entries too. */
#define UNARY(name, domain) \
  { #name, 'u', 0, domain, domain, (void (*)(void))SUFFIX(name), (void (*)(void))REF(name) }
#define BINARY(name, domain, domain2) \
  { #name, 'b', 0, domain, domain2, (void (*)(void))SUFFIX(name), (void (*)(void))REF(name) }
/* The kind is a parameter here because exact functions come with many signatures. Exact entries
   print "==" and no wider reference value. */
#define EXACT(kind, name, domain) \
  { #name, kind, 1, domain, domain, (void (*)(void))SUFFIX(name), (void (*)(void))REF(name) }
#define EXACT2(name, domain) \
  { #name, 'b', 1, domain, domain, (void (*)(void))SUFFIX(name), (void (*)(void))REF(name) }

typedef struct {
  const char* name;
  /* Selects the signature that call casts to and the arguments it prints; a kind that does not
     match the function would call it through the wrong type. */
  char kind;
  char exact;
  const Domain* domain;
  const Domain* domain2;
  void (*ours)(void);
  void (*reference)(void);
} ENTRY;

/* The names are stored without a suffix, so "sin" selects sinf, sin or sinl depending on the
   format. The order here is the order of the output and of the random draws. */
static const ENTRY SUFFIX(kEntries)[] = {
    UNARY(sin, &kTrigDomain),
    UNARY(cos, &kTrigDomain),
    UNARY(tan, &kTrigDomain),
    UNARY(asin, &kUnitDomain),
    UNARY(acos, &kUnitDomain),
    UNARY(atan, &kSmallDomain),
    BINARY(atan2, &kSmallDomain, &kSmallDomain),
    UNARY(sinh, &kSmallDomain),
    UNARY(cosh, &kSmallDomain),
    UNARY(tanh, &kSmallDomain),
    UNARY(asinh, &kWide),
    UNARY(acosh, &kLogDomain),
    UNARY(atanh, &kUnitDomain),
    UNARY(exp, &kExpDomain),
    UNARY(exp2, &kExpDomain),
    UNARY(exp10, &kExpDomain),
    UNARY(expm1, &kSmallDomain),
    UNARY(log, &kLogDomain),
    UNARY(log2, &kLogDomain),
    UNARY(log10, &kLogDomain),
    UNARY(log1p, &kLog1pDomain),
    UNARY(cbrt, &kWide),
    BINARY(pow, &kPowDomain, &kSmallDomain),
    BINARY(hypot, &kWide, &kWide),
    UNARY(erf, &kErfDomain),
    UNARY(erfc, &kErfcDomain),
    UNARY(lgamma, &kGammaDomain),
    UNARY(tgamma, &kGammaDomain),
    EXACT('u', sqrt, &kLogDomain),
    EXACT('u', floor, &kRoundDomain),
    EXACT('u', ceil, &kRoundDomain),
    EXACT('u', trunc, &kRoundDomain),
    EXACT('u', round, &kRoundDomain),
    EXACT('u', rint, &kRoundDomain),
    EXACT('u', nearbyint, &kRoundDomain),
    EXACT('u', fabs, &kWide),
    EXACT('u', logb, &kWide),
    EXACT('i', lround, &kRoundDomain),
    EXACT('i', llround, &kRoundDomain),
    EXACT('i', lrint, &kRoundDomain),
    EXACT('i', llrint, &kRoundDomain),
    EXACT('n', ilogb, &kWide),
    EXACT('e', frexp, &kWide),
    EXACT('m', modf, &kRoundDomain),
    EXACT('s', ldexp, &kWide),
    EXACT('s', scalbn, &kWide),
    EXACT('q', remquo, &kWide),
    EXACT('t', nexttoward, &kWide),
    EXACT('f', fma, &kWide),
    EXACT2(fmod, &kWide),
    EXACT2(remainder, &kWide),
    EXACT2(copysign, &kWide),
    EXACT2(fmin, &kWide),
    EXACT2(fmax, &kWide),
    EXACT2(fdim, &kWide),
    EXACT2(nextafter, &kWide),
};

/* The suffix in the type names keeps the three inclusions from colliding in one translation unit. */
typedef REAL (*SUFFIX(Unary))(REAL);
typedef REF_REAL (*SUFFIX(RefUnary))(REF_REAL);
typedef REAL (*SUFFIX(Binary))(REAL, REAL);
typedef REF_REAL (*SUFFIX(RefBinary))(REF_REAL, REF_REAL);

/* Makes one call and prints its line. Callers pass all of x, y, z and n; the kind decides which
   are used, and just those are printed. */
static void SUFFIX(call)(const ENTRY* e, REAL x, REAL y, REAL z, int n) {
  put_string(e->name);
  switch (e->kind) {
    case 'u': {
      REAL r = ((SUFFIX(Unary))e->ours)(x);
      PUT(x);
      put_string(e->exact ? " ==" : " =");
      PUT(r);
#ifdef MATH_GEN_HOST
      if (!e->exact) {
        put_string(" ~");
        /* x widens to REF_REAL without rounding, so the reference belongs to exactly the argument
           printed. */
        REF_PUT(((SUFFIX(RefUnary))e->reference)(x));
      }
#endif
      break;
    }
    case 'b': {
      REAL r = ((SUFFIX(Binary))e->ours)(x, y);
      PUT(x);
      PUT(y);
      put_string(e->exact ? " ==" : " =");
      PUT(r);
#ifdef MATH_GEN_HOST
      if (!e->exact) {
        put_string(" ~");
        REF_PUT(((SUFFIX(RefBinary))e->reference)(x, y));
      }
#endif
      break;
    }
    case 'i': {
      long long r = ((long long (*)(REAL))e->ours)(x);
      PUT(x);
      put_string(" ==");
      put_int(r);
      break;
    }
    case 'n': {
      int r = ((int (*)(REAL))e->ours)(x);
      PUT(x);
      put_string(" ==");
      /* The int widens with its sign, so -1 prints as sixteen f digits. */
      put_int(r);
      break;
    }
    case 'e': {
      int exponent = 0;
      REAL r = ((REAL(*)(REAL, int*))e->ours)(x, &exponent);
      PUT(x);
      put_string(" ==");
      PUT(r);
      /* x - x is NaN for an infinity or a NaN, so the test lets through finite values only. */
      put_int(x - x == 0 && x != 0 ? exponent : 0); /* unspecified otherwise */
      break;
    }
    case 'm': {
      REAL integral;
      REAL r = ((REAL(*)(REAL, REAL*))e->ours)(x, &integral);
      PUT(x);
      put_string(" ==");
      PUT(r);
      PUT(integral);
      break;
    }
    case 's': {
      REAL r = ((REAL(*)(REAL, int))e->ours)(x, n);
      PUT(x);
      put_int(n);
      put_string(" ==");
      PUT(r);
      break;
    }
    case 'q': {
      int quotient = 0;
      REAL r = ((REAL(*)(REAL, REAL, int*))e->ours)(x, y, &quotient);
      PUT(x);
      PUT(y);
      put_string(" ==");
      PUT(r);
      /* C promises the sign and the low three bits. */
      put_int(r == r ? (quotient < 0 ? -(-quotient & 7) : (quotient & 7)) : 0);
      break;
    }
    case 't': {
      /* The factor moves the target off y by less than a double can show. With x = y = 1 the
         target is 1 + 2^-60, so the result must be the next value above 1; a target narrowed to
         REAL would equal x and give no step. Zeros and infinities are unchanged, and the line
         shows y without the factor. */
      REAL r = ((REAL(*)(REAL, long double))e->ours)(x, (long double)y * (1 + 0x1p-60L));
      PUT(x);
      PUT(y);
      put_string(" ==");
      PUT(r);
      break;
    }
    case 'f': {
      REAL r = ((REAL(*)(REAL, REAL, REAL))e->ours)(x, y, z);
      PUT(x);
      PUT(y);
      PUT(z);
      put_string(" ==");
      PUT(r);
      break;
    }
  }
  put_char('\n');
}

/* Used in all 15 * 15 combinations. Narrowed to float, 1e-310 becomes 0 and 1e300 becomes
   infinity. */
static const double SUFFIX(kPairEdges)[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, -2.0, 3.0, -3.0, 2.5,
                                             1e-310, 1e300, (double)INFINITY, -(double)INFINITY,
                                             (double)NAN};

/* pow where y log2 x nears the overflow and underflow bounds while x is close to 1: y is
 * large, and log2 x must carry many more bits than the format for the result to keep its
 * last ones. */
static void SUFFIX(large_exponent_pow)(const ENTRY* e, long count) {
  /* The exponent bound of the format, chosen by the size of REAL; sizes other than 4 and 8 count
     as long double. */
  double range = sizeof(REAL) == 4 ? 128 : sizeof(REAL) == 8 ? 1024 : 16384;
  for (long k = 0; k < count; ++k) {
    REAL d = (REAL)ldexp(unit() - 0.5, -(int)(next_random() % 62));
    REAL x = 1 + d;
    /* log2 x / (x - 1) lies in 1.15 .. 2 for these x, so that |y log2 x| < 1.2 range. */
    REAL t = (REAL)((unit() - 0.5) * 1.2 * range);
    /* The divisor is x - 1 and not d, because 1 + d has been rounded: a float d of 2^-30 leaves x
       at exactly 1, where t is used directly to avoid dividing by zero. For x = 1 + 2^-10 and t =
       64, y is 65536 and y log2 x about 92, inside float's 128. */
    REAL y = x == 1 ? t : t / (x - 1);
    SUFFIX(call)(e, x, y, 0, 0);
  }
}

static void RUN(long count, const char* only) {
  int entries = (int)(sizeof SUFFIX(kEntries) / sizeof SUFFIX(kEntries)[0]);
  int pairs = (int)(sizeof SUFFIX(kPairEdges) / sizeof SUFFIX(kPairEdges)[0]);
  for (int i = 0; i < entries; ++i) {
    const ENTRY* e = &SUFFIX(kEntries)[i];
    /* A skipped entry draws no random numbers, so a function run by name gets other random
       arguments than in a full run with the same seed. */
    if (only != NULL && strcmp(only, e->name) != 0) continue;
    int binary = e->kind == 'b' || e->kind == 'q' || e->kind == 't' || e->kind == 'f';
    if (binary) {
      for (int a = 0; a < pairs; ++a) {
        for (int b = 0; b < pairs; ++b) {
          /* The third value matters to fma alone. Its index wraps around the table: a = 14 and b =
             2 pick entry 1, which is -0.0. */
          SUFFIX(call)(e, (REAL)SUFFIX(kPairEdges)[a], (REAL)SUFFIX(kPairEdges)[b],
                       (REAL)SUFFIX(kPairEdges)[(a + b) % pairs], 0);
        }
      }
    } else {
      for (int a = 0; a < EDGE_COUNT; ++a) {
        /* Spreads the exponents for ldexp and scalbn over the range without a random draw: a = 0
           gives -2200 and a = 10 gives -1230. */
        SUFFIX(call)(e, (REAL)kEdges[a], 0, 0, (int)(a * 97 % 4400) - 2200);
      }
    }
    for (long k = 0; k < count; ++k) {
      /* The draws are separate statements because the order in which function arguments are
         evaluated is unspecified, and both builds must produce the same sequence. Values the kind
         does not use are drawn as well. */
      REAL x = RANDOM(e->domain);
      REAL y = RANDOM(e->domain2);
      REAL z = RANDOM(e->domain);
      /* Half of the fma calls get a z that nearly cancels x * y, so the result rests on the low
         bits of the product, which a separately rounded multiplication would lose. */
      if (e->kind == 'f' && (next_random() & 1)) z = -x * y * (1 + (REAL)unit() * 0x1p-40);
      /* From -2200 to 2199, enough to carry a double from its smallest subnormal past its largest
         value and back. */
      int n = (int)(next_random() % 4400) - 2200;
      SUFFIX(call)(e, x, y, z, n);
    }
    /* These come on top of the count random calls: a COUNT of 1500 adds 375 lines, and one below 4
       adds none. */
    if (strcmp(e->name, "pow") == 0) SUFFIX(large_exponent_pow)(e, count / 4);
  }
}

#undef ENTRY
#undef UNARY
#undef BINARY
#undef EXACT
#undef EXACT2
#undef REAL
#undef SUFFIX
#undef PUT
#undef REF_PUT
#undef REF
#undef REF_REAL
#undef RANDOM
#undef RUN

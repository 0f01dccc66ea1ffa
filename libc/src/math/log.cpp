// Logarithms. The long double kernels are the x87 fyl2x and fyl2xp1 instructions, which
// form y log2(x) with more than 64 bits inside; fyl2xp1 keeps arguments near 1 exact.
// double and float round the long double result once more, far inside their ulp.
// log2_pair, for pow, carries log2(x) to about 90 bits with a table of reciprocals
// (Tang's method): log2(x) = k - log2(c) + log2(1 + (m c - 1)), m c - 1 exact.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

// One row of the reduction table: a short c close to 1/m and -log2(c) as a hi + lo pair. The three
// values belong together, so a changed c needs both log parts recomputed.
struct LogEntry {
  // This is the c of m c - 1. Its shortness is what keeps the product exact: a double brings 53
  // significant bits, and 53 + 10 still fits the 64-bit significand.
  long double reciprocal;  // at most 10 significant bits
  // Leading 64 bits of -log2(c), positive or zero since c lies in [1/2, 1].
  long double minus_log2_hi;
  // What the rounding of the leading part left over, of either sign. Without it each result would
  // be limited to the precision of one long double.
  long double minus_log2_lo;
};

// Row j serves m in [1 + j/128, 1 + (j+1)/128), so the order of the rows is part of the algorithm.
// The two end rows are exact on purpose: c = 1 with log 0, and c = 1/2 with log 1. For x just
// below 1, k = -1 and j = 127, so k - log2(c) is exactly 0 and the small logarithm comes from the
// series alone, with no cancellation against a rounded table value.
const LogEntry kLog2Table[128] = {
    {0x8000000000000000p-63L, 0.0L, 0.0L},
    {0xfd00000000000000p-64L, 0x8b510f105052285ep-69L, 0x934138e5ef07a621p-134L},
    {0xfb00000000000000p-64L, 0xe91d7e2489cfc4dep-69L, 0xdae7bd412854f796p-134L},
    {0xf900000000000000p-64L, 0xa3d5039abb82795ap-68L, 0xa398c44f7125ff18p-133L},
    {0xf780000000000000p-64L, 0xc789adc083c88ceap-68L, 0x83335acda8c0d624p-137L},
    {0xf580000000000000p-64L, 0xf77bc92845b4eb0ap-68L, -0x8cda464e21695797p-133L},
    {0xf380000000000000p-64L, 0x93e925d74126d610p-67L, 0xa1fb6ae82549008ep-136L},
    {0xf200000000000000p-64L, 0xa62b07f3457c4070p-67L, 0xa0f337d555652818p-132L},
    {0xf000000000000000p-64L, 0xbeb024b67dda633ap-67L, -0x975dc0e7a9636091p-133L},
    {0xee80000000000000p-64L, 0xd13666ccc0c2944dp-67L, -0xbd8229e9360458e1p-132L},
    {0xec80000000000000p-64L, 0xea180512926a0bb6p-67L, -0xcb44a377df311765p-132L},
    {0xeb00000000000000p-64L, 0xfce4aee0e88b274ap-67L, -0xd4d2ae3a2f66e175p-132L},
    {0xe900000000000000p-64L, 0x8b12c98c36d37e21p-66L, -0xfdbc295d1941951dp-134L},
    {0xe780000000000000p-64L, 0x949d61ee0d33432fp-66L, 0xb0cff1784537234dp-132L},
    {0xe600000000000000p-64L, 0x9e37db2866f2850bp-66L, 0x8958f27b65188246p-132L},
    {0xe480000000000000p-64L, 0xa7e26a6cdd989af8p-66L, 0xb0c5cae1abdf41fap-131L},
    {0xe300000000000000p-64L, 0xb19d45fa1be70855p-66L, 0xfae008fbb5975806p-132L},
    {0xe100000000000000p-64L, 0xbeb024b67dda633ap-66L, -0x975dc0e7a9636091p-132L},
    {0xdf80000000000000p-64L, 0xc891e0a946366f7ap-66L, 0xd8cde612ccae5b8bp-131L},
    {0xde00000000000000p-64L, 0xd284a5aa69414202p-66L, 0xedbab3ae483f4625p-131L},
    {0xdc80000000000000p-64L, 0xdc88aedc1d1ee96ap-66L, -0xad415ae1a7156186p-131L},
    {0xdb00000000000000p-64L, 0xe69e389698884993p-66L, -0x8a85fb19bbcb7e04p-133L},
    {0xd980000000000000p-64L, 0xf0c580709891e833p-66L, 0xfdd7c237e3ebeee3p-131L},
    {0xd880000000000000p-64L, 0xf7945566b9118906p-66L, 0xc4f9e73c770d3ff5p-132L},
    {0xd700000000000000p-64L, 0x80ecdde7d30ea2edp-65L, 0x994400ca0a258158p-132L},
    {0xd580000000000000p-64L, 0x8618c576ff9e03b3p-65L, 0xdb092dce9aa120c9p-131L},
    {0xd400000000000000p-64L, 0x8b4e029b1f8ac392p-65L, -0xaf07fa2a1923a7afp-130L},
    {0xd280000000000000p-64L, 0x908cb743a39e8598p-65L, -0xfe1e647287b42c01p-130L},
    {0xd180000000000000p-64L, 0x94112ddaf3251f47p-65L, 0xab0bf7a2fbc705e3p-130L},
    {0xd000000000000000p-64L, 0x995ff71b8773432dp-65L, 0x925e378d67caee1ep-132L},
    {0xce80000000000000p-64L, 0x9eb895fce4ef7663p-65L, 0x8dc8a0e2e98d6c05p-132L},
    {0xcd80000000000000p-64L, 0xa24e88af7bec3b64p-65L, -0x91eadabdd17a878ep-131L},
    {0xcc00000000000000p-64L, 0xa7b7dd96762cc3c7p-65L, 0x9d0b5ca5a8e7bb59p-131L},
    {0xcb00000000000000p-64L, 0xab591735abc724e5p-65L, -0xca63aabb43a1ecc8p-133L},
    {0xc980000000000000p-64L, 0xb0d38be560cc188bp-65L, -0xfe17020952995c89p-134L},
    {0xc880000000000000p-64L, 0xb4805441b686a83ap-65L, 0xf35e53bb822d9003p-130L},
    {0xc700000000000000p-64L, 0xba0c5675df8c75b3p-65L, -0xfffc04ce5d55071ep-130L},
    {0xc600000000000000p-64L, 0xbdc4f81679556990p-65L, -0xec3a295589b0c986p-130L},
    {0xc500000000000000p-64L, 0xc1826c8608fe9952p-65L, -0xa9eb6954b1b4d6c1p-131L},
    {0xc380000000000000p-64L, 0xc727c1fd0a2f6d7ep-65L, 0x83c7a30ea2e66a50p-130L},
    {0xc280000000000000p-64L, 0xcaf17cda8f827179p-65L, 0xcd9b08e72b3dd45dp-131L},
    {0xc180000000000000p-64L, 0xcec0375e4c90dc61p-65L, -0x8e904051adacb2cbp-131L},
    {0xc000000000000000p-64L, 0xd47fcb8c0852f0c1p-65L, -0x802c48281a2eb745p-130L},
    {0xbf00000000000000p-64L, 0xd85b3fa7a3407fa8p-65L, 0xf623e38a2c18a2b8p-130L},
    {0xbe00000000000000p-64L, 0xdc3be2bd8d837f7fp-65L, 0x99cf2b3bf6226e80p-132L},
    {0xbd00000000000000p-64L, 0xe021c2cf17ed9bdcp-65L, -0xaea39c22788b1baap-132L},
    {0xbc00000000000000p-64L, 0xe40cee16a2ff21c5p-65L, -0xa2753b99b0dc0390p-130L},
    {0xba80000000000000p-64L, 0xe9f7bbb6a1ff9f87p-65L, 0xa64380531a2be7a5p-130L},
    {0xb980000000000000p-64L, 0xedf062c61e7f8d2bp-65L, 0xa5d3f7459745b734p-130L},
    {0xb880000000000000p-64L, 0xf1ee88ab283eeec5p-65L, 0xaa1aed816d993511p-132L},
    {0xb780000000000000p-64L, 0xf5f23cb071e043ffp-65L, 0x9ca4d0c4beb4d2f4p-131L},
    {0xb680000000000000p-64L, 0xf9fb8e60db14dc16p-65L, 0xdc1c18d007b792b6p-130L},
    {0xb580000000000000p-64L, 0xfe0a8d88d9b200ddp-65L, -0xafdef46589aada7dp-131L},
    {0xb480000000000000p-64L, 0x810fa51bf65fd771p-64L, 0xb9333ac3d886506ep-129L},
    {0xb380000000000000p-64L, 0x831cea610ceafcbcp-64L, 0xe41697a09520fb51p-133L},
    {0xb280000000000000p-64L, 0x852d1ee0ba90c6b0p-64L, 0xd1b0cfe1426e9e48p-129L},
    {0xb180000000000000p-64L, 0x87404b0bda359fc8p-64L, 0xddaa8c5deaa518c6p-130L},
    {0xb080000000000000p-64L, 0x89567777e6c11bfbp-64L, 0xc5ad4754f7248c65p-129L},
    {0xaf80000000000000p-64L, 0x8b6facdfd0360ab8p-64L, -0xadf6a54a7a4cb523p-129L},
    {0xaf00000000000000p-64L, 0x8c7d6db7169e0cdbp-64L, -0xe851773d02c9055cp-129L},
    {0xae00000000000000p-64L, 0x8e9b414b5a92a606p-64L, 0x8d5a8886679d61fbp-133L},
    {0xad00000000000000p-64L, 0x90bc345861bf3d53p-64L, -0x859c64022d8514d2p-131L},
    {0xac00000000000000p-64L, 0x92e050231df57d70p-64L, -0xa377c7ec513c756ep-129L},
    {0xab00000000000000p-64L, 0x95079e1a0382dc79p-64L, 0xdc6d5539d21470f2p-129L},
    {0xaa00000000000000p-64L, 0x973227d6027ebd8ap-64L, 0xefca1a184e93808dp-132L},
    {0xa980000000000000p-64L, 0x9848a629936881ddp-64L, -0xd8e7ce35765cbcd5p-129L},
    {0xa880000000000000p-64L, 0x9a781beb62fd91ccp-64L, 0xa6285239b26ac1a7p-130L},
    {0xa780000000000000p-64L, 0x9caae63128f23953p-64L, 0xbdb6949301f2265ep-132L},
    {0xa700000000000000p-64L, 0x9dc58e347d37696dp-64L, 0x99b5b37256454ef0p-130L},
    {0xa600000000000000p-64L, 0x9ffd6a73a78eaf35p-64L, 0x8a4fb0590429bb94p-129L},
    {0xa500000000000000p-64L, 0xa238b5160413106ep-64L, 0x8099576edac01c78p-129L},
    {0xa480000000000000p-64L, 0xa357a720d0f9f5afp-64L, 0xb266b5d5ff8d5b53p-130L},
    {0xa380000000000000p-64L, 0xa5982b6dccad1e5dp-64L, -0xa90a8696df6f864fp-131L},
    {0xa280000000000000p-64L, 0xa7dc392f5add49a4p-64L, 0xff18adf9a3f751ecp-130L},
    {0xa200000000000000p-64L, 0xa8ff971810a5e181p-64L, 0xffa76fafcba29177p-129L},
    {0xa100000000000000p-64L, 0xab49080ecda53209p-64L, -0xf60e61fc9b52cbbep-130L},
    {0xa000000000000000p-64L, 0xad961ed0cb91d407p-64L, -0x92bf6ff4dafdb4cep-130L},
    {0x9f80000000000000p-64L, 0xaebe0c048ac0f1adp-64L, -0xad04ffe637187bbdp-129L},
    {0x9e80000000000000p-64L, 0xb110b17d788c15aap-64L, -0xc3743698d27502a1p-132L},
    {0x9e00000000000000p-64L, 0xb23b6cc56cc84c9ap-64L, -0x899b64b03f7230ddp-129L},
    {0x9d00000000000000p-64L, 0xb493bc0ec9954244p-64L, -0x9bd1ec6379e6e3b9p-129L},
    {0x9c80000000000000p-64L, 0xb5c153293365f274p-64L, -0xe85a908be583ee71p-132L},
    {0x9b80000000000000p-64L, 0xb81f68249dc7b350p-64L, 0xbcb9604191677f3cp-129L},
    {0x9b00000000000000p-64L, 0xb94fe935b83e3eb6p-64L, -0xc7386df8ca1a061ep-130L},
    {0x9a00000000000000p-64L, 0xbbb3e094b3d228d4p-64L, -0x9705a795a4e9fc1ap-130L},
    {0x9980000000000000p-64L, 0xbce75a2aaf55c56cp-64L, 0x9c0b7cfa3fe15cfbp-131L},
    {0x9900000000000000p-64L, 0xbe1bd4913f3fda44p-64L, -0xc69a675516eb6661p-132L},
    {0x9800000000000000p-64L, 0xc087d28dfb2febb9p-64L, -0xa366629e13bcd7c9p-129L},
    {0x9780000000000000p-64L, 0xc1bf598dbee1b171p-64L, 0xad598ce7315b074cp-131L},
    {0x9680000000000000p-64L, 0xc43180389d6fe23dp-64L, -0xf909cf347907c5fdp-129L},
    {0x9600000000000000p-64L, 0xc56c23679b4d206ep-64L, 0xb4a9afdc5fabbe40p-131L},
    {0x9580000000000000p-64L, 0xc6a7d38711e46ed2p-64L, 0xecd69d3b871b4873p-129L},
    {0x9480000000000000p-64L, 0xc92261d140d42d28p-64L, 0x93998e825c207f35p-130L},
    {0x9400000000000000p-64L, 0xca6143a49626d820p-64L, 0xf709a1ff3e4e5a57p-130L},
    {0x9380000000000000p-64L, 0xcba139b9be8f2a6cp-64L, -0xe2149c95e881dc58p-129L},
    {0x9280000000000000p-64L, 0xce246a2f95a92894p-64L, 0xcaf799ad992c8548p-129L},
    {0x9200000000000000p-64L, 0xcf67a85fa1f89a04p-64L, 0xb76dc462715aa3c2p-129L},
    {0x9180000000000000p-64L, 0xd0ac02705f44421dp-64L, 0xd92f88fa1cd23d3dp-134L},
    {0x9080000000000000p-64L, 0xd338120a6dd9d306p-64L, 0xceb1f67aeea294f1p-129L},
    {0x9000000000000000p-64L, 0xd47fcb8c0852f0c1p-64L, -0x802c48281a2eb745p-129L},
    {0x8f80000000000000p-64L, 0xd5c8a8df0b46eb6fp-64L, -0xc022616fdfe972a8p-129L},
    {0x8f00000000000000p-64L, 0xd712ac0cf811659ep-64L, -0xe3a50590fdb04fbbp-129L},
    {0x8e00000000000000p-64L, 0xd9aa2c3b0ea3cbc1p-64L, 0xb834fe2962d166cap-129L},
    {0x8d80000000000000p-64L, 0xdaf7ad69f0b380e5p-64L, 0x975535bddd3cd39ap-131L},
    {0x8d00000000000000p-64L, 0xdc465cd155a90943p-64L, -0x9150c1e0e5855d6ap-129L},
    {0x8c80000000000000p-64L, 0xdd963c96edf3a402p-64L, -0xd690403e4ccb5f65p-129L},
    {0x8b80000000000000p-64L, 0xe03995f0f4ff5b70p-64L, -0x9a68c72a11bcdfedp-129L},
    {0x8b00000000000000p-64L, 0xe18d13ee805a4de3p-64L, 0x84944c47ac1bf62bp-129L},
    {0x8a80000000000000p-64L, 0xe2e1cb1ca47d25b3p-64L, -0xb38f323cbe58af0dp-132L},
    {0x8a00000000000000p-64L, 0xe437bdbf5254459cp-64L, 0x9a74b235cd0a8f0dp-129L},
    {0x8980000000000000p-64L, 0xe58eee20cb7b6c15p-64L, -0x88b03c7785a7624cp-129L},
    {0x8900000000000000p-64L, 0xe6e75e91b9cca552p-64L, -0xe464929b67474641p-129L},
    {0x8800000000000000p-64L, 0xe99c090536ece983p-64L, 0xceb1f67aeea294f1p-130L},
    {0x8780000000000000p-64L, 0xeaf847c9fcc4492bp-64L, 0xd2c84965d2bbd614p-132L},
    {0x8700000000000000p-64L, 0xec55d022d80e3d28p-64L, -0x9a2243694c4ed4dbp-133L},
    {0x8680000000000000p-64L, 0xedb4a481eca5c376p-64L, 0xba6195d4134be925p-129L},
    {0x8600000000000000p-64L, 0xef14c7605d60654cp-64L, 0xc22d15199b7a3e65p-130L},
    {0x8580000000000000p-64L, 0xf0763b3e66d6302fp-64L, 0xcbe51121a93c2683p-131L},
    {0x8500000000000000p-64L, 0xf1d902a37aaa5086p-64L, -0xf8f869e63b882858p-129L},
    {0x8480000000000000p-64L, 0xf33d201e5b5735d0p-64L, -0xa0e3b50f7a10ae3ep-129L},
    {0x8400000000000000p-64L, 0xf4a2964538813c67p-64L, 0xc9f90f69483ef6dfp-129L},
    {0x8380000000000000p-64L, 0xf60967b5cbd2ecf0p-64L, -0x9d2dc0fe24a3d4a2p-131L},
    {0x8300000000000000p-64L, 0xf77197157665f689p-64L, 0xfd75f60ad9715a19p-130L},
    {0x8280000000000000p-64L, 0xf8db27115ebc1e66p-64L, 0xc8bf847459627a7dp-129L},
    {0x8200000000000000p-64L, 0xfa461a5e8f4b759dp-64L, 0xc8ec0ef73f7a835dp-129L},
    {0x8180000000000000p-64L, 0xfbb273ba15a13cedp-64L, 0x97cb26dddd6f7274p-131L},
    {0x8100000000000000p-64L, 0xfd2035e9221ef5d0p-64L, 0xe3909ffd0d61777cp-132L},
    {0x8000000000000000p-64L, 0x8000000000000000p-63L, 0.0L},
};

// The part of log2(e) below kLog2e. Using kLog2e alone would leave an error near 2^-65 of the
// product, which would undo the extra bits the series carries.
constexpr long double kLog2eLow = -0x82f0025f2dc582eep-128L;
// 1/3 rounded to 64 bits, which is too large by 2^-65 / 3.
constexpr long double kThird = 0xaaaaaaaaaaaaaaabp-65L;
// Takes that excess back: the pair differs from 1/3 by only 2^-130 / 3.
constexpr long double kThirdLow = -0xaaaaaaaaaaaaaaabp-130L;

// 1 - sqrt(2)/2 bounds fyl2xp1's argument.
constexpr long double kNearOne = 0.29L;

// Results for the arguments that ordinary() rejects. The order matters: NaN leaves first, then
// zeros, then negatives, so that the last return can only see +inf.
long double log_special(long double x) {
  if (x != x) return x + x;
  // Squaring turns -0 into +0, so both zeros give -inf; dividing by x itself would give +inf for
  // -0.
  if (x == 0) return -1 / (x * x);      // -inf, division by zero
  // A finite negative becomes 0/0, and -inf already yields NaN from inf - inf.
  if (x < 0) return (x - x) / (x - x);  // NaN, invalid
  return x;                             // +inf
}

// True only for arguments that have a finite logarithm. Both zeros fail x > 0, and subnormals
// pass.
bool ordinary(long double x) {
  return is_finite(x) && x > 0;
}

// Computes factor * log2(x), so the factor picks the base: ln 2 gives the natural logarithm, 1
// gives base 2 and log10(2) gives base 10. Special arguments never reach the x87 instructions.
long double log_times(long double x, long double factor) {
  if (!ordinary(x)) return log_special(x);
  // Exact for x in [1/2, 2], which covers the whole branch that uses d. Elsewhere d may round, but
  // then it only serves the comparison and x itself is passed on.
  long double d = x - 1;
  // Near 1 the logarithm is close to 0 and depends on the low bits of x - 1, so the instruction
  // gets d directly. For x = 1 + 2^-52, d is 2^-52 with nothing lost.
  if (d > -kNearOne && d < kNearOne) return x87_yl2xp1(d, factor);
  return x87_yl2x(x, factor);
}

// Computes factor * log2(1 + x) with the same meaning of factor as log_times, but the argument is
// already the distance from 1.
long double log1p_times(long double x, long double factor) {
  if (x != x) return x + x;
  // The pole: x - x is +0 in the default rounding mode, so the quotient is -inf and raises
  // division by zero.
  if (x == -1) return -1 / (x - x);
  // Also catches -inf, so the finiteness test below returns only +inf.
  if (x < -1) return (x - x) / (x - x);
  if (!is_finite(x)) return x;
  // Forming 1 + x here would drop the low bits of x: for x = 2^-80 the sum is 1 and the logarithm
  // would come out as 0.
  if (x > -kNearOne && x < kNearOne) return x87_yl2xp1(x, factor);
  // The sum may round now, by at most about 2^-64 relative, which is harmless because |ln(1 + x)|
  // is at least ln 1.29, about 0.25.
  return x87_yl2x(1 + x, factor);
}

}  // namespace

// Shares its path with logl, so special arguments are handled here too. asinh and acosh call it
// for their larger arguments.
long double log_kernel(long double x) {
  return log_times(x, kLn2);
}
// Used by asinh, acosh and atanh, which pass small arguments unadded so that their low bits
// survive.
long double log1p_kernel(long double x) {
  return log1p_times(x, kLn2);
}

// Splits x = 2^k m, looks up c for m, and adds k - log2(c) to log2(e) * ln(1 + r) with r = m c -
// 1. The argument must be positive, finite and nonzero: nothing here tests for it. For x = 1.5, k
// = 0, j = 64 and c = 170/256, so m c = 255/256 and r = -1/256; the result is about 0.5906 -
// 0.0056 = 0.5850.
Pair log2_pair(long double x) {
  Extended e = parts_of(x);
  // The mask drops the sign bit, so a negative argument would be treated as its absolute value.
  int biased = e.sign_exponent & 0x7fff;
  int k = biased - 16383;
  if (biased == 0) {  // subnormal: normalize the significand
    // Counts the zeros above the top set bit. The builtin is undefined for 0, which is one reason
    // zero must be excluded by the caller.
    int shift = __builtin_clzll(e.significand);
    e.significand <<= shift;
    // Subnormals share the exponent -16382, and each place shifted lowers it by one. The smallest
    // one, with significand 1, shifts by 63 and gives k = -16445.
    k = -16382 - shift;
  }
  // Putting the bias itself in the exponent field scales the significand to exponent 0.
  long double m = extended_of(e.significand, 16383);  // [1, 2)
  // The shift leaves the top 8 bits and the mask removes the explicit leading 1, so j is the first
  // 7 fraction bits. For m = 1.5 the top byte is 192 and j = 64.
  int j = static_cast<int>((e.significand >> 56) & 127);
  const LogEntry& t = kLog2Table[j];
  // m c - 1 exactly as hi + lo (exact in hi alone when m has at most 54 bits).
  Pair p = two_product(m, t.reciprocal);
  // Exact, because p.hi is close to 1 and the subtraction cancels the leading bits without
  // rounding.
  long double r = p.hi - 1;
  // The rounding error of m c, kept apart from r and brought in as a first-order correction. It is
  // zero for arguments that came from a double.
  long double r_lo = p.lo;
  // log(1 + r) = r - r^2/2 + r^3/3 - r^4 q(r), |r| < 2^-7: the first three terms as pairs,
  // so that the error stays near 2^-90 of the result, which pow multiplies by up to 2^14.
  Pair sq = two_product(r, r);
  // r^3 starts from the leading part of r^2 only; the next line adds the share of sq.lo and
  // renormalizes, since mul expects a small low part.
  Pair cube = two_product(sq.hi, r);
  cube = fast_two_sum(cube.hi, cube.lo + sq.lo * r);
  // Multiplying by the pair for 1/3 avoids a rounded division, which would spoil the bits below
  // the first 64.
  Pair third = mul(cube, {kThird, kThirdLow});
  // Horner's scheme for the tail from r^13/13 down to -r^4/4. Its constant term is negative, so
  // the tail is added, not subtracted. Plain long double is enough because r^4 makes it small, and
  // the first term left out, r^14/14, is under 2^-94 of r.
  long double q = 1.0L / 13;
  q = q * r - 1.0L / 12;
  q = q * r + 1.0L / 11;
  q = q * r - 1.0L / 10;
  q = q * r + 1.0L / 9;
  q = q * r - 1.0L / 8;
  q = q * r + 1.0L / 7;
  q = q * r - 1.0L / 6;
  q = q * r + 1.0L / 5;
  q = q * r - 1.0L / 4;
  // Halving is exact, and |r| < 2^-7 keeps r^2/2 smaller than r, the order fast_two_sum requires.
  // The sq.lo half of the square is subtracted later, with the tail.
  Pair l = fast_two_sum(r, -sq.hi / 2);
  // A full pair addition, because r^3/3 is still large enough for its low part to matter.
  l = add(l, third);
  // r_lo reaches 2^-57 of r, so its own factor 1/(1 + r) needs the r^2 term.
  l.lo += sq.hi * sq.hi * q - sq.lo / 2 + r_lo * (1 - r * (1 - r));
  // The low part has just taken in the tail and the corrections, so the pair is renormalized
  // before mul, which ignores the product of the two low parts. The factor turns ln(1 + r) into
  // log2(1 + r).
  Pair main = mul(fast_two_sum(l.hi, l.lo), {kLog2e, kLog2eLow});
  // two_sum rather than fast_two_sum, since k can be smaller than the table value, as with k = 0.
  Pair sum = two_sum(static_cast<long double>(k), t.minus_log2_hi);
  sum.lo += t.minus_log2_lo;
  // The series part goes in last, as a pair, so its low bits survive even when sum is exactly 0.
  return add(sum, main);
}

}  // namespace libm

using namespace libm;

// kLn2 turns the base 2 logarithm of the instruction into the natural one.
extern "C" long double logl(long double x) {
  return log_times(x, kLn2);
}
// With factor 1 the instruction's own base 2 result is returned unscaled.
extern "C" long double log2l(long double x) {
  return log_times(x, 1);
}
// Uses log10(x) = log10(2) * log2(x); the constant needed is kLog10_2, not its reciprocal
// kLog2_10.
extern "C" long double log10l(long double x) {
  return log_times(x, kLog10_2);
}
// Takes x itself, not 1 + x, so callers must not add the 1 beforehand.
extern "C" long double log1pl(long double x) {
  return log1p_times(x, kLn2);
}
// Widening to long double is exact, and a subnormal double becomes a normal long double, so it
// needs no case of its own.
extern "C" double log2(double x) {
  return static_cast<double>(log_times(x, 1));
}
extern "C" double log10(double x) {
  return static_cast<double>(log_times(x, kLog10_2));
}
// The narrowing cast comes after the whole computation, so a small x keeps its full precision up
// to the final rounding.
extern "C" double log1p(double x) {
  return static_cast<double>(log1p_times(x, kLn2));
}
// The float versions run the same long double path and differ from the others only in the final
// cast.
extern "C" float logf(float x) {
  return static_cast<float>(log_times(x, kLn2));
}
extern "C" float log2f(float x) {
  return static_cast<float>(log_times(x, 1));
}
extern "C" float log10f(float x) {
  return static_cast<float>(log_times(x, kLog10_2));
}
extern "C" float log1pf(float x) {
  return static_cast<float>(log1p_times(x, kLn2));
}

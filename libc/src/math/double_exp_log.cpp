// exp, log and pow in double arithmetic, for speed; the long double kernels take the
// arguments near the ends of the range and the special cases.
//
// exp (Tang): x = (128 m + j) ln2/128 + r, |r| <= ln2/256, by Cody and Waite's split of
// ln2/128 (k ln2_1 exact); e^x = 2^m 2^(j/128) (1 + p(r)), 2^(j/128) from a table as a pair.
// log: x = 2^k m, m in [sqrt(1/2), sqrt(2)); with c a 26-bit reciprocal of m's interval,
// r = m c - 1 is formed exactly from two exact products, and
// log x = k ln2 - log c + log1p(r), k ln2_hi - log(c)_hi exact.
// pow: 2^(y log x) with log x as a double pair to about 2^-68, y log x as a pair, and the
// exponential of a pair. The kernels (double_exp_log.inc) are built twice, once with fused
// multiply-add, which the processor's answer to cpuid picks at the first call.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

// An unevaluated sum hi + lo. The low part holds what rounding took from the high one, so the pair
// carries more bits than one double can; adding the two too early throws those bits away.
struct Double2 {
  double hi;
  double lo;
};

// One interval of m in the reduction of log. The three numbers belong together: the logarithm pair
// is that of the stored, already rounded reciprocal and not of the interval's midpoint, so
// changing one means recomputing the others.
struct LogEntry {
  // Short on purpose: with at most 26 significant bits, its product with either half of a split
  // 53-bit m fits in a double without rounding.
  double reciprocal;
  // A multiple of 2^-42, as kLn2Hi is. For a normal x, k ln2_hi plus this stays below 2^10 in
  // size, so the sum needs at most 52 bits and is exact.
  double minus_log_hi;
  // The rest of -log(c), far below the last bit of the high part; it is to be added with the other
  // small terms, after the exact sum.
  double minus_log_lo;
};

// A flat array with two doubles for each j: element 2j is the rounded power and element 2j + 1 its
// remainder. For example, j = 64 sits at elements 128 and 129 and gives sqrt(2),
// 0x1.6a09e667f3bcd. Only j from 0 to 127 exists, so a negative multiple must be split with m
// rounded down: -185 is 128 * -2 + 71, not -1 and -57. The step of 1/128 is also built into
// k128ByLn2 and the two parts of ln2/128, so the table's size cannot change alone.
constexpr double kExpTable[256] = {
    // 2^(j/128): hi, lo
    0x1.0000000000000p+0, 0x0.0p+0,
    0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54,
    0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56,
    0x1.04315e86e7f85p+0, -0x1.0a31c1977c96ep-54,
    0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55,
    0x1.0706b29ddf6dep+0, -0x1.c91dfe2b13c27p-55,
    0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57,
    0x1.09e3ecac6f383p+0, 0x1.1487818316136p-54,
    0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54,
    0x1.0cc922b7247f7p+0, 0x1.01edc16e24f71p-54,
    0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59,
    0x1.0fb66affed31bp+0, -0x1.b9bedc44ebd7bp-57,
    0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54,
    0x1.12abdc06c31ccp+0, -0x1.1b514b36ca5c7p-58,
    0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54,
    0x1.15a98c8a58e51p+0, 0x1.2406ab9eeab0ap-55,
    0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55,
    0x1.18af9388c8deap+0, -0x1.11023d1970f6cp-54,
    0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55,
    0x1.1bbe084045cd4p+0, -0x1.95386352ef607p-54,
    0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54,
    0x1.1ed5022fcd91dp+0, -0x1.1df98027bb78cp-54,
    0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55,
    0x1.21f49917ddc96p+0, 0x1.2a97e9494a5eep-55,
    0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54,
    0x1.251ce4fb2a63fp+0, 0x1.ac155bef4f4a4p-55,
    0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55,
    0x1.284dfe1f56381p+0, -0x1.a4c3a8c3f0d7ep-54,
    0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55,
    0x1.2b87fd0dad990p+0, -0x1.10adcd6381aa4p-59,
    0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54,
    0x1.2ecafa93e2f56p+0, 0x1.1ca0f45d52383p-56,
    0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55,
    0x1.32170fc4cd831p+0, 0x1.a9ce78e18047cp-55,
    0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54,
    0x1.356c55f929ff1p+0, -0x1.b5cee5c4e4628p-55,
    0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54,
    0x1.38cae6d05d866p+0, -0x1.e958d3c9904bdp-54,
    0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56,
    0x1.3c32dc313a8e5p+0, -0x1.efff8375d29c3p-54,
    0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55,
    0x1.3fa4504ac801cp+0, -0x1.7d023f956f9f3p-54,
    0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58,
    0x1.431f5d950a897p+0, -0x1.1c7dde35f7999p-55,
    0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59,
    0x1.46a41ed1d0057p+0, 0x1.c944bd1648a76p-54,
    0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56,
    0x1.4a32af0d7d3dep+0, 0x1.9cb62f3d1be56p-54,
    0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56,
    0x1.4dcb299fddd0dp+0, 0x1.8ecdbbc6a7833p-54,
    0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54,
    0x1.516daa2cf6642p+0, -0x1.f768569bd93efp-55,
    0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55,
    0x1.551a4ca5d920fp+0, -0x1.d689cefede59bp-55,
    0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54,
    0x1.58d12d497c7fdp+0, 0x1.295e15b9a1de8p-55,
    0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54,
    0x1.5c9268a5946b7p+0, 0x1.c4b1b816986a2p-60,
    0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54,
    0x1.605e1b976dc09p+0, -0x1.3e2429b56de47p-54,
    0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54,
    0x1.6434634ccc320p+0, -0x1.c483c759d8933p-55,
    0x1.6623882552225p+0, -0x1.bb60987591c34p-54,
    0x1.68155d44ca973p+0, 0x1.038ae44f73e65p-57,
    0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54,
    0x1.6c012750bdabfp+0, -0x1.2895667ff0b0dp-56,
    0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57,
    0x1.6ff7df9519484p+0, -0x1.83c0f25860ef6p-55,
    0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55,
    0x1.73f9a48a58174p+0, -0x1.0a8d96c65d53cp-54,
    0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54,
    0x1.780694fde5d3fp+0, 0x1.866b80a02162dp-54,
    0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55,
    0x1.7c1ed0130c132p+0, 0x1.f124cd1164dd6p-54,
    0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56,
    0x1.80427543e1a12p+0, -0x1.27c86626d972bp-54,
    0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54,
    0x1.8471a4623c7adp+0, -0x1.8d684a341cdfbp-55,
    0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54,
    0x1.88ac7d98a6699p+0, 0x1.994c2f37cb53ap-54,
    0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54,
    0x1.8cf3216b5448cp+0, -0x1.0d55e32e9e3aap-56,
    0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55,
    0x1.9145b0b91ffc6p+0, -0x1.dd6792e582524p-54,
    0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57,
    0x1.95a44cbc8520fp+0, -0x1.64b7c96a5f039p-56,
    0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54,
    0x1.9a0f170ca07bap+0, -0x1.173bd91cee632p-54,
    0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56,
    0x1.9e86319e32323p+0, 0x1.824ca78e64c6ep-56,
    0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54,
    0x1.a309bec4a2d33p+0, 0x1.6305c7ddc36abp-54,
    0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54,
    0x1.a799e1330b358p+0, 0x1.bcb7ecac563c7p-54,
    0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54,
    0x1.ac36bbfd3f37ap+0, -0x1.f9234cae76cd0p-55,
    0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54,
    0x1.b0e07298db666p+0, -0x1.bdef54c80e425p-54,
    0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57,
    0x1.b59728de5593ap+0, -0x1.c71dfbbba6de3p-54,
    0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56,
    0x1.ba5b030a1064ap+0, -0x1.efcd30e54292ep-54,
    0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55,
    0x1.bf2c25bd71e09p+0, -0x1.efdca3f6b9c73p-54,
    0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55,
    0x1.c40ab5fffd07ap+0, 0x1.b4537e083c60ap-54,
    0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54,
    0x1.c8f6d9406e7b5p+0, 0x1.1acbc48805c44p-56,
    0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56,
    0x1.cdf0b555dc3fap+0, -0x1.dd83b53829d72p-55,
    0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54,
    0x1.d2f87080d89f2p+0, -0x1.d487b719d8578p-54,
    0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55,
    0x1.d80e316c98398p+0, -0x1.11ec18beddfe8p-54,
    0x1.da9e603db3285p+0, 0x1.c2300696db532p-54,
    0x1.dd321f301b460p+0, 0x1.2da5778f018c3p-54,
    0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54,
    0x1.e264614f5a129p+0, -0x1.7b627817a1496p-54,
    0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55,
    0x1.e7a51fbc74c83p+0, 0x1.2d522ca0c8de2p-54,
    0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54,
    0x1.ecf482d8e67f1p+0, -0x1.c93f3b411ad8cp-54,
    0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54,
    0x1.f252b376bba97p+0, 0x1.3a1a5bf0d8e43p-54,
    0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54,
    0x1.f7bfdad9cbe14p+0, -0x1.dbb12d006350ap-54,
    0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55,
    0x1.fd3c22b8f71f1p+0, 0x1.2eb74966579e7p-57,
};
// The entries follow m upwards from sqrt(1/2), in equal steps of its bit pattern. Entry 0 has c
// near 1.410 for m near 0.709, and entry 127 has c near 0.709 for m near 1.410. Entry 74 covers m
// = 1 and holds exactly c = 1 with a zero logarithm. Close to 1, where k is 0 as well, the result
// is then log1p(m - 1) alone, and no table value has to cancel against it; a rounded reciprocal
// there would ruin the relative accuracy of small results.
constexpr LogEntry kLogTable[128] = {
    // c, -log(c) hi, lo
    {0x1.690a9b0000000p+0, -0x1.60111bdf90000p-2, -0x1.39e30742b9ea8p-45},
    {0x1.6710360000000p+0, -0x1.5a70e75780000p-2, -0x1.edaff5fe27a1cp-44},
    {0x1.651b560000000p+0, -0x1.54d891ec5c000p-2, 0x1.e82ba7dc659a6p-46},
    {0x1.632be40000000p+0, -0x1.4f4805a552000p-2, 0x1.34dbd6710af42p-45},
    {0x1.6141c98000000p+0, -0x1.49bf2ce77e000p-2, -0x1.c138deaecf390p-47},
    {0x1.5f5cf00000000p+0, -0x1.443df108ea000p-2, -0x1.0c40fe14da5cfp-45},
    {0x1.5d7d428000000p+0, -0x1.3ec43eb3c4000p-2, -0x1.c95b90f9f8798p-44},
    {0x1.5ba2ab8000000p+0, -0x1.3952001e5f000p-2, 0x1.e1c7010580f9dp-44},
    {0x1.59cd168000000p+0, -0x1.33e721707d000p-2, -0x1.4a7b9a4f153c4p-44},
    {0x1.57fc700000000p+0, -0x1.2e8390d598000p-2, 0x1.c8c904a6578bdp-46},
    {0x1.5630a38000000p+0, -0x1.29273892fa000p-2, -0x1.12522a2df8fbdp-44},
    {0x1.54699d8000000p+0, -0x1.23d204f643000p-2, 0x1.fc517d8129896p-47},
    {0x1.52a74b8000000p+0, -0x1.1e83e467c4000p-2, 0x1.2f550759fa573p-44},
    {0x1.50e99b0000000p+0, -0x1.193cc472d9000p-2, -0x1.f83f190f3c5a8p-44},
    {0x1.4f30798000000p+0, -0x1.13fc91c462000p-2, -0x1.3f52aee9e366bp-44},
    {0x1.4d7bd58000000p+0, -0x1.0ec33b3b51000p-2, -0x1.02e0c5746f823p-46},
    {0x1.4bcb9d0000000p+0, -0x1.0990ad5a1a000p-2, 0x1.9bd1f89acaa35p-44},
    {0x1.4a1fbf8000000p+0, -0x1.0464d86f6c000p-2, 0x1.e8f91a9359194p-44},
    {0x1.48782b8000000p+0, -0x1.fe7f51cf3a000p-3, -0x1.270372e8a27dap-46},
    {0x1.46d4d18000000p+0, -0x1.f442213b18000p-3, 0x1.d60b25f790bcep-45},
    {0x1.4535a10000000p+0, -0x1.ea11fb1e1e000p-3, 0x1.585ad5bc06dd1p-46},
    {0x1.439a8a0000000p+0, -0x1.dfeebd0d98000p-3, 0x1.db1910802cacfp-44},
    {0x1.42037d0000000p+0, -0x1.d5d84649e6000p-3, 0x1.e517675be545dp-45},
    {0x1.40706b8000000p+0, -0x1.cbce7b0224000p-3, 0x1.cd7cf05a5d4bap-50},
    {0x1.3ee1460000000p+0, -0x1.c1d137a172000p-3, -0x1.88fd838ff1524p-45},
    {0x1.3d55fd8000000p+0, -0x1.b7e05a52dc000p-3, 0x1.fdcfb9c21f5ebp-47},
    {0x1.3bce850000000p+0, -0x1.adfbcccd4c000p-3, 0x1.5158b606b9201p-44},
    {0x1.3a4acd8000000p+0, -0x1.a4236a90b4000p-3, -0x1.896d9feea4a80p-47},
    {0x1.38cac90000000p+0, -0x1.9a5714385e000p-3, 0x1.2959f1a58b1b7p-44},
    {0x1.374e6b0000000p+0, -0x1.9096b2ead8000p-3, -0x1.2caee04b2bb36p-45},
    {0x1.35d5a58000000p+0, -0x1.86e224bf78000p-3, 0x1.3857b06b03789p-44},
    {0x1.34606c0000000p+0, -0x1.7d39506cc2000p-3, 0x1.b9418e3b484dfp-44},
    {0x1.32eeb10000000p+0, -0x1.739c14d414000p-3, -0x1.efb095f25d139p-47},
    {0x1.3180688000000p+0, -0x1.6a0a599a1e000p-3, 0x1.7be0612122811p-44},
    {0x1.3015868000000p+0, -0x1.60840546bc000p-3, 0x1.e42aa1c4f694dp-44},
    {0x1.2eadfe8000000p+0, -0x1.5708f9e114000p-3, 0x1.adbf7fe7a5413p-45},
    {0x1.2d49c48000000p+0, -0x1.4d991ba5f0000p-3, -0x1.64da652e5d2f0p-44},
    {0x1.2be8cd8000000p+0, -0x1.4434548414000p-3, 0x1.fa5d65e0678b8p-44},
    {0x1.2a8b0d8000000p+0, -0x1.3ada868a2c000p-3, -0x1.2837db75932f2p-47},
    {0x1.29307a0000000p+0, -0x1.318b9cf794000p-3, -0x1.7f7b6ce54672fp-44},
    {0x1.27d9070000000p+0, -0x1.284777b234000p-3, 0x1.04b01b013b848p-44},
    {0x1.2684aa8000000p+0, -0x1.1f0e035f6e000p-3, 0x1.244f7d42c5cf1p-44},
    {0x1.2533598000000p+0, -0x1.15df24be20000p-3, 0x1.7a281057251e2p-44},
    {0x1.23e50a0000000p+0, -0x1.0cbac68566000p-3, 0x1.de1a97e771c26p-44},
    {0x1.2299b10000000p+0, -0x1.03a0cb72cc000p-3, -0x1.ac712be74dbf6p-45},
    {0x1.2151458000000p+0, -0x1.f52246baa8000p-4, -0x1.eeb961914fe95p-44},
    {0x1.200bbc8000000p+0, -0x1.e3175e26c8000p-4, -0x1.c16c2682e18cdp-48},
    {0x1.1ec90d8000000p+0, -0x1.d120c05820000p-4, -0x1.f230f6d199f8ap-44},
    {0x1.1d892e0000000p+0, -0x1.bf3e324628000p-4, -0x1.3a301031356d2p-44},
    {0x1.1c4c150000000p+0, -0x1.ad6f8c7bfc000p-4, 0x1.cf016325900bcp-45},
    {0x1.1b11b90000000p+0, -0x1.9bb49e9d24000p-4, 0x1.26e9442f4a139p-45},
    {0x1.19da118000000p+0, -0x1.8a0d450784000p-4, 0x1.651627282eeb9p-47},
    {0x1.18a5150000000p+0, -0x1.78794bf034000p-4, 0x1.cced7efb78187p-46},
    {0x1.1772bb8000000p+0, -0x1.66f893b5d0000p-4, -0x1.7a88f1dda9f2dp-44},
    {0x1.1642fc0000000p+0, -0x1.558aec8958000p-4, 0x1.0a91804a00b2bp-45},
    {0x1.1515cd8000000p+0, -0x1.443024e410000p-4, 0x1.f2bfc2b05e5fap-55},
    {0x1.13eb288000000p+0, -0x1.32e81fc9c0000p-4, 0x1.4bd52a3549effp-48},
    {0x1.12c3050000000p+0, -0x1.21b2b76dc8000p-4, 0x1.8d0f28e43c024p-46},
    {0x1.119d5a0000000p+0, -0x1.108fb58cc8000p-4, 0x1.277da4678e7cdp-44},
    {0x1.107a200000000p+0, -0x1.fefdf15e78000p-5, 0x1.f7591971b388dp-44},
    {0x1.0f59500000000p+0, -0x1.dd00cb0e18000p-5, -0x1.c8cfafd3d5ec7p-44},
    {0x1.0e3ae10000000p+0, -0x1.bb27826190000p-5, 0x1.3359da1a1c3fdp-44},
    {0x1.0d1ecd0000000p+0, -0x1.9971f95610000p-5, 0x1.4b95e1c9670f2p-44},
    {0x1.0c050b8000000p+0, -0x1.77dfc36db8000p-5, 0x1.a97b7a5110905p-48},
    {0x1.0aed958000000p+0, -0x1.56709ede18000p-5, -0x1.7e358c2703e96p-47},
    {0x1.09d8640000000p+0, -0x1.3524474368000p-5, -0x1.f51889c01ac41p-44},
    {0x1.08c56f8000000p+0, -0x1.13fa662498000p-5, 0x1.98698a4a2a7d9p-44},
    {0x1.07b4b20000000p+0, -0x1.e5e5a18160000p-6, 0x1.2fd8722516739p-45},
    {0x1.06a6240000000p+0, -0x1.a41a56d340000p-6, 0x1.2de1e52bd033ap-44},
    {0x1.0599be8000000p+0, -0x1.62924e6390000p-6, 0x1.0d8f333d5bb7bp-44},
    {0x1.048f7c0000000p+0, -0x1.214d435270000p-6, -0x1.823606b1513fbp-45},
    {0x1.0387550000000p+0, -0x1.c094dd40c0000p-7, 0x1.89d94a2f5b705p-44},
    {0x1.0281438000000p+0, -0x1.3f12c4f740000p-7, -0x1.0ec5176439ad8p-44},
    {0x1.017d418000000p+0, -0x1.7c26b2a180000p-8, 0x1.d6f939579cea1p-44},
    {0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0},
    {0x1.fdee598000000p-1, 0x1.095c98f200000p-8, 0x1.b63fcb4f42d58p-45},
    {0x1.f9fe738000000p-1, 0x1.82a8d74680000p-7, 0x1.50da9fd640a48p-44},
    {0x1.f61dff0000000p-1, 0x1.3f57b09d30000p-6, 0x1.3bd438512ebf9p-45},
    {0x1.f24ca28000000p-1, 0x1.bc64afe5e0000p-6, -0x1.8740f97449008p-44},
    {0x1.ee8a060000000p-1, 0x1.1c3f9ae950000p-5, 0x1.c1006b31232d3p-45},
    {0x1.ead5d48000000p-1, 0x1.59d57685f0000p-5, 0x1.2fa5524189de4p-44},
    {0x1.e72fbc8000000p-1, 0x1.96f5a55068000p-5, 0x1.cc0e8d3a4bf5cp-47},
    {0x1.e3976d0000000p-1, 0x1.d3a1f7f4d0000p-5, 0x1.957da5459d73cp-44},
    {0x1.e00c998000000p-1, 0x1.07ee087ed8000p-4, -0x1.2b4ca365b3a3dp-46},
    {0x1.dc8ef60000000p-1, 0x1.25d2d387ec000p-4, 0x1.1506381b95dcbp-44},
    {0x1.d91e398000000p-1, 0x1.43802ccbf0000p-4, 0x1.a4a0cd93faed0p-44},
    {0x1.d5ba1d0000000p-1, 0x1.60f6e04f80000p-4, -0x1.c8eb517e41d81p-45},
    {0x1.d2625c0000000p-1, 0x1.7e37b1824c000p-4, -0x1.c962b6c61590dp-44},
    {0x1.cf16b28000000p-1, 0x1.9b436c4788000p-4, -0x1.0b544a59afe8ap-44},
    {0x1.cbd6e00000000p-1, 0x1.b81aca33a4000p-4, -0x1.8b435021c4aeep-44},
    {0x1.c8a2a58000000p-1, 0x1.d4be838278000p-4, -0x1.8857066d628bfp-44},
    {0x1.c579c48000000p-1, 0x1.f12f57c428000p-4, -0x1.3d2a05db0b605p-44},
    {0x1.c25c018000000p-1, 0x1.06b6fb89f6000p-3, 0x1.42943edaf30a5p-44},
    {0x1.bf49220000000p-1, 0x1.14bd89c9ac000p-3, 0x1.c459451f400b5p-45},
    {0x1.bc40ed8000000p-1, 0x1.22ababfddc000p-3, -0x1.086c0d218125ap-44},
    {0x1.b9432d0000000p-1, 0x1.3081b5dd8a000p-3, 0x1.0c19c6f40ef80p-44},
    {0x1.b64fab0000000p-1, 0x1.3e3ff94a22000p-3, 0x1.93f671c97d171p-44},
    {0x1.b366328000000p-1, 0x1.4be6cad334000p-3, -0x1.161f59a0b750cp-44},
    {0x1.b086918000000p-1, 0x1.597675d748000p-3, 0x1.284e38474a5afp-46},
    {0x1.adb0958000000p-1, 0x1.66ef4cc54e000p-3, 0x1.f8b98ae8d5b84p-45},
    {0x1.aae40f0000000p-1, 0x1.745198708c000p-3, -0x1.0bfc928e7c3b1p-45},
    {0x1.a820ce8000000p-1, 0x1.819da61f3c000p-3, 0x1.aaa0ac7cc0a7ap-45},
    {0x1.a566a68000000p-1, 0x1.8ed3bddc1a000p-3, 0x1.6ba359f67ee01p-46},
    {0x1.a2b56a0000000p-1, 0x1.9bf429861c000p-3, -0x1.e07fd6d1df2e6p-45},
    {0x1.a00cee0000000p-1, 0x1.a8ff2d6370000p-3, -0x1.93b91db52c3b9p-44},
    {0x1.9d6d080000000p-1, 0x1.b5f50f48a4000p-3, -0x1.2ae44571d41a3p-45},
    {0x1.9ad58e8000000p-1, 0x1.c2d6140f38000p-3, -0x1.d5ca29e086557p-46},
    {0x1.9846598000000p-1, 0x1.cfa27cf3e6000p-3, -0x1.afdb2981235a3p-46},
    {0x1.95bf410000000p-1, 0x1.dc5a8ef4fc000p-3, -0x1.6ae273623d7b7p-46},
    {0x1.93401f8000000p-1, 0x1.e8fe8627d6000p-3, -0x1.b7ed1681921a5p-44},
    {0x1.90c8cf0000000p-1, 0x1.f58ea4b0f0000p-3, -0x1.53016e3814712p-46},
    {0x1.8e592b0000000p-1, 0x1.0105944b80000p-2, 0x1.ebfe6d2d71387p-44},
    {0x1.8bf1108000000p-1, 0x1.073a25c70f000p-2, 0x1.27cca923e1c11p-44},
    {0x1.89905c0000000p-1, 0x1.0d65269581000p-2, -0x1.09a619b649e36p-45},
    {0x1.8736ec0000000p-1, 0x1.1386b2f3b1000p-2, -0x1.e62552e0657fcp-44},
    {0x1.84e49f8000000p-1, 0x1.199ee75f5b000p-2, 0x1.fc3c687c301e5p-46},
    {0x1.8299560000000p-1, 0x1.1fade0904b000p-2, 0x1.c43159f6fe18ap-44},
    {0x1.8054ef8000000p-1, 0x1.25b3bb716f000p-2, -0x1.9952b728831c3p-44},
    {0x1.7e174e0000000p-1, 0x1.2bb09114b4000p-2, -0x1.e3e5cf03cabebp-45},
    {0x1.7be0528000000p-1, 0x1.31a47ea42f000p-2, -0x1.4772fdcc832aep-44},
    {0x1.79afe00000000p-1, 0x1.378f9d56ae000p-2, -0x1.84c0039470480p-47},
    {0x1.7785da0000000p-1, 0x1.3d72066196000p-2, -0x1.5297dd8b47ce4p-44},
    {0x1.7562240000000p-1, 0x1.434bd45092000p-2, 0x1.b86973c50e588p-45},
    {0x1.7344a30000000p-1, 0x1.491d1ee510000p-2, 0x1.13ad042720dfdp-45},
    {0x1.712d3b0000000p-1, 0x1.4ee601e9f1000p-2, -0x1.f2b32209813a3p-44},
    {0x1.6f1bd38000000p-1, 0x1.54a690bca1000p-2, -0x1.34bfe0fd74245p-44},
    {0x1.6d10510000000p-1, 0x1.5a5ee844fa000p-2, 0x1.7e679188d531ep-44},
    {0x1.6b0a9c0000000p-1, 0x1.600f1b7507000p-2, 0x1.d26e9e50bda6fp-44},
};

// The low bits are zero so that the product with k, which has at most 11 bits for a double, fits
// in 53 bits. A fully rounded ln2 here would make that product inexact.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;  // 42 bits: k ln2_hi is exact
// What the shortened high part leaves out, about 5.5e-14. It is multiplied by k too, so without it
// the error would grow with the exponent, to about 5.5e-11 at k = 1000.
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
// The trailing zeros leave room for the multiple of ln2/128. At x = 700 that multiple is 129265, a
// 17-bit number, and its product with this part is still exact, so the subtraction from x loses
// nothing to a rounded product.
constexpr double kLn2By128Part1 = 0x1.62e42ff000000p-8;  // 28 bits
// Negative because the first part was rounded up and lies slightly above ln2/128; the two must be
// used as a pair.
constexpr double kLn2By128Part2 = -0x1.718432a1b0e26p-42;
// Gives the multiple of ln2/128 nearest to x. For x = 1 the product is 184.66, which rounds to 185
// = 128 * 1 + 57, so m = 1, j = 57 and r is about -0.00181, inside the limit of ln2/256, about
// 0.00271. A tiny error in this constant can only pick a neighbouring multiple near a halfway
// point, which leaves r just past the limit.
constexpr double k128ByLn2 = 0x1.71547652b82fep+7;
// The bit pattern of sqrt(1/2). Subtracting it from the bits of x makes the exponent field change
// at sqrt(1/2) instead of at a power of two: the field of the difference is k, and the seven bits
// below it number the interval. For x = 3 the difference is 0x00215f619980c433, giving k = 2, m =
// 0.75 and entry 10. There c is about 1.33668 and r about 0.00251, and 1.386294 - 0.290189 +
// 0.002507 = 1.098612, which is log 3.
constexpr uint64_t kSqrtHalfBits = 0x3fe6a09e667f3bcdULL;
// Doubles between 2^52 and 2^53 are spaced 1 apart, so the sum has no room for a fraction, and
// subtracting the constant again leaves the rounded value. The factor 1.5 rather than 1 keeps the
// sum in that range for negative values too, as long as they are smaller than 2^51 in size. The
// rounding follows the current mode, and the trick fails if the compiler is allowed to reorder
// floating-point arithmetic.
constexpr double kShifter = 0x1.8p52;  // adding it rounds to an integer

// The reduction of a positive normal x: k, the table entry, and r = m c - 1 as a pair.
struct LogReduction {
  // An integer kept as a double, ready to be multiplied by the two parts of ln2.
  double k;
  const LogEntry* entry;
  // Below about 0.0039 in size, since c is close to the reciprocal of the middle of its interval,
  // or is 1 in the interval around 1.
  Double2 r;
};

// Tests for a finite x of at least 2^-1022 with one range check on the bits. Zero and the
// subnormals lie below the lower bound, infinity and the positive NaNs at or above the upper one.
// A set sign bit makes the unsigned pattern larger still, so negative numbers, -0 and negative
// NaNs fail as well.
bool positive_normal(double x) {
  uint64_t b = bits_of(x);
  return b >= 0x0010000000000000ULL && b < 0x7ff0000000000000ULL;
}

namespace generic {
// The kernels are included twice as text, and these macros are the only difference between the two
// builds. The namespaces keep the equal names apart, while the tables and constants above are
// shared. Each macro has to be undefined after its build, or the second set of definitions would
// clash with the first.
#define LIBM_HAS_FMA 0
// Forces the helpers into their callers, so that no call is left inside a kernel.
#define LIBM_INLINE [[gnu::always_inline]] inline
#define LIBM_TARGET
// Rounds twice, after the product and after the sum, so the last bits of a result may differ from
// those of the fused build. Code that needs the exact error of a product cannot get it from this
// form.
#define MAD(a, b, c) ((a) * (b) + (c))
#include "double_exp_log.inc"
#undef LIBM_HAS_FMA
#undef LIBM_INLINE
#undef LIBM_TARGET
#undef MAD
}  // namespace generic

namespace with_fma {
// Selects the fused variants. Functions of this build may contain instructions that an older
// processor does not know, so they must be entered only after has_fma() has returned true.
#define LIBM_HAS_FMA 1
// The target has to be repeated on the helpers: the compiler refuses to inline a function built
// for FMA into one that is not, and without the attribute a helper could not use the instruction
// on its own.
#define LIBM_INLINE __attribute__((target("fma"), always_inline)) inline
// Enables FMA for single functions, so the rest of the source keeps its ordinary target and still
// runs on processors without it.
#define LIBM_TARGET __attribute__((target("fma")))
// One instruction with a single rounding in a function that has the target; without the target
// this would become a call to the library's fma.
#define MAD(a, b, c) __builtin_fma((a), (b), (c))
#include "double_exp_log.inc"
#undef LIBM_HAS_FMA
#undef LIBM_INLINE
#undef LIBM_TARGET
#undef MAD
}  // namespace with_fma

// Whether the processor has FMA and the system saves the AVX registers it uses, asked
// once.
bool detect_fma() {
  unsigned a, b, c, d;
  // Leaf 1 reports the feature bits in ecx. The instruction overwrites all four registers, so all
  // four are named as outputs even though only c is used.
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
  bool fma = (c >> 12) & 1, osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
  // This return must come before xgetbv, which is an invalid instruction while the system has not
  // enabled OSXSAVE. FMA works on AVX registers, so the FMA bit alone is not enough.
  if (!fma || !osxsave || !avx) return false;
  unsigned xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  // Bits 1 and 2 say that the system saves the SSE and the AVX registers at a thread switch, and
  // both are needed. A value of 7 passes; 3 gives 2 after the mask and fails, because the upper
  // register halves could then be lost between threads.
  return (xcr0_low & 6) == 6;
}

// A plain int without a constructor, so it is already 0 before start-up code runs and the
// functions below can be called at any time.
int fma_state = 0;  // 0 unknown, 1 absent, 2 present; every thread finds the same answer

// Caches the answer because cpuid is slow compared with the functions that ask for it; later calls
// cost one load and a comparison.
bool has_fma() {
  // Relaxed order is enough because no other data depends on this value. Threads that race on the
  // first call each run the detection and store the same number, so no lock is needed.
  int known = __atomic_load_n(&fma_state, __ATOMIC_RELAXED);
  if (known == 0) {
    // Absence is stored as 1 and not 0, or a processor without FMA would be asked again at every
    // call.
    known = detect_fma() ? 2 : 1;
    __atomic_store_n(&fma_state, known, __ATOMIC_RELAXED);
  }
  return known == 2;
}

}  // namespace
}  // namespace libm

// The choice is made at each call from the cached state, not by patching a pointer, so nothing has
// to be set up beforehand. Both builds use the same table and reduction constants and may differ
// only in how they round.
extern "C" double exp(double x) {
  return libm::has_fma() ? libm::with_fma::exp_d(x) : libm::generic::exp_d(x);
}
// The choice of build covers the whole calculation: reduction and final sum come from the same
// variant, so exact products formed in one way never meet code that expects the other.
extern "C" double log(double x) {
  return libm::has_fma() ? libm::with_fma::log_d(x) : libm::generic::log_d(x);
}
// The pair arithmetic matters most here, because the exponential turns an absolute error of y log
// x into a relative error of the result. For 10^300 the product is about 690.8; a logarithm
// correct only to 2^-53 would put it off by about 7.7e-14, some 345 units in the last place. At
// 2^-68 the same product is off by about 2.3e-18, roughly a hundredth of a unit.
extern "C" double pow(double x, double y) {
  return libm::has_fma() ? libm::with_fma::pow_d(x, y) : libm::generic::pow_d(x, y);
}

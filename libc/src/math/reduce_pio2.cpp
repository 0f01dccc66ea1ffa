// Reduction of a trigonometric argument by pi/2 (Payne and Hanek): x = n pi/2 + r with
// |r| <= pi/4. x is its 64-bit significand m times 2^e; the bits of x 2/pi that matter
// modulo 4 come from a 256-bit window of 2/pi starting just above 2^-e, so the product of
// m with that window gives n mod 4 and at least 190 bits of the fraction, exactly, for
// every long double argument.
#include "math_internal.hpp"

namespace libm {
namespace {

using u128 = unsigned __int128;

// 2/pi in 64-bit words, most significant first, the first word just below the point.
const uint64_t kTwoOverPi[270] = {
    0xa2f9836e4e441529ULL, 0xfc2757d1f534ddc0ULL, 0xdb6295993c439041ULL, 0xfe5163abdebbc561ULL,
    0xb7246e3a424dd2e0ULL, 0x06492eea09d1921cULL, 0xfe1deb1cb129a73eULL, 0xe88235f52ebb4484ULL,
    0xe99c7026b45f7e41ULL, 0x3991d639835339f4ULL, 0x9c845f8bbdf9283bULL, 0x1ff897ffde05980fULL,
    0xef2f118b5a0a6d1fULL, 0x6d367ecf27cb09b7ULL, 0x4f463f669e5fea2dULL, 0x7527bac7ebe5f17bULL,
    0x3d0739f78a5292eaULL, 0x6bfb5fb11f8d5d08ULL, 0x56033046fc7b6babULL, 0xf0cfbc209af4361dULL,
    0xa9e391615ee61b08ULL, 0x6599855f14a06840ULL, 0x8dffd8804d732731ULL, 0x06061556ca73a8c9ULL,
    0x60e27bc08c6b47c4ULL, 0x19c367cddce8092aULL, 0x8359c4768b961ca6ULL, 0xddaf44d15719053eULL,
    0xa5ff07053f7e33e8ULL, 0x32c2de4f98327dbbULL, 0xc33d26ef6b1e5ef8ULL, 0x9f3a1f35caf27f1dULL,
    0x87f121907c7c246aULL, 0xfa6ed5772d30433bULL, 0x15c614b59d19c3c2ULL, 0xc4ad414d2c5d000cULL,
    0x467d862d71e39ac6ULL, 0x9b0062337cd2b497ULL, 0xa7b4d55537f63ed7ULL, 0x1810a3fc764d2a9dULL,
    0x64abd770f87c6357ULL, 0xb07ae715175649c0ULL, 0xd9d63b3884a7cb23ULL, 0x24778ad623545ab9ULL,
    0x1f001b0af1dfce19ULL, 0xff319f6a1e666157ULL, 0x9947fbacd87f7eb7ULL, 0x652289e83260bfe6ULL,
    0xcdc4ef09366cd43fULL, 0x5dd7de16de3b5892ULL, 0x9bde2822d2e88628ULL, 0x4d58e232cac616e3ULL,
    0x08cb7de050c017a7ULL, 0x1df35be01834132eULL, 0x6212830148835b8eULL, 0xf57fb0adf2e91e43ULL,
    0x4a48d36710d8ddaaULL, 0x425faece616aa428ULL, 0x0ab499d3f2a6067fULL, 0x775c83c2a3883c61ULL,
    0x78738a5a8cafbdd7ULL, 0x6f63a62dcbbff4efULL, 0x818d67c12645ca55ULL, 0x36d9cad2a8288d61ULL,
    0xc277c9121426049bULL, 0x4612c459c444c5c8ULL, 0x91b24df31700ad43ULL, 0xd4e5492910d5fdfcULL,
    0xbe00cc941eeece70ULL, 0xf53e1380f1ecc3e7ULL, 0xb328f8c79405933eULL, 0x71c1b3092ef3450bULL,
    0x9c12887b20ab9fb5ULL, 0x2ec292472f327b6dULL, 0x550c90a7721fe76bULL, 0x96cb314a1679e279ULL,
    0x4189dff49794e884ULL, 0xe6e29731996bed88ULL, 0x365f5f0efdbbb49aULL, 0x486ca46742727132ULL,
    0x5d8db8159f09e5bcULL, 0x25318d3974f71c05ULL, 0x30010c0d68084b58ULL, 0xee2c90aa4702e774ULL,
    0x24d6bda67df77248ULL, 0x6eef169fa6948ef6ULL, 0x91b45153d1f20acfULL, 0x3398207e4bf56863ULL,
    0xb25f3edd035d407fULL, 0x8985295255c06437ULL, 0x10d86d324832754cULL, 0x5bd4714e6e5445c1ULL,
    0x090b69f52ad56614ULL, 0x9d072750045ddb3bULL, 0xb4c576ea17f9877dULL, 0x6b49ba271d296996ULL,
    0xacccc65414ad6ae2ULL, 0x9089d98850722cbeULL, 0xa4049407777030f3ULL, 0x27fc00a871ea49c2ULL,
    0x663de06483dd9797ULL, 0x3fa3fd94438c860dULL, 0xde41319d39928c70ULL, 0xdde7b7173bdf082bULL,
    0x3715a0805c93805aULL, 0x921110d8e80faf80ULL, 0x6c4bffdb0f903876ULL, 0x185915a562bbcb61ULL,
    0xb989c7bd401004f2ULL, 0xd2277549f6b6ebbbULL, 0x22dbaa140a2f2689ULL, 0x768364333b091a94ULL,
    0x0eaa3a51c2a31daeULL, 0xedaf12265c4dc26dULL, 0x9c7a2d9756c0833fULL, 0x03f6f0098c402b99ULL,
    0x316d07b43915200cULL, 0x5bc3d8c492f54badULL, 0xc6a5ca4ecd37a736ULL, 0xa9e69492ab6842ddULL,
    0xde6319ef8c76528bULL, 0x6837dbfcaba1ae31ULL, 0x15dfa1ae00dafb0cULL, 0x664d64b705ed3065ULL,
    0x29bf56573aff47b9ULL, 0xf96af3be75df9328ULL, 0x3080abf68c6615cbULL, 0x040622fa1de4d9a4ULL,
    0xb33d8f1b5709cd36ULL, 0xe9424ea4be13b523ULL, 0x331aaaf0a8654fa5ULL, 0xc1d20f3f0bcd785bULL,
    0x76f923048b7b7217ULL, 0x8953a6c6e26e6f00ULL, 0xebef584a9bb7dac4ULL, 0xba66aacfcf761d02ULL,
    0xd12df1b1c1998c77ULL, 0xadc3da4886a05df7ULL, 0xf480c62ff0ac9aecULL, 0xddbc5c3f6dded01fULL,
    0xc790b6db2a3a25a3ULL, 0x9aaf009353ad0457ULL, 0xb6b42d297e804ba7ULL, 0x07da0eaa76a1597bULL,
    0x2a12162db7dcfde5ULL, 0xfafedb89fdbe896cULL, 0x76e4fca90670803eULL, 0x156e85ff87fd073eULL,
    0x2833676186182aeaULL, 0xbd4dafe7b36e6d8fULL, 0x3967955bbf3148d7ULL, 0x8416df30432dc735ULL,
    0x6125ce70c9b8cb30ULL, 0xfd6cbfa200a4e46cULL, 0x05a0dd5a476f21d2ULL, 0x1262845cb9496170ULL,
    0xe0566b0152993755ULL, 0x50b7d51ec4f1335fULL, 0x6e13e4305da92e85ULL, 0xc3b21d3632a1a4b7ULL,
    0x08d4b1ea21f716e4ULL, 0x698f77ff2780030cULL, 0x2d408da0cd4f99a5ULL, 0x20d3a2b30a5d2f42ULL,
    0xf9b4cbda11d0be7dULL, 0xc1db9bbd17ab81a2ULL, 0xca5c6a0817552e55ULL, 0x0027f0147f8607e1ULL,
    0x640b148d4196debeULL, 0x872afddab6256b34ULL, 0x897bfef3059ebfb9ULL, 0x4f6a68a82a4a5ac4ULL,
    0x4fbcf82d985ad795ULL, 0xc7f48d4d0da63a20ULL, 0x5f57a4b13f149538ULL, 0x800120cc86dd71b6ULL,
    0xdec9f560bf11654dULL, 0x6b0701acb08cd0c0ULL, 0xb24855510efb1ec3ULL, 0x72953b06a33540c0ULL,
    0x7bdc06cc45e0fa29ULL, 0x4ec8cad641f3e8deULL, 0x647cd8649b31bed9ULL, 0xc397a4d45877c5e3ULL,
    0x6913daf03c3aba46ULL, 0x18465f7555f5bdd2ULL, 0xc6926e5d2eaced44ULL, 0x0e423e1c87c461e9ULL,
    0xfd29f3d6e7ca7c22ULL, 0x35916fc5e0088dd7ULL, 0xffe26a6ec6fdb0c1ULL, 0x0893745d7cb2ad6bULL,
    0x9d6ecd7b723e6a11ULL, 0xc6a9cff7df7329baULL, 0xc9b55100b70db2e2ULL, 0x24ba74607de58ad8ULL,
    0x742c150d0c188194ULL, 0x667e162901767a9fULL, 0xbefdfdef4556367eULL, 0xd913d9ecb9ba8bfcULL,
    0x97c427a831c36ef1ULL, 0x36c59456a8d8b5a8ULL, 0xb40ecccf2d891234ULL, 0x576f89562ce3ce99ULL,
    0xb920d6aa5e6b9c2aULL, 0x3ecc5f114a0bfdfbULL, 0xf4e16d3b8e2c86e2ULL, 0x84d4e9a9b4fcd1eeULL,
    0xefc9352e61392f44ULL, 0x2138c8d91b0afc81ULL, 0x6a4afbd81c2f84b4ULL, 0x538c994ecc2254dcULL,
    0x552ad6c6c096190bULL, 0xb8701a649569605aULL, 0x26ee523f0f117f11ULL, 0xb5f4f5cbfc2dbc34ULL,
    0xeebc34cc5de8605eULL, 0xdd9b8e67ef3392b8ULL, 0x17c99b5861bc57e1ULL, 0xc68351103ed84871ULL,
    0xdddd1c2da118af46ULL, 0x2c21d7f359987ad9ULL, 0xc0549efa864ffc06ULL, 0x56ae79e536228922ULL,
    0xad38dc9367aae855ULL, 0x3826829be7caa40dULL, 0x51b133990ed7a948ULL, 0x0569f0b265a7887fULL,
    0x974c8836d1f9b392ULL, 0x214a827b21cf98dcULL, 0x9f405547dc3a74e1ULL, 0x42eb67df9dfe5fd4ULL,
    0x5ea4677b7aacbaa2ULL, 0xf65523882b55ba41ULL, 0x086e59862a218347ULL, 0x39e6e389d49ee540ULL,
    0xfb49e956ffca0f1cULL, 0x8a59c52bfa94c5c1ULL, 0xd3cfc50fae5adb86ULL, 0xc5476243853b8621ULL,
    0x94792c8761107b4cULL, 0x2a1a2c8012bf4390ULL, 0x2688893c78e4c4a8ULL, 0x7bdbe5c23ac4eaf4ULL,
    0x268a67f7bf920d2bULL, 0xa365b1933d0b7cbdULL, 0xdc51a463dd27dde1ULL, 0x6919949a9529a828ULL,
    0xce68b4ed09209f44ULL, 0xca984e638270237cULL, 0x7e32b90f8ef5a7e7ULL, 0x561408f1212a9db5ULL,
    0x4d7e6f5119a5abf9ULL, 0xb5d6df8261dd9602ULL, 0x36169f3ac4a1a283ULL, 0x6ded727a8d39a9b8ULL,
    0x825c326b5b2746edULL, 0x34007700d255f4fcULL, 0x4d59018071e0e13fULL, 0x89b295f364a8f1aeULL,
    0xa74b38fc4ceab2bbULL, 0x47270babc3a734baULL, 0x6052dd34f8563aebULL, 0x7e8a31bb365895b7ULL,
    0x47f7a994c3aad392ULL, 0x251e7f3ed8974ebbULL, 0xa94fd8ae01e661b4ULL, 0x393d8ea523aa3306ULL,
    0x8e1633b53bb1881dULL, 0x3a9d4013d0cc1be5ULL,
};

// Bits [low, low + 64) of the 320-bit number held in p (least significant word first);
// bits outside it read as zero.
uint64_t bits_at(const uint64_t p[5], int low) {
  // Division truncates toward zero, so a negative low needs its own formula to round down: -1 and
  // -64 both give word -1, -65 gives word -2. The offset below then lies in 0..63 for either sign.
  int word = low >= 0 ? low / 64 : -1 - (-low - 1) / 64;
  int offset = low - 64 * word;
  auto at = [p](int i) { return i >= 0 && i < 5 ? p[i] : 0; };
  uint64_t r = at(word) >> offset;
  // A 64-bit shift by 64 is undefined, so an aligned read must take its one word alone.
  if (offset != 0) r |= at(word + 1) << (64 - offset);
  return r;
}

}  // namespace

// x must be finite; the sin, cos and tan code turns away infinities and NaN before calling. The
// returned count is good only modulo 4 and may be negative or reach 4, so callers mask it with & 3
// or & 1.
int reduce_pio2(long double x, Pair* r) {
  long double ax = x < 0 ? -x : x;
  if (ax <= kPio4) {
    *r = {x, 0};
    // The low part is exactly zero here and r keeps the sign of x, which lets sin and tan return
    // -0 for -0.
    return 0;
  }
  Extended parts = parts_of(ax);
  uint64_t m = parts.significand;
  // Taking 63 more off the unbiased exponent makes m an integer: x = 1 has m = 2^63 and e = -63.
  int e = (parts.sign_exponent & 0x7fff) - 16383 - 63;
  // A skipped word contributes a multiple of 2^(e - 64 first), and e - 64 first is at least 2, so
  // only multiples of 4 are lost: e = 65 still starts at word 0, e = 66 at word 1. The largest
  // finite e, 16320, gives first = 254, so the last word read is 257, inside the table.
  int first = e >= 2 ? (e - 2) / 64 : 0;
  // p = m * kTwoOverPi[first .. first + 3]; the point sits at bit `point` of p.
  uint64_t p[5] = {0, 0, 0, 0, 0};
  u128 carry = 0;
  // Schoolbook multiplication from the least significant table word up, since each step needs the
  // carry of the one below. The table runs most significant first and p the other way, hence the 3
  // - i.
  for (int i = 3; i >= 0; --i) {
    // The sum cannot overflow: (2^64 - 1)^2 + (2^64 - 1) is below 2^128.
    u128 t = static_cast<u128>(m) * kTwoOverPi[first + i] + carry;
    p[3 - i] = static_cast<uint64_t>(t);
    carry = t >> 64;
  }
  p[4] = static_cast<uint64_t>(carry);
  // From e = 2 up the point lies between 191 and 254; below that it rises, to 320 at e = -64,
  // where the whole integer part reads as zero from beyond p.
  int point = 64 * (first + 4) - e;
  int n = static_cast<int>(bits_at(p, point) & 3);
  // The 192 bits below the point, most significant word first. With the point at 191 the last read
  // starts at bit -1, and bits_at fills that missing bit with zero.
  uint64_t f[3] = {bits_at(p, point - 64), bits_at(p, point - 128), bits_at(p, point - 192)};
  bool negative = false;
  if ((f[0] >> 63) != 0) {  // fraction >= 1/2: round n up, the fraction becomes 1 - f
    // n may become 4 here, which the callers' masks treat as 0. For x = 1, x 2/pi is 0.6366, so n
    // goes from 0 to 1, the fraction becomes 0.3634 and r ends as -0.5708.
    ++n;
    negative = true;
    // A 192-bit two's complement negation, lowest word first: the added 1 moves into a higher word
    // only when every word below it has come out as zero.
    f[2] = ~f[2] + 1;
    f[1] = ~f[1] + (f[2] == 0 ? 1 : 0);
    f[0] = ~f[0] + (f[2] == 0 && f[1] == 0 ? 1 : 0);
  }
  int shift = 0;
  while (f[0] == 0) {  // at most one word: x is never this close to a multiple of pi/2
    f[0] = f[1];
    f[1] = f[2];
    f[2] = 0;
    shift += 64;
  }
  int z = __builtin_clzll(f[0]);
  // With z = 0 the right shifts would be by 64, which is undefined. f[2] only supplies bits to
  // f[1] and is not used afterwards, so it stays unshifted.
  if (z != 0) {
    f[0] = (f[0] << z) | (f[1] >> (64 - z));
    f[1] = (f[1] << z) | (f[2] >> (64 - z));
  }
  shift += z;
  // f[0] now has its leading bit set and fills the 64-bit significand, so both conversions are
  // exact. The scaling undoes the normalization, which keeps full precision even when x lies close
  // to a multiple of pi/2.
  long double hi = x87_scale(static_cast<long double>(f[0]), -64 - shift);
  long double lo = x87_scale(static_cast<long double>(f[1]), -128 - shift);
  // lo can be almost a whole unit in the last place of hi; the sum rounds it into hi and leaves a
  // remainder of at most half a unit. hi is the larger by far, as fast_two_sum needs.
  Pair fraction = fast_two_sum(hi, lo);
  Pair product = two_product(fraction.hi, kPio2);
  // The cross terms of (hi + lo)(kPio2 + kPio2Low); the product of the two low parts is too small
  // to matter and is left out.
  product.lo += fraction.hi * kPio2Low + fraction.lo * kPio2;
  *r = fast_two_sum(product.hi, product.lo);
  // Rounding up and a negative x each flip the sign of r, so together they cancel. For x = -2, n
  // is 1 and the fraction 0.2732 gives 0.4292, which is negated: -2 = -pi/2 - 0.4292.
  if (negative != (x < 0)) *r = {-r->hi, -r->lo};
  // In two's complement the mask maps a negative count to the right quadrant: -1 & 3 is 3.
  return x < 0 ? -n : n;
}

}  // namespace libm

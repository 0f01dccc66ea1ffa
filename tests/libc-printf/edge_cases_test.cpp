// The engine's behaviour at its edges, as tables of format, arguments and the text the
// rules give.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_call.hpp"
#include "printf/count_result.hpp"

namespace {

using printf_test::engine;

// One row of a table. The engine call sits in a closure because each row passes its own number and
// types of variadic arguments, which a plain data row could not hold.
struct Case {
  // Printed only when the row fails, so it has to be enough to find the row.
  const char* name;
  std::function<std::string()> run;
  // A std::string rather than a literal pointer, so rows can build long texts with zeros() and the
  // comparison is by content and length.
  std::string expected;
};

// Rows are checked with EXPECT, not ASSERT, so a failing row is reported by name and the rows
// after it still run.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

std::string zeros(size_t n) {
  return std::string(n, '0');
}

// Expected texts assume 32-bit int and 64-bit long. The rows come in groups: flags against each
// other, the # prefix, numbered arguments, size modifiers, the precision cap, then star arguments.
TEST(EdgeCases, Integers) {
  // A precision turns the 0 flag off: %08.3d of 7 makes 007, then five spaces fill the width. For
  // octal, # asks only that the first digit be 0: 8 is 10 in octal, %#.3o already gives 010 and
  // gains nothing more. The cap of 300 applies to the zeros added, not to the digits in total, so
  // %.301d of -7 still gets all 300 zeros before its 7, while %.500d stops at the same 300.
  run_table({
      {"width, left, zeros", [] { return engine("%5d|%-5d|%05d", 42, 42, 42); },
       "   42|42   |00042"},
      {"precision zeros", [] { return engine("%.3d", 7); }, "007"},
      {"zero flag dropped with a precision", [] { return engine("%08.3d", 7); }, "     007"},
      {"precision 0 of 0", [] { return engine("[%.0d]", 0); }, "[]"},
      {"precision 0 of 0 keeps the sign", [] { return engine("%+.0d", 0); }, "+"},
      {"space sign", [] { return engine("% d|% d", 5, -5); }, " 5|-5"},
      {"plus wins over space", [] { return engine("%+ d", 5); }, "+5"},
      {"left wins over zeros", [] { return engine("%-05d|", -3); }, "-3   |"},
      {"zeros after the sign", [] { return engine("%06d", -42); }, "-00042"},
      {"alternate octal", [] { return engine("%#o", 8); }, "010"},
      {"alternate hex", [] { return engine("%#x", 255); }, "0xff"},
      {"alternate upper hex", [] { return engine("%#X", 255); }, "0XFF"},
      {"alternate hex of 0", [] { return engine("%#x", 0); }, "0"},
      {"alternate octal within precision zeros",
       [] { return engine("%#.3o|%#.5o|%#.0o|%#08.3o", 8, 8, 8, 8); }, "010|00010|010|     010"},
      {"alternate octal of 0 with precision 0", [] { return engine("[%#.0o|%#5.0o]", 0, 0); },
       "[0|    0]"},
      {"grouping flag in the C locale",
       [] { return engine("%'d|%'08.2f|%'x", 1234567, 1234.5, 0x12345); },
       "1234567|01234.50|12345"},
      {"numbered arguments, reordered and repeated",
       [] { return engine("%2$s %1$s|%3$d %3$#o", "world", "hello", 8); }, "hello world|8 010"},
      {"numbered width and precision",
       [] { return engine("[%2$*1$d|%3$-*1$.*4$f]", 6, 42, 3.14159, 2); }, "[    42|3.14  ]"},
      {"numbered negative width", [] { return engine("[%1$*2$s]", "ab", -4); }, "[ab  ]"},
      {"numbered long double and long long",
       [] { return engine("%2$Lg %1$lld", 1234567890123LL, 2.5L); }, "2.5 1234567890123"},
      {"alternate octal zero padding", [] { return engine("%#08o|%#o", 8, 0); }, "00000010|0"},
      {"alternate hex with zero padding", [] { return engine("%#08x", 255); }, "0x0000ff"},
      {"hh of 257", [] { return engine("%hhd", 257); }, "1"},
      {"h of 65537", [] { return engine("%hd", 65537); }, "1"},
      {"hh signed", [] { return engine("%hhd", 255); }, "-1"},
      {"hhh counts as hh", [] { return engine("%hhhd", 0x180); }, "-128"},
      {"hh unsigned", [] { return engine("%hhu|%hhx", 256 + 200, 0x1ff); }, "200|ff"},
      {"h unsigned", [] { return engine("%hu", -1); }, "65535"},
      {"l is 64-bit", [] { return engine("%ld", -9223372036854775807L - 1); },
       "-9223372036854775808"},
      {"ll, j, z, t are 64-bit",
       [] {
         // Each argument must have the exact width its modifier reads. The first three values need
         // all 64 bits, so an engine that fetched only an int would print something else.
         return engine("%llu %jx %zo %td", 18446744073709551615ULL, 0xfedcba9876543210UL,
                       01777777777777777777777UL, -1L);
       },
       "18446744073709551615 fedcba9876543210 1777777777777777777777 -1"},
      {"L leaves integers at int", [] { return engine("%Ld", 5); }, "5"},
      {"hl cancel out", [] { return engine("%hld", -7); }, "-7"},
      {"u takes no sign", [] { return engine("%+u|% u", 1u, 2u); }, "1|2"},
      {"precision adds at most 300 zeros", [] { return engine("%.500d", 7); }, zeros(300) + "7"},
      {"precision at INT_MAX", [] { return engine("%.2147483647d|%.2147483647s", 5, "ab"); },
       zeros(300) + "5|ab"},
      {"precision 301 of a digit", [] { return engine("%.301d", -7); }, "-" + zeros(300) + "7"},
      {"width star", [] { return engine("%*d|", 4, 1); }, "   1|"},
      {"negative width star is left", [] { return engine("%*d|", -4, 1); }, "1   |"},
      {"negative precision star is none", [] { return engine("%.*d|%0*.*d", -1, 5, 4, -2, 5); },
       "5|0005"},
      {"precision star 0 of a string", [] { return engine("%.*s|", 0, "x"); }, "|"},
  });
}

// For %p the 0x is part of the field: width 8 with zeros turns 0xff into 0x0000ff. A null pointer
// follows the number rules, so precision 0 removes its single digit and leaves just 0x. Strings
// and characters ignore the 0 flag and pad with spaces, and %c keeps only the low byte, so 'A' +
// 256 prints A.
TEST(EdgeCases, PointersCharactersStrings) {
  run_table({
      {"null pointer", [] { return engine("%p", static_cast<void*>(nullptr)); }, "0x0"},
      {"pointer", [] { return engine("%p", reinterpret_cast<void*>(0x1234abcdUL)); }, "0x1234abcd"},
      {"pointer precision 0 of null", [] { return engine("[%.0p]", static_cast<void*>(nullptr)); },
       "[0x]"},
      {"pointer zero padding after 0x",
       [] { return engine("%08p", reinterpret_cast<void*>(0xffUL)); }, "0x0000ff"},
      {"pointer takes no sign", [] { return engine("%+p", reinterpret_cast<void*>(0x10UL)); },
       "0x10"},
      {"pointer left", [] { return engine("%-6p|", static_cast<void*>(nullptr)); }, "0x0   |"},
      {"null string", [] { return engine("%s", static_cast<const char*>(nullptr)); }, "(null)"},
      {"null string cut", [] { return engine("%.3s", static_cast<const char*>(nullptr)); }, "(nu"},
      {"string precision", [] { return engine("%.2s", "abc"); }, "ab"},
      {"string width", [] { return engine("%5s|%-5s|", "ab", "ab"); }, "   ab|ab   |"},
      {"string ignores zeros", [] { return engine("%05s", "ab"); }, "   ab"},
      {"char is one byte", [] { return engine("%c%c", 'A' + 256, 'b'); }, "Ab"},
      {"char ignores zeros", [] { return engine("%03c", 'x'); }, "  x"},
      {"string precision stops before an unterminated end",
       [] {
         // No terminator on purpose: with precision 3 the engine has to stop after z without
         // looking at a fourth byte, which lies outside the array.
         char bytes[3] = {'x', 'y', 'z'};
         return engine("%.3s", bytes);
       },
       "xyz"},
      // Wide characters leave as UTF-8; width and precision count bytes, and a precision
      // takes only whole characters.
      {"wide strings",
       [] {
         // é takes two bytes in UTF-8. Precision 3 fits h and é exactly; precision 2 leaves one
         // byte after h, too few for é, so only h comes out. The text été is five bytes, so width
         // 6 adds one space, and the four-byte U+1F600 already exceeds width 3.
         return engine("%ls|%.3ls|%.2ls|%6ls|%-3ls|", L"wide", L"h\u00e9llo", L"h\u00e9llo",
                       L"\u00e9t\u00e9", L"\U0001F600");
       },
       "wide|h\xc3\xa9|h| \xc3\xa9t\xc3\xa9|\xf0\x9f\x98\x80|"},
      {"wide characters", [] { return engine("%-4lc|%lc|%3lc", 0x20ac, 'x', 0xe9); },
       "\xe2\x82\xac |x| \xc3\xa9"},
      {"null wide string", [] { return engine("%ls", static_cast<const wchar_t*>(nullptr)); },
       "(null)"},
      {"wide precision stops before an unterminated end",
       [] {
         // The wide counterpart of the unterminated array above. Each letter becomes one byte, so
         // the precision is used up after z and a fourth element must not be read.
         wchar_t wide[3] = {L'x', L'y', L'z'};
         return engine("%.3ls", wide);
       },
       "xyz"},
  });
  // A NUL character is output like any other byte.
  EXPECT_EQ(engine("a%cb", 0), std::string("a\0b", 3));
  // The wide route must also emit one zero byte rather than treat it as an end. The expected
  // string is given its length of 3, since building it from the literal alone would stop at the
  // NUL; that is why these two checks are not table rows.
  EXPECT_EQ(engine("a%lcb", 0), std::string("a\0b", 3));
}

// An unknown conversion prints as the percent sign and its letter, treated as a text that still
// obeys the width: %4y pads the two characters to four. When the format ends inside a directive,
// only the percent sign is output, and the flags, width, precision or size read so far are
// dropped.
TEST(EdgeCases, PercentUnknownAndEnd) {
  run_table({
      {"percent", [] { return engine("100%%"); }, "100%"},
      {"percent ignores flags and width", [] { return engine("[%-5%][%05%]"); }, "[%][%]"},
      {"unknown conversion", [] { return engine("%y"); }, "%y"},
      {"unknown conversion as a field", [] { return engine("[%4y]"); }, "[  %y]"},
      {"m is not special", [] { return engine("%m"); }, "%m"},
      {"lone percent at the end", [] { return engine("abc%"); }, "abc%"},
      {"end inside flags", [] { return engine("ab%-"); }, "ab%"},
      {"end inside width", [] { return engine("ab%12"); }, "ab%"},
      {"end after size", [] { return engine("ab%ll"); }, "ab%"},
      {"end after precision", [] { return engine("ab%.3"); }, "ab%"},
  });
}

// Rounding works on the exact binary value, and only a true tie goes to the even digit. 0.125 is
// exact, so two places give 0.12, whereas 1.005 is stored slightly below its decimal form and
// gives 1.00, and 0.05 slightly above and gives 0.1.
TEST(EdgeCases, FixedAndExponential) {
  // With %.0e, 9.5 is a tie between 9 and 10; 9 is odd, so it carries into a new digit and becomes
  // 1e+01, while 8.5 stays at 8e+00. In %#.1200g of zero the 0 before the point counts as one
  // significant digit, hence 1199 zeros after it. The long double rows need a type whose exponent
  // range reaches 4000.
  run_table({
      {"ties to even at 0", [] { return engine("%.0f %.0f %.0f", 0.5, 1.5, 2.5); }, "0 2 2"},
      {"1.005 lies below", [] { return engine("%.2f", 1.005); }, "1.00"},
      {"exact ties", [] { return engine("%.2f %.2f %.1f", 0.125, 0.375, 0.25); }, "0.12 0.38 0.2"},
      {"just past the last place rounds up", [] { return engine("%.0f|%.1f", 0.6, 0.05); },
       "1|0.1"},
      {"far below the last place", [] { return engine("%.2f|%.2f", 0.001, -0.001); }, "0.00|-0.00"},
      {"carry into a new digit", [] { return engine("%.2f|%.0e|%.0e", 9.999, 9.5, 8.5); },
       "10.00|1e+01|8e+00"},
      {"default precision", [] { return engine("%f|%e", 1.0, 1.0); }, "1.000000|1.000000e+00"},
      {"zero", [] { return engine("%e|%f|%.0f|%#.0f", 0.0, 0.0, 0.0, 0.0); },
       "0.000000e+00|0.000000|0|0."},
      {"negative zero", [] { return engine("%f", -0.0); }, "-0.000000"},
      {"alternate point", [] { return engine("%#.0e|%#.0f", 3.0, 3.0); }, "3.e+00|3."},
      {"upper", [] { return engine("%E|%F", 1.5e-7, 2.0); }, "1.500000E-07|2.000000"},
      {"three-digit exponent", [] { return engine("%.2e|%.2e", 1e100, 1e-300); },
       "1.00e+100|1.00e-300"},
      {"long double exponents", [] { return engine("%Le|%.3Le", 1e4000L, 1e-4000L); },
       "1.000000e+4000|1.000e-4000"},
      {"largest double", [] { return engine("%.3e", 1.7976931348623157e308); }, "1.798e+308"},
      {"smallest subnormal", [] { return engine("%.5e", 4.9406564584124654e-324); },
       "4.94066e-324"},
      {"sign flags", [] { return engine("%+.1f|% .1f|%+.1e", 1.0, 1.0, -1.0); },
       "+1.0| 1.0|-1.0e+00"},
      {"zero padding after the sign", [] { return engine("%08.2f|%-8.2f|", -1.5, 1.5); },
       "-0001.50|1.50    |"},
      {"f precision past 1080 places", [] { return engine("%.1100f|%#.1200g", 1.0, 0.0); },
       "1." + zeros(1100) + "|0." + zeros(1199)},
      {"e precision: zeros after the 1099th place", [] { return engine("%.1200e", 1.0); },
       "1." + zeros(1200) + "e+00"},
  });
}

// The style of %g depends on the exponent after rounding: fixed when it is at least -4 and below
// the precision, otherwise exponential. So 100000 stays fixed at the default precision 6, and
// 1000000 becomes 1e+06.
TEST(EdgeCases, General) {
  // 9.9999996 rounded to six digits is 10.0000, whose trailing zeros go, leaving 10.
  // 999999.9999999999 rounds up to exponent 6, which is no longer below the precision, so it
  // switches to 1.00000e+06 with its zeros kept by #. The INT_MAX row ends where the exact
  // expansion of the double ends, because without # no zeros are added.
  run_table({
      {"one hundred thousand", [] { return engine("%g", 100000.0); }, "100000"},
      {"one million", [] { return engine("%g", 1000000.0); }, "1e+06"},
      {"small", [] { return engine("%g|%g", 0.0001, 0.00001); }, "0.0001|1e-05"},
      {"alternate keeps zeros", [] { return engine("%#g", 1.0); }, "1.00000"},
      {"rounded", [] { return engine("%g|%G", 123456789.0, 1e-10); }, "1.23457e+08|1E-10"},
      {"trailing zeros go", [] { return engine("%g|%g|%g", 100.0, 0.5, 2.5e-5); },
       "100|0.5|2.5e-05"},
      {"carry changes the style", [] { return engine("%g|%.1g", 9.9999996, 0.96); }, "10|1"},
      {"precision 0 counts as 1", [] { return engine("%.0g|%.0g", 25.0, 0.0); }, "2e+01|0"},
      {"zero", [] { return engine("%g|%#g|%#.1g", 0.0, 0.0, 0.0); }, "0|0.00000|0."},
      {"alternate point alone", [] { return engine("%#.1g", 3.0); }, "3."},
      {"alternate keeps zeros when rounding carries into the e style",
       [] { return engine("%#g|%#.2G", 999999.9999999999, 99.99999999999999); },
       "1.00000e+06|1.0E+02"},
      {"precision at INT_MAX: every digit of the expansion",
       [] { return engine("%.2147483647g", 0.001); },
       "0.001000000000000000020816681711721685132943093776702880859375"},
  });
}

// A double has lead digit 1, or 0 when zero or subnormal. A long double fills the lead digit with
// its top four bits, so 1.0L prints as 0x8p-3, that is 8 times 2^-3. These rows expect the 80-bit
// extended format.
TEST(EdgeCases, Hexadecimal) {
  // A carry is treated differently by type. 255.0 is 0x1.fep+7, and one fraction digit rounds it
  // to 0x2.0p+7 with the exponent unchanged. For a long double, 0xf.8 rounds to 16, which no
  // single hex digit can hold, so it becomes 0x1p+4. Ties go to an even digit: 0x8.8 stays 8,
  // 0x9.8 becomes a.
  run_table({
      {"one", [] { return engine("%a", 1.0); }, "0x1p+0"},
      {"half", [] { return engine("%a", 0.5); }, "0x1p-1"},
      {"upper", [] { return engine("%A", 255.0); }, "0X1.FEP+7"},
      {"zero", [] { return engine("%a|%a", 0.0, -0.0); }, "0x0p+0|-0x0p+0"},
      {"smallest subnormal", [] { return engine("%a", 4.9406564584124654e-324); },
       "0x0.0000000000001p-1022"},
      {"smallest normal", [] { return engine("%a", 2.2250738585072014e-308); }, "0x1p-1022"},
      {"all fraction digits", [] { return engine("%a", 1.7976931348623157e308); },
       "0x1.fffffffffffffp+1023"},
      {"precision pads and rounds", [] { return engine("%.3a|%.0a", 1.0, 1.5); },
       "0x1.000p+0|0x2p+0"},
      {"precision past the digits", [] { return engine("%.20a", 1.0); },
       "0x1.00000000000000000000p+0"},
      {"ties to an even digit",
       [] { return engine("%.1a|%.1a|%.1a", 0x1.08p0, 0x1.18p0, 0x1.181p0); },
       "0x1.0p+0|0x1.2p+0|0x1.2p+0"},
      {"carry into the lead digit",
       [] { return engine("%.0a|%.2a|%.1a", 0x1.fffffffffffffp0, 255.0, 255.0); },
       "0x2p+0|0x1.fep+7|0x2.0p+7"},
      {"subnormal carried to normal", [] { return engine("%.0a", 0x0.fffffffffffffp-1022); },
       "0x1p-1022"},
      {"alternate keeps the point", [] { return engine("%#a|%#.0a", 1.0, 1.0); },
       "0x1.p+0|0x1.p+0"},
      {"zero padding after 0x", [] { return engine("%010a|%+010a", 1.0, 1.0); },
       "0x00001p+0|+0x0001p+0"},
      {"long double at its own precision", [] { return engine("%La|%La", 1.0L, 0.1L); },
       "0x8p-3|0xc.ccccccccccccccdp-7"},
      {"long double beyond double", [] { return engine("%.3La|%LA", 1e400L, -LDBL_TRUE_MIN); },
       "0xd.a76p+1325|-0X0.000000000000001P-16385"},
      {"long double largest", [] { return engine("%La|%.1La", LDBL_MAX, LDBL_MAX); },
       "0xf.fffffffffffffffp+16380|0x1.0p+16384"},
      {"long double carry past f",
       [] { return engine("%.0La|%.0La|%.0La", 0xf.8p0L, 0x8.8p0L, 0x9.8p0L); },
       "0x1p+4|0x8p+0|0xap+0"},
      {"long double padding", [] { return engine("%015.1La|%-12.0La|", -0.1L, 1.0L); },
       "-0x000000c.dp-7|0x8p-3      |"},
  });
}

// Infinity and NaN have no digits to extend, so the 0 flag pads with spaces, while the sign flags
// and the minus still apply. The case of the letters follows the conversion letter.
TEST(EdgeCases, InfinityAndNan) {
  run_table({
      {"infinity", [] { return engine("%f|%e|%g|%F", INFINITY, INFINITY, -INFINITY, INFINITY); },
       "inf|inf|-inf|INF"},
      {"nan", [] { return engine("%f|%E|%a", NAN, NAN, -NAN); }, "nan|NAN|-nan"},
      {"spaces only", [] { return engine("%05f|%-5f|%+06e", INFINITY, NAN, INFINITY); },
       "  inf|nan  |  +inf"},
      {"long double infinity",
       [] { return engine("%Lf|%Lg", -HUGE_VALL, static_cast<long double>(NAN)); }, "-inf|nan"},
  });
}

// Texts past the old 1164-byte limit come out whole.
TEST(EdgeCases, LongTextsAreWhole) {
  // 10^300 as a double is exactly this integer.
  std::string digits =
      "10000000000000000525047602552044202487044685811081591549158541155118024579889081957863"
      "71375080447864043704443832883878176942523235360430575644792184786706982848387200926575"
      "80373783023379478809005936895323497079994508111903896764088007465274278014249457925878"
      "8820056842838115669472196386865459400540160";
  // ASSERT, because the literal was split by hand and the comparisons below mean nothing if a
  // digit is lost. 10^300 has 301 digits.
  ASSERT_EQ(digits.size(), 301u);
  std::string text = engine("%.900f", 1e300);
  // 301 integer digits, the point and 900 places make 1202.
  EXPECT_EQ(text.size(), 1202u);
  EXPECT_EQ(text, digits + "." + zeros(900));
  // The largest long double has 4933 integer digits; those past the 1100th are zeros.
  std::string huge = engine("%.0Lf", 1.18973149535723176502e+4932L);
  EXPECT_EQ(huge.size(), 4933u);
  EXPECT_EQ(huge.substr(0, 20), "11897314953572317650");
  // The digits past the 1100th are replaced by zeros, but the integer part keeps its full length,
  // 3833 zeros here.
  EXPECT_EQ(huge.substr(1100), zeros(4933 - 1100));
  // Digits 1091 to 1100 must not all be zero, or the cut would come earlier than the 1100th digit
  // and the check above would still pass.
  EXPECT_NE(huge.substr(1090, 10), zeros(10));
  // A long expansion is rounded at its 1100th significant digit, zeros after it.
  std::string tiny = engine("%.1150Le", 0x1.5555555555555556p-16000L);
  // The lead digit and point, 1150 places, and the six characters of e-4817.
  EXPECT_EQ(tiny.size(), 2u + 1150 + 6);
  EXPECT_EQ(tiny.substr(0, 11), "4.415786962");
  // From offset 2 on, an offset equals the number of the significant digit there. So the twelve
  // digits shown are the 1089th to the 1100th, and the 51 zeros run to the 1151st, the last one
  // asked for.
  EXPECT_EQ(tiny.substr(1089), "666850265873" + zeros(51) + "e-4817");
  // Width padding of a long text.
  EXPECT_EQ(engine("%1300.1f", 1.0), std::string(1297, ' ') + "1.0");
}

// Checks that the %n family writes exactly as many bytes as its size modifier names, by
// surrounding the target with bytes of a known value.
TEST(EdgeCases, CountStoresHonourTheSize) {
  // The object is as large as the widest store, so a narrow store that writes too much shows
  // inside object, and a wide one shows in before or after.
  struct Guarded {
    unsigned char before[8];
    unsigned char object[8];
    unsigned char after[8];
  };
  struct SizeCase {
    const char* format;
    size_t bytes;
  };
  // The sizes are those of a platform with 64-bit long, size_t and ptrdiff_t.
  const SizeCase cases[] = {{"%hhn", 1}, {"%hn", 2}, {"%n", 4},  {"%ln", 8},
                            {"%lln", 8}, {"%jn", 8}, {"%zn", 8}, {"%tn", 8}};
  for (const SizeCase& c : cases) {
    Guarded g;
    memset(&g, 0xa5, sizeof g);
    // 300 characters come first so that the count does not fit one byte and %hhn has to truncate.
    // The y after the directive is output but must not be counted.
    std::string format = std::string(300, 'x') + c.format + "y";
    EXPECT_EQ(engine(format.c_str(), g.object), std::string(300, 'x') + "y") << c.format;
    uint64_t stored = 0;
    // Copying only the stored bytes into a zeroed integer gives the value on a little-endian
    // machine, where the low bytes come first.
    memcpy(&stored, g.object, c.bytes);
    // 300 = 0x12c: a byte keeps 0x2c.
    uint64_t expected = c.bytes == 1 ? 0x2c : 300;
    EXPECT_EQ(stored, expected) << c.format;
    // The bytes of the object beyond the store must keep the fill; for %hhn that is the last
    // seven.
    for (size_t i = c.bytes; i < 8; ++i) EXPECT_EQ(g.object[i], 0xa5) << c.format << " byte " << i;
    for (unsigned char b : g.before) EXPECT_EQ(b, 0xa5) << c.format;
    for (unsigned char b : g.after) EXPECT_EQ(b, 0xa5) << c.format;
  }
  signed char small;
  short medium;
  // A count store outputs nothing itself, so both directives see the same 200. It fits the short
  // but not the signed char, where it wraps to 200 - 256.
  engine("%s%hhn%hn", std::string(200, 'a').c_str(), &small, &medium);
  EXPECT_EQ(small, -56);  // 200 as a signed byte
  EXPECT_EQ(medium, 200);
}

// The bounded call returns the full length of the text whatever the buffer size, and the size
// includes the terminator, as with snprintf.
TEST(EdgeCases, BufferSink) {
  char buffer[8];
  memset(buffer, '#', sizeof buffer);
  // Room for 4 holds three digits and the NUL, yet the result is 5.
  EXPECT_EQ(printf_test::engine_bounded(buffer, 4, "%d", 12345), 5u);
  EXPECT_STREQ(buffer, "123");
  memset(buffer, '#', sizeof buffer);
  // With size 0 not even the terminator may be written, so the fill has to survive.
  EXPECT_EQ(printf_test::engine_bounded(buffer, 0, "%d", 12345), 5u);
  EXPECT_EQ(buffer[0], '#');
  // A null buffer is allowed with size 0, which lets a caller measure a text first.
  EXPECT_EQ(printf_test::engine_bounded(nullptr, 0, "%s", "abcdef"), 6u);
  // With size 1 the only byte written is the terminator.
  EXPECT_EQ(printf_test::engine_bounded(buffer, 1, "abc"), 3u);
  EXPECT_EQ(buffer[0], '\0');
  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(printf_test::engine_bounded(buffer, 8, "%s|%s", "ab", "cd"), 5u);
  EXPECT_STREQ(buffer, "ab|cd");
  // The text and its NUL end at index 5; the rest of the buffer is left alone, not cleared.
  EXPECT_EQ(buffer[6], '#');
}

// The pieces the sink receives: each text run in one call, fill in pieces of at most 32.
TEST(EdgeCases, SinkPieces) {
  std::vector<std::string> pieces;
  // The lambda captures nothing so that it can serve as a plain callback; its state travels
  // through the context pointer. Each piece is copied into a string, so the test does not depend
  // on how long the engine keeps the bytes.
  libc::Sink sink{[](void* context, const char* bytes, size_t length) {
                    static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, length);
                  },
                  &pieces};
  // A variadic wrapper, because format takes a va_list. It clears the pieces so that each run is
  // compared on its own.
  auto run = [&](const char* fmt, ...) {
    pieces.clear();
    va_list ap;
    va_start(ap, fmt);
    libc::format(sink, fmt, ap);
    va_end(ap);
  };
  run("abc%ddef", 5);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "5", "def"}));
  // Width 70 less one digit leaves 69 spaces, sent as 32, 32 and 5, before the digit.
  run("%70d", 1);
  EXPECT_EQ(pieces, (std::vector<std::string>{std::string(32, ' '), std::string(32, ' '),
                                              std::string(5, ' '), "1"}));
  // Only the size limit and the sum are checked here, not where the zeros are split: 0, the point
  // and 1080 places make 1082.
  run("%.1080f", 0.0);
  size_t total = 0;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), 32u);
    total += piece.size();
  }
  EXPECT_EQ(total, 1082u);
}

// A count past INT_MAX is an overflow for the int-returning entry points.
TEST(EdgeCases, CountsPastIntMax) {
  uint64_t count = 0;
  // This sink adds up lengths and stores nothing, so a text of 2^31 characters needs no memory.
  libc::Sink sink{
      [](void* context, const char*, size_t length) { *static_cast<uint64_t*>(context) += length; },
      &count};
  // Unlike the wrapper in the previous test, this one does not reset its state: count keeps
  // growing over the runs and is therefore checked right after the first.
  auto run = [&](const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    uint64_t n = libc::format(sink, fmt, ap);
    va_end(ap);
    return n;
  };
  // Two fields of 2^30 characters give 2^31, one more than INT_MAX. The count is 64 bits wide and
  // must not wrap.
  EXPECT_EQ(run("%*d%*d", 1 << 30, 1, 1 << 30, 1), 1ULL << 31);
  EXPECT_EQ(count, 1ULL << 31);
  // A width written past INT_MAX counts as INT_MAX.
  EXPECT_EQ(run("%99999999999d", 1), 2147483647ULL);

  // Cleared first, since a successful call is expected to leave errno as it was and an old value
  // would mislead the check.
  errno = 0;
  EXPECT_EQ(libc::fmt::count_result(1ULL << 31), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  errno = 0;
  // INT_MAX itself is still a valid count; the failure begins one above it.
  EXPECT_EQ(libc::fmt::count_result(2147483647ULL), 2147483647);
  EXPECT_EQ(errno, 0);
  // The low 32 bits of this count are 5, so a conversion that narrowed to int before testing the
  // range would return 5 instead of -1.
  EXPECT_EQ(libc::fmt::count_result((1ULL << 32) + 5), -1);
}

}  // namespace

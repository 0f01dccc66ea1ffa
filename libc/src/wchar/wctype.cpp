// Wide-character classes and case mapping: ASCII through <ctype.h>, the rest from the
// tables below (which scripts they cover is said in <wctype.h>).
#include <ctype.h>
#include <wctype.h>

#include "internal/text.hpp"

namespace {

struct Range {
  wint_t first, last;
};

// Letters beyond ASCII, cased or not, in code point order.
constexpr Range kLetters[] = {
    {0xAA, 0xAA},     {0xB5, 0xB5},     {0xBA, 0xBA},     {0xC0, 0xD6},     {0xD8, 0xF6},
    {0xF8, 0x2AF},    {0x370, 0x373},   {0x376, 0x377},   {0x37B, 0x37D},   {0x386, 0x386},
    {0x388, 0x38A},   {0x38C, 0x38C},   {0x38E, 0x3A1},   {0x3A3, 0x3F5},   {0x3F7, 0x481},
    {0x48A, 0x52F},   {0x531, 0x556},   {0x559, 0x559},   {0x560, 0x588},   {0x5D0, 0x5EA},
    {0x620, 0x64A},   {0x904, 0x939},   {0xE01, 0xE30},   {0x1E00, 0x1EFF}, {0x3041, 0x3096},
    {0x30A1, 0x30FA}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF21, 0xFF3A},
    {0xFF41, 0xFF5A},
};

// Upper-case letters and their lower-case partners: every stride-th code point from
// first to last is upper case, and adding delta gives its lower case.
struct CasePairs {
  wint_t first, last;
  int delta;
  unsigned stride;
};

constexpr CasePairs kCasePairs[] = {
    {0xC0, 0xD6, 32, 1},
    {0xD8, 0xDE, 32, 1},
    {0x100, 0x12E, 1, 2},
    {0x132, 0x136, 1, 2},
    {0x139, 0x147, 1, 2},
    {0x14A, 0x176, 1, 2},
    {0x178, 0x178, -121, 1},
    {0x179, 0x17D, 1, 2},
    {0x386, 0x386, 38, 1},
    {0x388, 0x38A, 37, 1},
    {0x38C, 0x38C, 64, 1},
    {0x38E, 0x38F, 63, 1},
    {0x391, 0x3A1, 32, 1},
    {0x3A3, 0x3AB, 32, 1},
    {0x400, 0x40F, 80, 1},
    {0x410, 0x42F, 32, 1},
    {0x460, 0x480, 1, 2},
    {0x48A, 0x4BE, 1, 2},
    {0x531, 0x556, 48, 1},
    {0x1E00, 0x1E94, 1, 2},
    {0x1EA0, 0x1EFE, 1, 2},
    {0xFF21, 0xFF3A, 32, 1},
    // Letters whose partner is not next to them: capital I with dot above and small i,
    // capital I and small dotless i, capital S and small long s, capital mu and the micro
    // sign, capital sigma and small final sigma. A lookup from the ASCII side never gets
    // here, so only the far side of each pair uses these.
    {0x130, 0x130, -199, 1},
    {0x49, 0x49, 0xE8, 1},
    {0x53, 0x53, 0x12C, 1},
    {0x39C, 0x39C, -743, 1},
    {0x3A3, 0x3A3, 31, 1},
};

// Lower-case letters without an upper-case partner.
constexpr wint_t kLowerOnly[] = {0xAA, 0xBA, 0xDF, 0x138, 0x149, 0x390, 0x3B0, 0x560, 0x587, 0x588};

// Spaces beyond ASCII: the Unicode white space, leaving out the no-break spaces.
constexpr Range kSpaces[] = {{0x85, 0x85},     {0x1680, 0x1680}, {0x2000, 0x2006}, {0x2008, 0x200A},
                             {0x2028, 0x2029}, {0x205F, 0x205F}, {0x3000, 0x3000}};

template <typename T, unsigned long N>
bool in_ranges(const T (&ranges)[N], wint_t c) {
  for (const T& r : ranges) {
    if (c < r.first) return false;  // ordered: nothing further can hold it
    if (c <= r.last) return true;
  }
  return false;
}

bool ascii(wint_t c) {
  return c < 0x80;
}

// The pair entry that makes c upper case, or null.
const CasePairs* upper_entry(wint_t c) {
  for (const CasePairs& p : kCasePairs) {
    if (c >= p.first && c <= p.last && (c - p.first) % p.stride == 0) return &p;
  }
  return nullptr;
}

// The pair entry of which c is the lower-case side, or null.
const CasePairs* lower_entry(wint_t c) {
  for (const CasePairs& p : kCasePairs) {
    wint_t upper = c - static_cast<wint_t>(p.delta);
    if (upper >= p.first && upper <= p.last && (upper - p.first) % p.stride == 0) return &p;
  }
  return nullptr;
}

bool lower_only(wint_t c) {
  for (wint_t l : kLowerOnly) {
    if (c == l) return true;
  }
  return false;
}

bool valid_code_point(wint_t c) {
  return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && (c & 0xFFFE) != 0xFFFE;
}

struct ClassName {
  const char* name;
  int (*test)(wint_t);
};

constexpr ClassName kClasses[] = {
    {"alnum", iswalnum}, {"alpha", iswalpha}, {"blank", iswblank}, {"cntrl", iswcntrl},
    {"digit", iswdigit}, {"graph", iswgraph}, {"lower", iswlower}, {"print", iswprint},
    {"punct", iswpunct}, {"space", iswspace}, {"upper", iswupper}, {"xdigit", iswxdigit},
};
constexpr wctype_t kClassCount = sizeof kClasses / sizeof kClasses[0];

enum Transform : wctrans_t { kNoTransform = 0, kToLower = 1, kToUpper = 2 };

}  // namespace

extern "C" {

int iswupper(wint_t c) {
  if (ascii(c)) return isupper(static_cast<int>(c)) != 0;
  return upper_entry(c) != nullptr;
}

int iswlower(wint_t c) {
  if (ascii(c)) return islower(static_cast<int>(c)) != 0;
  return lower_only(c) || lower_entry(c) != nullptr;
}

int iswalpha(wint_t c) {
  if (ascii(c)) return isalpha(static_cast<int>(c)) != 0;
  return in_ranges(kLetters, c);
}

int iswdigit(wint_t c) {
  return c >= '0' && c <= '9';
}

int iswxdigit(wint_t c) {
  return ascii(c) && isxdigit(static_cast<int>(c)) != 0;
}

int iswalnum(wint_t c) {
  return iswalpha(c) || iswdigit(c);
}

int iswspace(wint_t c) {
  if (ascii(c)) return isspace(static_cast<int>(c)) != 0;
  return in_ranges(kSpaces, c);
}

int iswblank(wint_t c) {
  if (ascii(c)) return c == ' ' || c == '\t';
  return iswspace(c) && c != 0x85 && c != 0x2028 && c != 0x2029;
}

int iswcntrl(wint_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

int iswprint(wint_t c) {
  return valid_code_point(c) && !iswcntrl(c);
}

int iswgraph(wint_t c) {
  return iswprint(c) && !iswspace(c);
}

int iswpunct(wint_t c) {
  return iswgraph(c) && !iswalnum(c);
}

wctype_t wctype(const char* name) {
  for (wctype_t i = 0; i < kClassCount; ++i) {
    if (libc::text_equal(name, kClasses[i].name)) return i + 1;
  }
  return 0;
}

int iswctype(wint_t c, wctype_t type) {
  if (type == 0 || type > kClassCount) return 0;
  return kClasses[type - 1].test(c);
}

wint_t towlower(wint_t c) {
  if (ascii(c)) return static_cast<wint_t>(tolower(static_cast<int>(c)));
  const CasePairs* p = upper_entry(c);
  return p != nullptr ? c + static_cast<wint_t>(p->delta) : c;
}

wint_t towupper(wint_t c) {
  if (ascii(c)) return static_cast<wint_t>(toupper(static_cast<int>(c)));
  const CasePairs* p = lower_entry(c);
  return p != nullptr ? c - static_cast<wint_t>(p->delta) : c;
}

wctrans_t wctrans(const char* name) {
  if (libc::text_equal(name, "tolower")) return kToLower;
  if (libc::text_equal(name, "toupper")) return kToUpper;
  return kNoTransform;
}

wint_t towctrans(wint_t c, wctrans_t transform) {
  if (transform == kToLower) return towlower(c);
  if (transform == kToUpper) return towupper(c);
  return c;
}

}  // extern "C"

// Character classes of the "C" locale. Only ASCII has classes: bytes above 127, EOF
// and any other value outside 0 to 127 belong to none, and case changes touch only
// A to Z and a to z.
#include <ctype.h>

namespace {

bool in_range(int c, int low, int high) {
  return c >= low && c <= high;
}

bool upper(int c) {
  return in_range(c, 'A', 'Z');
}
bool lower(int c) {
  return in_range(c, 'a', 'z');
}
bool digit(int c) {
  return in_range(c, '0', '9');
}
bool alpha(int c) {
  return upper(c) || lower(c);
}
bool graph(int c) {
  return in_range(c, 33, 126);
}

}  // namespace

extern "C" int isalnum(int c) {
  return alpha(c) || digit(c);
}
extern "C" int isalpha(int c) {
  return alpha(c);
}
extern "C" int isascii(int c) {
  return in_range(c, 0, 127);
}
extern "C" int isblank(int c) {
  return c == '\t' || c == ' ';
}
extern "C" int iscntrl(int c) {
  return in_range(c, 0, 31) || c == 127;
}
extern "C" int isdigit(int c) {
  return digit(c);
}
extern "C" int isgraph(int c) {
  return graph(c);
}
extern "C" int islower(int c) {
  return lower(c);
}
extern "C" int isprint(int c) {
  return in_range(c, 32, 126);
}
extern "C" int ispunct(int c) {
  return graph(c) && !alpha(c) && !digit(c);
}
extern "C" int isspace(int c) {
  return in_range(c, 9, 13) || c == ' ';
}
extern "C" int isupper(int c) {
  return upper(c);
}
extern "C" int isxdigit(int c) {
  return digit(c) || in_range(c, 'a', 'f') || in_range(c, 'A', 'F');
}
extern "C" int tolower(int c) {
  return upper(c) ? c - 'A' + 'a' : c;
}
extern "C" int toupper(int c) {
  return lower(c) ? c - 'a' + 'A' : c;
}

/* Character classes over every byte value and EOF, against the classes spelt out as
 * character lists. */
#include <ctype.h>

#include "ctest.h"

/* Walks the arguments -1 to 255 and compares each classification function with membership in
   hand-written lists, then checks tolower and toupper by pairing positions in the two alphabets.
   The lists upper and lower must keep the same order, because an index found in one reads the
   other. Library results pass through truth(), since the standard promises just zero or nonzero. */
static const char upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
static const char lower[] = "abcdefghijklmnopqrstuvwxyz";
static const char digits[] = "0123456789";
static const char hex_letters[] = "abcdefABCDEF";
static const char punctuation[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
static const char space[] = "\t\n\v\f\r ";
static const char blank[] = "\t ";

/* Position of c in the list, or -1; plain loops, independent of the string functions. */
static int position(const char* list, int c) {
  /* The loop stops at the terminator before comparing it, so c == 0 belongs to no list. */
  for (int i = 0; list[i] != '\0'; i++) {
    if ((unsigned char)list[i] == c) return i;
  }
  return -1;
}

static int in(const char* list, int c) {
  return position(list, c) >= 0;
}

static int truth(int v) {
  return v != 0;
}

int main(void) {
  ctest_case("classes");
  /* 94 graphic ASCII characters less 62 letters and digits leave 32, which catches a slip in the
     escaped list. */
  CHECK_INT(sizeof(punctuation) - 1, 32);
  for (int c = -1; c < 256; c++) {
    int letter = in(upper, c) || in(lower, c);
    int digit = in(digits, c);
    int graph = letter || digit || in(punctuation, c);
    CHECK_INT(truth(isupper(c)), in(upper, c));
    CHECK_INT(truth(islower(c)), in(lower, c));
    CHECK_INT(truth(isalpha(c)), letter);
    CHECK_INT(truth(isdigit(c)), digit);
    CHECK_INT(truth(isalnum(c)), letter || digit);
    CHECK_INT(truth(isxdigit(c)), digit || in(hex_letters, c));
    CHECK_INT(truth(ispunct(c)), in(punctuation, c));
    CHECK_INT(truth(isgraph(c)), graph);
    CHECK_INT(truth(isprint(c)), graph || c == ' ');
    CHECK_INT(truth(isspace(c)), in(space, c));
    CHECK_INT(truth(isblank(c)), in(blank, c));
    CHECK_INT(truth(iscntrl(c)), (c >= 0 && c < 32) || c == 127);
    CHECK_INT(truth(isascii(c)), c >= 0 && c < 128);
  }

  ctest_case("case changes");
  for (int c = -1; c < 256; c++) {
    int u = position(upper, c);
    int l = position(lower, c);
    /* For 'D', u is 3 and lower[3] is 'd'; for 'd', u is -1 and the value must come back
       unchanged. */
    CHECK_INT(tolower(c), u >= 0 ? lower[u] : c);
    CHECK_INT(toupper(c), l >= 0 ? upper[l] : c);
  }
  /* 0xE9 and 0xC9 are a case pair in Latin-1, but must be left alone here. */
  CHECK_INT(toupper(0xE9), 0xE9);
  CHECK_INT(tolower(0xC9), 0xC9);
  CHECK_INT(toupper(-1), -1);
  CHECK_INT(tolower(-1), -1);
  CHECK_INT(truth(isalpha(0xE9)), 0);
  CHECK_INT(truth(isalpha(300)), 0);
  return ctest_finish();
}

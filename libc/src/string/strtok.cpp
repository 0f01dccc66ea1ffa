/*
 * Splits a string in place, one token per call; strtok shares a single saved position among all
 * its callers.
 */
#include <string.h>

namespace {

char* strtok_position = nullptr;  // where the shared tokenizer resumes

}  // namespace

extern "C" char* strtok_r(char* __restrict s, const char* __restrict delim,
                          char** __restrict save) {
  if (s == nullptr) s = *save;
  if (s == nullptr) return nullptr;
  s += strspn(s, delim);
  // Only delimiters remained; the saved null makes later calls with a null s end at once.
  if (*s == '\0') {
    *save = nullptr;
    return nullptr;
  }
  char* end = s + strcspn(s, delim);
  if (*end != '\0') {
    *end = '\0';
    *save = end + 1;
  } else {
    *save = nullptr;
  }
  return s;
}

extern "C" char* strtok(char* __restrict s, const char* __restrict delim) {
  return strtok_r(s, delim, &strtok_position);
}

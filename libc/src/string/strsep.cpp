// strsep: the next field of *s up to any delimiter, which becomes a NUL; empty fields
// between adjacent delimiters are fields too (unlike strtok).
#include <string.h>

extern "C" char* strsep(char** __restrict s, const char* __restrict delim) {
  char* field = *s;
  if (field == nullptr) return nullptr;
  char* end = field + strcspn(field, delim);
  if (*end != '\0') {
    *end = '\0';
    *s = end + 1;
  } else {
    *s = nullptr;
  }
  return field;
}

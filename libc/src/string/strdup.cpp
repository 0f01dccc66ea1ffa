/*
 * Copies a string into a fresh malloc block that the caller must free; null means the allocation
 * failed.
 */
#include <stdlib.h>
#include <string.h>

namespace {

char* duplicate(const char* s, size_t len) {
  auto* copy = static_cast<char*>(malloc(len + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

}  // namespace

extern "C" char* strdup(const char* s) {
  return duplicate(s, strlen(s));
}

extern "C" char* strndup(const char* s, size_t n) {
  return duplicate(s, strnlen(s, n));
}

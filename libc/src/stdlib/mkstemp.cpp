// mkstemp and mkdtemp: six letters or digits in place of the template's XXXXXX, created
// exclusively.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/syscall.hpp"
#include "internal/text.hpp"

namespace {

constexpr int kAttempts = 100;
constexpr size_t kPlaces = 6;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint32_t kAlphabetSize = sizeof kAlphabet - 1;

uint32_t counter = 0;  // process-wide, unlocked; moves on with every attempt

bool valid_template(const char* name, size_t length) {
  if (length < kPlaces) return false;
  for (size_t i = length - kPlaces; i < length; ++i) {
    if (name[i] != 'X') return false;
  }
  return true;
}

void fill_places(char* places) {
  uint32_t v = static_cast<uint32_t>(libc::syscall0(libc::abi::SYS_CLOCK_MS)) + counter * 104729u +
               static_cast<uint32_t>(getpid()) * 7919u;
  ++counter;
  for (size_t i = 0; i < kPlaces; ++i) {
    places[i] = kAlphabet[v % kAlphabetSize];
    v /= kAlphabetSize;
  }
}

// Fills the template's six places with fresh names until `create` makes one: its result,
// or -1 with errno (EEXIST after every attempt collided).
template <typename Create>
int create_unique(char* template_name, Create create) {
  size_t length = libc::text_length(template_name);
  if (!valid_template(template_name, length)) return libc::fail_with(EINVAL);
  if (libc::starts_with(template_name, "/tmp/")) mkdir("/tmp", 0777);
  char* places = template_name + length - kPlaces;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fill_places(places);
    int result = create(template_name);
    if (result >= 0) return result;
    if (errno != EEXIST) return -1;
  }
  return libc::fail_with(EEXIST);
}

}  // namespace

extern "C" {

// Both make what they create owner-only: a temporary file or directory is nobody else's.
int mkstemp(char* template_name) {
  return create_unique(
      template_name, [](const char* name) { return open(name, O_RDWR | O_CREAT | O_EXCL, 0600); });
}

char* mkdtemp(char* template_name) {
  int made = create_unique(template_name, [](const char* name) { return mkdir(name, 0700); });
  return made < 0 ? nullptr : template_name;
}

}  // extern "C"

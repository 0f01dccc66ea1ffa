// Thread-specific keys: a process-wide table of keys in use and their destructors;
// each thread's values live in its control block.
#include <errno.h>
#include <pthread.h>

#include "internal/lock.hpp"
#include "internal/tls.hpp"
#include "thread/keys.hpp"

namespace {

// A key is an index into two parallel tables, which say whether it is taken and what destroys its
// values; the same index picks the slot in each thread's own array. Creating and deleting keys
// happens under key_lock, while a thread reaches its slots without it.
volatile int key_lock;
unsigned char key_used[libc::kThreadKeys];
void (*key_destructor[libc::kThreadKeys])(void*);

constexpr int kDestructorPasses = 4;

}  // namespace

namespace libc {

void run_key_destructors() {
  void** slots = thread_data().keys;
  // A destructor may store new values, so the slots are scanned again until a pass calls nothing,
  // at most four times.
  for (int pass = 0; pass < kDestructorPasses; ++pass) {
    bool called = false;
    for (int key = 0; key < kThreadKeys; ++key) {
      if (slots[key] == nullptr) continue;
      __libc_lock(&key_lock);
      void (*destructor)(void*) = key_used[key] ? key_destructor[key] : nullptr;
      // Unlocked before the call, so that a destructor can itself create or delete keys.
      __libc_unlock(&key_lock);
      if (destructor == nullptr) continue;
      void* value = slots[key];
      // Emptied before the call: a value found here later was stored anew and gets its own call.
      slots[key] = nullptr;
      destructor(value);
      called = true;
    }
    if (!called) return;
  }
}

}  // namespace libc

extern "C" {

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  __libc_lock(&key_lock);
  for (int k = 0; k < libc::kThreadKeys; ++k) {
    if (key_used[k]) continue;
    key_used[k] = 1;
    key_destructor[k] = destructor;
    __libc_unlock(&key_lock);
    *key = static_cast<pthread_key_t>(k);
    return 0;
  }
  __libc_unlock(&key_lock);
  return EAGAIN;
}

int pthread_key_delete(pthread_key_t key) {
  if (key >= static_cast<pthread_key_t>(libc::kThreadKeys)) return EINVAL;
  __libc_lock(&key_lock);
  // Deleting calls no destructor, and a key not in use gives EINVAL.
  int result = key_used[key] ? 0 : EINVAL;
  key_used[key] = 0;
  key_destructor[key] = nullptr;
  __libc_unlock(&key_lock);
  return result;
}

void* pthread_getspecific(pthread_key_t key) {
  if (key >= static_cast<pthread_key_t>(libc::kThreadKeys)) return nullptr;
  return libc::thread_data().keys[key];
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  if (key >= static_cast<pthread_key_t>(libc::kThreadKeys)) return EINVAL;
  if (__atomic_load_n(&key_used[key], __ATOMIC_ACQUIRE) == 0) return EINVAL;
  libc::thread_data().keys[key] = const_cast<void*>(value);
  return 0;
}

}  // extern "C"

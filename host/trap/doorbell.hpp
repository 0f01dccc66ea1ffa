// A traced child that only waits for signals. Host descriptors set to signal it
// when they become readable turn that readiness into a tracee stop, which a
// plain blocking wait for tracees returns: the loop then needs no poll of its
// own, and no extra calls per stop, while only tracees and those descriptors
// can make progress.
#pragma once

#include <sys/types.h>

#include <string>

namespace trap {

class Doorbell {
 public:
  Doorbell() = default;
  ~Doorbell();
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  // Starts the child; false with ERROR when it cannot be traced.
  bool open(std::string& error);
  // Its host pid; -1 while there is none.
  pid_t pid() const { return pid_; }
  // Makes FD ring the bell whenever data arrives on it.
  bool watch(int fd) const;
  // After a stop of the bell: lets it wait for the next ring.
  bool rearm() const;
  // The bell ended (killed from outside): it rings no more.
  void lost() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
};

}  // namespace trap

// The doorbell: data on a watched descriptor becomes a stop of the bell, and the bell
// goes quiet again once rearmed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "trap/doorbell.hpp"
#include "trap/tracee.hpp"

namespace {

// The signal of the bell's next stop, waiting for it; -1 if the bell ended instead.
int next_ring(pid_t bell) {
  int status = 0;
  if (waitpid(bell, &status, __WALL) != bell || !WIFSTOPPED(status)) return -1;
  return WSTOPSIG(status);
}

TEST(DoorbellTest, DataOnAWatchedDescriptorRingsTheBellEachTime) {
  trap::Doorbell bell;
  std::string error;
  ASSERT_TRUE(bell.open(error)) << error;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, pair), 0);
  ASSERT_TRUE(bell.watch(pair[0]));
  // Nothing has arrived: the bell is running, not stopped.
  int status = 0;
  EXPECT_EQ(waitpid(bell.pid(), &status, __WALL | WNOHANG), 0);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_EQ(write(pair[1], "frame", 5), 5);
    EXPECT_EQ(next_ring(bell.pid()), SIGIO) << "frame " << frame;
    char buffer[16];
    EXPECT_EQ(read(pair[0], buffer, sizeof buffer), 5);
    ASSERT_TRUE(bell.rearm());
  }
  close(pair[0]);
  close(pair[1]);
}

TEST(DoorbellTest, TheBellHoldsNoneOfItsParentsDescriptors) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  {
    trap::Doorbell bell;
    std::string error;
    ASSERT_TRUE(bell.open(error)) << error;
    // With our end closed, the peer sees the end of the stream only if the bell's copy
    // is closed too (the bell closed its copies before its first stop, which open waits
    // for).
    close(pair[0]);
    char byte;
    EXPECT_EQ(recv(pair[1], &byte, 1, MSG_DONTWAIT), 0);
  }
  close(pair[1]);
}

}  // namespace

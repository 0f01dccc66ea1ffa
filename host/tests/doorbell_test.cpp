// The doorbell: data on a watched descriptor becomes a stop of the bell, and the bell
// goes quiet again once rearmed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "trap/doorbell.hpp"
#include "trap/platform.hpp"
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

void on_alarm(int) {}

// What the platform's wait for guests makes of the bell: each ring ends it once.
trap::Waited poll_for_ring(trap::Platform& platform, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  trap::Event event;
  trap::Waited waited = trap::Waited::Nothing;
  while ((waited = platform.next_event(false, event)) == trap::Waited::Nothing &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return waited;
}

TEST(DoorbellTest, APlatformHoldsItsBellUntilItBlocks) {
  trap::Platform& platform = trap::ptrace_platform();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, pair), 0);
  ASSERT_TRUE(platform.wake_on_readable({pair[0]}));
  ASSERT_EQ(write(pair[1], "first", 5), 5);
  EXPECT_EQ(poll_for_ring(platform, std::chrono::seconds(5)), trap::Waited::Readable);
  // A loop that polls its descriptors itself meanwhile gets no ring for more data.
  ASSERT_EQ(write(pair[1], "second", 6), 6);
  EXPECT_EQ(poll_for_ring(platform, std::chrono::milliseconds(100)), trap::Waited::Nothing);
  // A blocking wait lets the bell go on, and the data that came while it was held ends
  // that wait at once. The alarm only keeps a failure from hanging the test.
  struct sigaction action {};
  action.sa_handler = on_alarm;
  ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
  alarm(5);
  trap::Event event;
  EXPECT_EQ(platform.next_event(true, event), trap::Waited::Readable);
  alarm(0);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace

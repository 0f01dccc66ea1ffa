/*
 * Checks that the pipe's ring buffer keeps bytes in order across its end and takes only what fits.
 */
#include "kernel/pipe.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PipeBufferTest, KeepsOrderAcrossTheWrap) {
  kernel::PipeBuffer pipe;
  // Filling and draining CAPACITY - 3 bytes moves both positions to three short of the end, so
  // "abcdef" splits into "abc" and "def".
  std::string filler(kernel::PipeBuffer::CAPACITY - 3, 'x');
  ASSERT_EQ(pipe.put(filler.data(), filler.size()), filler.size());
  std::string sink(filler.size(), '\0');
  ASSERT_EQ(pipe.take(sink.data(), sink.size()), filler.size());
  // The next bytes straddle the end of the ring.
  ASSERT_EQ(pipe.put("abcdef", 6), 6u);
  char out[8] = {};
  EXPECT_EQ(pipe.take(out, sizeof out), 6u);
  EXPECT_STREQ(out, "abcdef");
}

TEST(PipeBufferTest, TakesNoMoreThanRoomAllows) {
  kernel::PipeBuffer pipe;
  std::string big(kernel::PipeBuffer::CAPACITY + 10, 'y');
  EXPECT_EQ(pipe.put(big.data(), big.size()), kernel::PipeBuffer::CAPACITY);
  EXPECT_EQ(pipe.space(), 0u);
  EXPECT_EQ(pipe.put("z", 1), 0u);
}

}  // namespace

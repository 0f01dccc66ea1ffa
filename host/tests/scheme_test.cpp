/*
 * Plays both sides of kernel::Scheme in one process: a test submits calls as a caller would, then
 * feeds hand-built packets to accept_packet as a daemon would. A reply finds its call through the
 * request words it repeats, so replies start as a copy of the request header with the result
 * fields changed. The returned call object shows the outcome, and readiness, the request queue and
 * the count of waiting calls are read from the scheme itself.
 */
#include "kernel/scheme.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace velmora::abi;

// Puts the header in front of data_size bytes of 'd'. The header's len is left as the caller set
// it, so a test can make the two disagree.
std::vector<char> packet(const PacketHeader& header, std::size_t data_size) {
  std::vector<char> bytes(PACKET_HEADER_SIZE + data_size, 'd');
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

PacketHeader read_request(std::uint64_t id, std::uint64_t handle) {
  PacketHeader h{};
  h.id = id;
  h.aux = 7;
  h.uid = 1000;
  h.opcode = OP_READ;
  h.handle = handle;
  h.param = 100;
  return h;
}

TEST(SchemeTest, ReplyMatchesOnTheFirstSevenWords) {
  kernel::Scheme scheme("test", 1);
  auto call = scheme.submit(read_request(5, 3), nullptr, 0);
  ASSERT_TRUE(scheme.has_request());
  EXPECT_EQ(scheme.next_request().size(), PACKET_HEADER_SIZE);

  // A reply that matches no call is not an error: the packet is taken whole and its full size
  // returned, but the call goes on waiting.
  PacketHeader reply = read_request(5, 3);
  reply.param = 99;  // word 5 differs: not this call's reply
  reply.result = 4;
  reply.len = 4;
  auto bytes = packet(reply, 4);
  EXPECT_EQ(scheme.accept_packet(bytes.data(), bytes.size()),
            static_cast<std::int64_t>(bytes.size()));
  EXPECT_FALSE(call->answered);

  reply.param = 100;
  bytes = packet(reply, 4);
  scheme.accept_packet(bytes.data(), bytes.size());
  ASSERT_TRUE(call->answered);
  EXPECT_EQ(call->result, 4);
  EXPECT_EQ(std::string(call->data.begin(), call->data.end()), "dddd");
}

TEST(SchemeTest, MalformedRepliesAreRefused) {
  kernel::Scheme scheme("test", 1);
  auto call = scheme.submit(read_request(1, 1), nullptr, 0);
  PacketHeader reply = read_request(1, 1);
  struct Case {
    std::uint64_t len;
    std::size_t data_size;
    std::size_t cut;  // bytes removed from the end
  } cases[] = {
      {MAX_PAYLOAD + 1, MAX_PAYLOAD + 1, 0},  // len above the limit
      {10, 5, 0},                             // len beyond the packet
      {0, 0, 1},                              // shorter than a header
  };
  // The header repeats the waiting request, so only the lengths can cause the refusal. The last
  // row loses one byte and ends up one short of a bare header.
  for (const Case& c : cases) {
    reply.len = c.len;
    auto bytes = packet(reply, c.data_size);
    bytes.resize(bytes.size() - c.cut);
    EXPECT_EQ(scheme.accept_packet(bytes.data(), bytes.size()),
              -static_cast<std::int64_t>(ERR_INVAL));
    EXPECT_FALSE(call->answered);
  }
}

TEST(SchemeTest, EventsAndDrainedRepliesSetAndClearReadiness) {
  kernel::Scheme scheme("test", 1);
  PacketHeader event{};
  event.opcode = OP_EVENT;
  event.handle = 3;
  event.param = EVENT_READABLE;
  auto bytes = packet(event, 0);
  scheme.accept_packet(bytes.data(), bytes.size());
  EXPECT_TRUE(scheme.handle_readable(3));
  EXPECT_FALSE(scheme.handle_readable(4));

  // A reply that leaves more data waiting keeps the handle readable.
  scheme.submit(read_request(1, 3), nullptr, 0);
  PacketHeader reply = read_request(1, 3);
  reply.result = 1;
  reply.len = 1;
  bytes = packet(reply, 1);
  scheme.accept_packet(bytes.data(), bytes.size());
  EXPECT_TRUE(scheme.handle_readable(3));

  // Nobody keeps this call, yet its reply still updates the handle: readiness belongs to the
  // scheme, not to the caller.
  scheme.submit(read_request(2, 3), nullptr, 0);
  reply = read_request(2, 3);
  reply.whence = REPLY_DRAINED;
  bytes = packet(reply, 0);
  scheme.accept_packet(bytes.data(), bytes.size());
  EXPECT_FALSE(scheme.handle_readable(3));

  // Readiness is set again first; otherwise the drained reply above would already make the last
  // check pass.
  scheme.accept_packet(packet(event, 0).data(), PACKET_HEADER_SIZE);
  scheme.submit(read_request(3, 3), nullptr, 0);
  reply = read_request(3, 3);
  // Errors travel as negative numbers in the unsigned result word, and ERR_AGAIN says that nothing
  // is left to read.
  reply.result = static_cast<std::uint64_t>(-static_cast<std::int64_t>(ERR_AGAIN));
  bytes = packet(reply, 0);
  scheme.accept_packet(bytes.data(), bytes.size());
  EXPECT_FALSE(scheme.handle_readable(3));
}

TEST(SchemeTest, OpenAnsweredAfterItsCallerLeftIsClosedAgain) {
  kernel::Scheme scheme("test", 1);
  PacketHeader open{};
  open.id = 9;
  open.opcode = OP_OPEN;
  scheme.submit(open, "x", 1);  // the caller drops its call at once
  // Takes the open itself off the queue, so the request found after the reply can only be the
  // close. Result 42 is the handle the daemon opened, and with no caller to own it the scheme has
  // to give it back.
  scheme.next_request();
  PacketHeader reply = open;
  reply.result = 42;
  auto bytes = packet(reply, 0);
  scheme.accept_packet(bytes.data(), bytes.size());
  ASSERT_TRUE(scheme.has_request());
  PacketHeader close;
  std::memcpy(&close, scheme.next_request().data(), sizeof close);
  EXPECT_EQ(close.opcode, OP_CLOSE);
  EXPECT_EQ(close.handle, 42u);
}

TEST(SchemeTest, ShutDownFailsWaitingAndLaterCalls) {
  kernel::Scheme scheme("test", 1);
  auto waiting = scheme.submit(read_request(1, 1), nullptr, 0);
  scheme.shut_down();
  ASSERT_TRUE(waiting->answered);
  EXPECT_EQ(waiting->result, -static_cast<std::int64_t>(kernel::SCHEME_GONE_ERROR));
  auto later = scheme.submit(read_request(2, 1), nullptr, 0);
  EXPECT_TRUE(later->answered);
  EXPECT_EQ(later->result, -static_cast<std::int64_t>(kernel::SCHEME_GONE_ERROR));
  // Covers both calls: the first one's request was never fetched and is gone from the queue, and
  // the later one was failed without being queued.
  EXPECT_FALSE(scheme.has_request());
}

PacketHeader call_header(std::uint64_t id, std::uint64_t opcode, std::uint64_t handle) {
  PacketHeader h{};
  h.id = id;
  h.opcode = opcode;
  h.handle = handle;
  return h;
}

// The ASSERT_EQ returns from this helper only, so the calling test carries on after a failure
// here.
void answer(kernel::Scheme& scheme, PacketHeader reply, std::int64_t result) {
  reply.result = static_cast<std::uint64_t>(result);
  auto bytes = packet(reply, 0);
  ASSERT_EQ(scheme.accept_packet(bytes.data(), bytes.size()),
            static_cast<std::int64_t>(bytes.size()));
}

// A daemon never answers what it dropped at a close: once the close is answered, the
// calls left on that handle end, whether their callers still wait or are gone.
TEST(SchemeTest, CallsLeftOnAClosedHandleEndWithTheClose) {
  kernel::Scheme scheme("test", 1);
  auto held = scheme.submit(call_header(1, OP_WRITE, 7), "ab", 2);
  scheme.submit(call_header(2, OP_WRITE, 7), "cd", 2);  // its caller was killed
  auto other = scheme.submit(call_header(3, OP_WRITE, 8), "ef", 2);
  auto close = scheme.submit(call_header(4, OP_CLOSE, 7), nullptr, 0);
  // Submitted after the close and on handle 0, so it must survive. Of the five calls, the close's
  // answer ends 1, 2 and 4 and leaves 3 and 5.
  auto later_open = scheme.submit(call_header(5, OP_OPEN, 0), "", 0);
  ASSERT_EQ(scheme.calls_waiting(), 5u);
  answer(scheme, call_header(4, OP_CLOSE, 7), 0);
  ASSERT_TRUE(close->answered);
  EXPECT_EQ(close->result, 0);
  ASSERT_TRUE(held->answered);
  EXPECT_EQ(held->result, -static_cast<std::int64_t>(ERR_BADF));
  EXPECT_FALSE(other->answered);
  EXPECT_FALSE(later_open->answered);
  EXPECT_EQ(scheme.calls_waiting(), 2u);
}

TEST(SchemeTest, ADetachedCloseEndsTheVanishedCallersCalls) {
  kernel::Scheme scheme("test", 1);
  scheme.submit(call_header(1, OP_WRITE, 7), "ab", 2);  // the caller is gone
  scheme.submit_detached(call_header(2, OP_CLOSE, 7));
  // The count is 1, not 2: a detached close has no caller waiting for it and isn't counted, though
  // its answer still ends the write on handle 7.
  ASSERT_EQ(scheme.calls_waiting(), 1u);
  answer(scheme, call_header(2, OP_CLOSE, 7), 0);
  EXPECT_EQ(scheme.calls_waiting(), 0u);
  // A reply to the dropped write that comes anyway is ignored.
  answer(scheme, call_header(1, OP_WRITE, 7), 2);
  EXPECT_EQ(scheme.calls_waiting(), 0u);
}

}  // namespace

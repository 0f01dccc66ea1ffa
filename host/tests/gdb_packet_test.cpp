// The remote debugging protocol's framing, byte by byte.
#include "debug/gdb_packet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using debug::PacketReader;
using debug::PeerEvent;
using Kind = PeerEvent::Kind;

std::vector<PeerEvent> read_all(PacketReader& reader, const std::string& bytes) {
  // The event list is new on each call but the reader is the caller's, so a packet left half read
  // by one call is carried on by the next.
  std::vector<PeerEvent> events;
  reader.feed(bytes, events);
  return events;
}

TEST(GdbPacket, ChecksumIsTheByteSumModulo256) {
  EXPECT_EQ(debug::packet_checksum(""), 0);
  // 'O' is 0x4f and 'K' is 0x4b, which add up to 0x9a, the two digits that end the framed "OK" in
  // the next test.
  EXPECT_EQ(debug::packet_checksum("OK"), ('O' + 'K') & 0xff);
  // 0xff + 0x02 wraps to 0x01.
  EXPECT_EQ(debug::packet_checksum(std::string("\xff\x02", 2)), 0x01);
}

TEST(GdbPacket, FramesWithLowerCaseChecksum) {
  EXPECT_EQ(debug::frame_packet("OK"), "$OK#9a");
  EXPECT_EQ(debug::frame_packet(""), "$#00");
}

TEST(GdbPacket, EscapesTheFourSpecialBytes) {
  struct Case {
    char special;
    char escaped;  // the byte XOR 0x20
  };
  for (Case c : {Case{'#', 0x03}, Case{'$', 0x04}, Case{'}', 0x5d}, Case{'*', 0x0a}}) {
    std::string payload = std::string("a") + c.special + "b";
    // The checksum covers the body as sent, with the escape in it, not the payload. For '#' the
    // body is 'a', '}', 0x03, 'b'.
    std::string body = std::string("a}") + c.escaped + "b";
    std::string sum =
        debug::to_hex(std::string(1, static_cast<char>(debug::packet_checksum(body))));
    EXPECT_EQ(debug::frame_packet(payload), "$" + body + "#" + sum) << c.special;
    // What goes out comes back whole.
    PacketReader reader;
    auto events = read_all(reader, debug::frame_packet(payload));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Packet);
    EXPECT_EQ(events[0].payload, payload);
  }
}

TEST(GdbPacket, ReaderSplitsAcksInterruptsAndPacketsAcrossReads) {
  PacketReader reader;
  // The 0x03 stands between two packets, where it is an interrupt. The last packet's sum is 0x12e,
  // cut to 2e, and those digits are added in the loop.
  std::string stream = "+$g#67-\x03$m10,4#";
  std::vector<PeerEvent> events;
  // One byte a read: the state must carry across.
  for (char c : stream + "2e") reader.feed(std::string(1, c), events);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, Kind::Ack);
  EXPECT_EQ(events[1].kind, Kind::Packet);
  EXPECT_EQ(events[1].payload, "g");
  EXPECT_EQ(events[2].kind, Kind::Nack);
  EXPECT_EQ(events[3].kind, Kind::Interrupt);
  EXPECT_EQ(events[4].kind, Kind::Packet);
  EXPECT_EQ(events[4].payload, "m10,4");
}

TEST(GdbPacket, InterruptByteInsideAPacketIsData) {
  PacketReader reader;
  // Framing leaves 0x03 unescaped, so the reader has to tell by its position whether it is data or
  // an interrupt.
  std::string body = "X0,1:\x03";
  auto events = read_all(reader, debug::frame_packet(body));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Packet);
  EXPECT_EQ(events[0].payload, body);
}

TEST(GdbPacket, RejectsWrongChecksumsAndBrokenBodies) {
  // In order: a wrong sum, a sum that is not hex, an escape with nothing after it, a run with no
  // byte before it to repeat, and a run count below the smallest one the protocol can express.
  for (std::string bad : {"$OK#9b", "$OK#zz", "$a}#", "$*!#", "$a*\x01#"}) {
    // Complete the bad bodies with their own (right) checksum, so only the body is wrong.
    if (bad.back() == '#') {
      // Takes off the leading '$' and the closing '#', so "$a}#" is summed over "a}" alone.
      std::string raw = bad.substr(1, bad.size() - 2);
      bad += debug::to_hex(std::string(1, static_cast<char>(debug::packet_checksum(raw))));
    }
    PacketReader reader;
    auto events = read_all(reader, bad + "$OK#9a");
    // One event for the bad packet and one for the good: the broken body must not yield extra
    // events or swallow the packet behind it.
    ASSERT_EQ(events.size(), 2u) << bad;
    EXPECT_EQ(events[0].kind, Kind::BadPacket) << bad;
    // The reader is in step again for the next packet.
    EXPECT_EQ(events[1].kind, Kind::Packet) << bad;
    EXPECT_EQ(events[1].payload, "OK") << bad;
  }
}

TEST(GdbPacket, RefusesABodyPastTheLimitAndKeepsInStep) {
  PacketReader reader;
  // 'a' needs no escape, so the body on the wire is exactly as long as the payload, one byte over
  // the limit.
  std::string huge = debug::frame_packet(std::string(PacketReader::MAX_BODY + 1, 'a'));
  auto events = read_all(reader, huge + "$OK#9a");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::BadPacket);
  EXPECT_EQ(events[1].kind, Kind::Packet);
  EXPECT_EQ(events[1].payload, "OK");
  // A body of exactly the limit still passes.
  events = read_all(reader, debug::frame_packet(std::string(PacketReader::MAX_BODY, 'b')));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Packet);
}

TEST(GdbPacket, ExpandsRunLengths) {
  // ' ' is 32: three more of the byte before.
  EXPECT_EQ(debug::decode_packet_body("0* "), "0000");
  // The count is the character's code less 29, so 34 gives 5 repeats, and with the 'b' already
  // there the result has six.
  EXPECT_EQ(debug::decode_packet_body("ab*\"c"), "abbbbbbc");  // '"' is 34: five more
  PacketReader reader;
  std::string raw = "1*!2";  // '!' is 33: four more
  std::string sum = debug::to_hex(std::string(1, static_cast<char>(debug::packet_checksum(raw))));
  auto events = read_all(reader, "$" + raw + "#" + sum);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "111112");
}

TEST(GdbPacket, HexBothWays) {
  // The length is given because the first byte is zero, which would otherwise end the string at
  // once.
  EXPECT_EQ(debug::to_hex(std::string("\x00\x7f\xff\x10", 4)), "007fff10");
  EXPECT_EQ(debug::from_hex("007FfF10"), std::string("\x00\x7f\xff\x10", 4));
  // An odd number of digits is refused, as is a character that is not a hex digit.
  EXPECT_FALSE(debug::from_hex("abc"));
  EXPECT_FALSE(debug::from_hex("0g"));
  EXPECT_EQ(debug::parse_hex_number("401000"), 0x401000u);
  EXPECT_EQ(debug::parse_hex_number("ffffffffffffffff"), UINT64_MAX);
  EXPECT_FALSE(debug::parse_hex_number(""));
  // Seventeen digits do not fit 64 bits. The number is refused, not cut down to its low part.
  EXPECT_FALSE(debug::parse_hex_number("1ffffffffffffffff"));
  EXPECT_FALSE(debug::parse_hex_number("12x"));
}

}  // namespace

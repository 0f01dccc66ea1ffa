// Scheme "feed": hands a fixed script of raw request packets, one per read of "feed:serve",
// to a serve loop that runs over that descriptor, and prints every reply packet the loop
// writes back. After the script it sends an open of "finish" for ever.
#include <cstdint>
#include <string_view>

#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// The one handle given out. Openers of "serve" all get it, so they share a single position in the
// script.
constexpr std::uint64_t SCRIPT_HANDLE = 1;

// size is kept apart from payload so that a step can hand out less than a whole packet.
struct Step {
  std::string_view label;
  Packet header;
  std::string_view payload;
  std::size_t size;  // bytes handed out; shorter than the header for a runt
  bool read_error;
};

// aux follows from id, so a printed reply can be matched to its request by either word: id 4
// carries aux 0xa004.
Packet request(std::uint64_t id, std::uint64_t opcode, std::uint64_t handle = 0,
               std::uint64_t param = 0, std::uint64_t whence = 0) {
  Packet h{};
  h.id = id;
  h.aux = 0xA000 + id;
  h.uid = 33;
  h.opcode = opcode;
  h.handle = handle;
  h.param = param;
  h.whence = whence;
  // Junk in the words a reply sets, to show they are overwritten.
  h.result = 0xdead;
  h.len = 0xbeef;
  return h;
}

Step step(std::string_view label, Packet header, std::string_view payload = "") {
  return Step{label, header, payload, PACKET_HEADER_SIZE + payload.size(), false};
}

// Ids count up in script order. The runt and the failed read stand first, so replies to the later
// steps show that the loop went on after both.
Vec<Step> script() {
  Vec<Step> s;
  Step runt = step("runt of 71 bytes", request(1, abi::OP_READ, 5, 10));
  runt.size = 71;
  s.push(runt);
  Step failed = step("read error", request(2, abi::OP_READ, 5, 10));
  failed.read_error = true;
  s.push(failed);
  s.push(step("read of 72 bytes", request(3, abi::OP_READ, 5, 100, 0x7777)));
  s.push(step("open /", request(4, abi::OP_OPEN), "/"));
  s.push(step("open //", request(5, abi::OP_OPEN), "//"));
  s.push(step("open empty", request(6, abi::OP_OPEN), ""));
  s.push(step("open /0/", request(7, abi::OP_OPEN), "/0/"));
  s.push(step("open //a/b//", request(8, abi::OP_OPEN), "//a/b//"));
  // Sequences of two, three and four bytes. Without its leading slash the path is 14 bytes long,
  // so a handler that returns 100 plus the length answers 114.
  s.push(
      step("open UTF-8", request(9, abi::OP_OPEN), "/caf\xc3\xa9-\xe2\x82\xac-\xf0\x9d\x84\x9e"));
  s.push(step("open byte ff", request(10, abi::OP_OPEN), "\xff"));
  // c0 af is a two-byte spelling of "/" (0x2f), which UTF-8 allows only as one byte.
  s.push(step("open overlong", request(11, abi::OP_OPEN), "a\xc0\xaf"));
  s.push(step("open surrogate", request(12, abi::OP_OPEN), "\xed\xa0\x80"));
  s.push(step("open truncated", request(13, abi::OP_OPEN), "ab\xe2\x82"));
  s.push(step("opcode 0", request(14, 0, 5)));
  s.push(step("opcode 7", request(15, 7, 5)));
  s.push(step("opcode 10", request(16, abi::OP_EVENT, 5)));
  s.push(step("write", request(17, abi::OP_WRITE, 5), "payload!"));
  // The offset travels as an unsigned word, so -5 is sent as 2^64 - 5.
  s.push(step("seek", request(18, abi::OP_SEEK, 5, static_cast<std::uint64_t>(-5), 2)));
  s.push(step("fstat", request(19, abi::OP_FSTAT, 5)));
  s.push(step("close", request(20, abi::OP_CLOSE, 5)));
  s.push(step("read of unknown handle", request(21, abi::OP_READ, 9, 100)));
  return s;
}

// Builds the whole packet first and cuts it afterwards, so size must not exceed header plus
// payload. The runt is then a real header that lacks only the last byte of its len word.
ByteVec packet_bytes(const Step& s) {
  ByteVec bytes = ByteVec::filled(PACKET_HEADER_SIZE + s.payload.size(), 0);
  encode_packet(s.header, bytes.as_slice());
  for (std::size_t i = 0; i < s.payload.size(); ++i) {
    bytes[PACKET_HEADER_SIZE + i] = static_cast<std::uint8_t>(s.payload[i]);
  }
  bytes.truncate(s.size);
  return bytes;
}

bool printable(Bytes data) {
  for (std::uint8_t byte : data) {
    if (byte < 0x20 || byte > 0x7e) return false;
  }
  return true;
}

void print_data(FdWriter& out, const Packet& reply, Bytes data) {
  if (reply.opcode == abi::OP_FSTAT && data.size() == sizeof(StatRecord)) {
    StatRecord record;
    // Copied out because the bytes behind the header need not be aligned for a StatRecord. The
    // size test above keeps the copy inside the data.
    __builtin_memcpy(&record, data.data(), sizeof record);
    (void)out.print(" stat mode=", Hex{record.mode}, " size=", record.size);
  } else if (printable(data)) {
    (void)out.print(" data=\"", as_text(data), "\"");
  } else {
    (void)out.put(" data=");
    for (std::uint8_t byte : data) (void)out.put(Hex{byte, 2});
  }
}

// One line per reply: every header word, then the data.
void print_reply(Bytes packet) {
  FdWriter out(1);
  if (packet.size() < PACKET_HEADER_SIZE) {
    (void)out.print("< short reply of ", packet.size(), " bytes\n");
    return;
  }
  // param and result are printed as signed, so a seek offset of 2^64 - 5 reads -5 and an error
  // reads as a negative number.
  Packet r = decode_packet(packet);
  (void)out.print("< id=", r.id, " aux=", Hex{r.aux}, " uid=", r.uid, " opcode=", r.opcode,
                  " handle=", r.handle, " param=", static_cast<std::int64_t>(r.param),
                  " whence=", Hex{r.whence}, " result=", static_cast<std::int64_t>(r.result),
                  " len=", r.len);
  print_data(out, r, packet.from(PACKET_HEADER_SIZE));
  (void)out.put("\n");
}

// To the loop under test this scheme is an ordinary descriptor: its reads are answered with
// packets as data, and its writes carry reply packets to print.
class Feed {
 public:
  explicit Feed(Scheme scheme) : scheme_(scheme), steps_(script()) {}

  [[noreturn]] void run() {
    for (;;) {
      Optional<Request> request = scheme_.next_request();
      if (Request* r = request.get()) scheme_.reply(*r, answer(*r));
    }
  }

 private:
  Response answer(const Request& r) {
    switch (r.header.opcode) {
      case abi::OP_OPEN:
        // Compared as it arrives, with no slashes stripped: "/serve" would be refused.
        if (as_text(r.payload.as_slice()) != "serve") return Errno(abi::ERR_NOENT);
        return Response::success(SCRIPT_HANDLE);
      case abi::OP_READ:
        if (r.header.handle != SCRIPT_HANDLE) return Errno(abi::ERR_BADF);
        return next_packet();
      case abi::OP_WRITE:
        if (r.header.handle != SCRIPT_HANDLE) return Errno(abi::ERR_BADF);
        print_reply(r.payload.as_slice());
        return Response::success(r.payload.size());
      case abi::OP_CLOSE:
        // Leaves next_ alone, so a later open carries on in the script where the last read
        // stopped.
        return Response::success(0);
      default:
        return Errno(abi::ERR_NOSYS);
    }
  }

  Response next_packet() {
    if (next_ >= steps_.size()) {
      Step finish = step("finish", request(99, abi::OP_OPEN), "finish");
      return Response::success(finish.size, packet_bytes(finish));
    }
    // Advanced before the read_error test, so a failing step is used up and the next read gets the
    // step after it.
    const Step& s = steps_[next_++];
    (void)FdWriter(1).print("> ", s.label, "\n");
    if (s.read_error) return Errno(abi::ERR_IO);
    return Response::success(s.size, packet_bytes(s));
  }

  Scheme scheme_;
  Vec<Step> steps_;
  std::size_t next_ = 0;
};

}  // namespace

int main() {
  Result<Scheme> scheme = Scheme::register_("feed");
  if (!scheme) {
    (void)FdWriter(2).print("feed_daemon: cannot register feed: ", scheme.error(), "\n");
    return 1;
  }
  Feed feed(scheme.value());
  feed.run();
}

// Request, reply and event packets, checked through pipes and in memory.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// Puts the word together byte by byte, lowest byte first, so the layout is checked without
// decode_packet. Eight bytes must be there from offset on.
std::uint64_t word_at(Bytes packet, std::size_t offset) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    word |= static_cast<std::uint64_t>(packet[offset + i]) << (8 * i);
  }
  return word;
}

// id is made of eight different bytes, so a wrong byte order shows. result and len hold junk that
// a reply must replace.
Packet sample_header() {
  Packet h{};
  h.id = 0x0102030405060708;
  h.aux = 0x1111;
  h.uid = 42;
  h.opcode = abi::OP_READ;
  h.handle = 7;
  h.param = 100;
  h.whence = 0x5555;
  h.result = 0xdead;
  h.len = 0xbeef;
  return h;
}

// A failed pipe is recorded here, so callers just return when they get none.
Optional<PipeEnds> make_pipe() {
  Result<PipeEnds> ends = pipe();
  CHECK(ends.is_ok());
  if (!ends) return none;
  return ends.value();
}

void close_pipe(PipeEnds p) {
  (void)close(p.read_end);
  (void)close(p.write_end);
}

// A Scheme over the write end of a pipe sends its packets there, and the test reads the raw bytes
// from the other end.
void event_layout() {
  Optional<PipeEnds> ends = make_pipe();
  if (!ends) return;
  PipeEnds p = ends.unwrap();
  Scheme scheme(p.write_end);
  Result<std::uint64_t> sent = scheme.notify(1, abi::EVENT_READABLE);
  CHECK_EQ(sent.value_or(0), 72u);

  std::uint8_t bytes[200];
  Result<std::uint64_t> got = read(p.read_end, bytes);
  CHECK_EQ(got.value_or(0), 72u);
  Bytes event(bytes, 72);
  for (std::size_t offset = 0; offset < 72; offset += 8) {
    // Of the nine words, the opcode at 24 is 10, the handle at 32 and the event flags at 40 are 1,
    // and the others, id and len among them, are 0.
    std::uint64_t expected = offset == 24 ? 10 : (offset == 32 || offset == 40) ? 1 : 0;
    CHECK_EQ(word_at(event, offset), expected);
  }

  // A handle that needs 33 bits, which a 32-bit field on the way would cut.
  CHECK(scheme.notify(0x123456789, 1).is_ok());
  got = read(p.read_end, bytes);
  CHECK_EQ(word_at(Bytes(bytes, 72), 32), 0x123456789u);
  close_pipe(p);

  // The outcome of the write reaches the caller.
  CHECK_EQ(Scheme(4000).notify(1, 1).error(), Errno(abi::ERR_BADF));
}

void reply_words() {
  Optional<PipeEnds> ends = make_pipe();
  if (!ends) return;
  PipeEnds p = ends.unwrap();
  Scheme scheme(p.write_end);
  Request request{sample_header(), ByteVec()};

  scheme.reply(request, Response::success(3, ByteVec::copy_of(as_bytes("abc"))));
  std::uint8_t bytes[200];
  Result<std::uint64_t> got = read(p.read_end, bytes);
  CHECK_EQ(got.value_or(0), 75u);
  Bytes reply(bytes, got.value_or(0));
  Packet h = sample_header();
  // These seven words come back as the request had them. The reply sets result and len, at 56 and
  // 64, and both are 3 here: result from the value given, len from the data.
  const std::uint64_t words[7] = {h.id, h.aux, h.uid, h.opcode, h.handle, h.param, h.whence};
  for (std::size_t i = 0; i < 7; ++i) CHECK_EQ(word_at(reply, 8 * i), words[i]);
  CHECK_EQ(word_at(reply, 56), 3u);
  CHECK_EQ(word_at(reply, 64), 3u);
  CHECK_EQ(as_text(reply.from(72)), "abc");

  // An error travels negated, with no data.
  scheme.reply(request, Errno(abi::ERR_BADF));
  got = read(p.read_end, bytes);
  CHECK_EQ(got.value_or(0), 72u);
  // ERR_BADF is 9, so the word is 2^64 - 9, which reads as -9 when taken as signed.
  CHECK_EQ(word_at(Bytes(bytes, 72), 56), 0 - std::uint64_t{9});
  CHECK_EQ(word_at(Bytes(bytes, 72), 64), 0u);

  // The drained flag is the daemon's own whence word.
  request.header.whence = abi::REPLY_DRAINED;
  scheme.reply(request, Response::success(0));
  got = read(p.read_end, bytes);
  CHECK_EQ(word_at(Bytes(bytes, 72), 48), 1u);
  close_pipe(p);
}

// The data of a reply is cut at 4096 bytes while the result word keeps the 5000 it was given, so
// len tells how much was packed. 'e' marks the last byte that still fits and 'X' the first that
// does not.
void reply_data_cap() {
  ByteVec big = ByteVec::filled(5000, 'z');
  big[4095] = 'e';
  big[4096] = 'X';
  Response response = Response::success(5000, static_cast<ByteVec&&>(big));
  ByteVec out = ByteVec::filled(MAX_PACKET, 0);
  std::size_t size = encode_reply(sample_header(), response, out.as_slice());
  CHECK_EQ(size, 72u + 4096u);
  CHECK_EQ(word_at(out.as_slice(), 56), 5000u);
  CHECK_EQ(word_at(out.as_slice(), 64), 4096u);
  CHECK_EQ(out[72 + 4095], 'e');
}

void write_raw(std::uint64_t fd, Bytes bytes) {
  CHECK(write_all(fd, bytes).is_ok());
}

// Here the Scheme reads requests from the pipe. Each packet is taken out before the next is
// written, because a pipe keeps no boundaries between writes and two packets could be read as one.
void requests_from_pipe() {
  Optional<PipeEnds> ends = make_pipe();
  if (!ends) return;
  PipeEnds p = ends.unwrap();
  Scheme scheme(p.read_end);
  std::uint8_t raw[72 + 5];
  encode_packet(sample_header(), raw);
  for (std::size_t i = 0; i < 5; ++i) raw[72 + i] = static_cast<std::uint8_t>('v' + i);

  // One byte short of a header: the bytes are consumed but no request comes of them, so the next
  // packet is read from its own start.
  write_raw(p.write_end, Bytes(raw, 71));
  CHECK(!scheme.next_request().has_value());

  write_raw(p.write_end, Bytes(raw, 72));
  Optional<Request> exact = scheme.next_request();
  CHECK(exact.has_value());
  if (Request* r = exact.get()) {
    CHECK_EQ(r->header.id, sample_header().id);
    CHECK_EQ(r->header.whence, 0x5555u);
    // len is handed on as sent, yet the payload is empty: its size comes from the bytes read, not
    // from this word.
    CHECK_EQ(r->header.len, 0xbeefu);
    CHECK(r->payload.empty());
  }

  write_raw(p.write_end, Bytes(raw, 77));
  Optional<Request> with_payload = scheme.next_request();
  CHECK(with_payload.has_value());
  if (Request* r = with_payload.get()) {
    CHECK_EQ(as_text(r->payload.as_slice()), "vwxyz");
  }
  close_pipe(p);

  // A read error yields no request and no report.
  CHECK(!Scheme(4000).next_request().has_value());
}

// Records what dispatch hands to a handler.
class Recorder : public SchemeHandler {
 public:
  String log;
  Response open(std::string_view path, std::uint64_t uid) override {
    log.format("open[", path, "]", uid, ";");
    return Response::success(1);
  }
  Response read(std::uint64_t handle, std::uint64_t max) override {
    log.format("read ", handle, " ", max, ";");
    return Response::success(0);
  }
  Response write(std::uint64_t handle, Bytes bytes) override {
    log.format("write ", handle, " ", as_text(bytes), ";");
    return Response::success(bytes.size());
  }
  Response seek(std::uint64_t handle, std::int64_t offset, std::uint64_t whence) override {
    log.format("seek ", handle, " ", offset, " ", whence, ";");
    return Response::success(0);
  }
  Response close(std::uint64_t handle) override {
    log.format("close ", handle, ";");
    return Response::success(0);
  }
  Response fstat(std::uint64_t handle) override {
    log.format("fstat ", handle, ";");
    return Response::success(0);
  }
};

// result is the reply's word read as signed. An empty log means the handler must not be called at
// all.
struct DispatchCase {
  std::uint64_t opcode;
  std::string_view payload;
  std::int64_t result;
  std::string_view log;
};

// The rows expect sample_header's words: uid 42, handle 7, param 100 and whence 0x5555, which
// prints as 21845. Outer slashes are stripped from a path and inner ones stay. Invalid UTF-8 gives
// -22, and an opcode that maps to no handler method gives -38.
void dispatch_rules() {
  const DispatchCase cases[] = {
      {abi::OP_OPEN, "/", 1, "open[]42;"},
      {abi::OP_OPEN, "//", 1, "open[]42;"},
      {abi::OP_OPEN, "", 1, "open[]42;"},
      {abi::OP_OPEN, "/0/", 1, "open[0]42;"},
      {abi::OP_OPEN, "//a/b//", 1, "open[a/b]42;"},
      {abi::OP_OPEN, "\xff", -22, ""},
      {abi::OP_OPEN, "ok\xc0\xaf", -22, ""},
      {abi::OP_READ, "", 0, "read 7 100;"},
      {abi::OP_WRITE, "data", 4, "write 7 data;"},
      {abi::OP_SEEK, "", 0, "seek 7 100 21845;"},
      {abi::OP_CLOSE, "", 0, "close 7;"},
      {abi::OP_FSTAT, "", 0, "fstat 7;"},
      {0, "", -38, ""},
      {7, "", -38, ""},
      {abi::OP_EVENT, "", -38, ""},
  };
  for (const DispatchCase& c : cases) {
    // Made anew for each row, so the log holds the calls of that row alone.
    Recorder recorder;
    Packet header = sample_header();
    header.opcode = c.opcode;
    Response response = dispatch(recorder, header, as_bytes(c.payload));
    CHECK_EQ(static_cast<std::int64_t>(response.result_word()), c.result);
    CHECK_EQ(recorder.log.view(), c.log);
  }

  // A negative offset reaches seek as signed.
  Recorder recorder;
  Packet header = sample_header();
  header.opcode = abi::OP_SEEK;
  header.param = static_cast<std::uint64_t>(std::int64_t{-5});
  header.whence = 2;
  (void)dispatch(recorder, header, Bytes());
  CHECK_EQ(recorder.log.view(), "seek 7 -5 2;");
}

void registration() {
  // Without the non-blocking flag the next_request below would wait, as no client has sent
  // anything.
  Result<Scheme> scheme = Scheme::register_("packet-checks", SCHEME_NONBLOCKING);
  CHECK(scheme.is_ok());
  if (!scheme) return;
  // Non-blocking and nothing queued: no request, at once.
  CHECK(!scheme.value().next_request().has_value());
  // The name is taken now.
  CHECK(!Scheme::register_("packet-checks", SCHEME_NONBLOCKING).is_ok());
}

}  // namespace

int main() {
  event_layout();
  reply_words();
  reply_data_cap();
  requests_from_pipe();
  dispatch_rules();
  registration();
  return check::finish();
}

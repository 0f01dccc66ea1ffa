// A stand-in for ravelink's "network" scheme, so that lynxwire can meet a MAC text and a
// frame channel that the real driver never gives. The file "/net_stub" says how it
// behaves: its first line is a mode, the rest is the MAC text, byte for byte.
//
//   text      "network:mac" reads as the text, then as end of file
//   missing   "network:mac" cannot be opened
//   failing   the first read of "network:mac" gives the text, every later one fails
//   dns       as text, and the stub holds the scheme "dns" as well
//
// The frame path reads as 0 bytes, always; the first frame written to it is refused with
// an I/O error, the later ones are taken. "network:log" reads as one line:
// "reads R, writes W, refused F, source MAC" with the source address of the last frame
// taken (all zeros before one).
#include <cstdint>
#include <string_view>

#include "fs.hpp"
#include "map.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "text.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

constexpr std::uint64_t FRAME_HANDLE = 1;

enum class Kind { Mac, Log };

struct Open {
  Kind kind;
  std::uint64_t offset = 0;
  std::uint64_t reads = 0;
};

class Stub : public SchemeHandler {
 public:
  Stub(std::string_view mode, std::string_view mac) : mode_(mode), mac_(mac) {}

  Response open(std::string_view path, std::uint64_t) override {
    Kind kind;
    if (path.empty()) return Response::success(FRAME_HANDLE);
    if (path == "mac" && mode_.view() != "missing") {
      kind = Kind::Mac;
    } else if (path == "log") {
      kind = Kind::Log;
    } else {
      return Errno(abi::ERR_NOENT);
    }
    std::uint64_t handle = next_handle_++;
    (void)opens_.insert(handle, Open{kind});
    return Response::success(handle);
  }

  Response read(std::uint64_t handle, std::uint64_t max_bytes) override {
    if (handle == FRAME_HANDLE) {
      ++reads_;
      return Response::success(0);
    }
    Open* open = opens_.find(handle);
    if (open == nullptr) return Errno(abi::ERR_BADF);
    if (open->kind == Kind::Mac && mode_.view() == "failing" && open->reads++ > 0)
      return Errno(abi::ERR_IO);
    String text = open->kind == Kind::Mac ? String(mac_.view()) : log_line();
    Bytes bytes = text.bytes();
    std::uint64_t start = open->offset < bytes.size() ? open->offset : bytes.size();
    std::uint64_t count = bytes.size() - start;
    if (count > max_bytes) count = max_bytes;
    open->offset = start + count;
    return Response::success(count, ByteVec::copy_of(bytes.sub(start, start + count)));
  }

  Response write(std::uint64_t handle, Bytes bytes) override {
    if (handle != FRAME_HANDLE) return Errno(abi::ERR_BADF);
    if (refused_ == 0) {
      ++refused_;
      return Errno(abi::ERR_IO);
    }
    ++writes_;
    for (std::size_t i = 0; i < 6 && 6 + i < bytes.size(); ++i) source_[i] = bytes[6 + i];
    return Response::success(bytes.size());
  }

  Response seek(std::uint64_t, std::int64_t, std::uint64_t) override {
    return Errno(abi::ERR_BADF);
  }
  Response close(std::uint64_t handle) override {
    (void)opens_.remove(handle);
    return Response::success(0);
  }
  Response fstat(std::uint64_t) override {
    return Response::success(0, ByteVec::filled(sizeof(StatRecord), 0));
  }

 private:
  String log_line() const {
    String line;
    line.format("reads ", reads_, ", writes ", writes_, ", refused ", refused_, ", source ");
    for (std::size_t i = 0; i < 6; ++i) {
      if (i > 0) line.push(':');
      line.format(Hex{source_[i], 2});
    }
    line.push('\n');
    return line;
  }

  String mode_;
  String mac_;
  Map<std::uint64_t, Open> opens_;
  std::uint64_t next_handle_ = 2;
  std::uint64_t reads_ = 0, writes_ = 0, refused_ = 0;
  std::uint8_t source_[6] = {};
};

}  // namespace

int main() {
  FdWriter err(2);
  Result<ByteVec> control = read_file("/net_stub");
  if (!control) {
    (void)err.print("net_stub: /net_stub: ", control.error(), '\n');
    return 1;
  }
  std::string_view text = as_text(control.value());
  std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) newline = text.size();
  std::string_view mode(text.data(), newline);
  std::string_view mac;
  if (newline < text.size())
    mac = std::string_view(text.data() + newline + 1, text.size() - newline - 1);
  Result<Scheme> scheme = Scheme::register_("network");
  if (!scheme) {
    (void)err.print("net_stub: network: ", scheme.error(), '\n');
    return 1;
  }
  // Held before the first request is answered, so lynxwire, which waits on its open of
  // the frame path, finds it taken.
  if (mode == "dns" && !Scheme::register_("dns")) {
    (void)err.put("net_stub: cannot hold dns\n");
    return 1;
  }
  Stub stub(mode, mac);
  scheme.value().serve(stub);
}

// Runs Scheme::serve over a descriptor of the "feed" scheme, so that every request the
// loop reads is a raw packet from the feed and every reply goes back to it. The handler
// prints each call it gets; an open of "finish" ends the run.
#include <cstdint>
#include <string_view>

#include "scheme.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

class Printer : public SchemeHandler {
 public:
  Response open(std::string_view path, std::uint64_t uid) override {
    if (path == "finish") {
      (void)out_.print("handler: finish\n");
      tessel::exit(0);
    }
    (void)out_.print("handler: open [", path, "] uid ", uid, "\n");
    return Response::success(100 + path.size());
  }
  Response read(std::uint64_t handle, std::uint64_t max_bytes) override {
    (void)out_.print("handler: read ", handle, " max ", max_bytes, "\n");
    if (handle != 5) return Errno(abi::ERR_BADF);
    return Response::success(3, ByteVec::copy_of(as_bytes("abc")));
  }
  Response write(std::uint64_t handle, Bytes bytes) override {
    (void)out_.print("handler: write ", handle, " [", as_text(bytes), "]\n");
    return Response::success(bytes.size());
  }
  Response seek(std::uint64_t handle, std::int64_t offset, std::uint64_t whence) override {
    (void)out_.print("handler: seek ", handle, " offset ", offset, " whence ", whence, "\n");
    return Response::success(static_cast<std::uint64_t>(1000 + offset));
  }
  Response close(std::uint64_t handle) override {
    (void)out_.print("handler: close ", handle, "\n");
    return Response::success(0);
  }
  Response fstat(std::uint64_t handle) override {
    (void)out_.print("handler: fstat ", handle, "\n");
    StatRecord record{};
    record.mode = abi::MODE_FILE | 0644;
    record.size = 77;
    return Response::success(
        0, ByteVec::copy_of(Bytes(reinterpret_cast<const std::uint8_t*>(&record), sizeof record)));
  }

 private:
  FdWriter out_{1};
};

}  // namespace

int main() {
  Result<std::uint64_t> fd = open("feed:serve", abi::OPEN_RDWR);
  if (!fd) {
    (void)FdWriter(2).print("serve_probe: cannot open feed:serve: ", fd.error(), "\n");
    return 1;
  }
  Printer handler;
  Scheme(fd.value()).serve(handler);
}

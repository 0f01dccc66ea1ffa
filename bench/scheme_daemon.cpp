// Serves the "bench" scheme: every read returns eight bytes at once.
#include "scheme.hpp"
#include "syscall.hpp"

namespace {

using namespace tessel;

// Answers requests without keeping any state: every open succeeds with the same 1, and no method
// looks at its handle, so one handler serves all clients.
class BenchHandler final : public SchemeHandler {
 public:
  Response open(std::string_view, std::uint64_t) override { return Response::success(1); }
  Response read(std::uint64_t, std::uint64_t max_bytes) override {
    // The reply never exceeds the request: asking for 3 bytes gives 3, asking for 100 gives 8.
    std::uint64_t n = max_bytes < 8 ? max_bytes : 8;
    return Response::success(n, ByteVec::filled(n, 'b'));
  }
  Response write(std::uint64_t, Bytes bytes) override { return Response::success(bytes.size()); }
  Response seek(std::uint64_t, std::int64_t, std::uint64_t) override { return Response::success(0); }
  Response close(std::uint64_t) override { return Response::success(0); }
  Response fstat(std::uint64_t) override { return Errno(velmora::abi::ERR_NOSYS); }
};

}  // namespace

int main() {
  Result<Scheme> scheme = Scheme::register_("bench");
  // The value may be taken only after this check.
  if (!scheme.is_ok()) return 1;
  BenchHandler handler;
  scheme.value().serve(handler);
}

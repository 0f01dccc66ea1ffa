// Scheme "shortw": a peer whose writes accept few or no bytes. Handles opened as "short"
// accept at most 3 bytes per write, "zero" accept none, "whole" everything. Reading a
// handle returns the number of write requests it got, a colon and the bytes it kept.
// A "page" handle reads as 4096 bytes of 'p' and then as the end; "page-reads" reads as
// the number of read requests all page handles got.
#include <cstdint>
#include <string_view>

#include "map.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

struct Sink {
  std::uint64_t limit;
  std::uint64_t writes = 0;
  String kept;
  enum class Kind : std::uint8_t { Writes, Page, PageReads } kind = Kind::Writes;
  std::uint64_t page_left = 0;
};

constexpr std::uint64_t PAGE = 4096;

class ShortWrites : public SchemeHandler {
 public:
  Response open(std::string_view path, std::uint64_t) override {
    std::uint64_t limit = 0;
    if (path == "page" || path == "page-reads") {
      std::uint64_t handle = next_handle_++;
      Sink sink{0};
      sink.kind = path == "page" ? Sink::Kind::Page : Sink::Kind::PageReads;
      sink.page_left = PAGE;
      (void)sinks_.insert(handle, static_cast<Sink&&>(sink));
      return Response::success(handle);
    }
    if (path == "short") {
      limit = 3;
    } else if (path == "zero") {
      limit = 0;
    } else if (path == "whole") {
      limit = ~std::uint64_t{0};
    } else {
      return Errno(abi::ERR_NOENT);
    }
    std::uint64_t handle = next_handle_++;
    (void)sinks_.insert(handle, Sink{limit});
    return Response::success(handle);
  }

  Response read(std::uint64_t handle, std::uint64_t max_bytes) override {
    Sink* sink = sinks_.find(handle);
    if (sink == nullptr) return Errno(abi::ERR_BADF);
    if (sink->kind == Sink::Kind::Page) {
      ++page_reads_;
      std::uint64_t count = sink->page_left < max_bytes ? sink->page_left : max_bytes;
      sink->page_left -= count;
      return Response::success(count, ByteVec::filled(count, 'p'));
    }
    String report;
    if (sink->kind == Sink::Kind::PageReads) {
      report.format(page_reads_);
    } else {
      report.format(sink->writes, ":", sink->kept.view());
    }
    std::uint64_t size = report.size() < max_bytes ? report.size() : max_bytes;
    return Response::success(size, ByteVec::copy_of(report.bytes().first(size)));
  }

  Response write(std::uint64_t handle, Bytes bytes) override {
    Sink* sink = sinks_.find(handle);
    if (sink == nullptr) return Errno(abi::ERR_BADF);
    // Counted before the limit is applied, so a request that gets nothing accepted still shows:
    // one write to a "zero" handle reads as "1:".
    ++sink->writes;
    std::uint64_t accepted = bytes.size() < sink->limit ? bytes.size() : sink->limit;
    sink->kept.append(as_text(bytes.first(accepted)));
    return Response::success(accepted);
  }

  Response seek(std::uint64_t, std::int64_t, std::uint64_t) override {
    return Errno(abi::ERR_SPIPE);
  }

  Response close(std::uint64_t handle) override {
    if (!sinks_.remove(handle).has_value()) return Errno(abi::ERR_BADF);
    return Response::success(0);
  }

  Response fstat(std::uint64_t handle) override {
    if (!sinks_.contains(handle)) return Errno(abi::ERR_BADF);
    StatRecord record{};
    record.mode = abi::MODE_CHAR | 0666;
    ByteVec data =
        ByteVec::copy_of(Bytes(reinterpret_cast<const std::uint8_t*>(&record), sizeof record));
    return Response::success(0, static_cast<ByteVec&&>(data));
  }

 private:
  Map<std::uint64_t, Sink> sinks_;
  std::uint64_t page_reads_ = 0;
  std::uint64_t next_handle_ = 1;
};

}  // namespace

int main() {
  Result<Scheme> scheme = Scheme::register_("shortw");
  if (!scheme) {
    (void)FdWriter(2).print("short_write_daemon: cannot register shortw: ", scheme.error(), "\n");
    return 1;
  }
  ShortWrites handler;
  scheme.value().serve(handler);
}

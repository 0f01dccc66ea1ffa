/*
 * Serves the devices and small files that the kernel answers itself. open_kernel_scheme picks a
 * class by scheme name, and for sys and pty by the text after the colon too; a path with no match
 * yields null and a negated error. The null, zero and rand devices keep no position, while
 * sys:time is text made once at open, so a new time needs a new open.
 */
#include "kernel_schemes.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "host_file.hpp"
#include "process.hpp"
#include "pty_control.hpp"
#include "text_read.hpp"

namespace kernel {

using namespace velmora::abi;

namespace {

// No file type: only terminals are character devices to the C library,
// which edits lines on them, so these devices must not claim to be one.
void device_stat(StatRecord& record) {
  record = {};
  record.mode = 0666;
}

// Reads nothing, swallows everything.
class NullDevice : public OpenFile {
 public:
  Outcome read(CallContext&, std::uint64_t, std::uint64_t) override { return 0; }
  // Claims the whole size as written without looking at the guest's buffer, so no write here can
  // block or fault.
  Outcome write(CallContext&, std::uint64_t, std::uint64_t size) override {
    return static_cast<std::int64_t>(size);
  }
  Outcome seek(CallContext&, std::int64_t, std::uint64_t) override { return 0; }
  Outcome stat(CallContext&, StatRecord& record) override {
    device_stat(record);
    return 0;
  }
};

// Reads as bytes made by FILL, swallows writes.
class StreamDevice : public NullDevice {
 public:
  explicit StreamDevice(bool random) : random_(random) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override {
    // One read hands over at most 65536 bytes: a request for 100000 returns 65536 and the guest
    // must ask again. This bounds the host memory a guest's size can claim. The vector starts out
    // zeroed, which is all the zero device needs.
    std::vector<char> data(std::min<std::uint64_t>(size, 1 << 16), 0);
    if (random_ && !fill_random(data)) return host_error(errno);
    if (!ctx.process.memory().write(buffer, data.data(), data.size())) return error(ERR_FAULT);
    return static_cast<std::int64_t>(data.size());
  }

 private:
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from DONE until the vector is full. On false, errno is still that of getrandom, which read
  // passes on.
  static bool fill_random(std::vector<char>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = getrandom(data.data() + done, data.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool random_;
};

// A fixed text taken when the file was opened.
class TextFile : public OpenFile {
 public:
  explicit TextFile(std::string text) : text_(std::move(text)) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override {
    return read_text(ctx, text_, offset_, buffer, size);
  }
  Outcome seek(CallContext&, std::int64_t offset, std::uint64_t whence) override {
    // Only absolute positions are taken. A negative one is refused before the cast, which would
    // turn it into a huge offset.
    if (whence != SEEK_START || offset < 0) return error(ERR_INVAL);
    offset_ = static_cast<std::uint64_t>(offset);
    return offset;
  }
  Outcome stat(CallContext&, StatRecord& record) override {
    record = {};
    record.mode = MODE_FILE | 0444;
    record.size = text_.size();
    return 0;
  }

 private:
  std::string text_;
  std::uint64_t offset_ = 0;
};

constexpr std::array<std::string_view, 6> KERNEL_SCHEMES = {"null", "zero", "rand",
                                                            "sys",  "irq",  "pty"};

}  // namespace

// True does not promise that open_kernel_scheme can open the name: file and initfs count here but
// get ERR_NOENT there.
bool is_kernel_scheme(std::string_view name) {
  return name == "file" || name == "initfs" ||
         std::find(KERNEL_SCHEMES.begin(), KERNEL_SCHEMES.end(), name) != KERNEL_SCHEMES.end();
}

std::string utc_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// ERR is written only when no name matches; after a match it keeps its old value, so test the
// returned pointer first.
FileRef open_kernel_scheme(std::string_view name, std::string_view rest, std::int64_t& err) {
  if (name == "null") return std::make_shared<NullDevice>();
  if (name == "zero") return std::make_shared<StreamDevice>(false);
  if (name == "rand") return std::make_shared<StreamDevice>(true);
  if (name == "sys" && rest == "time") return std::make_shared<TextFile>(utc_time_text());
  if (name == "pty" && rest == "ctl") return open_terminal_control();
  err = -static_cast<std::int64_t>(ERR_NOENT);
  return nullptr;
}

}  // namespace kernel

// Scheme "store": a small in-memory file store served with Scheme::serve. The root lists
// the files; opening an unknown plain name creates it empty; "whoami" reads as the
// requester's uid. Names with a "/" inside do not exist.
#include <cstdint>
#include <string_view>

#include "map.hpp"
#include "scheme.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// An open handle. Plain files keep only their name here and their bytes in the store, which is why
// two handles on one file see each other's writes while each has its own position.
struct OpenFile {
  String name;       // empty for the root listing
  ByteVec snapshot;  // what the root listing or whoami read as
  std::uint64_t position = 0;
};

// The result points into the record, so the record must outlive it; fstat copies the bytes before
// its local record goes away.
Bytes stat_bytes(const StatRecord& record) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(&record), sizeof record);
}

class Store : public SchemeHandler {
 public:
  Store() { (void)files_.insert(String("hello"), ByteVec::copy_of(as_bytes("hello, velmora\n"))); }

  Response open(std::string_view path, std::uint64_t uid) override {
    OpenFile file;
    if (path.empty()) {
      // The listing is taken at open, so files created later do not appear through this handle.
      file.snapshot = listing();
    } else if (path == "whoami") {
      String text;
      text.format(uid, "\n");
      file.name = String(path);
      file.snapshot = ByteVec::copy_of(text.bytes());
    } else {
      // Slashes at the ends are already trimmed when the path arrives: "/notes/" comes in as
      // "notes". One found here is therefore inside the name.
      for (char c : path) {
        if (c == '/') return Errno(abi::ERR_NOENT);
      }
      file.name = String(path);
      // Only an unknown name gets an empty entry; an existing file keeps its bytes when opened
      // again.
      if (!files_.contains(file.name)) (void)files_.insert(file.name, ByteVec());
    }
    std::uint64_t handle = next_handle_++;
    (void)handles_.insert(handle, static_cast<OpenFile&&>(file));
    return Response::success(handle);
  }

  Response read(std::uint64_t handle, std::uint64_t max_bytes) override {
    OpenFile* file = handles_.find(handle);
    if (file == nullptr) return Errno(abi::ERR_BADF);
    Bytes content = contents(*file);
    // Clamping the start keeps the subtraction below from wrapping: position 20 in a 15-byte file
    // gives start 15 and count 0, an empty read.
    std::uint64_t start = file->position < content.size() ? file->position : content.size();
    std::uint64_t count = content.size() - start;
    if (count > max_bytes) count = max_bytes;
    // One reply carries at most MAX_PAYLOAD bytes; the position advances by what was sent, so the
    // next read continues there.
    if (count > MAX_PAYLOAD) count = MAX_PAYLOAD;
    file->position = start + count;
    return Response::success(count, ByteVec::copy_of(content.sub(start, start + count)));
  }

  Response write(std::uint64_t handle, Bytes bytes) override {
    OpenFile* file = handles_.find(handle);
    if (file == nullptr) return Errno(abi::ERR_BADF);
    // The root has no name, and open never puts "whoami" into the files, so both end up without
    // data to write to and are refused.
    ByteVec* data = file->name.empty() ? nullptr : files_.find(file->name);
    if (data == nullptr) return Errno(abi::ERR_ISDIR);
    // A seek may have gone past the end. With 3 bytes stored and position 5, two zero bytes fill
    // the gap before the new data.
    if (data->size() < file->position) data->resize(file->position, 0);
    // Overwrites up to the end and appends from there: "XY" written at position 2 of "abc" gives
    // "abXY".
    for (std::uint8_t byte : bytes) {
      if (file->position < data->size()) {
        (*data)[file->position] = byte;
      } else {
        data->push(byte);
      }
      ++file->position;
    }
    return Response::success(bytes.size());
  }

  Response seek(std::uint64_t handle, std::int64_t offset, std::uint64_t whence) override {
    OpenFile* file = handles_.find(handle);
    if (file == nullptr) return Errno(abi::ERR_BADF);
    std::int64_t base = 0;
    if (whence == abi::SEEK_CURRENT) {
      base = static_cast<std::int64_t>(file->position);
    } else if (whence == abi::SEEK_FROM_END) {
      base = static_cast<std::int64_t>(contents(*file).size());
    } else if (whence != abi::SEEK_START) {
      return Errno(abi::ERR_INVAL);
    }
    std::int64_t target = base + offset;
    // Going before the start is refused and leaves the position as it was. Going past the end is
    // allowed; write fills the gap later.
    if (target < 0) return Errno(abi::ERR_INVAL);
    file->position = static_cast<std::uint64_t>(target);
    return Response::success(file->position);
  }

  Response close(std::uint64_t handle) override {
    if (!handles_.remove(handle).has_value()) return Errno(abi::ERR_BADF);
    return Response::success(0);
  }

  Response fstat(std::uint64_t handle) override {
    OpenFile* file = handles_.find(handle);
    if (file == nullptr) return Errno(abi::ERR_BADF);
    StatRecord record{};
    record.mode = file->name.empty() ? (abi::MODE_DIR | 0755) : (abi::MODE_FILE | 0644);
    record.size = contents(*file).size();
    record.ino = static_cast<std::uint32_t>(handle);
    return Response::success(0, ByteVec::copy_of(stat_bytes(record)));
  }

 private:
  // Gives a view of the stored bytes and not a copy, so it must be used before the file is next
  // written. Snapshots are chosen by name first, because neither the root nor "whoami" has an
  // entry in the files.
  Bytes contents(const OpenFile& file) {
    if (file.name.empty() || file.name == "whoami") return file.snapshot.as_slice();
    ByteVec* data = files_.find(file.name);
    return data == nullptr ? Bytes() : data->as_slice();
  }

  ByteVec listing() {
    String text;
    for (auto& entry : files_) text.format(entry.key, "\n");
    return ByteVec::copy_of(text.bytes());
  }

  Map<String, ByteVec> files_;
  Map<std::uint64_t, OpenFile> handles_;
  std::uint64_t next_handle_ = 1;
};

}  // namespace

// The line printed on descriptor 1 is matched by the end-to-end test, which expects it ahead of
// the client's own output.
int main() {
  Result<Scheme> scheme = Scheme::register_("store");
  if (!scheme) {
    (void)FdWriter(2).print("store_daemon: cannot register store: ", scheme.error(), "\n");
    return 1;
  }
  (void)FdWriter(1).print("store_daemon: serving store\n");
  static Store store;
  scheme.value().serve(store);
}

// The far end of the emulated network device's wire, and a guest run that the test can
// talk to while it runs.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace ravelink_test {

using Frame = std::vector<std::uint8_t>;

// A Unix datagram socket bound at a path: what the guest transmits arrives here, what is
// sent back to the sender is received by the guest.
class Wire {
 public:
  explicit Wire(const std::filesystem::path& path);
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The next transmitted frame; nothing when none comes within the hang guard.
  std::optional<Frame> receive();
  // One received frame for the guest, to the address the last transmitted frame came from.
  void send(const Frame& frame);
  // Waits until the host kernel has taken every frame sent so far off the socket.
  bool drained();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  sockaddr_un peer_{};
  socklen_t peer_length_ = 0;
};

// A run of the host kernel with its standard input kept open for the test to write to.
class LiveRun {
 public:
  LiveRun(const guest::Sandbox& sandbox, const std::string& program,
          const std::vector<std::string>& args, const guest::Options& options);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  void write_input(const std::string& text);
  // Closes standard input and waits for the run to end.
  guest::Outcome finish();

 private:
  pid_t child_ = -1;
  int input_ = -1;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

// Byte i of the guest's patterned test frame of `size` bytes.
std::uint8_t pattern_byte(std::uint64_t size, std::uint64_t i);
Frame pattern(std::uint64_t size);

}  // namespace ravelink_test

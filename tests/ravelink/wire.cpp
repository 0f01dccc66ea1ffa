/*
 * Plays the far end of the guest's network wire over a Unix datagram socket, and runs the host
 * kernel as a child process that the test can feed while it runs. Wire learns the guest's address
 * in receive(), so a frame has to arrive before send() can work. LiveRun takes input through a
 * pipe and collects output in two files, which finish() reads once the child has ended. A run that
 * was never finished is killed by the destructor.
 */
#include "wire.hpp"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace ravelink_test {

namespace {

// Only there so that a broken driver fails the test instead of hanging it.
constexpr int HANG_GUARD_MS = 20000;
// Past this limit finish() kills the run and reports status -1.
constexpr auto RUN_GUARD = std::chrono::seconds(120);

// A file that cannot be opened gives an empty string, not an error.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

Wire::Wire(const std::filesystem::path& path) : path_(path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.string();
  // The >= keeps one byte for the terminating zero: with Linux's 108-byte sun_path, 107 characters
  // are the longest path accepted.
  if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // bind creates the socket file, and fails if something already exists at the path.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind " + text);
  // Room for a burst of frames while the test is busy elsewhere.
  int size = 4 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

Wire::~Wire() {
  if (fd_ >= 0) ::close(fd_);
  // Closing the socket leaves its file behind. The error_code form of remove keeps a failure from
  // throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::optional<Frame> Wire::receive() {
  pollfd entry{fd_, POLLIN, 0};
  // A timeout (0) and an error (-1) both end as no frame.
  if (::poll(&entry, 1, HANG_GUARD_MS) != 1) return std::nullopt;
  Frame frame(65536);
  sockaddr_un from{};
  socklen_t length = sizeof from;
  ssize_t n =
      ::recvfrom(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
  // Zero is not a failure: an empty datagram is a valid empty frame.
  if (n < 0) return std::nullopt;
  peer_ = from;
  // A length other than 0 is also the mark that send() has an address to use.
  peer_length_ = length;
  frame.resize(static_cast<std::size_t>(n));
  return frame;
}

void Wire::send(const Frame& frame) {
  if (peer_length_ == 0) throw std::runtime_error("no frame from the guest yet");
  ssize_t n = ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&peer_),
                       peer_length_);
  if (n != static_cast<ssize_t>(frame.size())) throw std::runtime_error("sendto failed");
}

bool Wire::drained() {
  // A datagram stays charged to its sender until the receiver has read it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(HANG_GUARD_MS);
  while (std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    if (::ioctl(fd_, SIOCOUTQ, &queued) != 0) return false;
    // Zero means the peer has read everything, not merely that sendto has returned.
    if (queued == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

LiveRun::LiveRun(const guest::Sandbox& sandbox, const std::string& program,
                 const std::vector<std::string>& args, const guest::Options& options)
    : out_path_(sandbox.root().parent_path() / "live.out"),
      err_path_(sandbox.root().parent_path() / "live.err") {
  std::vector<std::string> argv = sandbox.command(program, args, options);
  int ends[2];
  // Close-on-exec drops the child's copy of the write end. If the program kept it, its input would
  // never end when finish() closes this side.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Files, unlike pipes, cannot fill up and block a run whose output is read only at the end.
  int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot create the output files");
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) guest::exec_child(argv, ends[0], out, err);
  ::close(ends[0]);
  ::close(out);
  ::close(err);
  input_ = ends[1];
  ::signal(SIGPIPE, SIG_IGN);
}

LiveRun::~LiveRun() {
  // finish() sets child_ to -1, so a run already reaped is not signalled or waited for again.
  if (child_ > 0) {
    ::kill(-child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  if (input_ >= 0) ::close(input_);
}

void LiveRun::write_input(const std::string& text) {
  // A partial write counts as failure too; nothing retries the rest.
  if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot write the run's input");
}

guest::Outcome LiveRun::finish() {
  if (input_ >= 0) ::close(input_);
  // Keeps the destructor from closing the same number again.
  input_ = -1;
  guest::Outcome outcome;
  auto deadline = std::chrono::steady_clock::now() + RUN_GUARD;
  int status = 0;
  pid_t done = 0;
  // With WNOHANG, 0 means still running, so done is 0 after the loop only when the time ran out.
  while ((done = ::waitpid(child_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-child_, SIGKILL);
  if (done == 0) {
    ::waitpid(child_, &status, 0);
    outcome.status = -1;
  } else if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a run ended by SIGKILL (9) reports 137.
    outcome.status = 128 + WTERMSIG(status);
  }
  child_ = -1;
  // Read only after the child is reaped, when it can write no more.
  outcome.out = read_all(out_path_);
  outcome.err = read_all(err_path_);
  return outcome;
}

std::uint8_t pattern_byte(std::uint64_t size, std::uint64_t i) {
  // The cast keeps the value modulo 256. For size 60 the bytes start 781 - 768 = 13, then 20, 27;
  // size 61 starts at 26, so a frame mistaken for its neighbour shows at the first byte.
  return static_cast<std::uint8_t>(i * 7 + size * 13 + 1);
}

Frame pattern(std::uint64_t size) {
  Frame frame(size);
  for (std::uint64_t i = 0; i < size; ++i) frame[i] = pattern_byte(size, i);
  return frame;
}

}  // namespace ravelink_test

// The emulated machine of a corvask test: disk images made in the sandbox, the drive
// positions they sit at, and further machine options, handed to the host kernel's run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace corvask_test {

// A disk image: its size in sectors and, unless it stays all zeros (and sparse), the seed
// of the pattern it is filled with.
struct Image {
  std::uint64_t sectors = 0;
  std::optional<std::uint8_t> seed;

  static Image zeros(std::uint64_t sectors) { return Image{sectors, std::nullopt}; }
  static Image patterned(std::uint64_t sectors, std::uint8_t seed) { return Image{sectors, seed}; }
};

class Machine {
 public:
  explicit Machine(const guest::Sandbox& sandbox);

  // Makes the image and puts a disk backed by it at `position`; returns the image's path.
  std::filesystem::path disk(const std::string& position, const Image& image);
  void packet(const std::string& position);
  void options(const std::vector<std::string>& more);

  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::filesystem::path images_;
  std::vector<std::string> arguments_;
};

// Writes an image file of `image.sectors` sectors at `path`.
void make_image(const std::filesystem::path& path, const Image& image);
std::vector<unsigned char> read_image(const std::filesystem::path& path);

// The host kernel's command line that runs `program` on `machine`.
std::vector<std::string> machine_command(const guest::Sandbox& sandbox, const Machine& machine,
                                         const std::string& program,
                                         const std::vector<std::string>& args,
                                         const guest::Options& options);

// Runs `program` on `machine`.
guest::Outcome run_machine(const guest::Sandbox& sandbox, const Machine& machine,
                           const std::string& program, const std::vector<std::string>& args,
                           guest::Options options);
// The same with corvask started first.
guest::Outcome run_with_corvask(const guest::Sandbox& sandbox, const Machine& machine,
                                const std::string& program, const std::vector<std::string>& args,
                                guest::Options options = {});

}  // namespace corvask_test

/*
 * Builds the disk images a test machine needs and turns the machine into command-line arguments
 * for the sandbox. Disks and other options collect in one argument list in call order, and the run
 * functions splice that list in ahead of the program and its arguments. Disks must therefore be
 * added before a command is built or run. The images stay on disk afterwards, so a test can read
 * them back and compare bytes.
 */
#include "disk_machine.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pattern.hpp"

#ifndef PROGRAM_CORVASK
#error "PROGRAM_CORVASK must name the driver executable"
#endif

namespace corvask_test {

// Images live in a directory beside the sandbox root, not under it.
Machine::Machine(const guest::Sandbox& sandbox) : images_(sandbox.root().parent_path() / "images") {
  std::filesystem::create_directories(images_);
}

// The position names both the file and the drive, so a second call with the same position
// overwrites the first image and adds a second option pair.
std::filesystem::path Machine::disk(const std::string& position, const Image& image) {
  std::filesystem::path path = images_ / (position + ".img");
  make_image(path, image);
  options({"--disk", position + "=" + path.string()});
  return path;
}

void Machine::packet(const std::string& position) {
  options({"--disk", position + "=packet"});
}

void Machine::options(const std::vector<std::string>& more) {
  arguments_.insert(arguments_.end(), more.begin(), more.end());
}

void make_image(const std::filesystem::path& path, const Image& image) {
  std::uint64_t size = image.sectors * SECTOR;
  {
    // Truncating drops old contents, so an unseeded image grows from length zero and reads as
    // zeros. The inner scope closes the file before it is resized.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (image.seed) {
      std::vector<char> bytes(size);
      for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(pattern_byte(i, *image.seed));
      file.write(bytes.data(), static_cast<std::streamsize>(size));
    }
    if (!file) throw std::runtime_error("cannot write " + path.string());
  }
  // An all-zero image stays sparse, whatever its size.
  if (!image.seed) std::filesystem::resize_file(path, size);
}

// A file that cannot be opened gives an empty vector, just like an empty image.
std::vector<unsigned char> read_image(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>());
}

namespace {

// The run's options end where the program starts, so the machine's options (each with its
// value) go in the program's place and the program follows them.
struct Placed {
  std::string program;
  std::vector<std::string> args;
};

Placed place(const Machine& machine, const std::string& program,
             const std::vector<std::string>& args) {
  const std::vector<std::string>& machine_args = machine.arguments();
  if (machine_args.empty()) return Placed{program, args};
  // With machine options "--disk", "0=packet", program "p" and argument "a", the result is program
  // "--disk" with arguments "0=packet", "p", "a".
  std::vector<std::string> rest(machine_args.begin() + 1, machine_args.end());
  rest.push_back(program);
  rest.insert(rest.end(), args.begin(), args.end());
  return Placed{machine_args.front(), rest};
}

}  // namespace

std::vector<std::string> machine_command(const guest::Sandbox& sandbox, const Machine& machine,
                                         const std::string& program,
                                         const std::vector<std::string>& args,
                                         const guest::Options& options) {
  Placed placed = place(machine, program, args);
  return sandbox.command(placed.program, placed.args, options);
}

guest::Outcome run_machine(const guest::Sandbox& sandbox, const Machine& machine,
                           const std::string& program, const std::vector<std::string>& args,
                           guest::Options options) {
  Placed placed = place(machine, program, args);
  return sandbox.run(placed.program, placed.args, options);
}

guest::Outcome run_with_corvask(const guest::Sandbox& sandbox, const Machine& machine,
                                const std::string& program, const std::vector<std::string>& args,
                                guest::Options options) {
  // The options were taken by value, so the caller's daemon list stays unchanged.
  options.daemons.push_back(PROGRAM_CORVASK);
  return run_machine(sandbox, machine, program, args, std::move(options));
}

}  // namespace corvask_test

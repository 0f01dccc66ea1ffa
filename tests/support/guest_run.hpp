// Runs velmora programs under the host kernel for GoogleTest system tests. Each Sandbox
// has its own root and initfs directories, so tests can run in parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace guest {

struct Options {
  std::vector<std::string> daemons;  // --start, in this order
  std::optional<std::uint64_t> uid;
  std::optional<std::uint64_t> brk_limit;
  std::string stdin_data;
  bool verbose = false;
  std::vector<std::string> extra_options;  // given before PROGRAM, as they are
  // A run still going after this long is ended.
  std::uint64_t time_limit_s = 120;
  std::string kernel;                    // another host kernel executable, if not empty
  std::vector<std::string> kernel_args;  // further host kernel options
};

struct Outcome {
  int status = -1;  // the program's exit status, 128 + signal when killed
  std::string out;
  std::string err;
};

// The host kernel executable these tests run under.
std::string kernel_path();

// The whole contents of a host file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes CONTENTS to TREE/RELATIVE (making its directories), executable by everyone.
void install(const std::filesystem::path& tree, const std::string& relative,
             const std::string& contents);
// Copies the host file PROGRAM to TREE/RELATIVE, executable by everyone.
void install_program(const std::filesystem::path& tree, const std::string& relative,
                     const std::string& program);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& initfs() const { return initfs_; }

  void write_root_file(const std::string& relative, const std::string& contents) const;
  void write_initfs_file(const std::string& relative, const std::string& contents) const;

  // The command line `run` uses for these arguments.
  std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args,
                                   const Options& options) const;

  // Runs `velmora run --root R --initfs I [options] PROGRAM ARGS...` and waits for it.
  Outcome run(const std::string& program, const std::vector<std::string>& args = {},
              const Options& options = {}) const;

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path initfs_;
};

// In a forked child: makes IN, OUT and ERR its standard descriptors and executes ARGV
// (a bare name is looked for on PATH),
// in a process group of its own, or with NEW_SESSION in a session of its own (where a
// terminal becomes its controlling one). Never returns: 127 when ARGV cannot run.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, int in, int out, int err,
                             bool new_session = false);

}  // namespace guest

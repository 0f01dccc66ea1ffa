#include "exec.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.hpp"
#include "host_file.hpp"
#include "kernel.hpp"

namespace kernel {

namespace {

bool read_at(int fd, void* buffer, std::size_t size, off_t offset) {
  return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

constexpr std::uint64_t PAGE = 4096;
// What a process may map: above Linux's lowest mappable address, below the
// top of the lower half less its stack's room.
constexpr std::uint64_t USER_BOTTOM = 0x10000;
constexpr std::uint64_t USER_TOP = 0x00007FFF00000000;

// The most memory an image may ask for: what the host has, swap included.
std::uint64_t image_memory_limit() {
  struct sysinfo info{};
  if (sysinfo(&info) != 0) return std::uint64_t{1} << 32;
  return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

// Linux gives up the old image before it maps the new one, so every loadable
// segment is checked first: a failure after that point would leave a process
// that is neither the old program nor the new.
std::string check_segments(const std::vector<Elf64_Phdr>& phdrs, std::uint64_t file_size) {
  std::uint64_t previous_end = 0, total = 0;
  for (const Elf64_Phdr& ph : phdrs) {
    if (ph.p_type != PT_LOAD) continue;
    std::uint64_t end = 0, file_end = 0;
    if (ph.p_filesz > ph.p_memsz) return "a segment's file part exceeds its memory";
    if (__builtin_add_overflow(ph.p_offset, ph.p_filesz, &file_end) || file_end > file_size)
      return "a segment lies past the end of the file";
    if (__builtin_add_overflow(ph.p_vaddr, ph.p_memsz, &end) || end > USER_TOP ||
        ph.p_vaddr < USER_BOTTOM)
      return "a segment lies outside the user address range";
    if (ph.p_vaddr % PAGE != ph.p_offset % PAGE) return "a segment's address and offset disagree";
    if (ph.p_vaddr < previous_end) return "segments overlap or are out of order";
    previous_end = end;
    if (__builtin_add_overflow(total, ph.p_memsz, &total) || total > image_memory_limit())
      return "the segments ask for more memory than there is";
  }
  return "";
}

// The host execve's arguments laid out for the guest: pointer arrays, then
// the strings, all relative to BASE, where the block will be written.
std::vector<char> host_exec_block(std::uint64_t base, const std::string& path,
                                  const std::vector<std::string>& argv,
                                  const std::vector<std::string>& envp) {
  std::size_t pointers = argv.size() + 1 + envp.size() + 1;
  std::vector<std::uint64_t> table;
  std::string strings;
  std::uint64_t text_base = base + pointers * 8;
  auto add = [&](const std::string& s) {
    std::uint64_t at = text_base + strings.size();
    strings += s;
    strings += '\0';
    return at;
  };
  std::uint64_t path_at = add(path);
  (void)path_at;
  for (const std::string& a : argv) table.push_back(add(a));
  table.push_back(0);
  for (const std::string& e : envp) table.push_back(add(e));
  table.push_back(0);
  std::vector<char> block(pointers * 8 + strings.size());
  std::memcpy(block.data(), table.data(), pointers * 8);
  std::memcpy(block.data() + pointers * 8, strings.data(), strings.size());
  return block;
}

// Opens the image at PATH of TREE for running: as the guest user, a regular
// file it may execute. The descriptor, or the negated error.
Outcome open_image(CallContext& ctx, Namespace::Tree tree, const std::string& path,
                   base::UniqueFd& image) {
  // Checked as the guest user (AT_EACCESS: the file-system identity, not
  // the real user the host kernel runs as).
  AsUser as(ctx.process.uid);
  // Not blocking: a FIFO's open would wait for a writer, holding up every guest.
  int fd = ctx.kernel.names().open_file(tree, path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return error(static_cast<std::uint64_t>(-fd));
  image.reset(fd);
  struct stat st;
  bool runnable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  faccessat(fd, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0;
  if (!runnable) return error(velmora::abi::ERR_ACCES);
  return 0;
}

}  // namespace

std::string check_executable(const std::string& path) {
  // Not blocking, in case PATH is a FIFO.
  base::UniqueFd owned(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!owned.valid()) return std::strerror(errno);
  int fd = owned.get();
  Elf64_Ehdr header;
  if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF file";
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_X86_64)
    return "not an x86-64 ELF file";
  if (header.e_type != ET_EXEC) return "not a velmora executable (position-independent)";
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
    return "no program headers";
  std::vector<Elf64_Phdr> phdrs(header.e_phnum);
  if (!read_at(fd, phdrs.data(), phdrs.size() * sizeof(Elf64_Phdr),
               static_cast<off_t>(header.e_phoff)))
    return "truncated program headers";
  for (const Elf64_Phdr& ph : phdrs) {
    if (ph.p_type == PT_INTERP) return "not a velmora executable (needs an interpreter)";
    if (ph.p_type == PT_DYNAMIC) return "not a velmora executable (dynamically linked)";
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  return check_segments(phdrs, static_cast<std::uint64_t>(st.st_size));
}

bool set_entry_registers(const trap::GuestThread& thread, bool has_environment) {
  trap::Registers regs{};
  if (!thread.get_registers(regs)) return false;
  // The host's initial stack: argc, argv..., 0, envp..., 0, auxv pairs.
  std::uint64_t argc = 0;
  if (!thread.read(regs.rsp, &argc, sizeof argc)) return false;
  std::uint64_t argv = regs.rsp + 8;
  std::uint64_t envp = argv + (argc + 1) * 8;
  std::uint64_t cursor = envp;
  for (std::uint64_t word = 1; word != 0; cursor += 8) {
    if (!thread.read(cursor, &word, sizeof word)) return false;
  }
  std::uint64_t phdr = 0, phnum = 0;
  for (std::uint64_t pair[2] = {1, 0}; pair[0] != AT_NULL; cursor += 16) {
    if (!thread.read(cursor, pair, sizeof pair)) return false;
    if (pair[0] == AT_PHDR) phdr = pair[1];
    if (pair[0] == AT_PHNUM) phnum = pair[1];
  }
  regs.rdi = argc;
  regs.rsi = argv;
  regs.rdx = phdr;
  regs.rcx = phnum;
  regs.r8 = has_environment ? envp : 0;
  return thread.set_registers(regs);
}

using namespace velmora::abi;

Outcome exec_program(CallContext& ctx, Thread& t, const std::string& path,
                     const std::vector<std::string>& argv, const std::vector<std::string>& envp,
                     bool has_environment) {
  Process& p = ctx.process;
  // The host hands an exec made by another thread than the first that thread's id
  // midway, which its tracing cannot follow: such a thread must fork first.
  if (t.tracee->pid() != p.host_pid) return error(ERR_NOSYS);
  std::optional<PathTarget> target = classify_path(path, p.cwd);
  if (!target || (target->kind != PathTarget::RootTree && target->kind != PathTarget::InitfsTree))
    return error(ERR_NOENT);
  Namespace::Tree tree =
      target->kind == PathTarget::InitfsTree ? Namespace::Tree::Initfs : Namespace::Tree::Root;
  base::UniqueFd image;
  if (Outcome o = open_image(ctx, tree, target->rest, image); *o < 0) return o;
  // Everything that can refuse the call is checked before the old image goes.
  std::string host_path =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(image.get());
  if (!check_executable("/proc/self/fd/" + std::to_string(image.get())).empty())
    return error(ERR_NOEXEC);
  // Lay the host call's arguments out in fresh guest memory, then exec.
  std::vector<char> probe = host_exec_block(0, host_path, argv, envp);
  std::uint64_t size = (probe.size() + PAGE - 1) & ~(PAGE - 1);
  std::optional<std::int64_t> scratch =
      t.tracee->inject(SYS_mmap, {0, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                  static_cast<std::uint64_t>(-1), 0});
  p.mappings_changed();
  if (!scratch || *scratch < 0) return error(ERR_NOMEM);
  std::uint64_t base = static_cast<std::uint64_t>(*scratch);
  std::vector<char> block = host_exec_block(base, host_path, argv, envp);
  std::size_t pointers = argv.size() + 1 + envp.size() + 1;
  if (!t.tracee->write(base, block.data(), block.size())) return error(ERR_FAULT);
  std::uint64_t path_at = base + pointers * 8;
  std::optional<std::int64_t> result =
      t.tracee->inject_exec(SYS_execve, {path_at, base, base + (argv.size() + 1) * 8});
  image.reset();
  if (!result) {
    // Past the point where the old image was given up: a fault before the
    // new one's entry is this process's death.
    ctx.kernel.terminate(p, -static_cast<std::int64_t>(SIGNAL_SEGV));
    return 0;
  }
  if (*result < 0) {
    t.tracee->inject(SYS_munmap, {base, size});
    return host_error(static_cast<int>(-*result));
  }
  // A new image: caught signals go back to their defaults, the break and
  // the decoded instructions belong to the old one. The other threads are gone, and
  // the caller goes on as the host group's leader.
  ctx.kernel.keep_only_thread(p, t);
  for (SignalAction& action : p.signals)
    if (action.handler != SIGNAL_IGNORE) action = {};
  p.break_start = p.break_now = 0;
  p.port_decodes.clear();
  p.name = argv.empty() ? path : argv[0];
  if (!set_entry_registers(*t.tracee, has_environment))
    ctx.kernel.terminate(p, -static_cast<std::int64_t>(SIGNAL_SEGV));
  return 0;
}

}  // namespace kernel

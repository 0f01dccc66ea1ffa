#include "exec.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kernel {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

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

}  // namespace

std::string check_executable(const std::string& path) {
  // Not blocking, in case PATH is a FIFO.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  FdCloser closer{fd};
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

bool set_entry_registers(const trap::Tracee& tracee, bool has_environment) {
  trap::Registers regs{};
  if (!tracee.get_registers(regs)) return false;
  // The host's initial stack: argc, argv..., 0, envp..., 0, auxv pairs.
  std::uint64_t argc = 0;
  if (!tracee.read(regs.rsp, &argc, sizeof argc)) return false;
  std::uint64_t argv = regs.rsp + 8;
  std::uint64_t envp = argv + (argc + 1) * 8;
  std::uint64_t cursor = envp;
  for (std::uint64_t word = 1; word != 0; cursor += 8) {
    if (!tracee.read(cursor, &word, sizeof word)) return false;
  }
  std::uint64_t phdr = 0, phnum = 0;
  for (std::uint64_t pair[2] = {1, 0}; pair[0] != AT_NULL; cursor += 16) {
    if (!tracee.read(cursor, pair, sizeof pair)) return false;
    if (pair[0] == AT_PHDR) phdr = pair[1];
    if (pair[0] == AT_PHNUM) phnum = pair[1];
  }
  regs.rdi = argc;
  regs.rsi = argv;
  regs.rdx = phdr;
  regs.rcx = phnum;
  regs.r8 = has_environment ? envp : 0;
  return tracee.set_registers(regs);
}

}  // namespace kernel

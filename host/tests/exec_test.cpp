#include "kernel/exec.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ExecTest, AcceptsOnlyStaticExecutables) {
  // The host's own dynamically linked tools are not velmora executables.
  EXPECT_NE(kernel::check_executable("/bin/sh"), "");
  EXPECT_EQ(kernel::check_executable("/etc/passwd"), "not an ELF file");
  EXPECT_NE(kernel::check_executable("/nonexistent/program"), "");
  EXPECT_EQ(kernel::check_executable(VELMORA_STATIC_PROGRAM), "");
}

}  // namespace

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "trap/tracee.hpp"

namespace {

// One loadable segment at VADDR covering the whole file, entry at its end.
std::string write_image(std::uint64_t vaddr) {
  struct Image {
    Elf64_Ehdr header;
    Elf64_Phdr segment;
    unsigned char code[4];
  } image{};
  std::memcpy(image.header.e_ident, ELFMAG, SELFMAG);
  image.header.e_ident[EI_CLASS] = ELFCLASS64;
  image.header.e_ident[EI_DATA] = ELFDATA2LSB;
  image.header.e_ident[EI_VERSION] = EV_CURRENT;
  image.header.e_type = ET_EXEC;
  image.header.e_machine = EM_X86_64;
  image.header.e_version = EV_CURRENT;
  image.header.e_phoff = offsetof(Image, segment);
  image.header.e_ehsize = sizeof(Elf64_Ehdr);
  image.header.e_phentsize = sizeof(Elf64_Phdr);
  image.header.e_phnum = 1;
  image.header.e_entry = vaddr + offsetof(Image, code);
  image.segment = {PT_LOAD, PF_R | PF_X, 0, vaddr, vaddr, sizeof image, sizeof image, 4096};
  std::string path = testing::TempDir() + "image-" + std::to_string(getpid()) + "-" +
                     std::to_string(vaddr);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(&image), sizeof image);
  return path;
}

// An image Linux fails to map after giving up the old one is refused by the
// check; started anyway, it is a failed start, not a process left faulting.
TEST(ExecTest, ImageThatCannotBeMappedIsRefusedAndDoesNotStart) {
  std::string path = write_image(0);
  EXPECT_NE(kernel::check_executable(path), "");
  std::string error;
  pid_t pid = trap::spawn_traced(path, {path}, error);
  EXPECT_EQ(pid, -1);
  EXPECT_NE(error, "");
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, __WALL);
  }
  std::remove(path.c_str());
  std::string sound = write_image(0x400000);
  EXPECT_EQ(kernel::check_executable(sound), "");
  std::remove(sound.c_str());
}

}  // namespace

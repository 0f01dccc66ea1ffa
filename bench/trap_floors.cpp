/*
 * Times two ways of handing an event over and back: a byte piped to a forked child and returned,
 * and a port read that makes a KVM guest exit to this process. Both repeat the event COUNT times
 * and return the mean in microseconds. The KVM path writes page tables, a GDT and a tiny loop into
 * guest memory, then loads the vCPU's registers so that it starts directly in 64-bit ring 3, with
 * no boot code. A failed setup gives 0 from the pipe path, and an empty optional plus a reason
 * from the KVM path.
 */
#include "trap_floors.hpp"

#include <fcntl.h>
#include <linux/kvm.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double us_per(Clock::time_point start, long count) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
         static_cast<double>(count);
}

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string failed(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The guest: 4 MiB of memory from physical address 0, mapped one to one by two
// 2 MiB pages that ring 3 may use; tables and code at fixed places in it.
constexpr std::uint64_t GUEST_MEMORY = 4u << 20;
// Each table starts on a 4 KiB boundary, because the low 12 bits of an entry that points to it
// hold flags.
constexpr std::uint64_t PML4 = 0x1000;
constexpr std::uint64_t PDPT = 0x2000;
constexpr std::uint64_t PAGE_DIRECTORY = 0x3000;
constexpr std::uint64_t GDT = 0x4000;
constexpr std::uint64_t CODE = 0x200000;
constexpr std::uint64_t STACK = 0x300000;
constexpr std::uint16_t PORT = 0x3f8;

// Ring 3 reaches a page only if the user bit is set at every level, so the upper tables carry
// these flags too.
constexpr std::uint64_t PRESENT_WRITABLE_USER = 0x7;
constexpr std::uint64_t LARGE_PAGE = 0x80;
// Null, kernel code, kernel data, user data, user 64-bit code.
constexpr std::uint64_t GDT_ENTRIES[] = {0, 0x00af9b000000ffff, 0x00cf93000000ffff,
                                         0x00cff3000000ffff, 0x00affb000000ffff};
// A selector is the descriptor's byte offset in the GDT plus the privilege level: entry 3 is at
// 0x18, and ring 3 makes it 0x1b.
constexpr std::uint16_t USER_DATA = 0x18 | 3;
constexpr std::uint16_t USER_CODE = 0x20 | 3;
// in al, dx; jmp back to it.
constexpr std::uint8_t PORT_LOOP[] = {0xec, 0xeb, 0xfd};

constexpr std::uint64_t CR0_PE_MP_ET_NE_WP_AM_PG = 0x80050033;
constexpr std::uint64_t CR4_PAE = 0x20;
constexpr std::uint64_t EFER_LME_LMA = 0x500;
constexpr std::uint64_t RFLAGS_RESERVED = 0x2;
// With I/O privilege level 3, ring 3 may read the port directly; otherwise the read would fault
// inside the guest.
constexpr std::uint64_t RFLAGS_IOPL3 = 0x3000;

// Fills in the state a segment register holds once loaded, since no guest instruction loads it
// from the GDT. A 64-bit code segment needs l set and db clear.
kvm_segment flat_segment(std::uint16_t selector, bool code) {
  kvm_segment s{};
  s.selector = selector;
  s.limit = 0xffffffff;
  s.present = 1;
  s.dpl = 3;
  s.s = 1;
  s.g = 1;
  s.type = code ? 0xb : 0x3;
  s.l = code ? 1 : 0;
  s.db = code ? 0 : 1;
  return s;
}

// Owns the guest's memory for one VM. bytes() is null when the mapping failed, so check it before
// words() or lay_out().
class VmMemory {
 public:
  VmMemory() {
    void* mapped = mmap(nullptr, GUEST_MEMORY, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped != MAP_FAILED) bytes_ = static_cast<std::uint8_t*>(mapped);
  }
  ~VmMemory() {
    if (bytes_) munmap(bytes_, GUEST_MEMORY);
  }
  VmMemory(const VmMemory&) = delete;
  VmMemory& operator=(const VmMemory&) = delete;

  std::uint8_t* bytes() const { return bytes_; }
  std::uint64_t* words(std::uint64_t address) const {
    return reinterpret_cast<std::uint64_t*>(bytes_ + address);
  }

 private:
  std::uint8_t* bytes_ = nullptr;
};

void lay_out(const VmMemory& memory) {
  memory.words(PML4)[0] = PDPT | PRESENT_WRITABLE_USER;
  memory.words(PDPT)[0] = PAGE_DIRECTORY | PRESENT_WRITABLE_USER;
  // 4 MiB >> 21 gives two entries, mapping 0 and 0x200000; the second page holds both code and
  // stack. Other entries stay zero, thus not present, as anonymous memory starts zeroed.
  for (std::uint64_t i = 0; i < GUEST_MEMORY >> 21; ++i)
    memory.words(PAGE_DIRECTORY)[i] = (i << 21) | PRESENT_WRITABLE_USER | LARGE_PAGE;
  std::memcpy(memory.words(GDT), GDT_ENTRIES, sizeof GDT_ENTRIES);
  std::memcpy(memory.bytes() + CODE, PORT_LOOP, sizeof PORT_LOOP);
}

// The header of KVM's CPUID list, followed by its entries. Compiled as C++, the
// kernel's own header gives that struct another size, and so the ioctls built from
// it other numbers, which KVM refuses.
struct CpuidList {
  // On the way in, the room in the buffer; on return, the number of entries KVM filled in. The
  // same buffer can therefore go straight to SET_CPUID.
  std::uint32_t count;
  std::uint32_t padding;
};
static_assert(sizeof(CpuidList) == 8);
constexpr unsigned long GET_SUPPORTED_CPUID = _IOWR(KVMIO, 0x05, CpuidList);
constexpr unsigned long SET_CPUID = _IOW(KVMIO, 0x90, CpuidList);

// Long mode needs the CPU features KVM offers, long mode among them, set first.
bool set_cpuid(int kvm, int vcpu, std::string& why) {
  constexpr std::uint32_t MAX_ENTRIES = 256;
  std::vector<std::uint8_t> buffer(sizeof(CpuidList) + MAX_ENTRIES * sizeof(kvm_cpuid_entry2));
  reinterpret_cast<CpuidList*>(buffer.data())->count = MAX_ENTRIES;
  if (ioctl(kvm, GET_SUPPORTED_CPUID, buffer.data()) < 0)
    return why = failed("supported CPUID"), false;
  if (ioctl(vcpu, SET_CPUID, buffer.data()) < 0) return why = failed("set CPUID"), false;
  return true;
}

bool enter_ring3(int vcpu, std::string& why) {
  // Read first, so that the fields not set below keep the values KVM gave them.
  kvm_sregs sregs{};
  if (ioctl(vcpu, KVM_GET_SREGS, &sregs) < 0) return why = failed("get special registers"), false;
  sregs.cr0 = CR0_PE_MP_ET_NE_WP_AM_PG;
  sregs.cr3 = PML4;
  sregs.cr4 = CR4_PAE;
  sregs.efer = EFER_LME_LMA;
  sregs.cs = flat_segment(USER_CODE, true);
  for (kvm_segment* s : {&sregs.ss, &sregs.ds, &sregs.es, &sregs.fs, &sregs.gs})
    *s = flat_segment(USER_DATA, false);
  sregs.gdt.base = GDT;
  // The limit is the offset of the last valid byte: five 8-byte entries give 39.
  sregs.gdt.limit = sizeof GDT_ENTRIES - 1;
  if (ioctl(vcpu, KVM_SET_SREGS, &sregs) < 0) return why = failed("long mode"), false;
  kvm_regs regs{};
  regs.rip = CODE;
  regs.rsp = STACK;
  regs.rdx = PORT;
  regs.rflags = RFLAGS_RESERVED | RFLAGS_IOPL3;
  if (ioctl(vcpu, KVM_SET_REGS, &regs) < 0) return why = failed("registers"), false;
  return true;
}

}  // namespace

double hand_over_us(long count) {
  int there[2];
  int back[2];
  if (pipe(there) != 0 || pipe(back) != 0) return 0;
  pid_t child = fork();
  if (child < 0) {
    for (int fd : {there[0], there[1], back[0], back[1]}) close(fd);
    return 0;
  }
  if (child == 0) {
    // Its own ends closed, so that the parent's going is an end of file here.
    close(there[1]);
    close(back[0]);
    char byte = 0;
    while (read(there[0], &byte, 1) == 1 && write(back[1], &byte, 1) == 1) {
    }
    // Skips the exit handlers and the flush of stdio buffers copied from the parent, which would
    // print pending output twice.
    _exit(0);
  }
  close(there[0]);
  close(back[1]);
  char byte = 0;
  Clock::time_point start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (write(there[1], &byte, 1) != 1 || read(back[0], &byte, 1) != 1) break;
  }
  double us = us_per(start, count);
  // This must come before the wait: the child leaves its loop only when its read sees the end of
  // file.
  close(there[1]);
  close(back[0]);
  waitpid(child, nullptr, 0);
  return us;
}

std::optional<double> kvm_port_exit_us(long count, std::string& why) {
  base::UniqueFd kvm(open("/dev/kvm", O_RDWR | O_CLOEXEC));
  if (!kvm.valid()) return why = failed("/dev/kvm"), std::nullopt;
  base::UniqueFd vm(ioctl(kvm.get(), KVM_CREATE_VM, 0));
  if (!vm.valid()) return why = failed("create a VM"), std::nullopt;
  VmMemory memory;
  if (!memory.bytes()) return why = failed("guest memory"), std::nullopt;
  lay_out(memory);
  kvm_userspace_memory_region region{};
  region.memory_size = GUEST_MEMORY;
  region.userspace_addr = reinterpret_cast<std::uint64_t>(memory.bytes());
  if (ioctl(vm.get(), KVM_SET_USER_MEMORY_REGION, &region) < 0)
    return why = failed("guest memory region"), std::nullopt;
  base::UniqueFd vcpu(ioctl(vm.get(), KVM_CREATE_VCPU, 0));
  if (!vcpu.valid()) return why = failed("create a vCPU"), std::nullopt;
  int run_size = ioctl(kvm.get(), KVM_GET_VCPU_MMAP_SIZE, 0);
  if (run_size <= 0) return why = failed("vCPU state size"), std::nullopt;
  void* mapped = mmap(nullptr, static_cast<std::size_t>(run_size), PROT_READ | PROT_WRITE,
                      MAP_SHARED, vcpu.get(), 0);
  if (mapped == MAP_FAILED) return why = failed("vCPU state"), std::nullopt;
  auto* run = static_cast<kvm_run*>(mapped);
  std::optional<double> us;
  if (set_cpuid(kvm.get(), vcpu.get(), why) && enter_ring3(vcpu.get(), why)) {
    // One guest port read. The next KVM_RUN first completes the pending read, then the guest jumps
    // back and exits again, so each call costs one exit. Any other exit reason or port ends the
    // measurement.
    auto exit_once = [&] {
      if (ioctl(vcpu.get(), KVM_RUN, 0) < 0) return why = failed("run"), false;
      if (run->exit_reason != KVM_EXIT_IO || run->io.port != PORT)
        return why = "the guest stopped for reason " + std::to_string(run->exit_reason), false;
      return true;
    };
    // The first exits pay for building the guest's mappings.
    bool ok = true;
    for (int i = 0; ok && i < 1000; ++i) ok = exit_once();
    Clock::time_point start = Clock::now();
    for (long i = 0; ok && i < count; ++i) ok = exit_once();
    if (ok) us = us_per(start, count);
  }
  // Reached after a failed setup or run as well, with the result still empty.
  munmap(mapped, static_cast<std::size_t>(run_size));
  return us;
}

}  // namespace bench

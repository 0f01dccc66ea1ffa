// Thread-local storage of the main thread, and the block layout new threads copy.
#include <stdint.h>
#include <unistd.h>

#include "internal/syscall.hpp"
#include "internal/text.hpp"
#include "internal/tls.hpp"

extern "C" {
libc::TlsLayout __libc_tls_layout;
libc::ThreadDescriptor __libc_main_thread;

// The ELF header, when the linker maps it; used when the kernel passes no program headers.
extern const unsigned char __ehdr_start[] __attribute__((weak, visibility("hidden")));
}

namespace libc {
namespace {

constexpr uint32_t kPtTls = 7;
constexpr size_t kProgramHeaderSize = 56;
constexpr size_t kDefaultBlockAlign = 16;
constexpr size_t kControlBlockSize = sizeof(ControlBlock);
constexpr size_t kStaticAreaSize = 4096;

alignas(kDefaultBlockAlign) unsigned char static_area[kStaticAreaSize];

struct ProgramHeaders {
  const unsigned char* first;
  unsigned long count;
};

template <typename T>
T load(const unsigned char* at) {
  T value;
  copy_bytes(&value, at, sizeof value);
  return value;
}

// Rounds up to a multiple of align, which must not be zero: 20 with align 8 gives 27 / 8 * 8 = 24.
size_t align_up(size_t value, size_t align) {
  return (value + align - 1) / align * align;
}

ProgramHeaders find_program_headers(const void* phdrs, unsigned long phnum) {
  if (phdrs != nullptr) return {static_cast<const unsigned char*>(phdrs), phnum};
  // The weak symbol has address zero when the linker did not define it; a count of 0 then yields a
  // layout without thread-local data.
  if (__ehdr_start == nullptr) return {nullptr, 0};
  auto offset = load<uint64_t>(__ehdr_start + 32);  // e_phoff
  auto count = load<uint16_t>(__ehdr_start + 56);   // e_phnum
  return {__ehdr_start + offset, count};
}

// Sizes one block from the first thread-local segment header; without such a header the data size
// stays 0 and the area still has room for a control block.
TlsLayout compute_layout(ProgramHeaders headers) {
  TlsLayout layout{};
  size_t tls_align = 1;
  layout.block_align = kDefaultBlockAlign;
  for (unsigned long i = 0; i < headers.count; ++i) {
    const unsigned char* header = headers.first + i * kProgramHeaderSize;
    if (load<uint32_t>(header) != kPtTls) continue;
    layout.image = reinterpret_cast<const void*>(load<uint64_t>(header + 16));  // p_vaddr
    layout.file_size = load<uint64_t>(header + 32);
    layout.memory_size = load<uint64_t>(header + 40);
    auto align = load<uint64_t>(header + 48);
    if (align > 1) {
      tls_align = align;
      if (align > layout.block_align) layout.block_align = align;
    }
    break;
  }
  layout.memory_size = align_up(layout.memory_size, tls_align);
  // prepare_tls may skip up to block_align - 1 bytes to align the thread pointer; the spare
  // block_align bytes keep the control block inside the area.
  layout.area_size = layout.memory_size + layout.block_align + kControlBlockSize;
  return layout;
}

}  // namespace

// Places the data so that it ends exactly at the thread pointer, where the control block starts.
// With 24 bytes of data, alignment 16 and an area at 0x1000, tp is 0x1018 rounded up to 0x1020 and
// the data starts at 0x1008.
void* prepare_tls(void* area, ThreadDescriptor* self) {
  const TlsLayout& layout = __libc_tls_layout;
  auto start = reinterpret_cast<uintptr_t>(area);
  uintptr_t tp = align_up(start + layout.memory_size, layout.block_align);
  auto* data = reinterpret_cast<unsigned char*>(tp - layout.memory_size);
  copy_bytes(data, layout.image, layout.file_size);
  zero_bytes(data + layout.file_size, layout.memory_size - layout.file_size);
  auto* control = reinterpret_cast<ControlBlock*>(tp);
  zero_bytes(control, sizeof *control);
  control->self = control;
  control->descriptor = self;
  return reinterpret_cast<void*>(tp);
}

}  // namespace libc

extern "C" void __libc_init_tls(const void* phdrs, unsigned long phnum) {
  // Must be stored before prepare_tls runs, which reads its sizes from this global.
  __libc_tls_layout = libc::compute_layout(libc::find_program_headers(phdrs, phnum));
  void* area = libc::static_area;
  if (__libc_tls_layout.area_size > libc::kStaticAreaSize) {
    // A failing sbrk would store errno in the very block it could not provide, so a
    // program whose thread-local data does not fit in memory cannot start at all.
    area = sbrk(static_cast<long>(__libc_tls_layout.area_size));
  }
  void* tp = libc::prepare_tls(area, &__libc_main_thread);
  // Thread-local variables such as errno are reached through this pointer, so none may be touched
  // before this call.
  libc::syscall1(libc::abi::SYS_SET_THREAD_POINTER, libc::word(tp));
  __libc_main_thread.tid = static_cast<int32_t>(libc::syscall0(libc::abi::SYS_GETTID));
}

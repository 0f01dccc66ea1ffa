// Device rights of drivers: iopl, phys_alloc, phys_map, pci_config, and the
// opening of interrupt lines. All of them belong to user 0 alone, so a user
// program cannot reach the hardware around its driver.
#include <sys/mman.h>
#include <sys/syscall.h>

#include "syscalls.hpp"

namespace syscalls {

using namespace velmora::abi;

namespace {

bool superuser(Context& ctx) { return ctx.process.uid == 0; }

constexpr std::uint64_t PAGE = hw::PhysicalMemory::PAGE;

}  // namespace

Outcome sys_iopl(Context& ctx) {
  if (!superuser(ctx)) return error(ERR_PERM);
  // Only records the right in the process; no host call is made here.
  ctx.process.io_rights = true;
  return 0;
}

Outcome sys_phys_alloc(Context& ctx) {
  if (!superuser(ctx)) return error(ERR_PERM);
  if (ctx.arg(0) == 0) return error(ERR_INVAL);
  std::optional<std::uint64_t> phys = ctx.kernel.machine().memory().allocate(ctx.arg(0));
  if (!phys) return error(ERR_NOMEM);
  // The answer is a physical address, which the driver cannot dereference until phys_map gives it
  // a mapping.
  return static_cast<std::int64_t>(*phys);
}

Outcome sys_phys_map(Context& ctx) {
  if (!superuser(ctx)) return error(ERR_PERM);
  std::uint64_t phys = ctx.arg(0);
  std::uint64_t size = ctx.arg(1);
  hw::PhysicalMemory& memory = ctx.kernel.machine().memory();
  if (size == 0 || !memory.allocated(phys, size)) return error(ERR_INVAL);
  // mmap takes whole pages only, so the range is widened and the answer moved back to the byte
  // asked for. With 4096-byte pages, offset 0x1800 and size 0x1000 give page_offset 0x1000 and
  // length 0x2000, and the result is the mapped address plus 0x800.
  std::uint64_t offset = phys - hw::PhysicalMemory::BASE;
  std::uint64_t page_offset = offset & ~(PAGE - 1);
  std::uint64_t length = (offset + size - page_offset + PAGE - 1) & ~(PAGE - 1);
  // The call runs inside the guest, so GUEST_MEMORY_FD must be open there. MAP_SHARED lets stores
  // reach the common memory instead of a private copy.
  std::optional<std::int64_t> address = ctx.process.tracee->inject(
      SYS_mmap, {0, length, PROT_READ | PROT_WRITE, MAP_SHARED,
                 static_cast<std::uint64_t>(kernel::GUEST_MEMORY_FD), page_offset});
  ctx.process.mappings_changed();
  if (!address || *address < 0) return error(ERR_NOMEM);
  return *address + static_cast<std::int64_t>(offset - page_offset);
}

Outcome sys_pci_config(Context& ctx) {
  if (!superuser(ctx)) return error(ERR_PERM);
  std::uint64_t address = ctx.arg(0);
  // Checked at full 64-bit width, before the casts below drop the upper half.
  if (!hw::PciBus::valid_address(address)) return error(ERR_INVAL);
  hw::PciBus& pci = ctx.kernel.machine().pci();
  if (ctx.arg(2)) {
    std::uint32_t value = static_cast<std::uint32_t>(ctx.arg(1));
    pci.write(static_cast<std::uint32_t>(address), value);
    // A write answers with the value given, not with what the register reads back.
    return value;
  }
  return pci.read(static_cast<std::uint32_t>(address));
}

}  // namespace syscalls

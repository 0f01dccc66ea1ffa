// "irq:N": one interrupt line as a descriptor. A read of 8 bytes waits for
// the line and masks it; writing the 8 bytes back acknowledges it.
#pragma once

#include "file.hpp"
#include "hw/interrupts.hpp"

namespace kernel {

class IrqFile : public OpenFile {
 public:
  static constexpr std::uint64_t TOKEN_SIZE = 8;

  IrqFile(hw::InterruptLines& lines, int line, bool nonblocking)
      : lines_(lines), line_(line), nonblocking_(nonblocking) {}
  Outcome read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) override;
  Outcome stat(CallContext& ctx, velmora::abi::StatRecord& record) override;
  std::uint16_t poll_events() override;

 private:
  hw::InterruptLines& lines_;
  int line_;
  bool nonblocking_;
};

}  // namespace kernel

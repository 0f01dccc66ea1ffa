// The PC's two legacy IDE channels and their drives, as a device model.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "events.hpp"
#include "interrupts.hpp"
#include "ports.hpp"

namespace hw {

// One drive position. Faults count the drive's commands from 1.
struct DriveSpec {
  enum Kind { None, Disk, Packet } kind = None;
  std::string image;                    // Disk: a raw image file, 512-byte sectors
  std::uint64_t error_on_command = 0;   // that command ends with the error bit; 0: never
  std::uint64_t stuck_from_command = 0; // from that command on, busy never clears; 0: never
};

// Positions in this order: primary master, primary slave, secondary master,
// secondary slave.
constexpr int IDE_POSITIONS = 4;
const char* ide_position_name(int position);
int ide_position_by_name(const std::string& name);  // -1 if unknown

struct IdeOptions {
  std::array<DriveSpec, IDE_POSITIONS> drives;
};

class IdeController {
 public:
  IdeController(EventQueue& events, InterruptLines& irqs, PortMap& ports);
  ~IdeController();
  // Opens the images and claims the ports of both channels; false with ERROR if an image
  // cannot be used.
  bool attach(const IdeOptions& options, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hw

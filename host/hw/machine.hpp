// The emulated PC: port space, PCI bus 0, interrupt lines, DMA memory and
// the device models plugged into them.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ac97.hpp"
#include "events.hpp"
#include "ide.hpp"
#include "interrupts.hpp"
#include "net/net_options.hpp"
#include "pci.hpp"
#include "physical_memory.hpp"
#include "ports.hpp"

namespace hw {

class VirtioNet;

struct MachineOptions {
  IdeOptions ide;
  std::set<int> irq_off;                    // lines that cannot be opened
  std::uint64_t memory_size = 64ull << 20;  // DMA memory
  net::NetOptions net;                      // the network device, if any
  AudioOptions audio;                       // the audio controller, if any
};

class Machine {
 public:
  explicit Machine(EventQueue& events);
  ~Machine();
  bool build(const MachineOptions& options, std::string& error);

  PortMap& ports() { return ports_; }
  PciBus& pci() { return pci_; }
  InterruptLines& interrupts() { return interrupts_; }
  PhysicalMemory& memory() { return memory_; }
  EventQueue& events() { return events_; }
  Ac97* audio() { return audio_.get(); }
  // Frames the network device has moved either way so far (0 without one).
  std::uint64_t net_traffic() const;
  // Whether a driver may open interrupt LINE.
  bool line_available(int line) const;
  // Host descriptors the device models wait on, for the kernel loop to poll,
  // and the devices' turn to take what arrived on them.
  std::vector<int> device_fds() const;
  // Descriptor FD of device_fds() polled readable (or hung up): the next service reads it.
  void wire_readable(int fd);
  void service_devices();
  // A device holds output its back end could not take yet: service again soon.
  bool output_waiting() const;

 private:
  bool add_network(const net::NetOptions& options, std::string& error);
  bool add_audio(const AudioOptions& options, std::string& error);

  EventQueue& events_;
  PortMap ports_;
  PciBus pci_;
  InterruptLines interrupts_;
  PhysicalMemory memory_;
  std::set<int> irq_off_;
  std::vector<std::unique_ptr<PciFunction>> chipset_;
  std::unique_ptr<IdeController> ide_;
  std::unique_ptr<VirtioNet> net_;
  // Until a poll says otherwise, a wire may hold frames.
  bool net_readable_ = true;
  std::unique_ptr<Ac97> audio_;
};

}  // namespace hw

/*
 * Assembles the emulated PC and links the kernel loop to its network device. Building creates the
 * DMA memory first, then the chipset functions, then the IDE, network and audio devices, and stops
 * at the first failure. Afterwards wire_readable notes that input has arrived, and service_devices
 * hands that note to the network device.
 */
#include "machine.hpp"

#include <utility>

#include "virtio_net.hpp"

namespace hw {

namespace {

// The i440FX/PIIX3 chipset functions every PC of this kind shows on bus 0.
constexpr PciFunction::Identity HOST_BRIDGE{0x8086, 0x1237, 0x06, 0x00, 0x00};
constexpr PciFunction::Identity ISA_BRIDGE{0x8086, 0x7000, 0x06, 0x01, 0x00};
// IDE in legacy mode on both channels (fixed ports), bus-master capable.
constexpr PciFunction::Identity IDE_FUNCTION{0x8086, 0x7010, 0x01, 0x01, 0x80};
constexpr std::uint32_t IDE_BUS_MASTER_PORTS = 0xC000;

}  // namespace

Machine::Machine(EventQueue& events) : events_(events) {}

// Defined here because the header only declares VirtioNet, and destroying net_ needs the complete
// type.
Machine::~Machine() = default;

bool Machine::build(const MachineOptions& options, std::string& error) {
  irq_off_ = options.irq_off;
  if (!memory_.create(options.memory_size, error)) return false;

  // The bus stores plain pointers while chipset_ owns the functions. Growth of the vector moves
  // the owning pointers, not the objects, so the addresses on the bus stay valid.
  auto add = [&](std::uint8_t slot, std::uint8_t function, const PciFunction::Identity& id) {
    chipset_.push_back(std::make_unique<PciFunction>(id));
    pci_.add(slot, function, chipset_.back().get());
    return chipset_.back().get();
  };
  add(0, 0, HOST_BRIDGE);
  // Without the multifunction bit on function 0, a scan may skip the IDE function at 1.1.
  add(1, 0, ISA_BRIDGE)->set_multifunction();
  PciFunction* ide = add(1, 1, IDE_FUNCTION);
  ide->set_bar(4, 16, true, IDE_BUS_MASTER_PORTS);

  ide_ = std::make_unique<IdeController>(events_, interrupts_, ports_);
  if (!ide_->attach(options.ide, error)) return false;
  return add_network(options.net, error) && add_audio(options.audio, error);
}

bool Machine::add_audio(const AudioOptions& options, std::string& error) {
  // No output path means a machine without audio, which counts as success.
  if (options.wav_path.empty()) return true;
  audio_ = std::make_unique<Ac97>(events_, ports_, interrupts_, memory_, options);
  if (!audio_->attach(error)) return false;
  pci_.add(5, 0, audio_.get());
  return true;
}

bool Machine::add_network(const net::NetOptions& options, std::string& error) {
  if (options.backend == net::NetOptions::Backend::Absent) return true;
  std::unique_ptr<net::FrameBackend> wire = net::open_backend(options, error);
  if (!wire) return false;
  net_ = std::make_unique<VirtioNet>(ports_, interrupts_, memory_, options, std::move(wire));
  pci_.add(3, 0, net_.get());
  return true;
}

std::vector<int> Machine::device_fds() const {
  std::vector<int> fds;
  if (net_ && net_->poll_fd() >= 0) fds.push_back(net_->poll_fd());
  return fds;
}

void Machine::wire_readable(int fd) {
  if (net_ && fd == net_->poll_fd()) net_readable_ = true;
}

void Machine::service_devices() {
  // The flag is cleared as it is read, so one readable poll is reported to one service call. The
  // device is serviced even when the flag is false.
  if (net_) net_->service(std::exchange(net_readable_, false));
}

std::uint64_t Machine::net_traffic() const {
  return net_ ? net_->counters().tx_frames + net_->counters().rx_frames : 0;
}

bool Machine::output_waiting() const {
  return net_ && net_->output_waiting();
}

bool Machine::line_available(int line) const {
  return InterruptLines::valid(line) && irq_off_.count(line) == 0;
}

}  // namespace hw

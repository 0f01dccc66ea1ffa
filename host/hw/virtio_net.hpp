// A legacy virtio network device on PCI: the register block in I/O BAR0,
// a receive queue (0) and a transmit queue (1), and a frame back end as its
// wire. A driver that breaks the queue rules stops the device until it
// resets it; the device never follows a bad index or address.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interrupts.hpp"
#include "net/frame_backend.hpp"
#include "net/net_options.hpp"
#include "pci.hpp"
#include "physical_memory.hpp"
#include "ports.hpp"
#include "virtio_queue.hpp"

namespace hw {

class VirtioNet : public PciFunction, public PortDevice {
 public:
  static constexpr std::uint16_t DEFAULT_PORTS = 0xC040;
  static constexpr std::uint32_t PORT_COUNT = 32;  // legacy header and the MAC
  static constexpr std::uint32_t FEATURE_MAC = 1u << 5;
  static constexpr std::size_t NET_HEADER_SIZE = 10;

  struct Counters {
    std::uint64_t tx_frames = 0;     // handed to the back end
    std::uint64_t tx_lost = 0;       // the back end did not take them
    std::uint64_t tx_malformed = 0;  // shorter than the header, or too long
    std::uint64_t rx_frames = 0;     // placed in receive buffers
    std::uint64_t rx_no_buffer = 0;  // dropped: no receive buffer available
    std::uint64_t rx_too_long = 0;   // dropped: longer than the first receive buffer
  };

  VirtioNet(PortMap& ports, InterruptLines& irqs, PhysicalMemory& memory,
            const net::NetOptions& options, std::unique_ptr<net::FrameBackend> wire);
  ~VirtioNet() override;

  std::uint32_t port_in(std::uint16_t port, int size) override;
  void port_out(std::uint16_t port, int size, std::uint32_t value) override;

  // The back end's descriptor for the kernel loop, and what it does when
  // frames may have arrived: sends what waits, and takes in what the wire
  // holds unless the loop knows it holds nothing.
  int poll_fd() const { return wire_->poll_fd(); }
  void service(bool wire_readable = true);
  bool output_waiting() const { return wire_->output_waiting(); }
  // Offers one frame from the wire to the driver's receive buffers.
  void receive_frame(std::span<const std::uint8_t> frame);

  const Counters& counters() const { return counters_; }
  bool stopped() const { return stopped_; }

 protected:
  void on_bar_moved(int index) override;
  void on_command_changed() override;

 private:
  static constexpr std::uint16_t RX_QUEUE = 0;
  static constexpr std::uint16_t TX_QUEUE = 1;

  std::uint8_t read_register_byte(std::uint16_t offset);
  void write_register(std::uint16_t offset, int size, std::uint32_t value);
  void write_status(std::uint8_t value);
  void write_queue_address(std::uint32_t page);
  void notify(std::uint32_t queue);
  virtio::DeviceQueue* selected_queue();

  void remap();
  bool running() const;
  void reset();
  void transmit_pending();
  void transmit_chain(const virtio::Chain& chain);
  bool complete(virtio::DeviceQueue& queue, std::uint16_t head, std::uint32_t written);
  void raise_interrupt();
  void set_isr(std::uint8_t isr);
  void stop(const std::string& why);

  PortMap& ports_;
  InterruptLines& irqs_;
  std::unique_ptr<net::FrameBackend> wire_;
  net::MacAddress mac_;
  int irq_;
  bool hold_tx_;
  std::array<virtio::DeviceQueue, 2> queues_;

  std::uint32_t driver_features_ = 0;
  std::uint16_t queue_select_ = 0;
  std::uint8_t status_ = 0;
  std::uint8_t isr_ = 0;
  bool stopped_ = false;
  std::vector<std::uint16_t> held_tx_;  // heads whose completion is being held
  Counters counters_;
};

}  // namespace hw

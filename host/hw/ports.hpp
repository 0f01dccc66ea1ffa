// The I/O port space: which device model owns which ports.
#pragma once

#include <cstdint>
#include <map>

namespace hw {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // SIZE is 1, 2 or 4; PORT is the first port of the access.
  virtual std::uint32_t port_in(std::uint16_t port, int size) = 0;
  virtual void port_out(std::uint16_t port, int size, std::uint32_t value) = 0;
};

class PortMap {
 public:
  // Gives DEVICE the ports [first, first + count).
  void map(std::uint16_t first, std::uint32_t count, PortDevice* device);
  void unmap(PortDevice* device);
  // Ports nobody owns float high, and writes to them go nowhere.
  std::uint32_t in(std::uint16_t port, int size);
  void out(std::uint16_t port, int size, std::uint32_t value);

 private:
  struct Range {
    std::uint32_t count;
    PortDevice* device;
  };
  PortDevice* owner(std::uint16_t port) const;
  std::map<std::uint16_t, Range> ranges_;  // by first port
};

}  // namespace hw

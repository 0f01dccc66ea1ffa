/*
 * Routes a port access to the device whose range holds its first port.
 */
#include "ports.hpp"

namespace hw {

void PortMap::map(std::uint16_t first, std::uint32_t count, PortDevice* device) {
  ranges_[first] = Range{count, device};
}

void PortMap::unmap(PortDevice* device) {
  for (auto it = ranges_.begin(); it != ranges_.end();) {
    if (it->second.device == device) it = ranges_.erase(it);
    else ++it;
  }
}

PortDevice* PortMap::owner(std::uint16_t port) const {
  // The candidate is the last range starting at or below the port: with ranges at 0x60 and 0xC040,
  // port 0xC045 steps back to 0xC040 and is offset 5 there.
  auto it = ranges_.upper_bound(port);
  if (it == ranges_.begin()) return nullptr;
  --it;
  if (static_cast<std::uint32_t>(port - it->first) >= it->second.count) return nullptr;
  return it->second.device;
}

std::uint32_t PortMap::in(std::uint16_t port, int size) {
  if (PortDevice* device = owner(port)) return device->port_in(port, size);
  return size == 4 ? 0xFFFFFFFFu : (size == 2 ? 0xFFFFu : 0xFFu);
}

void PortMap::out(std::uint16_t port, int size, std::uint32_t value) {
  if (PortDevice* device = owner(port)) device->port_out(port, size, value);
}

}  // namespace hw

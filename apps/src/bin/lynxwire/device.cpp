#include "device.hpp"

#include "fs.hpp"
#include "syntax.hpp"
#include "syscall.hpp"

namespace lynxwire {

namespace {

constexpr std::size_t RECEIVE_BUFFER = 2048;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::uint8_t hex_field(std::string_view field) {
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  if (field.empty()) return 0;
  unsigned value = 0;
  for (char c : field) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      return 0;
    }
    value = value * 16 + digit;
    if (value > 0xff) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

tessel::Result<FrameDevice> FrameDevice::open() {
  tessel::Result<std::uint64_t> fd = tessel::open("network:", velmora::abi::OPEN_RDWR);
  if (!fd) return fd.error();
  return FrameDevice(fd.value());
}

tessel::Optional<tessel::ByteVec> FrameDevice::receive_frame() {
  tessel::ByteVec buffer = tessel::ByteVec::filled(RECEIVE_BUFFER, 0);
  tessel::Result<std::uint64_t> got = tessel::read(fd_, buffer.as_slice());
  if (!got || got.value() == 0) return tessel::none;
  std::uint64_t count = got.value() < RECEIVE_BUFFER ? got.value() : RECEIVE_BUFFER;
  buffer.truncate(count);
  return buffer;
}

// A failed or short write loses the frame; the protocols above recover.
void FrameDevice::send_frame(std::size_t length, void (*fill)(void*, std::uint8_t*),
                             void* context) {
  tessel::ByteVec frame = tessel::ByteVec::filled(length, 0);
  fill(context, frame.data());
  (void)tessel::write(fd_, frame.as_slice());
}

void parse_hardware_address(std::string_view text, std::uint8_t (&bytes)[6]) {
  for (std::uint8_t& byte : bytes) byte = 0;
  std::size_t field = 0;
  while (field < 6) {
    std::size_t colon = text.find(':');
    bytes[field++] = hex_field(cut(text, 0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
}

HardwareAddress read_hardware_address() {
  HardwareAddress address;
  tessel::String raw;
  if (tessel::Result<std::uint64_t> fd = tessel::open("network:mac", velmora::abi::OPEN_RDONLY)) {
    std::uint8_t chunk[64];
    for (;;) {
      tessel::Result<std::uint64_t> got =
          tessel::read(fd.value(), tessel::MutBytes(chunk, sizeof chunk));
      if (!got || got.value() == 0) break;
      raw.append(std::string_view(reinterpret_cast<const char*>(chunk), got.value()));
    }
    (void)tessel::close(fd.value());
  }
  tessel::String text = decode_text(raw.bytes());
  address.text = tessel::String(trim(text.view()));
  parse_hardware_address(address.text.view(), address.bytes);
  return address;
}

}  // namespace lynxwire

#include "device.hpp"

#include "fs.hpp"
#include "syntax.hpp"
#include "syscall.hpp"

namespace lynxwire {

namespace {

constexpr std::size_t RECEIVE_BUFFER = 2048;

}  // namespace

tessel::Result<FrameDevice> FrameDevice::open() {
  tessel::Result<std::uint64_t> fd = tessel::open("network:", velmora::abi::OPEN_RDWR);
  if (!fd) return fd.error();
  return FrameDevice(fd.value());
}

tessel::Optional<tessel::ByteVec> FrameDevice::receive_frame() {
  tessel::ByteVec buffer = tessel::ByteVec::filled(RECEIVE_BUFFER, 0);
  tessel::Result<std::uint64_t> got = tessel::read(fd_, buffer.as_slice());
  // A read error and an empty read look the same to the stack: no frame now.
  if (!got || got.value() == 0) return tessel::none;
  std::uint64_t count = got.value() < RECEIVE_BUFFER ? got.value() : RECEIVE_BUFFER;
  buffer.truncate(count);
  return buffer;
}

// A failed or short write loses the frame; the protocols above recover.
void FrameDevice::send_frame(std::size_t length, void (*fill)(void*, std::uint8_t*),
                             void* context) {
  tessel::ByteVec frame = tessel::ByteVec::filled(length, 0);
  // The callback writes the frame in place and must stay within length bytes; bytes it leaves
  // alone go out as zero.
  fill(context, frame.data());
  (void)tessel::write(fd_, frame.as_slice());
}

HardwareAddress read_hardware_address() {
  HardwareAddress address;
  // A read that fails part way leaves no text at all, not the part read before it.
  tessel::Result<tessel::ByteVec> raw = tessel::read_file("network:mac");
  tessel::String text = raw ? decode_text(raw.value()) : tessel::String();
  address.text = tessel::String(trim(text.view()));
  parse_hardware_address(address.text.view(), address.bytes);
  return address;
}

}  // namespace lynxwire

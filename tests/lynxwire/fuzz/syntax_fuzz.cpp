// libFuzzer target of the texts lynxwire takes from any local process: open paths (decoded
// as UTF-8, slashes trimmed), addresses, endpoints, ports and tokens, the hardware address
// text, and the 16-byte address form of datagram headers. Besides not crashing, every
// address that parses must print in a form that parses back to the same address, and the
// printed form must be canonical (printing again gives the same text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syntax.hpp"
#include "text.hpp"

using namespace lynxwire;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_address(const Address& address) {
  String text;
  format_address(text, address);
  Optional<Address> again = parse_address(text.view());
  require(again.has_value() && *again.get() == address);
  String twice;
  format_address(twice, *again.get());
  require(twice.view() == text.view());
  for (char c : text.view()) require(!(c >= 'A' && c <= 'Z'));
  std::uint8_t bytes[16];
  address_bytes16(address, bytes);
  require(address_from_bytes16(bytes) == address || address.v6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  String decoded = decode_text(tessel::Bytes(data, size));
  require(
      tessel::is_valid_utf8(reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size()));
  std::string_view path = tessel::trim_slashes(decoded.view());

  if (Optional<Address> address = parse_address(path)) check_address(*address.get());
  if (Optional<Endpoint> endpoint = parse_endpoint(path)) {
    check_address(endpoint.get()->address);
    String text;
    format_endpoint(text, *endpoint.get());
    Optional<Endpoint> again = parse_endpoint(text.view());
    require(again.has_value() && *again.get() == *endpoint.get());
  }
  if (Optional<std::uint16_t> port = parse_port(path)) {
    String text;
    text.format(std::uint64_t{*port.get()});
    require(parse_port(text.view()).value_or(0) == *port.get());
  }
  (void)parse_number(path, ~std::uint64_t{0});
  std::uint8_t mac[6];
  parse_hardware_address(path, mac);
  if (size >= 16) {
    Address address = address_from_bytes16(data);
    std::uint8_t bytes[16];
    address_bytes16(address, bytes);
    for (int i = 0; i < 16; ++i) require(bytes[i] == data[i]);
  }
  return 0;
}

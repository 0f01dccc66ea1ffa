// The text forms of the socket schemes: addresses, endpoints, ports and tokens in paths, and
// the textual forms of addresses in answers. Pure functions over text, shared by the daemon
// and its host-built fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "optional.hpp"
#include "stack/stack.hpp"
#include "string.hpp"

namespace lynxwire {

using stack::Address;
using stack::Cidr;
using stack::Endpoint;
using tessel::Optional;
using tessel::String;

// The part of `text` from `from` on, at most `count` characters; clamped, never failing
// (string_view's substr would throw).
inline std::string_view cut(std::string_view text, std::size_t from,
                            std::size_t count = std::string_view::npos) {
  if (from > text.size()) from = text.size();
  std::size_t left = text.size() - from;
  return std::string_view(text.data() + from, count < left ? count : left);
}

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
String decode_text(tessel::Bytes bytes);

// IPv4 dotted decimal: four numbers 0 to 255 of one to three digits.
Optional<Address> parse_ipv4(std::string_view text);
// IPv6 in the textual forms of RFC 4291 (hex groups, one "::", a trailing dotted IPv4).
Optional<Address> parse_ipv6(std::string_view text);
// Leading '[' and trailing ']' removed, then IPv4 or IPv6.
Optional<Address> parse_address(std::string_view text);
// Decimal digits with one optional leading '+', at most `max`.
Optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max);
Optional<std::uint16_t> parse_port(std::string_view text);
// "[address]:port" or "address:port" split at the last ':'.
Optional<Endpoint> parse_endpoint(std::string_view text);

// Dotted decimal, or RFC 5952 (lower case, the longest run of two or more zero groups as
// "::", the first of equal runs).
void format_address(String& out, const Address& address);
void format_cidr(String& out, const Cidr& cidr);
// a.b.c.d:port, or [address]:port.
void format_endpoint(String& out, const Endpoint& endpoint);

// Leading and trailing white space removed.
std::string_view trim(std::string_view text);
// The hardware address text: six ':'-separated hexadecimal fields (one optional '+'); an
// empty, bad or missing field, or one above ff, gives 0.
void parse_hardware_address(std::string_view text, std::uint8_t (&bytes)[6]);

// The 16-byte form: IPv6 as is, IPv4 as ::ffff:a.b.c.d, none as zeros.
void address_bytes16(const Optional<Address>& address, std::uint8_t (&out)[16]);
// IPv4 when the first ten bytes are zero and the next two 0xff, else IPv6.
Address address_from_bytes16(const std::uint8_t* bytes);

}  // namespace lynxwire

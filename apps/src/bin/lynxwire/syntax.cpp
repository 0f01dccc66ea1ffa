/*
 * Converts between text or raw bytes and the address types of the stack, in both directions. The
 * parsers work from small pieces upwards: an endpoint is split into host and port, the host is
 * tried as IPv4 and then as IPv6, and a failure in a piece comes back as none for the whole.
 * Hardware addresses are the exception, with zeros in place of an error. The formatters append to
 * a string the caller owns. No state is kept between calls.
 */
#include "syntax.hpp"

#include "text.hpp"

namespace lynxwire {

namespace {

// Gives -1 for a character that is no hex digit, so callers must test the sign before using the
// value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One byte in hex with an optional leading '+'. Empty, malformed or too large fields give 0, so
// the caller cannot tell them from a real zero.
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
    // Checking after each digit keeps the value from overflowing on long input; leading zeros are
    // still accepted, so "0002" gives 2.
    if (value > 0xff) return 0;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// Valid sequences are copied unchanged, while each invalid stretch becomes one U+FFFD. The loop
// advances by the length that utf8_sequence reports through `invalid`, so that must be above zero
// whenever it returns 0.
String decode_text(tessel::Bytes bytes) {
  String text;
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t invalid = 0;
    std::size_t length = tessel::utf8_sequence(at, left, invalid);
    if (length == 0) {
      text.append("\xEF\xBF\xBD");
      length = invalid;
    } else {
      text.append(std::string_view(reinterpret_cast<const char*>(at), length));
    }
    at += length;
    left -= length;
  }
  return text;
}

// Decimal digits with an optional '+'; empty text and a lone '+' give none. `max` must be at least
// 9, because `max - digit` is unsigned.
Optional<std::uint64_t> parse_number(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return tessel::none;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return tessel::none;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value never passes `max` or wraps. With max 65535 and value
    // 6553, digit 5 gives a limit of 6553 and passes, while digit 6 gives 6552 and is refused.
    if (value > (max - digit) / 10) return tessel::none;
    value = value * 10 + digit;
  }
  return value;
}

Optional<std::uint16_t> parse_port(std::string_view text) {
  Optional<std::uint64_t> value = parse_number(text, 65535);
  if (!value) return tessel::none;
  return static_cast<std::uint16_t>(*value.get());
}

Optional<Address> parse_ipv4(std::string_view text) {
  Address address;
  std::size_t part = 0;
  while (part < 4) {
    std::size_t digits = 0;
    unsigned value = 0;
    // Reads up to four digits so that a part such as "1234" is seen as too long and refused below.
    // Leading zeros stay decimal: "010" is 10.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 4) {
      value = value * 10 + unsigned(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return tessel::none;
    address.bytes[part++] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
    if (part < 4) {
      if (text.empty() || text[0] != '.') return tessel::none;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return tessel::none;
  return address;
}

// Groups before "::" collect in `head` and those after it in `tail`; the gap is filled with zeros
// at the end. "1::2:3" gives head {1} and tail {2, 3}, which land in groups 0, 6 and 7.
Optional<Address> parse_ipv6(std::string_view text) {
  std::uint16_t head[8] = {};
  std::uint16_t tail[8] = {};
  std::size_t head_count = 0, tail_count = 0;
  bool compressed = false;
  if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
    compressed = true;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == ':') {
    return tessel::none;
  }
  while (!text.empty()) {
    std::uint16_t* groups = compressed ? tail : head;
    std::size_t& count = compressed ? tail_count : head_count;
    // A dotted IPv4 address may close the text, as two groups.
    std::size_t end = text.find(':');
    std::string_view piece = cut(text, 0, end);
    if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
      Optional<Address> v4 = parse_ipv4(piece);
      if (!v4 || head_count + tail_count + 2 > 8) return tessel::none;
      const std::uint8_t* b = v4.get()->bytes;
      groups[count++] = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
      groups[count++] = static_cast<std::uint16_t>(b[2] << 8 | b[3]);
      text = {};
      break;
    }
    if (piece.empty() || piece.size() > 4 || head_count + tail_count >= 8) return tessel::none;
    unsigned value = 0;
    for (char c : piece) {
      int digit = hex_digit(c);
      if (digit < 0) return tessel::none;
      value = value * 16 + unsigned(digit);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    if (end == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(end + 1);
    // The colon ending the group is already gone, so another one here means "::", which may occur
    // only once.
    if (!text.empty() && text[0] == ':') {
      if (compressed) return tessel::none;
      compressed = true;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return tessel::none;  // a single trailing ':'
    }
  }
  std::size_t total = head_count + tail_count;
  // "::" must stand for at least one group, hence at most seven written ones; without it exactly
  // eight are needed.
  if (compressed ? total > 7 : total != 8) return tessel::none;
  Address address;
  address.v6 = true;
  std::uint16_t groups[8] = {};
  for (std::size_t i = 0; i < head_count; ++i) groups[i] = head[i];
  for (std::size_t i = 0; i < tail_count; ++i) groups[8 - tail_count + i] = tail[i];
  for (std::size_t i = 0; i < 8; ++i) {
    address.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  return address;
}

// Brackets are stripped from both ends without being matched up. Trying IPv4 first is unambiguous,
// since it accepts only digits and dots.
Optional<Address> parse_address(std::string_view text) {
  while (!text.empty() && text.front() == '[') text.remove_prefix(1);
  while (!text.empty() && text.back() == ']') text.remove_suffix(1);
  if (Optional<Address> v4 = parse_ipv4(text)) return v4;
  return parse_ipv6(text);
}

Optional<Endpoint> parse_endpoint(std::string_view text) {
  std::string_view host, port;
  if (!text.empty() && text[0] == '[') {
    // In "[::1]:80" the "]:" is at 4, so the host is the 3 characters from 1 and the port starts
    // at 6.
    std::size_t close = text.find("]:", 1);
    if (close == std::string_view::npos) return tessel::none;
    host = cut(text, 1, close - 1);
    port = cut(text, close + 2);
  } else {
    // The last colon separates the port, so an unbracketed "::1:80" reads as host "::1" and port
    // 80.
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return tessel::none;
    host = cut(text, 0, colon);
    port = cut(text, colon + 1);
  }
  Optional<Address> address = parse_address(host);
  Optional<std::uint16_t> number = parse_port(port);
  if (!address || !number) return tessel::none;
  return Endpoint{*address.get(), *number.get()};
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Missing fields stay zero and anything after the sixth is ignored: "2:1" gives 2, 1, 0, 0, 0, 0.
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

void format_address(String& out, const Address& address) {
  const std::uint8_t* b = address.bytes;
  if (!address.v6) {
    out.format(std::uint64_t{b[0]}, '.', std::uint64_t{b[1]}, '.', std::uint64_t{b[2]}, '.',
               std::uint64_t{b[3]});
    return;
  }
  // An IPv4-mapped address keeps its IPv4 part dotted (RFC 5952, section 5).
  bool mapped = b[10] == 0xff && b[11] == 0xff;
  for (std::size_t i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped) {
    out.append("::ffff:");
    format_address(out, Address::v4(b[12], b[13], b[14], b[15]));
    return;
  }
  std::uint16_t groups[8];
  for (std::size_t i = 0; i < 8; ++i)
    groups[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  std::size_t best_start = 8, best_length = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison keeps the first of equally long zero runs: 1:0:0:2:0:0:3:4 prints as
    // "1::2:0:0:3:4".
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  // A single zero group is printed as 0; a start of 8 is never reached by the loop below.
  if (best_length < 2) best_start = 8;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out.append("::");
      i += best_length - 1;
      continue;
    }
    // The group right after the run needs no colon, since "::" already ends in one.
    if (i > 0 && i != best_start + best_length) out.push(':');
    out.format(tessel::Hex{groups[i], 1});
  }
}

void format_cidr(String& out, const Cidr& cidr) {
  format_address(out, cidr.address);
  out.format('/', std::uint64_t{cidr.prefix});
}

// IPv6 goes in brackets to set its colons apart from the port's, a form parse_endpoint reads back.
void format_endpoint(String& out, const Endpoint& endpoint) {
  if (endpoint.address.v6) out.push('[');
  format_address(out, endpoint.address);
  if (endpoint.address.v6) out.push(']');
  out.format(':', std::uint64_t{endpoint.port});
}

// IPv4 is stored in the IPv4-mapped form, ::ffff:a.b.c.d. None leaves all sixteen bytes zero, the
// same as the IPv6 address "::".
void address_bytes16(const Optional<Address>& address, std::uint8_t (&out)[16]) {
  for (std::uint8_t& byte : out) byte = 0;
  if (!address) return;
  const Address& a = *address.get();
  if (a.v6) {
    for (std::size_t i = 0; i < 16; ++i) out[i] = a.bytes[i];
    return;
  }
  out[10] = out[11] = 0xff;
  for (std::size_t i = 0; i < 4; ++i) out[12 + i] = a.bytes[i];
}

// Reads sixteen bytes. Mapped addresses come back as IPv4, even if they were stored from an IPv6
// Address; all zeros come back as IPv6 "::", not as none.
Address address_from_bytes16(const std::uint8_t* bytes) {
  bool mapped = bytes[10] == 0xff && bytes[11] == 0xff;
  for (std::size_t i = 0; i < 10; ++i) mapped = mapped && bytes[i] == 0;
  if (mapped) return Address::v4(bytes[12], bytes[13], bytes[14], bytes[15]);
  Address address;
  address.v6 = true;
  for (std::size_t i = 0; i < 16; ++i) address.bytes[i] = bytes[i];
  return address;
}

}  // namespace lynxwire

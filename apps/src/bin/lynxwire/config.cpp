// The IPv4 configuration: installing it into the interface and the DNS client, announcing
// it, and its report at "/config" of the dns scheme.
#include "state.hpp"
#include "syntax.hpp"
#include "syscall.hpp"

namespace lynxwire {

namespace {

// The fixed IPv6 default router, fec0::2.
Address ipv6_gateway() {
  Address address;
  address.v6 = true;
  address.bytes[0] = 0xfe;
  address.bytes[1] = 0xc0;
  address.bytes[15] = 2;
  return address;
}

// Prints one line to file descriptor 2. The caller must make sure config.address is set, because
// it is dereferenced here without a check.
void announce(const NetConfig& config) {
  String line("lynxwire: ");
  format_cidr(line, *config.address.get());
  line.format(" via ", config.source, " (");
  for (std::size_t i = 0; i < config.name_servers.size(); ++i) {
    if (i > 0) line.append(", ");
    format_address(line, config.name_servers[i]);
  }
  line.append("), gateway ");
  if (config.gateway) {
    format_address(line, *config.gateway.get());
  } else {
    line.append("none");
  }
  line.push('\n');
  (void)tessel::FdWriter(2).put(line.view());
}

}  // namespace

// Replaces the whole IPv4 setup rather than merging it. The old addresses go first, so an empty
// NetConfig leaves the interface without an IPv4 address and passes on an empty gateway.
void apply_config(StackState& state, NetConfig config) {
  Stack& stack = state.stack;
  stack.remove_ipv4_addresses();
  if (config.address && !stack.add_address(*config.address.get())) {
    String line("lynxwire: address table full, ");
    format_cidr(line, *config.address.get());
    line.append(" not added\n");
    (void)tessel::FdWriter(2).put(line.view());
  }
  stack.set_ipv4_gateway(config.gateway);
  stack.set_ipv6_gateway(ipv6_gateway());
  // An empty list leaves the DNS client's current servers in place.
  if (!config.name_servers.empty()) stack.dns_set_servers(config.name_servers.as_slice());
  if (config.address) announce(config);
  // The move comes last because the steps above still read config.
  state.config = static_cast<NetConfig&&>(config);
}

// The IPv4 lines come from the saved NetConfig and the address6 lines from the stack's address
// list. A missing address is printed as "none", while a missing gateway drops its line.
String config_text(const StackState& state) {
  const NetConfig& config = state.config;
  String text("address ");
  if (config.address) {
    format_cidr(text, *config.address.get());
  } else {
    text.append("none");
  }
  text.push('\n');
  if (config.gateway) {
    text.append("gateway ");
    format_address(text, *config.gateway.get());
    text.push('\n');
  }
  for (const Address& server : config.name_servers) {
    text.append("dns ");
    format_address(text, server);
    text.push('\n');
  }
  text.format("source ", config.source, '\n');
  for (const Cidr& entry : state.stack.addresses()) {
    // IPv4 entries are skipped because the saved configuration has already supplied the address
    // line.
    if (!entry.address.v6) continue;
    text.append("address6 ");
    format_cidr(text, entry);
    text.push('\n');
  }
  text.append("gateway6 ");
  format_address(text, ipv6_gateway());
  text.push('\n');
  return text;
}

}  // namespace lynxwire

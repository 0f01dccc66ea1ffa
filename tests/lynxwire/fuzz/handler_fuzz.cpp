// libFuzzer target of lynxwire's request handlers: any sequence of requests, as any local
// process could send them, against the real stack on a wire that answers nothing. Each
// record of the input is one request: scheme index, opcode, handle, count, seek mode and
// payload. Besides not crashing, every reply must fit one reply packet, and a read's
// value must be the number of bytes it carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scheme.hpp"
#include "state.hpp"
#include "syntax.hpp"

using namespace lynxwire;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

struct SilentWire final : stack::Link {
  tessel::Optional<tessel::ByteVec> receive_frame() override { return tessel::none; }
  void send_frame(std::size_t length, void (*fill)(void*, std::uint8_t*), void* context) override {
    std::vector<std::uint8_t> frame(length);
    fill(context, frame.data());
  }
};

std::uint64_t now = 0;

StackState& the_state() {
  static SilentWire wire;
  static const std::uint8_t mac[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  static StackState* state = [] {
    Stack& stack = Stack::start(wire, mac, 0);
    auto* made = new StackState{stack};
    NetConfig config;
    config.name_servers.push(Address::v4(10, 0, 2, 3));
    config.source = String("static");
    config.address = Cidr{Address::v4(10, 0, 2, 15), 24};
    config.gateway = Address::v4(10, 0, 2, 2);
    (void)stack.add_address(*config.address.get());
    stack.set_ipv4_gateway(config.gateway);
    stack.dns_set_servers(config.name_servers.as_slice());
    made->config = static_cast<NetConfig&&>(config);
    return made;
  }();
  return *state;
}

void check(const PendingRequest& request, const Response& response) {
  require(response.data().size() <= tessel::MAX_PAYLOAD);
  if (request.header.opcode == velmora::abi::OP_READ && response.is_ok())
    require(response.value() == response.data().size());
}

// Closes every handle and drops every waiting open, so that one input leaves nothing
// behind for the next.
void clean_up(StackState& state, std::vector<PendingRequest>& waiting) {
  for (PendingRequest& request : waiting) {
    if (request.stage == PendingRequest::Stage::Connecting) state.stack.remove(request.socket);
    if (request.stage == PendingRequest::Stage::Lookup) (void)state.stack.dns_poll(request.query);
  }
  waiting.clear();
  std::vector<std::uint64_t> ids;
  for (auto& entry : state.handles) ids.push_back(entry.key);
  for (std::uint64_t id : ids) {
    PendingRequest close;
    close.header.opcode = velmora::abi::OP_CLOSE;
    close.header.handle = id;
    (void)handle_request(state, close, now);
  }
  for (int i = 0; i < 8; ++i) {
    now += 30000;
    (void)state.stack.poll(now);
    housekeeping(state, now);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StackState& state = the_state();
  std::vector<PendingRequest> waiting;
  std::size_t at = 0;
  std::uint64_t first_handle = state.next_handle;
  while (at + 7 <= size) {
    PendingRequest request;
    request.scheme = data[at] % SCHEME_COUNT;
    request.header.opcode = data[at + 1] % 8;
    // Handles near the ones this input made, so that most requests find one.
    request.header.handle = first_handle + data[at + 2] % 16;
    request.header.param = std::uint64_t{data[at + 3]} << (data[at + 4] % 24);
    request.header.whence = data[at + 5] % 32;
    request.header.uid = data[at + 5] >> 6;
    std::size_t length = data[at + 6];
    at += 7;
    if (length > size - at) length = size - at;
    request.payload = tessel::ByteVec::copy_of(tessel::Bytes(data + at, length));
    at += length;
    request.arrival = now;
    now += data[at - 1 - length + 0] % 64;
    (void)state.stack.poll(now);
    Answer answer = handle_request(state, request, now);
    if (answer) {
      check(request, *answer.get());
    } else {
      waiting.push_back(static_cast<PendingRequest&&>(request));
    }
    // Waiting requests are tried again, as the loop does on every pass.
    for (std::size_t i = 0; i < waiting.size();) {
      Answer later = handle_request(state, waiting[i], now);
      if (later) {
        check(waiting[i], *later.get());
        waiting.erase(waiting.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    housekeeping(state, now);
  }
  clean_up(state, waiting);
  return 0;
}

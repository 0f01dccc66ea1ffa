/*
 * Carries client calls to a scheme's daemon and its replies back. A client operation builds a
 * header and passes it to scheme_call, which queues the packet once and reports the caller as
 * blocked until the reply is in. The daemon reads packets from the queue through its server file
 * and writes replies, which accept_packet matches by id to the waiting calls. Queue, waiting calls
 * and readable handles are shared through the Scheme object; when the server file goes away,
 * everything still waiting fails.
 */
#include "scheme.hpp"

#include <algorithm>
#include <cstring>

#include "debug/trace.hpp"
#include "kernel.hpp"
#include "process.hpp"

namespace kernel {

using namespace velmora::abi;

namespace {

// A reply carries words 0 to 6 of its request back, except that a read
// reply may carry the drained flag in `whence`.
bool same_call(const PacketHeader& request, const PacketHeader& reply) {
  // The last matched word, whence, is left out of the block comparison because a read reply may
  // change it; it is checked by itself below.
  constexpr std::size_t FIXED_WORDS = PACKET_MATCH_WORDS - 1;
  if (std::memcmp(&request, &reply, FIXED_WORDS * sizeof(std::uint64_t)) != 0) return false;
  return reply.whence == request.whence ||
         (request.opcode == OP_READ && reply.whence == REPLY_DRAINED);
}

// Error numbers a daemon may answer with: the system's own.
bool known_error(std::uint64_t number) {
  switch (number) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10: case 11:
    case 12: case 13: case 14: case 16: case 17: case 18: case 20: case 21: case 22:
    case 24: case 25: case 27: case 28: case 29: case 30: case 32: case 34: case 36:
    case 38: case 39: case 40: case 90: case 98: case 107: case 110: case 111:
      return true;
    default:
      return false;
  }
}

// Whether a reply's value can answer CALL's request: an error of the system,
// a handle or position never negative, a count never above what was asked.
bool sound_result(const SchemeCall& call, std::int64_t result) {
  // INT64_MIN is ruled out first since negating it would overflow.
  if (result < 0) return result != INT64_MIN && known_error(static_cast<std::uint64_t>(-result));
  auto value = static_cast<std::uint64_t>(result);
  switch (call.request.opcode) {
    case OP_READ:
      // For a read of 100 bytes a result of 100 passes and 101 does not; accept_packet turns the
      // latter into an I/O error.
      return value <= call.request.param;
    case OP_WRITE:
      return value <= call.sent;
    default:
      return true;
  }
}

std::vector<char> packet_bytes(const PacketHeader& header, const char* payload, std::size_t size) {
  std::vector<char> packet(PACKET_HEADER_SIZE + size);
  std::memcpy(packet.data(), &header, PACKET_HEADER_SIZE);
  if (size) std::memcpy(packet.data() + PACKET_HEADER_SIZE, payload, size);
  return packet;
}

}  // namespace

// Queues the packet and files the call under its id, which must not be in use by another waiting
// call. On a dead scheme the call comes back already answered, so that its caller does not block.
std::shared_ptr<SchemeCall> Scheme::submit(PacketHeader header, const char* payload,
                                           std::size_t payload_size) {
  if (debug::trace().on(debug::TRACE_SCHEME))
    debug::trace().line(debug::describe_request(name_, header, payload, payload_size));
  auto call = std::make_shared<SchemeCall>();
  call->request = header;
  if (!alive_) {
    call->answered = true;
    call->result = -static_cast<std::int64_t>(SCHEME_GONE_ERROR);
    return call;
  }
  queue_.push_back(packet_bytes(header, payload, payload_size));
  // Kept because sound_result checks a write's count against the bytes really sent.
  call->sent = payload_size;
  waiting_[header.id] = call;
  return call;
}

void Scheme::submit_detached(PacketHeader header) {
  if (!alive_) return;
  queue_.push_back(packet_bytes(header, nullptr, 0));
  // Only closes are remembered, because their reply must still end other calls on the handle.
  // Replies to other detached requests find no waiting call and are dropped.
  if (header.opcode == OP_CLOSE) detached_closes_.insert(header.id);
}

// Ids rise with each request, so a smaller id means sent before the close. With close 9 on handle
// 4, a waiting read 7 on that handle ends with a bad descriptor error, while request 12 goes on
// waiting: the daemon may have given the number out again.
void Scheme::end_calls_of_closed(std::uint64_t handle, std::uint64_t close_id) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const PacketHeader& request = it->second->request;
    if (request.handle != handle || request.id >= close_id || request.opcode == OP_OPEN) {
      ++it;
      continue;
    }
    it->second->answered = true;
    it->second->result = -static_cast<std::int64_t>(ERR_BADF);
    it = waiting_.erase(it);
  }
}

std::vector<char> Scheme::next_request() {
  // The queue must not be empty here; callers check has_request() first.
  std::vector<char> packet = std::move(queue_.front());
  queue_.pop_front();
  return packet;
}

// Handles readiness events first, then replies to detached closes, then replies to waiting calls.
// A well-formed packet that matches nothing still counts as taken, so the daemon sees no error for
// a reply that came too late.
std::int64_t Scheme::accept_packet(const char* packet, std::size_t size) {
  if (size < PACKET_HEADER_SIZE) return -static_cast<std::int64_t>(ERR_INVAL);
  PacketHeader header;
  std::memcpy(&header, packet, PACKET_HEADER_SIZE);
  // The subtraction cannot wrap, as the size was found to cover a header above.
  if (header.len > MAX_PAYLOAD || header.len > size - PACKET_HEADER_SIZE)
    return -static_cast<std::int64_t>(ERR_INVAL);
  // Ids are handed out from 1, so id 0 can never be the reply to a request.
  if (header.opcode == OP_EVENT && header.id == 0) {
    if (header.param & EVENT_READABLE) readable_.insert(header.handle);
    else readable_.erase(header.handle);
    return static_cast<std::int64_t>(size);
  }
  // Must come before the search below, since a detached close has no entry among the waiting
  // calls. Erasing the id makes a repeated reply count as unknown.
  if (header.opcode == OP_CLOSE && detached_closes_.erase(header.id) != 0) {
    end_calls_of_closed(header.handle, header.id);
    return static_cast<std::int64_t>(size);
  }
  auto it = waiting_.find(header.id);
  // A reply nobody waits for any more (its caller is gone) is dropped.
  if (it == waiting_.end() || !same_call(it->second->request, header))
    return static_cast<std::int64_t>(size);
  if (debug::trace().on(debug::TRACE_SCHEME))
    debug::trace().line(debug::describe_reply(name_, header, packet + PACKET_HEADER_SIZE));
  // The reference is moved out before the entry is erased, so that the map holds none when the
  // count is examined below.
  std::shared_ptr<SchemeCall> call = std::move(it->second);
  waiting_.erase(it);
  call->answered = true;
  call->result = static_cast<std::int64_t>(header.result);
  if (!sound_result(*call, call->result)) {
    call->result = -static_cast<std::int64_t>(ERR_IO);
    // The payload of an unsound reply is dropped along with its result.
    header.len = 0;
  }
  call->whence = header.whence;
  call->data.assign(packet + PACKET_HEADER_SIZE, packet + PACKET_HEADER_SIZE + header.len);
  // A failed or drained read means there is nothing more to fetch, so the handle stops polling as
  // readable until the daemon sends a new event.
  if (header.opcode == OP_READ && (call->result < 0 || header.whence == REPLY_DRAINED))
    readable_.erase(header.handle);
  if (header.opcode == OP_CLOSE) end_calls_of_closed(header.handle, header.id);
  // An open whose caller has gone meanwhile leaves a handle nobody holds.
  bool abandoned = call.use_count() == 1;
  // Only the local reference is left, so no thread will collect the result. The new handle is
  // closed on the daemon's side, or it would stay open there for good.
  if (abandoned && header.opcode == OP_OPEN && call->result >= 0) {
    PacketHeader close{};
    close.id = next_id();
    close.opcode = OP_CLOSE;
    close.handle = static_cast<std::uint64_t>(call->result);
    submit_detached(close);
  }
  return static_cast<std::int64_t>(size);
}

void Scheme::drop_request(const std::vector<char>& packet) {
  PacketHeader header;
  std::memcpy(&header, packet.data(), PACKET_HEADER_SIZE);
  auto it = waiting_.find(header.id);
  // A detached request has no caller to tell.
  if (it == waiting_.end()) return;
  it->second->answered = true;
  it->second->result = -static_cast<std::int64_t>(ERR_IO);
  waiting_.erase(it);
}

// Marks the scheme dead and fails what is waiting. Callers keep their own references, so they
// still find the error after the map is cleared.
void Scheme::shut_down() {
  alive_ = false;
  for (auto& [id, call] : waiting_) {
    call->answered = true;
    call->result = -static_cast<std::int64_t>(SCHEME_GONE_ERROR);
  }
  waiting_.clear();
  detached_closes_.clear();
  queue_.clear();
  readable_.clear();
}

// The id stays 0 here; scheme_call sets it when the request is really sent.
PacketHeader request_header(CallContext& ctx, std::uint64_t opcode, std::uint64_t handle) {
  PacketHeader header{};
  header.aux = ctx.process.pid;
  header.uid = ctx.process.uid;
  header.opcode = opcode;
  header.handle = handle;
  return header;
}

// Called again at each retry of a blocked system call. Only the first call submits; later ones
// ignore the header and payload and just look at the call kept in the wait state.
std::shared_ptr<SchemeCall> scheme_call(CallContext& ctx, Scheme& scheme, PacketHeader header,
                                        const char* payload, std::size_t payload_size) {
  if (!ctx.wait.scheme_call) {
    header.id = scheme.next_id();
    ctx.wait.scheme_call = scheme.submit(header, payload, payload_size);
  }
  if (!ctx.wait.scheme_call->answered) return nullptr;
  // Moving the call out empties the wait state, so the next request submits afresh.
  return std::move(ctx.wait.scheme_call);
}

SchemeServerFile::~SchemeServerFile() { scheme_->shut_down(); }

Outcome SchemeServerFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  if (!scheme_->has_request()) return nonblocking_ ? error(ERR_AGAIN) : blocked();
  // The packet leaves the queue before it is copied out, so if the copy fails its call must be
  // failed too, or the client would wait forever.
  std::vector<char> packet = scheme_->next_request();
  std::size_t n = std::min<std::uint64_t>(size, packet.size());
  if (!ctx.process.memory().write(buffer, packet.data(), n)) {
    scheme_->drop_request(packet);
    return error(ERR_FAULT);
  }
  // Without a whole header the daemon cannot answer it.
  if (n < PACKET_HEADER_SIZE) scheme_->drop_request(packet);
  return static_cast<std::int64_t>(n);
}

Outcome SchemeServerFile::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  // Bounds the size before the buffer is allocated.
  if (size < PACKET_HEADER_SIZE || size > MAX_PACKET) return error(ERR_INVAL);
  std::vector<char> packet(size);
  if (!ctx.process.memory().read(buffer, packet.data(), size)) return error(ERR_FAULT);
  return scheme_->accept_packet(packet.data(), packet.size());
}

Outcome SchemeServerFile::stat(CallContext&, StatRecord& record) {
  record = {};
  record.mode = MODE_CHAR | 0600;
  return 0;
}

// Always writable, because accept_packet takes a packet at once and never waits.
std::uint16_t SchemeServerFile::poll_events() {
  return POLL_WRITABLE | (scheme_->has_request() ? POLL_READABLE : 0);
}

SchemeHandleFile::~SchemeHandleFile() {
  if (closed_) return;
  // The last descriptor went away without a close call (dup2 over it, or
  // the process ended): the daemon still learns that the handle is gone.
  PacketHeader header{};
  header.id = scheme_->next_id();
  header.opcode = OP_CLOSE;
  header.handle = handle_;
  scheme_->submit_detached(header);
}

Outcome SchemeHandleFile::read(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  PacketHeader header = request_header(ctx, OP_READ, handle_);
  // A larger read is cut to one packet's payload, and the caller gets a short count.
  header.param = std::min<std::uint64_t>(size, MAX_PAYLOAD);
  auto call = scheme_call(ctx, *scheme_, header, nullptr, 0);
  if (!call) return blocked();
  if (call->result < 0) return call->result;
  // The result and the payload length are separate words of the reply. A result of 50 with only 20
  // bytes of data copies 20, so the copy never runs past the data.
  std::uint64_t n = std::min<std::uint64_t>({static_cast<std::uint64_t>(call->result),
                                             call->data.size(), size});
  if (!ctx.process.memory().write(buffer, call->data.data(), n)) return error(ERR_FAULT);
  return static_cast<std::int64_t>(n);
}

Outcome SchemeHandleFile::write(CallContext& ctx, std::uint64_t buffer, std::uint64_t size) {
  std::vector<char> payload;
  // The guest's buffer is read only before the request is sent. On a retry the payload stays
  // empty, which does no harm as scheme_call no longer looks at it.
  if (!ctx.wait.scheme_call) {
    payload.resize(std::min<std::uint64_t>(size, MAX_PAYLOAD));
    if (!ctx.process.memory().read(buffer, payload.data(), payload.size())) return error(ERR_FAULT);
  }
  auto call =
      scheme_call(ctx, *scheme_, request_header(ctx, OP_WRITE, handle_), payload.data(), payload.size());
  if (!call) return blocked();
  return call->result;
}

Outcome SchemeHandleFile::seek(CallContext& ctx, std::int64_t offset, std::uint64_t whence) {
  PacketHeader header = request_header(ctx, OP_SEEK, handle_);
  // A negative offset travels as its two's complement bits.
  header.param = static_cast<std::uint64_t>(offset);
  header.whence = whence;
  auto call = scheme_call(ctx, *scheme_, header, nullptr, 0);
  if (!call) return blocked();
  return call->result;
}

Outcome SchemeHandleFile::stat(CallContext& ctx, StatRecord& record) {
  auto call = scheme_call(ctx, *scheme_, request_header(ctx, OP_FSTAT, handle_), nullptr, 0);
  if (!call) return blocked();
  if (call->result < 0) return call->result;
  record = {};
  // A shorter record from the daemon leaves the remaining fields zero, and a longer one is cut.
  if (!call->data.empty())
    std::memcpy(&record, call->data.data(), std::min(call->data.size(), sizeof record));
  return 0;
}

Outcome SchemeHandleFile::close_last(CallContext& ctx) {
  auto call = scheme_call(ctx, *scheme_, request_header(ctx, OP_CLOSE, handle_), nullptr, 0);
  if (!call) return blocked();
  // Set once the reply is in, even if it is an error, so that the destructor does not send a
  // second close.
  closed_ = true;
  return call->result;
}

std::uint16_t SchemeHandleFile::poll_events() {
  // With the daemon gone the handle counts as readable, so that a poller wakes up and learns of
  // the error from its next read.
  if (!scheme_->alive()) return POLL_READABLE | POLL_HANGUP;
  return POLL_WRITABLE | (scheme_->handle_readable(handle_) ? POLL_READABLE : 0);
}

}  // namespace kernel

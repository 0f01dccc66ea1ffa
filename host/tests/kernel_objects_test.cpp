// Kernel objects driven through guest memory on the fake platform: pipes,
// scheme endpoints and host files, with the faults a guest pointer can cause.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kernel/host_file.hpp"
#include "kernel/kernel.hpp"
#include "kernel/pipe.hpp"
#include "kernel/scheme.hpp"
#include "support/fake_platform.hpp"

namespace {

using namespace velmora::abi;

constexpr std::uint64_t BUFFER = 0x10000;  // mapped in every fake process
constexpr std::uint64_t BUFFER_SIZE = 0x2000;
constexpr std::uint64_t UNMAPPED = 0x900000;  // never mapped
constexpr std::uint64_t USER_SIGNAL = 10;     // one a handler may take

// One fake guest process with a mapped buffer, and the call context it makes calls in.
struct Guest {
  Guest(kernel::Kernel& k, std::uint64_t pid, std::uint32_t uid = 1000)
      : memory(std::make_shared<fake::Memory>()), ctx{k, process, wait} {
    memory->map(BUFFER, BUFFER_SIZE);
    process.pid = pid;
    process.uid = uid;
    process.tracee = std::make_shared<fake::Thread>(memory);
  }
  void put(std::uint64_t address, const std::string& bytes) {
    ASSERT_TRUE(process.memory().write(address, bytes.data(), bytes.size()));
  }
  std::string get(std::uint64_t address, std::size_t size) {
    std::string bytes(size, '\0');
    EXPECT_TRUE(process.memory().read(address, bytes.data(), size));
    return bytes;
  }
  // A fresh call: what a blocked call keeps across retries starts empty.
  kernel::CallContext& call() {
    wait = {};
    return ctx;
  }

  std::shared_ptr<fake::Memory> memory;
  kernel::Process process;
  kernel::WaitState wait;
  kernel::CallContext ctx;
};

class KernelObjectsTest : public ::testing::Test {
 protected:
  fake::Platform platform;
  kernel::Kernel k{kernel::KernelOptions{}, kernel::SyscallTable{}, platform};
};

TEST_F(KernelObjectsTest, PipeMovesBytesBetweenGuestsAndEndsWithItsWriters) {
  Guest writer(k, 1), reader(k, 2);
  auto buffer = std::make_shared<kernel::PipeBuffer>();
  auto read_end = std::make_unique<kernel::PipeReadEnd>(buffer);
  auto write_end = std::make_unique<kernel::PipeWriteEnd>(buffer);

  // Nothing written yet: the reader waits.
  EXPECT_FALSE(read_end->read(reader.call(), BUFFER, 16).has_value());
  writer.put(BUFFER, "hello");
  EXPECT_EQ(write_end->write(writer.call(), BUFFER, 5), 5);
  // A bad destination fails the read and loses nothing.
  EXPECT_EQ(read_end->read(reader.call(), UNMAPPED, 5), -static_cast<std::int64_t>(ERR_FAULT));
  // A short read takes what was asked, the rest stays.
  EXPECT_EQ(read_end->read(reader.call(), BUFFER, 3), 3);
  EXPECT_EQ(reader.get(BUFFER, 3), "hel");
  EXPECT_EQ(read_end->read(reader.call(), BUFFER + 100, 16), 2);
  EXPECT_EQ(reader.get(BUFFER + 100, 2), "lo");
  // A bad source fails the write before anything went in.
  EXPECT_EQ(write_end->write(writer.call(), UNMAPPED, 4), -static_cast<std::int64_t>(ERR_FAULT));
  EXPECT_EQ(buffer->size(), 0u);
  // With the writers gone an empty pipe reads as its end.
  write_end.reset();
  EXPECT_EQ(read_end->read(reader.call(), BUFFER, 16), 0);
}

TEST_F(KernelObjectsTest, PipeWriteWaitsForRoomAndKeepsItsProgress) {
  Guest writer(k, 1), reader(k, 2);
  writer.memory->map(0x100000, kernel::PipeBuffer::CAPACITY + 10);
  auto buffer = std::make_shared<kernel::PipeBuffer>();
  kernel::PipeReadEnd read_end(buffer);
  kernel::PipeWriteEnd write_end(buffer);
  kernel::CallContext& ctx = writer.call();
  // More than fits: the write takes what there is room for and waits.
  EXPECT_FALSE(write_end.write(ctx, 0x100000, kernel::PipeBuffer::CAPACITY + 10).has_value());
  EXPECT_EQ(writer.wait.progress, kernel::PipeBuffer::CAPACITY);
  EXPECT_EQ(read_end.read(reader.call(), BUFFER, 64), 64);
  // Retried with the same wait state, it finishes with its whole length.
  EXPECT_EQ(write_end.write(ctx, 0x100000, kernel::PipeBuffer::CAPACITY + 10),
            static_cast<std::int64_t>(kernel::PipeBuffer::CAPACITY + 10));
}

TEST_F(KernelObjectsTest, PipeWithoutReadersFailsTheWriteAndSignalsTheWriter) {
  Guest writer(k, 1);
  auto buffer = std::make_shared<kernel::PipeBuffer>();
  kernel::PipeWriteEnd write_end(buffer);
  writer.put(BUFFER, "x");
  // Ignoring the broken-pipe signal leaves the process alive with the error.
  writer.process.signals[SIGNAL_PIPE].handler = SIGNAL_IGNORE;
  EXPECT_EQ(write_end.write(writer.call(), BUFFER, 1), -static_cast<std::int64_t>(ERR_PIPE));
  EXPECT_EQ(writer.process.state, kernel::Process::State::Running);
  // By default the signal ends it.
  writer.process.signals[SIGNAL_PIPE].handler = SIGNAL_DEFAULT;
  EXPECT_EQ(write_end.write(writer.call(), BUFFER, 1), -static_cast<std::int64_t>(ERR_PIPE));
  EXPECT_EQ(writer.process.state, kernel::Process::State::Zombie);
  EXPECT_EQ(writer.process.status, -static_cast<std::int64_t>(SIGNAL_PIPE));
}

PacketHeader header_at(Guest& g, std::uint64_t address) {
  PacketHeader header{};
  std::string bytes = g.get(address, sizeof header);
  std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

TEST_F(KernelObjectsTest, SchemeRequestAndReplyTravelThroughBothGuestsMemory) {
  Guest daemon(k, 1, 0), client(k, 2, 1000);
  auto scheme = std::make_shared<kernel::Scheme>("test", daemon.process.pid);
  auto server = std::make_unique<kernel::SchemeServerFile>(scheme, true);
  kernel::SchemeHandleFile handle(scheme, 7);

  // The client's read waits for the daemon, which finds the request in its memory.
  kernel::CallContext& read_call = client.call();
  EXPECT_FALSE(handle.read(read_call, BUFFER, 100).has_value());
  EXPECT_EQ(server->read(daemon.call(), BUFFER, BUFFER_SIZE),
            static_cast<std::int64_t>(PACKET_HEADER_SIZE));
  PacketHeader request = header_at(daemon, BUFFER);
  EXPECT_EQ(request.opcode, OP_READ);
  EXPECT_EQ(request.handle, 7u);
  EXPECT_EQ(request.param, 100u);
  EXPECT_EQ(request.uid, 1000u);
  EXPECT_EQ(request.aux, 2u);  // the caller's pid
  // Nothing else waits.
  EXPECT_EQ(server->read(daemon.call(), BUFFER, BUFFER_SIZE),
            -static_cast<std::int64_t>(ERR_AGAIN));

  // The reply, written from the daemon's memory, lands in the client's.
  PacketHeader reply = request;
  reply.result = 4;
  reply.len = 4;
  std::string packet(reinterpret_cast<const char*>(&reply), sizeof reply);
  daemon.put(BUFFER, packet + "data");
  EXPECT_EQ(server->write(daemon.call(), BUFFER, packet.size() + 4),
            static_cast<std::int64_t>(packet.size() + 4));
  EXPECT_EQ(handle.read(read_call, BUFFER + 200, 100), 4);
  EXPECT_EQ(client.get(BUFFER + 200, 4), "data");

  // A reply from a bad daemon buffer is refused; the daemon's end going fails
  // what still waits.
  EXPECT_EQ(server->write(daemon.call(), UNMAPPED, PACKET_HEADER_SIZE),
            -static_cast<std::int64_t>(ERR_FAULT));
  kernel::CallContext& waiting = client.call();
  EXPECT_FALSE(handle.read(waiting, BUFFER, 10).has_value());
  server.reset();
  EXPECT_EQ(handle.read(waiting, BUFFER, 10),
            -static_cast<std::int64_t>(kernel::SCHEME_GONE_ERROR));
}

TEST_F(KernelObjectsTest, SchemeRequestReadIntoABadBufferFailsItsCall) {
  Guest daemon(k, 1, 0), client(k, 2);
  auto scheme = std::make_shared<kernel::Scheme>("test", daemon.process.pid);
  kernel::SchemeServerFile server(scheme, true);
  kernel::SchemeHandleFile handle(scheme, 3);
  kernel::CallContext& seek_call = client.call();
  EXPECT_FALSE(handle.seek(seek_call, 5, SEEK_START).has_value());
  EXPECT_EQ(server.read(daemon.call(), UNMAPPED, BUFFER_SIZE),
            -static_cast<std::int64_t>(ERR_FAULT));
  EXPECT_EQ(handle.seek(seek_call, 5, SEEK_START), -static_cast<std::int64_t>(ERR_IO));
}

TEST_F(KernelObjectsTest, HostFileReadsWritesSeeksAndStatsThroughGuestMemory) {
  char path[] = "/tmp/velmora-host-file-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  Guest g(k, 1);
  kernel::HostFile file{base::UniqueFd(fd)};

  g.put(BUFFER, "abcdef");
  EXPECT_EQ(file.write(g.call(), BUFFER, 6), 6);
  EXPECT_EQ(file.seek(g.call(), 2, SEEK_START), 2);
  EXPECT_EQ(file.read(g.call(), BUFFER + 64, 3), 3);
  EXPECT_EQ(g.get(BUFFER + 64, 3), "cde");
  StatRecord record{};
  EXPECT_EQ(file.stat(g.call(), record), 0);
  EXPECT_EQ(record.size, 6u);
  // At the end a read finds nothing; bad guest buffers fail either way.
  EXPECT_EQ(file.seek(g.call(), 0, SEEK_FROM_END), 6);
  EXPECT_EQ(file.read(g.call(), BUFFER, 8), 0);
  EXPECT_EQ(file.seek(g.call(), 0, SEEK_START), 0);
  EXPECT_EQ(file.read(g.call(), UNMAPPED, 3), -static_cast<std::int64_t>(ERR_FAULT));
  EXPECT_EQ(file.write(g.call(), UNMAPPED, 3), -static_cast<std::int64_t>(ERR_FAULT));
  EXPECT_EQ(file.seek(g.call(), 0, 99), -static_cast<std::int64_t>(ERR_INVAL));
  EXPECT_EQ(file.stat(g.call(), record), 0);
  EXPECT_EQ(record.size, 6u);
}

// A thread of GUEST whose registers say it stopped at RIP with its stack at RSP.
kernel::Thread& add_thread(Guest& g, std::uint64_t rip, std::uint64_t rsp) {
  auto t = std::make_unique<kernel::Thread>();
  t->tid = g.process.pid;
  t->tracee = g.process.tracee;
  t->in_kernel = true;
  trap::Registers regs{};
  regs.rip = rip;
  regs.rsp = rsp;
  regs.rax = 42;
  EXPECT_TRUE(t->tracee->set_registers(regs));
  g.process.threads.push_back(std::move(t));
  return *g.process.threads.back();
}

TEST_F(KernelObjectsTest, SignalHandlerFrameOnTheGuestStackIsUndoneBySigreturn) {
  constexpr std::uint64_t STACK = 0x200000, STACK_SIZE = 0x4000;
  constexpr std::uint64_t HANDLER = 0x401000, RESTORER = 0x402000, CODE = 0x400123;
  Guest g(k, 1);
  g.memory->map(STACK, STACK_SIZE);
  kernel::Thread& t = add_thread(g, CODE, STACK + STACK_SIZE);
  g.process.signals[USER_SIGNAL] = {HANDLER, RESTORER, 0};
  k.post_signal(g.process, USER_SIGNAL);
  ASSERT_TRUE(k.deliver_signal(g.process, t));

  // The handler runs as a called function: signal in rdi, frame in rdx, the
  // restorer as its return address, the signal blocked meanwhile.
  trap::Registers regs{};
  ASSERT_TRUE(t.tracee->get_registers(regs));
  EXPECT_EQ(regs.rip, HANDLER);
  EXPECT_EQ(regs.rdi, USER_SIGNAL);
  EXPECT_EQ(regs.rsp % 16, 8u);
  EXPECT_LT(regs.rsp, STACK + STACK_SIZE - 128);  // below the red zone
  std::uint64_t return_address = 0;
  ASSERT_TRUE(t.tracee->read(regs.rsp, &return_address, sizeof return_address));
  EXPECT_EQ(return_address, RESTORER);
  EXPECT_EQ(regs.rdx, regs.rsp + 8);
  EXPECT_NE(t.blocked_signals & (std::uint64_t{1} << USER_SIGNAL), 0u);

  // The restorer's sigreturn, with the return address popped, puts it all back.
  regs.rsp += 8;
  regs.rax = 7;
  ASSERT_TRUE(t.tracee->set_registers(regs));
  EXPECT_EQ(k.return_from_signal(g.process, t), 42);
  ASSERT_TRUE(t.tracee->get_registers(regs));
  EXPECT_EQ(regs.rip, CODE);
  EXPECT_EQ(regs.rsp, STACK + STACK_SIZE);
  EXPECT_EQ(t.blocked_signals, 0u);
  // A stack pointer at anything but a frame is refused.
  EXPECT_EQ(k.return_from_signal(g.process, t), -static_cast<std::int64_t>(ERR_FAULT));
}

TEST_F(KernelObjectsTest, SignalForAHandlerWithoutAUsableStackEndsTheProcess) {
  Guest g(k, 1);
  kernel::Thread& t = add_thread(g, 0x400000, UNMAPPED);
  g.process.signals[USER_SIGNAL] = {0x401000, 0x402000, 0};
  k.post_signal(g.process, USER_SIGNAL);
  EXPECT_FALSE(k.deliver_signal(g.process, t));
  EXPECT_EQ(g.process.state, kernel::Process::State::Zombie);
  EXPECT_EQ(g.process.status, -static_cast<std::int64_t>(SIGNAL_SEGV));
}

}  // namespace

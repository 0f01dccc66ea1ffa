// A platform without processes, for unit tests of kernel objects: a guest
// thread's registers are a struct and its memory a set of mapped regions
// (an access that leaves them fails like a bad guest pointer); host calls it
// is asked to make answer from a script.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "trap/platform.hpp"

namespace fake {

// The address space of one fake process, shared by its threads.
class Memory {
 public:
  // Maps SIZE zeroed bytes at ADDRESS.
  void map(std::uint64_t address, std::size_t size) { regions_[address] = std::vector<char>(size); }
  // The mapped bytes at [address, address + size), or null if any is not mapped.
  char* at(std::uint64_t address, std::size_t size) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) return nullptr;
    --it;
    std::uint64_t offset = address - it->first;
    if (offset > it->second.size() || size > it->second.size() - offset) return nullptr;
    return it->second.data() + offset;
  }
  // How many bytes from ADDRESS on are mapped in one region.
  std::size_t mapped_from(std::uint64_t address) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) return 0;
    --it;
    std::uint64_t offset = address - it->first;
    return offset >= it->second.size() ? 0 : it->second.size() - offset;
  }

 private:
  std::map<std::uint64_t, std::vector<char>> regions_;
};

class Thread : public trap::GuestThread {
 public:
  explicit Thread(std::shared_ptr<Memory> memory, pid_t pid = -1)
      : memory_(std::move(memory)), pid_(pid) {}

  pid_t pid() const override { return pid_; }
  bool read(std::uint64_t address, void* buffer, std::size_t size) const override {
    const char* bytes = memory_->at(address, size);
    if (!bytes) return false;
    std::memcpy(buffer, bytes, size);
    return true;
  }
  bool write(std::uint64_t address, const void* buffer, std::size_t size) const override {
    char* bytes = memory_->at(address, size);
    if (!bytes) return false;
    std::memcpy(bytes, buffer, size);
    return true;
  }
  bool write_code(std::uint64_t address, const void* buffer, std::size_t size) const override {
    return write(address, buffer, size);
  }
  bool in_fixed_code(std::uint64_t, std::size_t) const override { return false; }
  std::size_t read_some(std::uint64_t address, void* buffer, std::size_t size) const override {
    std::size_t n = std::min(size, memory_->mapped_from(address));
    if (n) std::memcpy(buffer, memory_->at(address, n), n);
    return n;
  }

  bool get_registers(trap::Registers& regs) const override {
    regs = regs_;
    return alive_;
  }
  bool set_registers(const trap::Registers& regs) const override {
    regs_ = regs;
    return alive_;
  }
  bool get_fp_registers(trap::FpRegisters& regs) const override {
    regs = fp_;
    return alive_;
  }
  bool set_fp_registers(const trap::FpRegisters& regs) const override {
    fp_ = regs;
    return alive_;
  }
  bool syscall_entry(trap::SyscallEntry& entry) const override {
    entry = entry_;
    return alive_;
  }
  bool set_result(std::int64_t value) const override {
    regs_.rax = static_cast<std::uint64_t>(value);
    return alive_;
  }
  bool set_ip(std::uint64_t ip) const override {
    regs_.rip = ip;
    return alive_;
  }
  std::optional<std::uint64_t> fault_address() const override { return fault_; }
  bool resume(int) const override {
    ++resumed;
    return alive_;
  }
  bool step(int) const override { return alive_; }
  std::optional<std::int64_t> inject(std::uint64_t number,
                                     std::initializer_list<std::uint64_t>) const override {
    injected.push_back(number);
    if (script.empty()) return std::nullopt;
    std::optional<std::int64_t> result = script.front();
    script.pop_front();
    return result;
  }
  std::optional<std::int64_t> inject_exec(
      std::uint64_t number, std::initializer_list<std::uint64_t> args) const override {
    return inject(number, args);
  }
  void kill() const override { alive_ = false; }
  bool interrupt(pid_t, int) const override { return alive_; }

  // What the test arranges and looks at.
  mutable std::deque<std::optional<std::int64_t>> script;  // results of injected calls
  mutable std::vector<std::uint64_t> injected;             // their numbers, in order
  mutable int resumed = 0;
  trap::SyscallEntry entry_{};
  std::optional<std::uint64_t> fault_;

 private:
  std::shared_ptr<Memory> memory_;
  pid_t pid_;
  mutable trap::Registers regs_{};
  mutable trap::FpRegisters fp_{};
  mutable bool alive_ = true;
};

// Hands out fake threads, each spawned guest with an address space of its
// own, and reports the stops a test queues.
class Platform : public trap::Platform {
 public:
  trap::GuestRef spawn(const std::string&, const std::vector<std::string>&, std::string&,
                       const std::vector<trap::InheritedFd>&,
                       const std::vector<std::uint32_t>&) override {
    return std::make_shared<Thread>(std::make_shared<Memory>(), next_pid_++);
  }
  trap::GuestRef adopt(pid_t host_tid) override {
    return std::make_shared<Thread>(std::make_shared<Memory>(), host_tid);
  }
  trap::GuestRef thread(pid_t host_tid) override { return adopt(host_tid); }
  void discard(const trap::GuestThread& guest) override { guest.kill(); }
  // The stops the test has queued, in order.
  trap::Waited next_event(bool, trap::Event& event) override {
    if (events.empty()) return trap::Waited::Nothing;
    event = events.front();
    events.pop_front();
    return trap::Waited::Event;
  }
  // Devices are polled by the kernel itself here.
  bool wake_on_readable(const std::vector<int>&) override { return false; }
  bool wakes_on_readable() const override { return false; }

  std::deque<trap::Event> events;

 private:
  pid_t next_pid_ = 1000;
};

}  // namespace fake

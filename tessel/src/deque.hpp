// A double-ended queue in a ring buffer on the heap.
#pragma once

#include <cstddef>
#include <new>
#include <source_location>
#include <utility>

#include "heap.hpp"
#include "optional.hpp"
#include "panic.hpp"
#include "slice.hpp"
#include "vec.hpp"

namespace tessel {

// Keeps elements in a circular array, so adding or taking at either end leaves the others in place
// unless the array must grow. A logical position becomes a slot through head_ and a wrap at cap_.
// Both pushes make room first and construct in raw storage; both pops move the element out,
// destroy what is left in the slot and shrink len_. Between calls, exactly len_ slots hold live
// objects.
template <class T>
class Deque {
 public:
  Deque() = default;
  Deque(const Deque& other) {
    for (std::size_t i = 0; i < other.len_; ++i) push_back(other.at(i));
  }
  Deque(Deque&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        cap_(std::exchange(other.cap_, 0)),
        head_(std::exchange(other.head_, 0)),
        len_(std::exchange(other.len_, 0)) {}
  // Taking the argument by value finishes the copy or move before anything here changes. The swap
  // then leaves the old buffer to the parameter's destructor.
  Deque& operator=(Deque other) {
    swap(other);
    return *this;
  }
  ~Deque() {
    clear();
    if (data_ != nullptr) release(data_, cap_ * sizeof(T), alignof(T));
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }

  T& operator[](Index i) {
    if (i.value >= len_) panic_index(i.value, len_, i.where);
    return at(i.value);
  }
  const T& operator[](Index i) const {
    if (i.value >= len_) panic_index(i.value, len_, i.where);
    return at(i.value);
  }
  T& front(std::source_location where = std::source_location::current()) {
    return (*this)[Index(0, where)];
  }
  T& back(std::source_location where = std::source_location::current()) {
    // len_ - 1 would wrap on an empty queue, so that case is caught before the subtraction.
    if (len_ == 0) panic_index(0, 0, where);
    return at(len_ - 1);
  }

  void push_back(T value) {
    grow_for(len_ + 1);
    new (&at(len_)) T(std::move(value));
    ++len_;
  }
  void push_front(T value) {
    grow_for(len_ + 1);
    // Must follow grow_for, which may reset head_ to 0. With cap_ 4 and head_ 0, the new front
    // goes into slot 3.
    head_ = head_ == 0 ? cap_ - 1 : head_ - 1;
    new (&at(0)) T(std::move(value));
    ++len_;
  }
  Optional<T> pop_front() {
    if (len_ == 0) return none;
    Optional<T> out(std::move(at(0)));
    at(0).~T();
    head_ = (head_ + 1) % cap_;
    --len_;
    return out;
  }
  Optional<T> pop_back() {
    if (len_ == 0) return none;
    Optional<T> out(std::move(at(len_ - 1)));
    at(len_ - 1).~T();
    --len_;
    return out;
  }

  // Inserts before position `at_index` (size() appends).
  void insert(std::size_t at_index, T value,
              std::source_location where = std::source_location::current()) {
    if (at_index > len_) panic_index(at_index, len_, where);
    push_back(std::move(value));
    // Inserting x at 1 in [a, b, c] gives [a, b, c, x], then [a, b, x, c], then [a, x, b, c].
    for (std::size_t i = len_ - 1; i > at_index; --i) swap_items(i, i - 1);
  }
  // Removes the element at `at_index`, keeping the order of the rest.
  T remove(std::size_t at_index, std::source_location where = std::source_location::current()) {
    if (at_index >= len_) panic_index(at_index, len_, where);
    for (std::size_t i = at_index; i + 1 < len_; ++i) swap_items(i, i + 1);
    return pop_back().unwrap();
  }

  void clear() {
    while (len_ > 0) (void)pop_back();
    head_ = 0;
  }

 private:
  // cap_ must not be 0 here, so callers check len_ or grow first. With 4 slots and head_ 3,
  // position 2 is slot 1.
  T& at(std::size_t i) { return data_[(head_ + i) % cap_]; }
  const T& at(std::size_t i) const { return data_[(head_ + i) % cap_]; }

  void swap_items(std::size_t a, std::size_t b) {
    T held(std::move(at(a)));
    at(a) = std::move(at(b));
    at(b) = std::move(held);
  }

  void swap(Deque& other) {
    std::swap(data_, other.data_);
    std::swap(cap_, other.cap_);
    std::swap(head_, other.head_);
    std::swap(len_, other.len_);
  }

  void grow_for(std::size_t needed) {
    if (needed <= cap_) return;
    std::size_t capacity = cap_ * 2 > needed ? cap_ * 2 : needed;
    if (capacity < 4) capacity = 4;
    T* fresh = static_cast<T*>(allocate_or_panic(array_bytes(capacity, sizeof(T)), alignof(T)));
    for (std::size_t i = 0; i < len_; ++i) {
      // Moving in logical order straightens a wrapped ring, which is why head_ becomes 0 below.
      new (fresh + i) T(std::move(at(i)));
      at(i).~T();
    }
    if (data_ != nullptr) release(data_, cap_ * sizeof(T), alignof(T));
    data_ = fresh;
    cap_ = capacity;
    head_ = 0;
  }

  T* data_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t head_ = 0;
  std::size_t len_ = 0;
};

}  // namespace tessel

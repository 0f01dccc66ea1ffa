// A growable array on the heap. Index checks and allocation failures are panics.
#pragma once

#include <cstddef>
#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

#include "heap.hpp"
#include "optional.hpp"
#include "panic.hpp"
#include "slice.hpp"

namespace tessel {

// Bytes for `count` elements of `size`; a product that does not fit is a panic.
inline std::size_t array_bytes(std::size_t count, std::size_t size,
                               std::source_location where = std::source_location::current()) {
  std::size_t bytes = 0;
  // Without the check a wrapped product would ask for too small a block: 2^61 elements of 8 bytes
  // wrap to 0.
  if (__builtin_mul_overflow(count, size, &bytes)) panic("capacity overflow", where);
  return bytes;
}

// Slots below len_ hold live objects and slots from len_ to cap_ are raw memory, so elements are
// created by placement new and destroyed by hand. len_ never exceeds cap_ between calls.
template <class T>
class Vec {
 public:
  Vec() = default;
  Vec(const Vec& other) { extend(other.as_slice()); }
  // The source is left null with zero length and capacity, so its destructor releases nothing and
  // it can be filled again.
  Vec(Vec&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        len_(std::exchange(other.len_, 0)),
        cap_(std::exchange(other.cap_, 0)) {}
  Vec& operator=(const Vec& other) {
    // Self-assignment has to be caught: clear would destroy the elements about to be copied.
    if (this != &other) {
      // clear keeps the storage, so extend allocates only when `other` holds more than cap_
      // elements.
      clear();
      extend(other.as_slice());
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      free_storage();
      data_ = std::exchange(other.data_, nullptr);
      len_ = std::exchange(other.len_, 0);
      cap_ = std::exchange(other.cap_, 0);
    }
    return *this;
  }
  ~Vec() { free_storage(); }

  static Vec with_capacity(std::size_t capacity) {
    Vec v;
    v.reserve_exact(capacity);
    return v;
  }
  // `count` copies of `value`.
  static Vec filled(std::size_t count, const T& value) {
    Vec v = with_capacity(count);
    for (std::size_t i = 0; i < count; ++i) v.push(value);
    return v;
  }
  static Vec copy_of(Slice<const T> items) {
    Vec v = with_capacity(items.size());
    v.extend(items);
    return v;
  }

  std::size_t size() const { return len_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return len_ == 0; }
  // Null until something is allocated. Pointers and iterators taken here go stale when growth
  // moves the storage.
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + len_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + len_; }

  T& operator[](Index i) {
    if (i.value >= len_) panic_index(i.value, len_, i.where);
    return data_[i.value];
  }
  const T& operator[](Index i) const {
    if (i.value >= len_) panic_index(i.value, len_, i.where);
    return data_[i.value];
  }
  T& front(std::source_location where = std::source_location::current()) {
    return (*this)[Index(0, where)];
  }
  T& back(std::source_location where = std::source_location::current()) {
    // Tested here because len_ - 1 would wrap on an empty vector.
    if (len_ == 0) panic_index(0, 0, where);
    return data_[len_ - 1];
  }

  Slice<T> as_slice() { return Slice<T>(data_, len_); }
  Slice<const T> as_slice() const { return Slice<const T>(data_, len_); }
  operator Slice<T>() { return as_slice(); }
  operator Slice<const T>() const { return as_slice(); }

  void push(const T& value) {
    if (len_ == cap_) {
      // `value` may be one of our own elements: copy it before the storage moves.
      T copy(value);
      push(static_cast<T&&>(copy));
      return;
    }
    new (data_ + len_) T(value);
    ++len_;
  }
  void push(T&& value) {
    grow_for(len_ + 1);
    new (data_ + len_) T(std::move(value));
    ++len_;
  }
  template <class... Args>
  T& emplace(Args&&... args) {
    grow_for(len_ + 1);
    T* slot = new (data_ + len_) T(std::forward<Args>(args)...);
    ++len_;
    return *slot;
  }
  // An empty vector yields none, not a panic. The moved-from slot is still a live object and must
  // be destroyed.
  Optional<T> pop() {
    if (len_ == 0) return none;
    --len_;
    Optional<T> out(std::move(data_[len_]));
    data_[len_].~T();
    return out;
  }

  // Inserts before position `at` (at == size() appends).
  void insert(std::size_t at, T value,
              std::source_location where = std::source_location::current()) {
    if (at > len_) panic_index(at, len_, where);
    grow_for(len_ + 1);
    if (at == len_) {
      new (data_ + len_) T(std::move(value));
    } else {
      // The slot past the end is raw memory, so the last element is constructed there and the
      // others are assigned, from the back so that none is overwritten. Inserting x at 1 in a, b,
      // c puts c in slot 3, b in slot 2 and x in slot 1.
      new (data_ + len_) T(std::move(data_[len_ - 1]));
      for (std::size_t i = len_ - 1; i > at; --i) data_[i] = std::move(data_[i - 1]);
      data_[at] = std::move(value);
    }
    ++len_;
  }
  // Removes and returns the element at `at`, shifting the rest down.
  T remove(std::size_t at, std::source_location where = std::source_location::current()) {
    if (at >= len_) panic_index(at, len_, where);
    T out(std::move(data_[at]));
    // Shifting leaves the last slot moved-from, and that one is destroyed: removing at 0 from a,
    // b, c leaves b, c.
    for (std::size_t i = at; i + 1 < len_; ++i) data_[i] = std::move(data_[i + 1]);
    --len_;
    data_[len_].~T();
    return out;
  }

  void extend(Slice<const T> items) {
    std::size_t needed = len_ + items.size();
    if (needed > cap_) {
      // Copy the new items before the old storage goes: they may lie inside it.
      std::size_t capacity = growth_capacity(needed);
      T* fresh = allocate_array(capacity);
      for (std::size_t i = 0; i < items.size(); ++i) new (fresh + len_ + i) T(items.data()[i]);
      // adopt moves the first len_ elements, so len_ must keep its old value until it returns.
      // With 3 elements, capacity 4 and 2 new items, the new ones go to slots 3 and 4 of a block
      // of 8, then the old ones fill slots 0 to 2.
      adopt(fresh, capacity);
      len_ = needed;
      return;
    }
    for (const T& item : items) {
      new (data_ + len_) T(item);
      ++len_;
    }
  }
  void resize(std::size_t count, const T& value) {
    if (count < len_) {
      truncate(count);
      return;
    }
    // Allocates at most once, to exactly `count`, so the pushes below do not grow the storage.
    reserve_exact(count);
    while (len_ < count) push(value);
  }
  void truncate(std::size_t count) {
    // Destroys from the back and keeps the capacity; a `count` at or above the length changes
    // nothing.
    while (len_ > count) {
      --len_;
      data_[len_].~T();
    }
  }
  void clear() { truncate(0); }

  // Takes a number of extra elements and may round up by the growth rule, whereas reserve_exact
  // takes a total. Neither shrinks the storage.
  void reserve(std::size_t additional) { grow_for(len_ + additional); }
  void reserve_exact(std::size_t capacity) {
    if (capacity > cap_) reallocate(capacity);
  }

 private:
  // The largest of double the capacity, `needed` and 4: capacity 4 becomes 8 for 5 elements but 20
  // for 20, and an empty vector starts at 4. Doubling keeps repeated pushes from reallocating each
  // time.
  std::size_t growth_capacity(std::size_t needed) const {
    std::size_t doubled = cap_ * 2;
    std::size_t capacity = doubled > needed ? doubled : needed;
    return capacity < 4 ? 4 : capacity;
  }

  static T* allocate_array(std::size_t capacity) {
    return static_cast<T*>(allocate_or_panic(array_bytes(capacity, sizeof(T)), alignof(T)));
  }

  void grow_for(std::size_t needed) {
    if (needed > cap_) reallocate(growth_capacity(needed));
  }

  void reallocate(std::size_t capacity) { adopt(allocate_array(capacity), capacity); }

  // Moves the elements into `fresh` and makes it the storage.
  void adopt(T* fresh, std::size_t capacity) {
    for (std::size_t i = 0; i < len_; ++i) {
      new (fresh + i) T(static_cast<T&&>(data_[i]));
      data_[i].~T();
    }
    // The size must match the one allocated, so this runs before cap_ is replaced.
    if (data_ != nullptr) release(data_, cap_ * sizeof(T), alignof(T));
    data_ = fresh;
    cap_ = capacity;
  }

  // Leaves a valid empty vector; move assignment relies on this before taking over the other
  // storage.
  void free_storage() {
    clear();
    if (data_ != nullptr) release(data_, cap_ * sizeof(T), alignof(T));
    data_ = nullptr;
    cap_ = 0;
  }

  T* data_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

using ByteVec = Vec<std::uint8_t>;

}  // namespace tessel

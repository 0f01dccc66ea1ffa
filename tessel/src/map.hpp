// An ordered map: entries kept sorted by key in a growable array, found by binary search.
#pragma once

#include <cstddef>
#include <source_location>
#include <utility>

#include "optional.hpp"
#include "panic.hpp"
#include "vec.hpp"

namespace tessel {

template <class K, class V>
class Map {
 public:
  struct Entry {
    K key;
    V value;
  };

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Entries in ascending key order.
  Entry* begin() { return entries_.begin(); }
  Entry* end() { return entries_.end(); }
  const Entry* begin() const { return entries_.begin(); }
  const Entry* end() const { return entries_.end(); }

  // Stores `value` under `key`; returns the value it replaces, if any.
  Optional<V> insert(K key, V value) {
    std::size_t at = lower_bound(key);
    if (at < entries_.size() && !(key < entries_.data()[at].key)) {
      Optional<V> old(std::move(entries_.data()[at].value));
      entries_.data()[at].value = std::move(value);
      return old;
    }
    entries_.insert(at, Entry{std::move(key), std::move(value)});
    return none;
  }

  V* find(const K& key) {
    std::size_t at = lower_bound(key);
    if (at < entries_.size() && !(key < entries_.data()[at].key)) return &entries_.data()[at].value;
    return nullptr;
  }
  const V* find(const K& key) const { return const_cast<Map*>(this)->find(key); }
  bool contains(const K& key) const { return find(key) != nullptr; }

  // The value under `key`; a missing key is a panic at the caller's location.
  V& at(const K& key, std::source_location where = std::source_location::current()) {
    V* value = find(key);
    if (value == nullptr) panic("key not found in map", where);
    return *value;
  }

  Optional<V> remove(const K& key) {
    std::size_t at = lower_bound(key);
    if (at >= entries_.size() || key < entries_.data()[at].key) return none;
    return Optional<V>(entries_.remove(at).value);
  }

  // The entry with the smallest and the largest key.
  Entry* first() { return entries_.empty() ? nullptr : entries_.begin(); }
  Entry* last() { return entries_.empty() ? nullptr : entries_.end() - 1; }

  void clear() { entries_.clear(); }

 private:
  // Position of the first entry whose key is not less than `key`.
  std::size_t lower_bound(const K& key) const {
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
      std::size_t middle = low + (high - low) / 2;
      if (entries_.data()[middle].key < key) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  Vec<Entry> entries_;
};

}  // namespace tessel

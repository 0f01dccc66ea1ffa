// qsort: heap sort in place. Not stable, no extra memory, and at most about 2n log n
// comparisons whatever the input.
#include <stddef.h>
#include <stdlib.h>

namespace {

using Compare = int (*)(const void*, const void*);

struct Array {
  unsigned char* base;
  size_t size;
  Compare compare;

  unsigned char* at(size_t i) const { return base + i * size; }
  bool less(size_t a, size_t b) const { return compare(at(a), at(b)) < 0; }
  void swap(size_t a, size_t b) const {
    unsigned char* x = at(a);
    unsigned char* y = at(b);
    for (size_t i = 0; i < size; ++i) {
      unsigned char t = x[i];
      x[i] = y[i];
      y[i] = t;
    }
  }
};

// Sinks element i among the first n until neither child is larger. Both subtrees of i must already
// be heaps with their largest element on top.
void sift_down(const Array& a, size_t i, size_t n) {
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) return;
    if (child + 1 < n && a.less(child, child + 1)) ++child;
    if (!a.less(i, child)) return;
    a.swap(i, child);
    i = child;
  }
}

}  // namespace

extern "C" void qsort(void* base, size_t count, size_t size,
                      int (*compare)(const void*, const void*)) {
  if (count < 2) return;
  Array a{static_cast<unsigned char*>(base), size, compare};
  // Elements from count / 2 up have no children. Going backwards makes both subtrees heaps before
  // their parent is sifted: for 5 elements, parent 1, then 0.
  for (size_t parent = count / 2; parent-- > 0;) sift_down(a, parent, count);
  for (size_t last = count - 1; last >= 1; --last) {
    // The root is the largest left, so it takes its final place at last, outside the shrunken
    // heap.
    a.swap(0, last);
    sift_down(a, 0, last);
  }
}

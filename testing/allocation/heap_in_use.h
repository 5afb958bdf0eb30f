#ifndef ZARN_TESTING_ALLOCATION_HEAP_IN_USE_H_
#define ZARN_TESTING_ALLOCATION_HEAP_IN_USE_H_

// What the whole process holds of the heap, as the allocator counts it: every thread's
// allocations, malloc's as well as operator new's, with the allocator's own header of each
// (what ScopedAllocationPeak leaves out), and those made by mmap. Not the sanitizers'
// allocators: their builds count otherwise.
//
//   const std::size_t before = HeapBytesInUse();
//   ... build something on the engine's threads ...
//   const std::size_t kept = HeapBytesInUse() - before;

#include <malloc.h>

#include <cstddef>

namespace zarn {

inline std::size_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace zarn

#endif  // ZARN_TESTING_ALLOCATION_HEAP_IN_USE_H_

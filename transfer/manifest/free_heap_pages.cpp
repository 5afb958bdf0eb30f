#include "transfer/manifest/free_heap_pages.h"

// Included before __GLIBC__ is tested: the C library's headers define it, and without one
// of them first the call below would be compiled out.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zarn {

void ReturnFreeHeapPages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zarn

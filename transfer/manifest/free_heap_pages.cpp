#include "transfer/manifest/free_heap_pages.h"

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

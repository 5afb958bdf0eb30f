#ifndef ZARN_TRANSFER_MANIFEST_FREE_HEAP_PAGES_H_
#define ZARN_TRANSFER_MANIFEST_FREE_HEAP_PAGES_H_

namespace zarn {

// Hands the free pages of every heap arena back to the system. A manifest's tree is built
// and freed on the engine thread that fetched it, in that thread's arena, while the
// transfer's work tree is built later on another thread: without this, the freed pages of
// every document read would stay resident beside the work trees. Costs a walk of the free
// lists, a few milliseconds after a document of 64 MiB.
void ReturnFreeHeapPages();

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_FREE_HEAP_PAGES_H_

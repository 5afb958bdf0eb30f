#include "transfer/manifest/free_heap_pages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "testing/sanitizers.h"

namespace zarn {
namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Blocks freed below one that stays are not at the top of the heap, so freeing them keeps
// their pages resident: only the walk of the free lists gives them back.
TEST(FreeHeapPagesTest, FreedPagesInsideTheHeapGoBackToTheSystem) {
#if defined(ZARN_ADDRESS_SANITIZER) || defined(ZARN_THREAD_SANITIZER)
  GTEST_SKIP() << "the sanitizers' allocators keep freed memory in quarantine";
#endif
  constexpr std::size_t kBlockBytes = 4096;  // far below the threshold for mapped blocks
  constexpr std::size_t kBlocks = 16384;     // 64 MiB
  std::vector<void*> blocks(kBlocks);
  for (void*& block : blocks) {
    block = std::malloc(kBlockBytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlockBytes);
  }
  for (std::size_t i = 0; i + 1 < kBlocks; ++i) std::free(blocks[i]);
  const long before = ResidentKiB();
  ReturnFreeHeapPages();
  const long after = ResidentKiB();
  std::free(blocks.back());
  EXPECT_LT(after, before - 32 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

}  // namespace
}  // namespace zarn

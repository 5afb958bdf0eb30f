#include "storage/testing/scoped_open_folder.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace zarn {
namespace {

// The one living ScopedOpenFolder: walks may run on any thread.
std::atomic<const ScopedOpenFolder*> g_current{nullptr};

}  // namespace

ScopedOpenFolder::ScopedOpenFolder(Open open) : open_(std::move(open)) {
  const ScopedOpenFolder* none = nullptr;
  if (!g_current.compare_exchange_strong(none, this)) std::abort();  // one at a time
  replaced_ = SetOpenFolderFunction(&Dispatch);
}

ScopedOpenFolder::~ScopedOpenFolder() {
  SetOpenFolderFunction(replaced_);
  g_current.store(nullptr);
}

int ScopedOpenFolder::Dispatch(int folder, const char* path) {
  const ScopedOpenFolder* current = g_current.load();
  return current->open_(current->replaced_, folder, path);
}

}  // namespace zarn

#include "transfer/manifest/manifest_exception.h"

namespace zarn {

std::string RefusalExcerpt(std::string_view text) {
  constexpr std::size_t kMaxBytes = 128;
  if (text.size() <= kMaxBytes) return std::string(text);
  return std::string(text.substr(0, kMaxBytes)) + "...";
}

}  // namespace zarn

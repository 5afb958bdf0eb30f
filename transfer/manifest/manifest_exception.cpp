/*
 * Converts the exception in flight to a ManifestParseException and trims document text to a short
 * excerpt for refusal messages.
 */
#include "transfer/manifest/manifest_exception.h"

#include <exception>

namespace zarn {

void RethrowAsParseException(const std::string& what) {
  try {
    throw;
  } catch (const ManifestParseException&) {
    throw;
  } catch (const std::exception& e) {
    throw ManifestParseException(what + ": " + e.what());
  } catch (...) {
    throw ManifestParseException(what);
  }
}

std::string RefusalExcerpt(std::string_view text) {
  constexpr std::size_t kMaxBytes = 128;
  if (text.size() <= kMaxBytes) return std::string(text);
  // A 200-byte text gives its first 128 bytes plus "...".
  return std::string(text.substr(0, kMaxBytes)) + "...";
}

}  // namespace zarn

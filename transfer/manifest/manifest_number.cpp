/*
 * Parses a manifest's unsigned decimal field, trimming white space around it and refusing empty
 * text, signs, other characters and values above max.
 */
#include "transfer/manifest/manifest_number.h"

#include <cstring>

#include "transfer/manifest/manifest_exception.h"

namespace zarn {
namespace {

// '\0' is excluded since strchr would match the set's terminating NUL.
bool IsSpace(char c) { return c != '\0' && std::strchr(" \t\r\n\v\f", c) != nullptr; }

}  // namespace

uint64_t ParseManifestDecimal(const std::string& text, uint64_t max) {
  const auto refusal = [&] {
    return ManifestParseException("not a decimal number of at most " + std::to_string(max) + ": " +
                                  RefusalExcerpt(text));
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  if (begin == end) throw refusal();
  uint64_t value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') throw refusal();
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying: with max 255 and value 25, digit 6 gives (255 - 6) / 10 = 24 <
    // 25 and is refused, while digit 5 gives 25 and the value becomes 255.
    if (value > (max - digit) / 10) throw refusal();
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace zarn

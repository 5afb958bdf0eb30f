#ifndef ZARN_TRANSFER_MANIFEST_MANIFEST_EXCEPTION_H_
#define ZARN_TRANSFER_MANIFEST_MANIFEST_EXCEPTION_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace zarn {

// Every manifest failure is one of the kinds below; catch ManifestStreamException
// before ManifestException where a transient stream failure must be told apart.
class ManifestException : public std::runtime_error {
 public:
  explicit ManifestException(const std::string& message = std::string())
      : std::runtime_error(message) {}
};

// The document cannot be located: bad URL, a client error, or not the package asked for.
class ManifestLocatorException : public ManifestException {
 public:
  using ManifestException::ManifestException;
};

// The bytes cannot be fetched or stored (transient).
class ManifestStreamException : public ManifestException {
 public:
  using ManifestException::ManifestException;
};

// The bytes are not a valid document, or its content is invalid. A document refused by the
// engine names the cause in the message, for the work log.
class ManifestParseException : public ManifestException {
 public:
  using ManifestException::ManifestException;
};

// A document within every bound refused because the engine's memory budget has no room
// for reading it or keeping its record: a parse error for the manifest sources' callers,
// named apart in the work log and the analytics, and an out-of-memory error of its
// transfer (ManifestExceptionStatus), so that it is not taken for a malformed one.
class ManifestMemoryException : public ManifestParseException {
 public:
  ManifestMemoryException()
      : ManifestParseException(
            "refused for memory: the engine's budget has no room left for "
            "this document") {}
};

// A file's chunk count does not fit in 32 bits.
class ManifestOverflowException : public ManifestException {
 public:
  using ManifestException::ManifestException;
};

// Rethrows the exception being handled as a ManifestParseException: one already as it is,
// another exception as `what` followed by its own message (a missing element: the
// property tree names it), anything else as `what` alone. Only inside a catch block.
[[noreturn]] void RethrowAsParseException(const std::string& what);

// `text` from a document as a refusal's message quotes it: its first 128 bytes, and "..."
// after a longer one, so that a path of megabytes still gives a short message.
std::string RefusalExcerpt(std::string_view text);

}  // namespace zarn

#endif  // ZARN_TRANSFER_MANIFEST_MANIFEST_EXCEPTION_H_

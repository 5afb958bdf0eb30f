#include "transfer/manifest/http_manifest_source.h"

#include <algorithm>
#include <new>
#include <string>

#include "http/http_request.h"
#include "http/http_request_factory.h"
#include "http/http_request_params.h"
#include "http/http_write_callback.h"
#include "transfer/manifest/manifest_exception.h"

namespace zarn {
namespace {

// Appends every piece of the body to the caller's text, up to kMaxManifestBytes in all. The
// text grows by doubling but never past the bound, so a body at the bound is held once.
// With a share, the text's capacity is counted in it as it grows, both buffers while the
// text moves from one to the other, before anything is allocated: a text the budget has
// no room for ends the fetch.
class BoundedTextWriter : public HttpWriteCallback {
 public:
  BoundedTextWriter(std::string* out, MemoryBudget::Share* share) : out_(out), share_(share) {}

  HttpRequestStatus Write(const std::uint8_t* data, std::uint32_t length) override {
    const std::size_t needed = out_->size() + length;
    if (needed > kMaxManifestBytes) {
      tooLong_ = true;
      return HttpRequestStatus(HttpRequestResult::WriteFailed, 0);
    }
    try {
      if (needed > out_->capacity() && !Grow(needed)) {
        refused_ = true;
        return HttpRequestStatus(HttpRequestResult::WriteFailed, 0);
      }
      out_->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
      // Nothing may be thrown through the library's callback.
      return HttpRequestStatus(HttpRequestResult::OutOfMemory, 0);
    }
    return HttpRequestStatus(HttpRequestResult::Succeeded, length);
  }

  bool TooLong() const { return tooLong_; }
  bool Refused() const { return refused_; }

 private:
  bool Grow(std::size_t needed) {
    const std::size_t capacity =
        std::min(std::max(needed, 2 * out_->capacity()), kMaxManifestBytes);
    if (share_ != nullptr && !share_->Resize(out_->capacity() + capacity)) return false;
    {
      // reserve may take up to twice the old capacity, past the bound and the share; a
      // fresh string takes what it is asked.
      std::string grown;
      grown.reserve(capacity);
      grown.append(*out_);
      out_->swap(grown);
    }
    if (share_ != nullptr) share_->Resize(out_->capacity());
    return true;
  }

  std::string* out_;
  MemoryBudget::Share* share_;
  bool tooLong_ = false;
  bool refused_ = false;
};

}  // namespace

HttpManifestSource::HttpManifestSource(const std::string& url, HttpRequestFactory* requestFactory,
                                       std::shared_ptr<HttpSession> session,
                                       uint32_t connectTimeout, uint32_t timeout,
                                       MemoryBudget* budget)
    : url_(url),
      requestFactory_(requestFactory),
      session_(std::move(session)),
      connectTimeout_(connectTimeout),
      timeout_(timeout),
      textShare_(budget != nullptr ? budget->Take(0) : nullptr) {}

void HttpManifestSource::Read(const std::string& /*id*/, std::string& out) {
  BoundedTextWriter writer(&out, textShare_.get());
  HttpRequestParams params(url_, &writer);
  params.connectTimeout = connectTimeout_;
  params.timeout = timeout_;
  HttpRequestStatus status(HttpRequestResult::Idle, 0);
  {
    // The request goes back to its pool when released, before anything is thrown.
    const std::shared_ptr<HttpRequest> request =
        requestFactory_->CreateForSession(params, session_);
    status = request->Perform();
  }
  if (writer.TooLong()) {
    throw ManifestParseException("the document is longer than " +
                                 std::to_string(kMaxManifestBytes >> 20) + " MiB");
  }
  if (writer.Refused()) throw ManifestMemoryException();
  switch (status.result) {
    case HttpRequestResult::Succeeded:
      return;
    case HttpRequestResult::OutOfMemory:
      throw std::bad_alloc();
    case HttpRequestResult::ClientError:
    case HttpRequestResult::BadUrl:
      throw ManifestLocatorException(status.message);
    default:
      throw ManifestStreamException(status.message);
  }
}

}  // namespace zarn

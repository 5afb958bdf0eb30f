/*
 * Runs a scripted HTTP/1.1 server on blocking sockets. An accept thread takes loopback connections
 * and starts one thread per connection; that thread reads each request with Beast, records it,
 * picks an answer and sends it. Everything the threads share lives in Impl under one mutex, and
 * the condition variable wakes request waiters and ends stalls. Answers come from the per-path
 * queue first, then the route, else a 404. Send cuts the body into a range and then pieces, so
 * stalls, drops, corruption and rate limits apply at exact byte counts. Stop sets the flag, shuts
 * the descriptors down, then joins the accept thread before the connection threads.
 */
#include "testing/http_test_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zarn {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Largest single body write; Send checks stalls, drops and the rate between pieces. A 40000-byte
// body goes out as 16384, 16384 and 7232 bytes.
constexpr std::size_t kPiece = 16 * 1024;

// What one answer sends: its status, the body offset where sending starts, how many bytes, and the
// Content-Range value (empty when none).
struct Slice {
  int status;
  std::size_t begin;  // resource offset of the first byte sent
  std::size_t length;
  std::string contentRange;
};

// Parses "bytes=a-b" or "bytes=a-"; false for anything else (answered as a plain 200).
bool ParseRange(const std::string& value, std::size_t* first, std::size_t* last) {
  static const std::string kPrefix = "bytes=";
  // A value without the prefix, including an absent header (""), is not a range.
  if (value.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const std::string bounds = value.substr(kPrefix.size());
  const std::size_t dash = bounds.find('-');
  // Rejects a suffix range ("bytes=-5", dash at 0) and any list of ranges.
  if (dash == std::string::npos || dash == 0 || bounds.find(',') != std::string::npos) {
    return false;
  }
  // "bytes=5-8" gives 5 and 8; "bytes=5-" gives kNever as last, which ChooseSlice clips to the
  // end; a bound that is not a number makes stoull throw, caught below.
  try {
    *first = std::stoull(bounds.substr(0, dash));
    *last =
        dash + 1 == bounds.size() ? HttpTestResponse::kNever : std::stoull(bounds.substr(dash + 1));
  } catch (const std::exception&) {
    return false;
  }
  // A reversed range such as "bytes=8-5" is not a range either.
  return *first <= *last;
}

Slice ChooseSlice(const HttpTestRequest& request, const HttpTestResponse& response) {
  const std::size_t total = response.body.size();
  // Without a usable range, the whole body goes out with the answer's own status.
  Slice slice{response.status, 0, total, ""};
  std::size_t first = 0;
  std::size_t last = 0;
  // Only a 200 with ranges enabled is ever sliced, so 404s, redirects and other statuses always
  // send their full body.
  if (response.status != 200 || !response.ranges ||
      !ParseRange(request.Header("Range"), &first, &last)) {
    return slice;
  }
  if (first >= total) {
    return Slice{416, 0, 0, "bytes */" + std::to_string(total)};
  }
  // The end is clipped to the last byte: 20 bytes and "bytes=15-100" give min(100, 19) - 15 + 1 =
  // 5 bytes.
  const std::size_t asked = std::min(last, total - 1) - first + 1;
  std::int64_t length = static_cast<std::int64_t>(asked) + response.rangeLengthDelta;
  // The delta is applied, then clamped between 0 and the bytes left after first: "bytes=2-4" with
  // delta 3 asks 3, becomes 6, and with 18 bytes left stays 6, so offsets 2 to 7 go out.
  length = std::max<std::int64_t>(0, std::min<std::int64_t>(length, total - first));
  slice.status = 206;
  slice.begin = first;
  slice.length = static_cast<std::size_t>(length);
  // Content-Range states the bytes really sent, after the delta.
  slice.contentRange = "bytes " + std::to_string(first) + "-" +
                       std::to_string(first + slice.length - 1) + "/" + std::to_string(total);
  return slice;
}

std::string HeaderText(const Slice& slice, const HttpTestResponse& response, bool keepAlive) {
  // The reason phrase comes from Beast's table for the numeric status.
  std::string text = "HTTP/1.1 " + std::to_string(slice.status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(slice.status))) +
                     "\r\n";
  // Content-Length is the slice's full length, so a dropped body arrives shorter than announced.
  text += "Content-Length: " + std::to_string(slice.length) + "\r\n";
  if (!slice.contentRange.empty()) text += "Content-Range: " + slice.contentRange + "\r\n";
  // The answer's own headers follow the server's, in their order.
  for (const auto& header : response.headers) {
    text += header.first + ": " + header.second + "\r\n";
  }
  text += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  return text + "\r\n";
}

}  // namespace

// The body stays empty; the status is 302 unless the caller passes another.
HttpTestResponse HttpTestResponse::Redirect(const std::string& location, int status) {
  HttpTestResponse response;
  response.status = status;
  response.headers.emplace_back("Location", location);
  return response;
}

std::string HttpTestRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    // iequals matches names in any case, so the "Range" lookup in ChooseSlice also finds "range".
    if (boost::algorithm::iequals(header.first, name)) return header.second;
  }
  return "";
}

int HttpTestRequest::HeaderCount(const std::string& name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
    return boost::algorithm::iequals(h.first, name);
  }));
}

struct HttpTestServer::Impl {
  struct Connection {
    // Takes over an accepted socket; there is one Connection per TCP connection, owned by open.
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    // Closed when the Connection is destroyed, after its join, or under the server's lock
    // by a reset.
    tcp::socket socket;
    // Runs ServeConnection; it is joined by ReapFinished after done is set, or by Stop.
    std::thread thread;
    // Set by the connection's own thread and read by the accept thread when reaping, hence atomic.
    std::atomic<bool> done{false};
    // Counts from 1, taken from connections at accept; copied into each request so tests can see
    // reuse.
    int number = 0;
  };

  // All socket calls here are blocking, so the context only backs the acceptor and sockets and is
  // never run.
  Impl() : acceptor(context) {}

  void AcceptLoop();
  void ServeConnection(Connection* connection);
  std::shared_ptr<const HttpTestResponse> Answer(const HttpTestRequest& request);
  bool Send(Connection* connection, const HttpTestRequest& request,
            const HttpTestResponse& response, bool keepAlive);
  bool Wait(std::chrono::milliseconds duration);
  void Reset(Connection* connection);
  void ReapFinished();  // under mutex

  asio::io_context context;
  tcp::acceptor acceptor;
  std::string address;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // a request arrived, or the server stops
  // Set once, under mutex, by Stop; AcceptLoop and Wait check it.
  bool stopping = false;
  struct Route {
    std::shared_ptr<const HttpTestResponse> fixed;  // shared by every request: no copies
    Handler handler;
  };
  // Keyed by path without the query; a later Serve or Handle for the same path replaces the route.
  std::map<std::string, Route> routes;
  // A per-path FIFO of one-shot answers, popped by Answer before routes are looked at.
  std::map<std::string, std::deque<HttpTestResponse>> queued;
  std::vector<HttpTestRequest> requests;
  // Accepted connections so far, also the source of Connection::number.
  int connections = 0;
  // Connections whose threads are not yet joined. They are held by unique_ptr so the raw pointer
  // each thread uses stays valid while the vector grows.
  std::vector<std::unique_ptr<Connection>> open;
  std::thread acceptThread;
};

HttpTestServer::HttpTestServer(const std::string& address, std::uint16_t port) : impl_(new Impl) {
  impl_->address = address;
  // make_address throws for a string that is not an address, so construction fails before any
  // thread starts.
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  impl_->acceptor.open(endpoint.protocol());
  // Lets a fixed port be bound again while an earlier server's closed connections on it linger.
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // With port 0 the system picks the port at bind; it is read back here so Port and Url report the
  // real one.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Started last, once the acceptor listens and the port is known.
  impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A second call, such as the destructor's after an explicit Stop, returns here.
    if (impl_->stopping) return;
    impl_->stopping = true;
    // shutdown() on the descriptors wakes the blocking accept, reads and writes; the
    // descriptors themselves stay open until their threads are joined.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    for (const auto& connection : impl_->open) {
      ::shutdown(connection->socket.native_handle(), SHUT_RDWR);
    }
  }
  // Wakes every Wait, so stalls end and Send gives up; WaitForRequests only rechecks its count and
  // keeps waiting.
  impl_->changed.notify_all();
  // The accept thread sees stopping after its accept fails and returns without adding to open;
  // once it is joined, nothing else touches the acceptor.
  impl_->acceptThread.join();
  std::vector<std::unique_ptr<Impl::Connection>> open;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Moved out of the lock before joining, because connection threads lock mutex to record
    // requests, pick answers and reset; joining while holding it could deadlock.
    open.swap(impl_->open);
  }
  // The Connections are then destroyed at the end of the scope, which closes their sockets.
  for (const auto& connection : open) connection->thread.join();
  boost::system::error_code ignored;
  impl_->acceptor.close(ignored);
}

std::uint16_t HttpTestServer::Port() const { return impl_->port; }

std::string HttpTestServer::Host() const {
  return impl_->address + ":" + std::to_string(impl_->port);
}

std::string HttpTestServer::Url(const std::string& path) const { return "http://" + Host() + path; }

void HttpTestServer::Serve(const std::string& path, HttpTestResponse response) {
  auto fixed = std::make_shared<const HttpTestResponse>(std::move(response));
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = Impl::Route{std::move(fixed), nullptr};
}

void HttpTestServer::ServeFile(const std::string& path, std::string content) {
  HttpTestResponse response;
  response.body = std::move(content);
  Serve(path, std::move(response));
}

void HttpTestServer::Handle(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = Impl::Route{nullptr, std::move(handler)};
}

void HttpTestServer::Enqueue(const std::string& path, HttpTestResponse response) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queued[path].push_back(std::move(response));
}

std::vector<HttpTestRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

std::size_t HttpTestServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

bool HttpTestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

int HttpTestServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections;
}

void HttpTestServer::Impl::AcceptLoop() {
  for (;;) {
    // A fresh socket each round; one that is not kept is closed when it leaves scope.
    tcp::socket socket(context);
    boost::system::error_code error;
    acceptor.accept(socket, error);
    std::lock_guard<std::mutex> lock(mutex);
    // The flag is checked before the error, because Stop's shutdown of the acceptor is what makes
    // accept fail.
    if (stopping) return;
    if (error) continue;
    // The address the client connected to; with a wildcard listener, only loopback destinations
    // are served.
    const tcp::endpoint local = socket.local_endpoint(error);
    if (error || !local.address().is_loopback()) continue;  // closed unanswered
    // Joins threads that have ended, so open holds only live connections plus those finished since
    // the last accept.
    ReapFinished();
    socket.set_option(tcp::no_delay(true), error);  // header and body go out in separate writes
    auto connection = std::make_unique<Connection>(std::move(socket));
    connection->number = ++connections;
    Connection* raw = connection.get();
    // The thread gets a raw pointer; the Connection stays in open until after this thread is
    // joined.
    connection->thread = std::thread([this, raw] {
      ServeConnection(raw);
      // Set after ServeConnection returns, so a reaped thread is at most finishing and join
      // returns promptly.
      raw->done = true;
    });
    open.push_back(std::move(connection));
  }
}

void HttpTestServer::Impl::ReapFinished() {
  // Live connections move to the front in their order; finished ones are joined, then erased,
  // which closes their sockets.
  auto finished = std::stable_partition(open.begin(), open.end(),
                                        [](const auto& c) { return !c->done.load(); });
  for (auto it = finished; it != open.end(); ++it) (*it)->thread.join();
  open.erase(finished, open.end());
}

void HttpTestServer::Impl::ServeConnection(Connection* connection) {
  // Kept across requests, so bytes of a next request read along with this one are not lost.
  boost::beast::flat_buffer buffer;
  for (;;) {
    // A new parser for each request, since a parser handles one message.
    http::request_parser<http::string_body> parser;
    parser.body_limit(256u * 1024 * 1024);
    parser.header_limit(1024 * 1024);  // every request head libcurl sends, long URLs too
    boost::system::error_code error;
    http::read(connection->socket, buffer, parser, error);
    // A client close, a parse error or Stop's shutdown each end the connection.
    if (error) break;
    const auto& message = parser.get();

    HttpTestRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    // "/f?x=1" becomes "/f", the key for queued answers and routes.
    request.path = request.target.substr(0, request.target.find('?'));
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    request.connection = connection->number;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Recorded before answering, so a request stalled forever is still counted and waiters see
      // it.
      requests.push_back(request);
    }
    changed.notify_all();

    const std::shared_ptr<const HttpTestResponse> response = Answer(request);
    // The connection is kept alive only when both the client's message and the answer allow it.
    const bool keepAlive = message.keep_alive() && response->keepAlive;
    if (!Send(connection, request, *response, keepAlive) || !keepAlive) break;
  }
  boost::system::error_code ignored;
  // Orderly close of both directions; errors are ignored, as on a socket that Reset has already
  // closed.
  connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
}

std::shared_ptr<const HttpTestResponse> HttpTestServer::Impl::Answer(
    const HttpTestRequest& request) {
  // Copied out so the handler runs without the lock and may call back into the server.
  Route route;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto queue = queued.find(request.path);
    if (queue != queued.end() && !queue->second.empty()) {
      // The queued answer is moved out and popped under the lock, so two connections never get the
      // same one-shot answer.
      auto response = std::make_shared<const HttpTestResponse>(std::move(queue->second.front()));
      queue->second.pop_front();
      return response;
    }
    auto found = routes.find(request.path);
    if (found != routes.end()) route = found->second;
  }
  // A fixed answer is shared, not copied, for every request.
  if (route.fixed) return route.fixed;
  HttpTestResponse response;
  // No route, or a route whose handler is empty, answers 404 with an empty body.
  response.status = 404;
  if (route.handler) {
    // A failing handler must not take the test process down from a server thread.
    try {
      response = route.handler(request);
    } catch (const std::exception& e) {
      response = HttpTestResponse();
      response.status = 500;
      response.body = std::string("handler threw: ") + e.what();
    }
  }
  return std::make_shared<const HttpTestResponse>(std::move(response));
}

bool HttpTestServer::Impl::Wait(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex);
  // kForever waits untimed, because adding milliseconds::max to the current time would overflow.
  if (duration == HttpTestResponse::kForever) {
    changed.wait(lock, [this] { return stopping; });
  } else {
    changed.wait_for(lock, duration, [this] { return stopping; });
  }
  // False means the server is stopping and the caller should drop the answer; true means the
  // duration passed. A zero duration returns at once.
  return !stopping;
}

// A close with a linger time of zero sends a reset. Under the lock, because Stop shuts the
// connections' descriptors down.
void HttpTestServer::Impl::Reset(Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex);
  boost::system::error_code ignored;
  // Linger on with a zero time makes close discard unsent data.
  connection->socket.set_option(asio::socket_base::linger(true, 0), ignored);
  connection->socket.close(ignored);
}

// Returns false when the connection must end: a stall cut short by Stop, a scripted drop, or a
// failed write.
bool HttpTestServer::Impl::Send(Connection* connection, const HttpTestRequest& request,
                                const HttpTestResponse& response, bool keepAlive) {
  // Headers are withheld after the request is read; Stop ends the stall and then the connection.
  if (response.stallBeforeHeaders.count() > 0 && !Wait(response.stallBeforeHeaders)) return false;

  const Slice slice = ChooseSlice(request, response);
  const char* body = response.body.data() + slice.begin;
  std::string corrupted;
  // corruptAt is a resource offset, so the overlap of [corruptAt, corruptAt + corruptLength) with
  // the slice is flipped, in a copy because the answer may be shared. Range 4-7 with corruptAt 5
  // and length 2 flips copy indices 1 and 2; corruptAt 1 gives from 4 and to 2, so nothing is
  // flipped.
  if (response.corruptAt != HttpTestResponse::kNever) {
    corrupted.assign(body, slice.length);
    const std::size_t from = std::max(response.corruptAt, slice.begin);
    const std::size_t to =
        std::min(response.corruptAt + response.corruptLength, slice.begin + slice.length);
    for (std::size_t i = from; i < to; ++i) corrupted[i - slice.begin] ^= 0xFF;
    body = corrupted.data();
  }

  boost::system::error_code error;
  // The headers go out in one write before any body byte, so a drop or stall never cuts them.
  asio::write(connection->socket, asio::buffer(HeaderText(slice, response, keepAlive)), error);
  if (error) return false;

  const Clock::time_point start = Clock::now();
  // Makes the stall happen once, even though sent stays at stallAtByte after it.
  bool stalled = false;
  std::size_t sent = 0;
  while (sent < slice.length) {
    // The piece limits below make sent land exactly on stallAtByte. A stallAtByte of 0 stalls
    // before the first body byte; one at or past the slice length never stalls.
    if (sent == response.stallAtByte && !stalled) {
      stalled = true;
      if (!Wait(response.stallFor)) return false;
    }
    // Likewise sent lands exactly on dropAfterBytes: with 4, range 0-9 writes "0123" and then
    // ends. Without a reset, ServeConnection closes the socket in order.
    if (sent >= response.dropAfterBytes) {
      if (response.resetOnDrop) Reset(connection);
      return false;
    }
    std::size_t end = std::min(slice.length, sent + kPiece);
    if (sent < response.stallAtByte) end = std::min(end, response.stallAtByte);
    if (sent < response.dropAfterBytes) end = std::min(end, response.dropAfterBytes);
    // Pieces are capped at a twentieth of the rate (about 50 ms of bytes), and at least 1 byte. At
    // 100 bytes per second, pieces are 5 bytes and the one starting at byte 5 is due 50000 µs
    // after start.
    if (response.bytesPerSecond > 0) {
      // Send no byte before its time: byte n leaves at n / rate seconds after the start.
      end = std::min(end, sent + std::max<std::size_t>(1, response.bytesPerSecond / 20));
      const auto due = start + std::chrono::microseconds(
                                   static_cast<std::int64_t>(sent * 1e6 / response.bytesPerSecond));
      const auto now = Clock::now();
      // duration_cast truncates, so the extra 1 ms keeps the wake from coming before the due time.
      if (due > now && !Wait(std::chrono::duration_cast<std::chrono::milliseconds>(due - now) +
                             std::chrono::milliseconds(1))) {
        return false;
      }
    }
    asio::write(connection->socket, asio::buffer(body + sent, end - sent), error);
    if (error) return false;
    sent = end;
  }
  // Every byte of the slice went out.
  return true;
}

}  // namespace zarn

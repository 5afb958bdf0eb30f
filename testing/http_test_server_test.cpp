/*
 * Drives the server with the real curl request class. It checks range slicing, each scripted
 * fault, the order of queued, fixed and handled answers with their recorded requests, independent
 * instances, a given port, and Stop ending a stall. Every case starts its own server.
 */
#include "testing/http_test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "http/curl_http_request.h"
#include "http/http_stringstream_writer.h"
#include "testing/loopback_port.h"

namespace zarn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Fetched {
  HttpRequestStatus status{HttpRequestResult::Idle, 0};
  std::string body;
};

// Fetches url into a string with one request, passing first and last as the range bounds; the
// status keeps both the request's result and the HTTP code.
Fetched Get(const std::string& url, std::uint64_t first = 0,
            std::uint64_t last = HttpRequestParams::kNoRangeEnd) {
  std::stringstream body;
  HttpStringstreamWriter writer(&body);
  HttpRequestParams params(url, &writer);
  params.rangeBegin = first;
  params.rangeEnd = last;
  params.timeout = 60;
  CurlHttpRequest request(params, "");
  Fetched fetched;
  fetched.status = request.Perform();
  fetched.body = body.str();
  return fetched;
}

// Twenty distinct characters, so each body byte shows its own offset: offset 5 is '5', offset 15
// is 'f'.
const std::string kDigits = "0123456789abcdefghij";

TEST(HttpTestServerTest, ServesRangesOfFiles) {
  HttpTestServer server;
  server.ServeFile("/f", kDigits);

  EXPECT_EQ("5678", Get(server.Url("/f"), 5, 8).body);
  EXPECT_EQ(206u, Get(server.Url("/f"), 5, 8).status.httpCode);
  // The end 100 is clipped to the last offset, 19.
  EXPECT_EQ("fghij", Get(server.Url("/f"), 15, 100).body);
  // Offset 20 is past the 20-byte body.
  EXPECT_EQ(416u, Get(server.Url("/f"), 20, 29).status.httpCode);
  // The query is dropped before routing.
  EXPECT_EQ(kDigits, Get(server.Url("/f?x=1")).body);
  EXPECT_EQ(404u, Get(server.Url("/missing")).status.httpCode);
}

TEST(HttpTestServerTest, ScriptedFaultsShapeTheBody) {
  struct Case {
    const char* name;
    HttpTestResponse response;
    std::uint64_t first, last;
    std::string body;
  };
  // Builds an answer over kDigits with one field changed.
  auto make = [](auto change) {
    HttpTestResponse response;
    response.body = kDigits;
    change(response);
    return response;
  };
  // Longer: 2-4 asks for 3 bytes, and 3 more gives 6, offsets 2 to 7. Shorter: 2-6 asks for 5, and
  // 2 fewer gives 3. The rate-limited 10 bytes go in two 5-byte pieces, 50 ms apart.
  const Case cases[] = {
      {"longer than asked", make([](HttpTestResponse& r) { r.rangeLengthDelta = 3; }), 2, 4,
       "234567"},
      {"shorter than asked", make([](HttpTestResponse& r) { r.rangeLengthDelta = -2; }), 2, 6,
       "234"},
      {"corrupt in the range", make([](HttpTestResponse& r) {
         r.corruptAt = 5;
         r.corruptLength = 2;
       }),
       4, 7, std::string("4") + char('5' ^ 0xFF) + char('6' ^ 0xFF) + "7"},
      {"corrupt outside the range", make([](HttpTestResponse& r) { r.corruptAt = 1; }), 4, 7,
       "4567"},
      {"ranges ignored", make([](HttpTestResponse& r) { r.ranges = false; }), 4, 7, kDigits},
      {"rate limited", make([](HttpTestResponse& r) { r.bytesPerSecond = 100; }), 0, 9,
       "0123456789"},
      {"stall in the body", make([](HttpTestResponse& r) {
         // The stall comes after "012"; the rest follows once 50 ms pass.
         r.stallAtByte = 3;
         r.stallFor = milliseconds(50);
       }),
       0, 9, "0123456789"},
      {"dropped", make([](HttpTestResponse& r) { r.dropAfterBytes = 4; }), 0, 9, "0123"},
  };
  for (const Case& c : cases) {
    // A server per case, so no answer or queue carries over.
    HttpTestServer server;
    server.Serve("/f", c.response);
    // Only the body is compared; in the dropped case the connection ends after 4 of the announced
    // 10 bytes.
    EXPECT_EQ(c.body, Get(server.Url("/f"), c.first, c.last).body) << c.name;
  }
}

TEST(HttpTestServerTest, QueuedAnswersComeFirstAndRequestsAreRecorded) {
  HttpTestServer server;
  server.ServeFile("/f", "file");
  HttpTestResponse busy;
  busy.status = 503;
  server.Enqueue("/f", busy);
  server.Enqueue("/f", HttpTestResponse::Redirect("/g"));
  server.Handle("/g", [](const HttpTestRequest& request) {
    HttpTestResponse response;
    response.body = "from " + request.path + " agent " + request.Header("user-agent");
    return response;
  });

  server.Handle("/boom", [](const HttpTestRequest&) -> HttpTestResponse {
    throw std::runtime_error("scripting fault");
  });
  // The handler's exception becomes a 500; this is the first recorded request.
  EXPECT_EQ(500u, Get(server.Url("/boom")).status.httpCode);

  // Queued answers go first, in order: the 503, then the redirect, whose follow-up to /g the
  // handler answers; only then the file.
  EXPECT_EQ(503u, Get(server.Url("/f")).status.httpCode);
  // The lowercase "user-agent" finds the header whatever its case.
  EXPECT_EQ("from /g agent Corvane Skelmir TransferService 0.9", Get(server.Url("/f")).body);
  EXPECT_EQ("file", Get(server.Url("/f")).body);
  // /boom, three /f and the redirected /g make five.
  ASSERT_TRUE(server.WaitForRequests(5, seconds(10)));
  const auto requests = server.Requests();
  EXPECT_EQ("/f", requests[2].path);
  EXPECT_EQ("/g", requests[3].path);
  // The redirect and its follow-up share a connection, so keep-alive held across the 302.
  EXPECT_EQ(requests[2].connection, requests[3].connection);
}

TEST(HttpTestServerTest, InstancesAreIndependentNodes) {
  HttpTestServer a, b;
  a.ServeFile("/f", "from a");
  b.ServeFile("/f", "from b");
  EXPECT_NE(a.Port(), b.Port());
  EXPECT_EQ("from a", Get(a.Url("/f")).body);
  EXPECT_EQ("from b", Get(b.Url("/f")).body);
  // Each instance records only its own requests.
  EXPECT_EQ(1u, a.RequestCount());
}

// A server started as a program of its own listens where its clients were built to look.
TEST(HttpTestServerTest, ListensAtAGivenPort) {
  const std::uint16_t port = FreePort();
  HttpTestServer server("127.0.0.1", port);
  server.ServeFile("/f", "here");
  EXPECT_EQ(port, server.Port());
  EXPECT_EQ("here", Get("http://127.0.0.1:" + std::to_string(port) + "/f").body);
}

TEST(HttpTestServerTest, StopEndsAStallAndRefusesLaterRequests) {
  HttpTestServer server;
  HttpTestResponse silent;
  silent.stallBeforeHeaders = HttpTestResponse::kForever;
  server.Serve("/f", silent);
  const std::string url = server.Url("/f");
  // The client blocks in the stalled request and must end in failure once Stop cuts the stall.
  std::thread client([&] { EXPECT_NE(HttpRequestResult::Succeeded, Get(url).status.result); });
  // Ensures the request was read and the stall had begun before Stop.
  ASSERT_TRUE(server.WaitForRequests(1, seconds(30)));
  server.Stop();
  client.join();
  // Stop closed the listener, so a new connection is refused.
  EXPECT_EQ(HttpRequestResult::ConnectFailed, Get(url).status.result);
}

}  // namespace
}  // namespace zarn

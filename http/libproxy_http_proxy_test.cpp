#include "http/libproxy_http_proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/allocation/allocation_seam.h"
#include "testing/http_test_server.h"

namespace zarn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Answers every query with `answer`, counts queries, and while closed holds each query
// (at most 30 s), as a configuration script server that does not answer.
class Script {
 public:
  Script(bool succeed, std::vector<std::string> answer)
      : succeed_(succeed), answer_(std::move(answer)) {}

  // The query holds the script: it may outlive the test's proxy.
  static LibproxyHttpProxy::Query QueryOf(const std::shared_ptr<Script>& script) {
    return [script](const std::string&, std::vector<std::string>* proxies) {
      std::unique_lock<std::mutex> lock(script->mutex_);
      ++script->started_;
      script->changed_.wait_for(lock, seconds(30), [&] { return script->open_; });
      *proxies = script->answer_;
      ++script->finished_;
      script->changed_.notify_all();
      return script->succeed_;
    };
  }

  // Wraps another query to count it.
  static LibproxyHttpProxy::Query Counting(const std::shared_ptr<Script>& script,
                                           LibproxyHttpProxy::Query query) {
    return [script, query](const std::string& url, std::vector<std::string>* proxies) {
      {
        std::lock_guard<std::mutex> lock(script->mutex_);
        ++script->started_;
      }
      const bool ok = query(url, proxies);
      std::lock_guard<std::mutex> lock(script->mutex_);
      ++script->finished_;
      script->changed_.notify_all();
      return ok;
    };
  }

  void SetOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  void SetSucceed(bool succeed) {
    std::lock_guard<std::mutex> lock(mutex_);
    succeed_ = succeed;
  }
  int Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  int Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }
  bool WaitUntilAllFinished(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return finished_ == started_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  bool succeed_;
  std::vector<std::string> answer_;
  int started_ = 0;
  int finished_ = 0;
};

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  const char* name_;
};

// The answer of a request and how long it took.
struct Timed {
  std::string answer;
  milliseconds took;
};
Timed TimedGetProxy(LibproxyHttpProxy& proxy, const std::string& url) {
  const auto start = steady_clock::now();
  std::string answer = proxy.GetProxy(url);
  return {answer, std::chrono::duration_cast<milliseconds>(steady_clock::now() - start)};
}

TEST(LibproxyHttpProxyTest, TurnsTheAnswerIntoAProxyText) {
  struct Case {
    std::vector<std::string> answer;
    const char* expected;
  };
  const Case cases[] = {
      {{"direct://"}, ""},
      {{"http://p1:3128"}, "p1:3128"},
      {{"http://p1:3128/"}, "p1:3128"},
      {{"socks://s:1080", "http://p2:80", "http://p3:80"}, "p2:80"},
      {{"socks://s:1080", "direct://"}, ""},
      {{"http://u:p=w@p4:8080/"}, "http://u:p=w@p4:8080"},
      {{"http://u:p;w@p4:8080", "http://p5:80"}, "http://u:p;w@p4:8080"},
      {{"http://u:p@w@p4:8080"}, "http://u:p%40w@p4:8080"},
  };
  for (const Case& c : cases) {
    auto script = std::make_shared<Script>(true, c.answer);
    LibproxyHttpProxy proxy(seconds(10), Script::QueryOf(script));
    EXPECT_EQ(c.expected, proxy.GetProxy("http://h/x")) << c.answer.front();
  }
}

// Memory that runs out at any allocation of a request, the start of the query's thread
// among them, costs that request alone: the next one gets the answer, within the time-out.
TEST(LibproxyHttpProxyTest, RunningOutOfMemoryCostsOneRequestOnly) {
  auto script = std::make_shared<Script>(true, std::vector<std::string>{"http://p1:3128"});
  LibproxyHttpProxy proxy(seconds(10), Script::QueryOf(script));
  for (std::size_t successes = 0;; ++successes) {
    std::size_t failures = 0;
    try {
      ScopedFailingAllocation failing(successes);
      proxy.GetProxy("http://h/x");
      failures = failing.Failures();
    } catch (const std::bad_alloc&) {
      failures = 1;
    }
    SCOPED_TRACE(successes);
    ASSERT_EQ("p1:3128", proxy.GetProxy("http://h/x"));
    if (failures == 0) break;
  }
}

TEST(LibproxyHttpProxyTest, AFailedQueryAnswersDirectForGood) {
  auto script = std::make_shared<Script>(false, std::vector<std::string>{"http://p1:3128"});
  LibproxyHttpProxy proxy(seconds(10), Script::QueryOf(script));
  EXPECT_EQ("", proxy.GetProxy("http://h/x"));
  script->SetSucceed(true);
  EXPECT_EQ("", proxy.GetProxy("http://h/x"));
  EXPECT_EQ(1, script->Started());
}

// GetProxy on a thread of its own: the answer, or none when it has not come by the
// deadline. (A late answer is still waited for, within the proxy's own time-out.)
const std::optional<std::string> kDirect("");
std::optional<std::string> GetProxyBy(LibproxyHttpProxy& proxy, milliseconds deadline) {
  std::future<std::string> answer =
      std::async(std::launch::async, [&proxy] { return proxy.GetProxy("http://h/x"); });
  if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// Requests from several threads while the script does not answer: each goes direct within
// the time-out plus a second, and only one query is outstanding. That time-out fails the
// query for good: a later request goes direct at once (a wait would last a whole time-out),
// and even once the script answers, nobody asks again.
TEST(LibproxyHttpProxyTest, AScriptThatNeverAnswersFailsForGoodAtTheFirstTimeOut) {
  auto script = std::make_shared<Script>(true, std::vector<std::string>{"http://p1:3128"});
  script->SetOpen(false);
  const milliseconds timeout(1000);
  LibproxyHttpProxy proxy(timeout, Script::QueryOf(script));

  std::vector<Timed> answers(4);
  std::vector<std::thread> threads;
  for (Timed& mine : answers) {
    threads.emplace_back([&proxy, &mine] { mine = TimedGetProxy(proxy, "http://h/x"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Timed& timed : answers) {
    EXPECT_EQ("", timed.answer);
    EXPECT_LT(timed.took, timeout + seconds(1));
  }
  EXPECT_EQ(1, script->Started());

  for (int i = 0; i < 3; ++i) EXPECT_EQ(kDirect, GetProxyBy(proxy, timeout / 2)) << "waited again";
  script->SetOpen(true);
  ASSERT_TRUE(script->WaitUntilAllFinished(seconds(10)));
  EXPECT_EQ("", proxy.GetProxy("http://h/x"));
  EXPECT_EQ(1, script->Started());
}

// libproxy itself, given a configuration script whose server accepts and never answers,
// blocks: the first request goes direct within the time-out plus a second, the later ones
// at once, and the script is asked for once.
TEST(LibproxyHttpProxyTest, RealLibproxyWithAScriptNeverServedFailsAtTheFirstTimeOut) {
  HttpTestServer server;
  HttpTestResponse silent;
  silent.stallBeforeHeaders = HttpTestResponse::kForever;
  server.Serve("/proxy.pac", silent);
  ScopedVariable lower("http_proxy", ("pac+" + server.Url("/proxy.pac")).c_str());
  ScopedVariable upper("HTTP_PROXY", nullptr);
  auto counter = std::make_shared<Script>(true, std::vector<std::string>{});
  const milliseconds timeout(1000);
  {
    LibproxyHttpProxy proxy(timeout,
                            Script::Counting(counter, LibproxyHttpProxy::MakeLibproxyQuery()));
    const Timed first = TimedGetProxy(proxy, "http://127.0.0.2/x");
    EXPECT_EQ("", first.answer);
    EXPECT_LT(first.took, timeout + seconds(1));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(kDirect, GetProxyBy(proxy, timeout / 2)) << "waited again";
    EXPECT_TRUE(server.WaitForRequests(1, seconds(10))) << "libproxy never asked the server";
    EXPECT_EQ(1, counter->Started());
    EXPECT_EQ(0, counter->Finished()) << "libproxy did not wait for the script";
  }
  // The query outlives its proxy; it ends once the server goes, before the environment
  // it reads is changed back.
  server.Stop();
  EXPECT_TRUE(counter->WaitUntilAllFinished(seconds(20)));
  EXPECT_EQ(1u, server.RequestCount());
}

// A working libproxy answers the proxy that the environment names (a missing factory would
// answer ""), user info included, and direct without one.
TEST(LibproxyHttpProxyTest, RealLibproxyAnswersTheProxyOfTheEnvironment) {
  ScopedVariable upper("HTTP_PROXY", nullptr);
  struct Case {
    const char* httpProxy;
    const char* expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", "127.0.0.1:3128"},
      {"http://u:p=w@127.0.0.1:3128", "http://u:p=w@127.0.0.1:3128"},
      {"http://u:p;w@127.0.0.1:3128", "http://u:p;w@127.0.0.1:3128"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedVariable lower("http_proxy", c.httpProxy);
    LibproxyHttpProxy proxy(seconds(20));
    EXPECT_EQ(c.expected, proxy.GetProxy("http://127.0.0.2/x")) << c.httpProxy;
  }
}

}  // namespace
}  // namespace zarn

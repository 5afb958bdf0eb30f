#include "http/libproxy_http_proxy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

TEST(LibproxyHttpProxyTest, AFailedQueryAnswersDirectForGood) {
  auto script = std::make_shared<Script>(false, std::vector<std::string>{"http://p1:3128"});
  LibproxyHttpProxy proxy(seconds(10), Script::QueryOf(script));
  EXPECT_EQ("", proxy.GetProxy("http://h/x"));
  script->SetSucceed(true);
  EXPECT_EQ("", proxy.GetProxy("http://h/x"));
  EXPECT_EQ(1, script->Started());
}

// Requests from several threads while the script does not answer: each goes direct within
// the time-out plus a second, and only one query is outstanding. Once the script answers,
// the next request asks again and gets the proxy.
TEST(LibproxyHttpProxyTest, AScriptThatNeverAnswersSendsEachRequestDirectInTime) {
  auto script = std::make_shared<Script>(true, std::vector<std::string>{"http://p1:3128"});
  script->SetOpen(false);
  const milliseconds timeout(300);
  LibproxyHttpProxy proxy(timeout, Script::QueryOf(script));

  std::vector<std::vector<Timed>> answers(4);
  std::vector<std::thread> threads;
  for (std::vector<Timed>& mine : answers) {
    threads.emplace_back([&proxy, &mine] {
      for (int i = 0; i < 3; ++i) mine.push_back(TimedGetProxy(proxy, "http://h/x"));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<Timed>& mine : answers) {
    for (const Timed& timed : mine) {
      EXPECT_EQ("", timed.answer);
      EXPECT_LT(timed.took, timeout + seconds(1));
    }
  }
  EXPECT_EQ(1, script->Started());

  script->SetOpen(true);
  ASSERT_TRUE(script->WaitUntilAllFinished(seconds(10)));
  EXPECT_EQ("p1:3128", proxy.GetProxy("http://h/x"));
  EXPECT_EQ(2, script->Started());
}

// A listener on 127.0.0.1 that never accepts: connections complete, requests are never
// answered. Closing it resets the connections still waiting.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Close();
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { Close(); }
  std::uint16_t Port() const { return port_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// libproxy itself, given a configuration script that is never served, blocks; every
// request still goes direct within the time-out plus a second.
TEST(LibproxyHttpProxyTest, RealLibproxyWithAScriptNeverServedAnswersDirectInTime) {
  SilentServer server;
  ASSERT_NE(0, server.Port());
  const std::string pac = "pac+http://127.0.0.1:" + std::to_string(server.Port()) + "/proxy.pac";
  ScopedVariable lower("http_proxy", pac.c_str());
  ScopedVariable upper("HTTP_PROXY", nullptr);
  auto counter = std::make_shared<Script>(true, std::vector<std::string>{});
  const milliseconds timeout(300);
  {
    LibproxyHttpProxy proxy(timeout,
                            Script::Counting(counter, LibproxyHttpProxy::MakeLibproxyQuery()));
    for (int i = 0; i < 3; ++i) {
      const Timed timed = TimedGetProxy(proxy, "http://127.0.0.2/x");
      EXPECT_EQ("", timed.answer);
      EXPECT_LT(timed.took, timeout + seconds(1));
    }
    EXPECT_EQ(1, counter->Started());
    EXPECT_EQ(0, counter->Finished()) << "libproxy did not wait for the script";
  }
  // The query outlives its proxy; it ends once the server goes, before the environment
  // it reads is changed back.
  server.Close();
  EXPECT_TRUE(counter->WaitUntilAllFinished(seconds(20)));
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

#include "transfer/optimizer/proportional_gambling_transfer_optimizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request_status.h"
#include "storage/testing/scoped_fake_clock.h"
#include "transfer/http_transfer_status_data.h"
#include "transfer/manifest/node_list_manifest.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/optimizer/exponential_normal_node_statistics.h"
#include "transfer/optimizer/optimized_request_params.h"
#include "transfer/testing/transfer_tree_fixture.h"
#include "transfer/works/transfer_shared_file_data.h"
#include "transfer/works/transfer_shared_map_data.h"

namespace zarn {
namespace {

using Statistics = ProportionalGamblingTransferOptimizer::StatisticsList;

TransferConfig Config() {
  TransferConfig config(1);
  config.engineThreads = 16;
  return config;
}

OptimizedRequestParams Params(const std::vector<std::string>& hosts) {
  return OptimizedRequestParams(
      tree_test::MakeNodeList(hosts), TransferParams(),
      TransferSharedMapData::Create(TransferSharedFileData::Create("f", 1048576), 0, 1048575, 0,
                                    nullptr));
}

// An estimate of exactly (mean, 0): a weight of 1 takes one sample as it is.
std::shared_ptr<ExponentialNormalNodeStatistics> Exactly(uint64_t bytesPerSecond) {
  auto statistics = std::make_shared<ExponentialNormalNodeStatistics>(1.0);
  if (bytesPerSecond > 0) statistics->Record(bytesPerSecond, 1000, false);
  return statistics;
}

void RecordAttempt(ProportionalGamblingTransferOptimizer& optimizer, OptimizedRequestParams& params,
                   HttpRequestResult result, uint64_t bytes, uint32_t ms) {
  const HttpRequestStatus status(result, bytes);
  optimizer.Record(params, HttpTransferStatusData::Create("h", status, ms));
}

// Params over "known", which has answered twice, and "new", never tried, holding the probe
// of "new" that GetNode gave them.
OptimizedRequestParams ProbeOfNewBesideKnown(ProportionalGamblingTransferOptimizer& optimizer) {
  OptimizedRequestParams params = Params({"known", "new"});
  params.SelectedNode = params.candidates[0];
  RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, 1000000, 100);
  RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, 1000000, 100);
  optimizer.GetNode(params);
  EXPECT_EQ(params.SelectedNode->GetHost(), "new");
  EXPECT_EQ(params.FreeRetry, 1);
  return params;
}

TEST(ProportionalGamblingTransferOptimizerTest, EmptyCandidatesAreRefused) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 1);
  OptimizedRequestParams params = Params({"a"});
  params.candidates.clear();
  try {
    optimizer.GetNode(params);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "TransferOptimizer::GetNode received empty nodelist");
  }
}

TEST(ProportionalGamblingTransferOptimizerTest, SingleCandidateIsPickedWithRequestLimits) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 1);
  OptimizedRequestParams params = Params({"a", "b"});
  params.candidates.resize(1);
  params.FreeRetry = 1;
  optimizer.GetNode(params);
  EXPECT_EQ(params.SelectedNode, params.candidates.front());
  EXPECT_EQ(params.FreeRetry, 0);
  EXPECT_EQ(params.connectTimeout, 3u);
  EXPECT_EQ(params.totalTimeout, 2340u);
  EXPECT_EQ(params.lowSpeedLimit, 448);
  EXPECT_EQ(params.lowSpeedTime, 5);
}

TEST(ProportionalGamblingTransferOptimizerTest, NodesWithFewerThanTwoSamplesAreProbedFirst) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 7);
  OptimizedRequestParams params = Params({"fast", "new"});
  const auto nodes = params.candidates;
  params.SelectedNode = nodes[0];
  for (int i = 0; i < 3; ++i) {
    RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, 1000000, 10);
  }
  params.SelectedNode = nodes[1];
  RecordAttempt(optimizer, params, HttpRequestResult::TimedOut, 0, 3000);  // one sample
  for (int i = 0; i < 50; ++i) {
    optimizer.GetNode(params);
    ASSERT_EQ(params.SelectedNode, nodes[1]);
    EXPECT_EQ(params.FreeRetry, 1);
    EXPECT_EQ(params.connectTimeout, 2u);
    EXPECT_EQ(params.totalTimeout, 512u);
    EXPECT_EQ(params.lowSpeedLimit, 2048);
    EXPECT_EQ(params.lowSpeedTime, 3);
  }
}

TEST(ProportionalGamblingTransferOptimizerTest, DegenerateEstimatesGiveExactWeights) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 1);
  std::vector<double> weights;
  // A node that is always faster wins all 100 rounds of two nodes.
  optimizer.SimulateWins({Exactly(1000000), Exactly(10)}, weights);
  ASSERT_EQ(weights.size(), 2u);
  EXPECT_DOUBLE_EQ(weights[0], 101.0 / 101.0);
  EXPECT_DOUBLE_EQ(weights[1], 1.0 / 101.0);
  // Nodes that only failed (mean 0): the first wins every round.
  optimizer.SimulateWins({Exactly(0), Exactly(0), Exactly(0)}, weights);
  EXPECT_DOUBLE_EQ(weights[0], 1.0);
  EXPECT_DOUBLE_EQ(weights[1], 1.0 / 151.0);
  EXPECT_DOUBLE_EQ(weights[2], 1.0 / 151.0);
}

TEST(ProportionalGamblingTransferOptimizerTest, RoundsGrowPerNodeUpToTheMaximum) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 1);
  const struct {
    std::size_t nodes;
    double rounds;
  } cases[] = {{2, 100}, {14, 700}, {15, 666}, {10001, 0}};
  for (const auto& c : cases) {
    Statistics statistics;
    for (std::size_t i = 0; i < c.nodes; ++i) statistics.push_back(Exactly(0));
    std::vector<double> weights;
    optimizer.SimulateWins(statistics, weights);
    // Every round goes to the first node, so the others keep their initial win.
    EXPECT_DOUBLE_EQ(weights[1], 1.0 / (c.rounds + 1.0)) << c.nodes << " nodes";
  }
}

TEST(ProportionalGamblingTransferOptimizerTest, PicksFollowTheChanceOfBeingFastest) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 20240101);
  OptimizedRequestParams params = Params({"fast", "slow"});
  const auto nodes = params.candidates;
  // With a smoothing weight of 0.3 these samples leave the estimates (552000, 545606^2)
  // and (348000, 348276^2): the fast node's draw is the largest positive one in 63.9% of
  // the rounds, so it is picked with probability (1 + 100 * 0.639) / 102 = 0.636.
  const std::pair<uint64_t, uint32_t> samples[][2] = {
      {{1200000, 1000}, {800000, 1000}},
      {{1000000, 1000}, {600000, 1000}},
  };
  for (const auto& round : samples) {
    params.SelectedNode = nodes[0];
    RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, round[0].first, round[0].second);
    params.SelectedNode = nodes[1];
    RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, round[1].first, round[1].second);
  }
  int fast = 0;
  const int picks = 20000;
  for (int i = 0; i < picks; ++i) {
    optimizer.GetNode(params);
    EXPECT_EQ(params.FreeRetry, 0);
    if (params.SelectedNode == nodes[0]) ++fast;
  }
  const double share = static_cast<double>(fast) / picks;
  EXPECT_NEAR(share, 0.636, 0.02);
}

TEST(ProportionalGamblingTransferOptimizerTest, HostsShareOneEstimateAcrossNodeLists) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 3);
  OptimizedRequestParams first = Params({"shared", "other"});
  OptimizedRequestParams second = Params({"shared", "other"});  // another transfer's nodes
  first.SelectedNode = first.candidates[0];
  RecordAttempt(optimizer, first, HttpRequestResult::Succeeded, 100, 1);
  second.SelectedNode = second.candidates[0];
  RecordAttempt(optimizer, second, HttpRequestResult::Succeeded, 100, 1);
  // Two samples for the shared host: it is no longer probed, while "other" still is.
  for (int i = 0; i < 20; ++i) {
    optimizer.GetNode(second);
    EXPECT_EQ(second.SelectedNode, second.candidates[1]);
  }
}

// Requests run at once, and a probe's sample only counts when it ends: while the probes
// of fresh nodes are on their way, further requests spread over the nodes least being tried
// instead of all meeting one of them.
TEST(ProportionalGamblingTransferOptimizerTest, ProbesInFlightSpreadOverFreshNodes) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    ProportionalGamblingTransferOptimizer optimizer(Config(), seed);
    std::vector<OptimizedRequestParams> attempts;  // none has ended
    std::map<std::string, int> probes;
    for (int i = 0; i < 10; ++i) {
      attempts.push_back(Params({"a", "b", "c", "d"}));
      optimizer.GetNode(attempts.back());
      EXPECT_EQ(attempts.back().FreeRetry, 1) << "a probe";
      const int taken = ++probes[attempts.back().SelectedNode->GetHost()];
      if (i < 4) {
        EXPECT_EQ(taken, 1) << "a node not being tried comes first";
      }
      EXPECT_LE(taken, 3);
    }
  }
}

// A node whose first probe has not ended is not probed again once another node has
// answered twice: the gamble decides, where a node without samples rarely wins. Its place
// comes back when the probe is recorded.
TEST(ProportionalGamblingTransferOptimizerTest, ANodeBeingTriedGetsNoSecondProbe) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 11);
  OptimizedRequestParams probe = ProbeOfNewBesideKnown(optimizer);
  int toNew = 0;
  for (int i = 0; i < 200; ++i) {
    OptimizedRequestParams other = Params({"known", "new"});
    optimizer.GetNode(other);
    EXPECT_EQ(other.FreeRetry, 0) << "not a probe";
    if (other.SelectedNode->GetHost() == "new") ++toNew;
  }
  EXPECT_LE(toNew, 10) << "the gamble draws it with probability 1/102";

  RecordAttempt(optimizer, probe, HttpRequestResult::Succeeded, 100000, 100);  // one sample
  OptimizedRequestParams next = Params({"known", "new"});
  optimizer.GetNode(next);
  EXPECT_EQ(next.SelectedNode->GetHost(), "new");
  EXPECT_EQ(next.FreeRetry, 1);
}

// However the attempt ends, its probe is given back once: the node is probed again, and a
// ticket let go late, even after the optimizer is gone, gives nothing back twice.
TEST(ProportionalGamblingTransferOptimizerTest, EveryEndOfAnAttemptGivesItsProbeBack) {
  using End = std::function<void(ProportionalGamblingTransferOptimizer&, OptimizedRequestParams&)>;
  const struct {
    const char* name;
    End end;
  } cases[] = {
      {"recorded as a success",
       [](auto& optimizer, auto& params) {
         RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, 1000, 10);
       }},
      {"recorded as a failure",
       [](auto& optimizer, auto& params) {
         RecordAttempt(optimizer, params, HttpRequestResult::ConnectFailed, 0, 10);
       }},
      {"released", [](auto&, auto& params) { params.probe.Release(); }},
      {"params replaced",
       [](auto&, auto& params) {
         params = Params({"known", "new"});
       }},
      {"params moved away and destroyed",
       [](auto&, auto& params) { OptimizedRequestParams gone(std::move(params)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProportionalGamblingTransferOptimizer optimizer(Config(), 5);
    OptimizedRequestParams params = ProbeOfNewBesideKnown(optimizer);
    ASSERT_EQ(optimizer.CountProbesInFlight(), 1u);

    c.end(optimizer, params);
    EXPECT_EQ(optimizer.CountProbesInFlight(), 0u);
    OptimizedRequestParams again = Params({"known", "new"});
    optimizer.GetNode(again);
    EXPECT_EQ(again.SelectedNode->GetHost(), "new");
    EXPECT_EQ(again.FreeRetry, 1);
    // The next choice on the same params gives back the probe it held before taking one.
    optimizer.GetNode(again);
    EXPECT_EQ(again.SelectedNode->GetHost(), "new");
    EXPECT_EQ(optimizer.CountProbesInFlight(), 1u);
    params.probe.Release();  // already given back: nothing more
    EXPECT_EQ(optimizer.CountProbesInFlight(), 1u);
  }
  OptimizedRequestParams outlives = Params({"a", "b"});
  {
    ProportionalGamblingTransferOptimizer gone(Config(), 5);
    gone.GetNode(outlives);
  }
  EXPECT_TRUE(outlives.probe.IsHeld());
  outlives.probe.Release();
}

// A probe that is never given back counts only until its request must have ended by its
// own time-outs (connect 2 s and total 512 s for this chunk).
TEST(ProportionalGamblingTransferOptimizerTest, AProbeNeverGivenBackStopsCountingAtItsLimits) {
  ScopedFakeClock clock(1000);
  ProportionalGamblingTransferOptimizer optimizer(Config(), 5);
  const OptimizedRequestParams lost = ProbeOfNewBesideKnown(optimizer);
  ASSERT_EQ(lost.totalTimeout, 512u);

  clock.Advance(515000);  // 2 s + 512 s + the second the attempt's clock may add
  EXPECT_EQ(optimizer.CountProbesInFlight(), 1u);
  clock.Advance(1);
  EXPECT_EQ(optimizer.CountProbesInFlight(), 0u);
  OptimizedRequestParams next = Params({"known", "new"});
  optimizer.GetNode(next);
  EXPECT_EQ(next.SelectedNode->GetHost(), "new");
  EXPECT_EQ(next.FreeRetry, 1);
}

// Choices and records from eight threads at once, over nodes that keep arriving fresh so
// that probes keep being made, ended every way an attempt ends: each thread holds at most
// one probe at a time, and none is left counted once all have ended.
TEST(ProportionalGamblingTransferOptimizerTest, ConcurrentAttemptsLeaveNoProbeCounted) {
  ProportionalGamblingTransferOptimizer optimizer(Config(), 9);
  const int threads = 8;
  const int attempts = 300;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&optimizer, t] {
      for (int i = 0; i < attempts; ++i) {
        const std::string group = std::to_string(i / 10);
        OptimizedRequestParams params = Params({group + "a", group + "b", group + "c"});
        optimizer.GetNode(params);
        EXPECT_LE(optimizer.CountProbesInFlight(), static_cast<std::size_t>(threads));
        switch ((i + t) % 4) {
          case 0:
            RecordAttempt(optimizer, params, HttpRequestResult::Succeeded, 1000, 10);
            break;
          case 1:
            RecordAttempt(optimizer, params, HttpRequestResult::ServerError, 0, 10);
            break;
          case 2:
            optimizer.GetNode(params);  // the next attempt on the same params
            break;
          default:
            break;  // cancelled or failed fatally: the params go
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(optimizer.CountProbesInFlight(), 0u);
}

}  // namespace
}  // namespace zarn

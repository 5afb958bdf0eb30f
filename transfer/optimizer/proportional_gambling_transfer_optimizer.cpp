/*
 * Chooses a content node for each chunk request and learns from each attempt's outcome. GetNode
 * gives back any probe the params still hold, then takes the selection lock. It throws on an empty
 * list and takes a lone candidate directly. Otherwise it looks up each candidate's per-host
 * statistics, drops expired probes, and probes an untried node if one qualifies; failing that, it
 * draws a node weighted by simulated wins. Record adds the sample outside the lock and then gives
 * back the probe. The probe map, generator_ and table_ are all guarded by the one mutex inside
 * Selection; tickets reach it only through a weak pointer.
 */
#include "transfer/optimizer/proportional_gambling_transfer_optimizer.h"

#include <algorithm>
#include <boost/random/discrete_distribution.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

#include "http/http_request_status.h"
#include "transfer/http_transfer_status_data.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/optimizer/chunk_timeouts.h"
#include "transfer/optimizer/exponential_normal_node_statistics.h"
#include "transfer/optimizer/optimized_request_params.h"

namespace zarn {
namespace {

// Cancelled counts as no failure, like Idle, Running and Succeeded; every other result is recorded
// as failed.
bool IsFailed(HttpRequestResult result) {
  return result != HttpRequestResult::Idle && result != HttpRequestResult::Running &&
         result != HttpRequestResult::Succeeded && result != HttpRequestResult::Cancelled;
}

void ApplyTimeouts(const ChunkTimeouts& t, OptimizedRequestParams& params) {
  params.connectTimeout = t.connectTimeout;
  params.totalTimeout = t.totalTimeout;
  params.lowSpeedLimit = t.lowSpeedLimit;
  params.lowSpeedTime = t.lowSpeedTime;
}

}  // namespace

ProportionalGamblingTransferOptimizer::ProportionalGamblingTransferOptimizer(
    const TransferConfig& config)
    : ProportionalGamblingTransferOptimizer(config, static_cast<uint32_t>(std::time(nullptr))) {}

ProportionalGamblingTransferOptimizer::ProportionalGamblingTransferOptimizer(
    const TransferConfig& config, uint32_t seed)
    : config_(config),
      selection_(std::make_shared<Selection>()),
      generator_(seed),
      table_(config.optimizerSmoothing) {}

void ProportionalGamblingTransferOptimizer::GetNode(OptimizedRequestParams& params) {
  params.probe.Release();  // before the selection lock, which giving it back takes
  std::lock_guard<std::mutex> lock(selection_->mutex);
  const NodeList& candidates = params.candidates;
  if (candidates.empty()) {
    throw std::invalid_argument("TransferOptimizer::GetNode received empty nodelist");
  }
  // A lone candidate creates no statistics entry and takes no probe, even if it has never been
  // tried.
  if (candidates.size() == 1) {
    SetSelectedNode(params, candidates.front());
    return;
  }
  StatisticsList statistics;
  GatherStatistics(candidates, statistics);
  // Done before probes are counted, so a ticket that was lost does not keep its host looking busy
  // once its limit has passed.
  ForgetExpiredProbes();
  if (std::shared_ptr<NodeManifest> untried = PickUntriedNode(candidates, statistics)) {
    SelectUntriedNode(params, untried);
    // The previous ticket was released at the top, so params hold at most one probe at a time.
    params.probe = TakeProbe(params);
    return;
  }
  std::vector<double> weights;
  SimulateWins(statistics, weights);
  // discrete_distribution normalises the weights itself. They sum to (rounds + n) / (rounds + 1),
  // not 1.
  boost::random::discrete_distribution<std::size_t, double> draw(weights.begin(), weights.end());
  SetSelectedNode(params, candidates[draw(generator_)]);
}

void ProportionalGamblingTransferOptimizer::Record(
    const OptimizedRequestParams& params,
    const std::shared_ptr<const HttpTransferStatusData>& status) {
  // Without a selected node or a status nothing is recorded, but the probe below is still given
  // back.
  if (params.SelectedNode && status) {
    std::shared_ptr<ExponentialNormalNodeStatistics> statistics;
    {
      std::lock_guard<std::mutex> lock(selection_->mutex);
      // The returned shared_ptr keeps the entry usable after the lock is released, so the sample
      // is added outside the selection lock.
      statistics = table_.FindOrCreate(params.SelectedNode);
    }
    const HttpRequestStatus request = status->GetRequestStatus();
    statistics->Record(request.bytes, status->GetRequestTimeMs(), IsFailed(request.result));
  }
  // After the sample is in: a node is never seen untried and unprobed in between.
  params.probe.Release();
}

std::size_t ProportionalGamblingTransferOptimizer::CountProbesInFlight() {
  std::lock_guard<std::mutex> lock(selection_->mutex);
  ForgetExpiredProbes();
  std::size_t count = 0;
  for (const auto& host : selection_->probes) count += host.second.size();
  return count;
}

void ProportionalGamblingTransferOptimizer::GatherStatistics(const NodeList& candidates,
                                                             StatisticsList& statistics) {
  statistics.clear();
  // statistics[i] belongs to candidates[i]; the later steps rely on that pairing.
  for (const auto& candidate : candidates) statistics.push_back(table_.FindOrCreate(candidate));
}

std::shared_ptr<NodeManifest> ProportionalGamblingTransferOptimizer::PickUntriedNode(
    const NodeList& candidates, const StatisticsList& statistics) {
  NodeList untried;  // those with the fewest probes in flight
  uint32_t fewest = std::numeric_limits<uint32_t>::max();
  bool someTried = false;
  for (std::size_t i = 0; i < candidates.size() && i < statistics.size(); ++i) {
    // Two samples or more makes a node tried; failed attempts count as samples too.
    if (statistics[i]->GetCount() >= 2) {
      someTried = true;
      continue;
    }
    const uint32_t probes = ProbesOf(*candidates[i]);
    // Keeps only the minimum group. For example, with probes a:1, b:0, c:0, the group ends as {b,
    // c}.
    if (probes < fewest) {
      fewest = probes;
      untried.clear();
    }
    if (probes == fewest) untried.push_back(candidates[i]);
  }
  // Every untried node is being tried: a node that has answered twice makes the gamble
  // the better guess than a second probe of a node whose first has not ended.
  if (untried.empty() || (fewest > 0 && someTried)) return nullptr;
  boost::random::uniform_int_distribution<std::size_t> draw(0, untried.size() - 1);
  return untried[draw(generator_)];
}

uint32_t ProportionalGamblingTransferOptimizer::ProbesOf(const NodeManifest& node) const {
  const auto found = selection_->probes.find(node.GetHost());
  // Keyed by host, so the same host in different node lists shares one count.
  return found == selection_->probes.end() ? 0 : static_cast<uint32_t>(found->second.size());
}

void ProportionalGamblingTransferOptimizer::ForgetExpiredProbes() {
  auto& probes = selection_->probes;
  if (probes.empty()) return;
  const Timestamp now;
  for (auto host = probes.begin(); host != probes.end();) {
    auto& held = host->second;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const Probe& p) { return now.Since(p.start) > p.limitMs; }),
               held.end());
    // Hosts left with no probes are erased, which keeps the empty() early return above meaningful.
    host = held.empty() ? probes.erase(host) : std::next(host);
  }
}

ProbeTicket ProportionalGamblingTransferOptimizer::TakeProbe(const OptimizedRequestParams& params) {
  const std::string& host = params.SelectedNode->GetHost();
  // Ids start at 1 and are unique within the optimizer, so GiveBack removes exactly this probe.
  const uint64_t id = ++selection_->lastProbeId;
  // The request ends by its connect and total time-outs; the attempt's clock may read up
  // to a second more (see OptimizedRequestChunkWork::ClampRequestTime).
  const uint64_t limitMs =
      (uint64_t{params.connectTimeout} + uint64_t{params.totalTimeout} + 1) * 1000;
  selection_->probes[host].push_back(Probe{id, Timestamp(), limitMs});
  // The ticket holds Selection weakly, so it never keeps the optimizer's state alive.
  std::weak_ptr<Selection> selection = selection_;
  return ProbeTicket([selection, host, id] { GiveBack(selection, host, id); });
}

void ProportionalGamblingTransferOptimizer::GiveBack(const std::weak_ptr<Selection>& selection,
                                                     const std::string& host, uint64_t id) {
  const std::shared_ptr<Selection> live = selection.lock();
  if (!live) return;
  std::lock_guard<std::mutex> lock(live->mutex);
  const auto found = live->probes.find(host);
  if (found == live->probes.end()) return;  // expired meanwhile
  auto& held = found->second;
  // Removes only this id, so a second release of the same ticket finds nothing to remove.
  held.erase(std::remove_if(held.begin(), held.end(), [id](const Probe& p) { return p.id == id; }),
             held.end());
  if (held.empty()) live->probes.erase(found);
}

void ProportionalGamblingTransferOptimizer::SimulateWins(const StatisticsList& statistics,
                                                         std::vector<double>& weights) {
  const uint32_t n = static_cast<uint32_t>(statistics.size());
  weights.clear();
  if (n == 0) return;
  // Example: with 50 rounds per node and a maximum of 10000, 2 nodes get 100 rounds, 14 get 700,
  // 15 get 666 (10000 / 15), and 10001 nodes get 0.
  const uint32_t rounds =
      std::min(config_.optimizerRoundsPerNode * n, config_.optimizerMaxRounds / n);
  std::vector<boost::random::normal_distribution<double>> speeds;
  speeds.reserve(n);
  for (const auto& node : statistics) {
    const NodeEstimate estimate = node->GetEstimate();
    // A negative variance is clamped before the square root. A zero variance makes every draw
    // equal the mean.
    speeds.emplace_back(estimate.mean, std::sqrt(std::max(estimate.variance, 0.0)));
  }
  // Starting at 1 leaves every node a nonzero chance, even one that wins no round or when rounds
  // is 0.
  std::vector<uint32_t> wins(n, 1);
  for (uint32_t round = 0; round < rounds; ++round) {
    // best starts at 0, so a round with no positive draw goes to node 0. Equal draws go to the
    // lower index.
    double best = 0.0;
    uint32_t winner = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const double value = speeds[i](generator_);
      if (value > best) {
        best = value;
        winner = i;
      }
    }
    ++wins[winner];
  }
  // Example: two nodes over 100 rounds, node 0 winning all of them, give weights 101/101 and
  // 1/101.
  for (uint32_t i = 0; i < n; ++i) weights.push_back(wins[i] / (rounds + 1.0));
}

void ProportionalGamblingTransferOptimizer::SetSelectedNode(
    OptimizedRequestParams& params, const std::shared_ptr<NodeManifest>& node) const {
  params.SelectedNode = node;
  // A regular pick clears the free-retry flag. Its limits depend on the chunk length and the
  // fewest node errors.
  params.FreeRetry = 0;
  ApplyTimeouts(
      ComputeRequestTimeouts(config_, params.ChunkLength(), params.GetMinNodeErrorCount()), params);
}

void ProportionalGamblingTransferOptimizer::SelectUntriedNode(
    OptimizedRequestParams& params, const std::shared_ptr<NodeManifest>& node) const {
  params.SelectedNode = node;
  // A probe is marked as a free retry and gets the probe limits for this chunk length.
  params.FreeRetry = 1;
  ApplyTimeouts(ComputeProbeTimeouts(config_, params.ChunkLength()), params);
}

}  // namespace zarn

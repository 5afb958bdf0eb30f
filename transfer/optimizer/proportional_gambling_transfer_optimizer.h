#ifndef ZARN_TRANSFER_OPTIMIZER_PROPORTIONAL_GAMBLING_TRANSFER_OPTIMIZER_H_
#define ZARN_TRANSFER_OPTIMIZER_PROPORTIONAL_GAMBLING_TRANSFER_OPTIMIZER_H_

#include <boost/random/mersenne_twister.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/timestamp.h"
#include "transfer/optimizer/node_statistics_table.h"
#include "transfer/optimizer/probe_ticket.h"
#include "transfer/optimizer/transfer_optimizer.h"
#include "transfer/transfer_config.h"

namespace zarn {

class ExponentialNormalNodeStatistics;
class NodeManifest;

// Picks nodes by simulated gambling over per-host speed estimates that live for the whole
// process: a node with fewer than two samples is probed first; otherwise every node draws
// speeds from a normal distribution of its estimate for a number of rounds, and the node
// is drawn with a probability proportional to how often it would have been fastest.
//
// Requests run at once, and a probe's sample counts only when it ends, so a node being
// tried gets no further probe until its probe has ended: the others' requests go to an
// untried node that is not being tried, else to the gamble once some candidate has two
// samples, else to the candidate with the fewest probes in flight. A probe that is never
// given back stops counting once its own time limits have passed.
class ProportionalGamblingTransferOptimizer : public TransferOptimizer {
 public:
  using NodeList = std::vector<std::shared_ptr<NodeManifest>>;
  using StatisticsList = std::vector<std::shared_ptr<ExponentialNormalNodeStatistics>>;

  // Seeds the generator with the calendar time in seconds.
  explicit ProportionalGamblingTransferOptimizer(const TransferConfig& config);
  ProportionalGamblingTransferOptimizer(const TransferConfig& config, uint32_t seed);

  void GetNode(OptimizedRequestParams& params) override;
  void Record(const OptimizedRequestParams& params,
              const std::shared_ptr<const HttpTransferStatusData>& status) override;

  // The probes counted as in flight, over every host.
  std::size_t CountProbesInFlight();

  // The steps of GetNode; each expects the selection lock to be held.
  void GatherStatistics(const NodeList& candidates, StatisticsList& statistics);
  // A random candidate with fewer than two samples, among those with the fewest probes in
  // flight; none when there is no such candidate, or when all of them are being tried and
  // some candidate has two samples.
  std::shared_ptr<NodeManifest> PickUntriedNode(const NodeList& candidates,
                                                const StatisticsList& statistics);
  void SimulateWins(const StatisticsList& statistics, std::vector<double>& weights);
  void SetSelectedNode(OptimizedRequestParams& params,
                       const std::shared_ptr<NodeManifest>& node) const;
  void SelectUntriedNode(OptimizedRequestParams& params,
                         const std::shared_ptr<NodeManifest>& node) const;

 private:
  struct Probe {
    uint64_t id;
    Timestamp start;
    uint64_t limitMs;  // after which the probe's request cannot still be running
  };
  // The selection lock and the probes in flight by host, which it guards. Tickets hold it
  // weakly, so that one given back after the optimizer is gone finds nothing to do.
  struct Selection {
    std::mutex mutex;
    uint64_t lastProbeId = 0;
    std::unordered_map<std::string, std::vector<Probe>> probes;
  };

  // With the selection lock held.
  uint32_t ProbesOf(const NodeManifest& node) const;
  void ForgetExpiredProbes();
  ProbeTicket TakeProbe(const OptimizedRequestParams& params);
  static void GiveBack(const std::weak_ptr<Selection>& selection, const std::string& host,
                       uint64_t id);

  const TransferConfig config_;
  const std::shared_ptr<Selection> selection_;  // its lock also guards generator_ and table_
  boost::random::mt19937 generator_;
  NodeStatisticsTable table_;
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_OPTIMIZER_PROPORTIONAL_GAMBLING_TRANSFER_OPTIMIZER_H_

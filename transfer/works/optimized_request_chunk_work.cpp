/*
 * Downloads one chunk per attempt. ExecuteTask runs ExecuteAttempt, which builds the candidate
 * copy of the node list on the first attempt of a queueing and then asks the optimizer for a node
 * in PerformRequest. The request's body goes straight into the shared map's view; the outcome
 * feeds the node's statistics, the candidate list and the optimizer. params_ carries the
 * candidates, the selected node and the free-retry flag across the retryable attempts of one
 * queueing. Reset or a final ShouldRetry refusal returns params_ to its idle form. currentRequest_
 * is shared with OnCancel, which may run on another thread, and is therefore guarded by
 * requestMutex_.
 */
#include "transfer/works/optimized_request_chunk_work.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <utility>
#include <vector>

#include "http/http_request.h"
#include "http/http_request_factory.h"
#include "storage/timestamp.h"
#include "transfer/http_transfer_status_data.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/optimizer/node_statistics.h"
#include "transfer/optimizer/transfer_optimizer.h"
#include "transfer/transfer_behavior.h"
#include "transfer/transfer_work_interface.h"
#include "transfer/works/transfer_http_writer.h"
#include "transfer/works/transfer_shared_map_data.h"
#include "work/work_status.h"

namespace zarn {
namespace {

// Transport and server failures may be retried on another node. Idle, Running, OutOfMemory and any
// value outside the enumeration end the work with Error.
WorkResult ResultOf(HttpRequestResult result) {
  switch (result) {
    case HttpRequestResult::Succeeded:
      return WorkResult::Success;
    case HttpRequestResult::Cancelled:
      return WorkResult::Cancelled;
    case HttpRequestResult::BadUrl:
    case HttpRequestResult::ResolveFailed:
    case HttpRequestResult::ConnectFailed:
    case HttpRequestResult::ClientError:
    case HttpRequestResult::ServerError:
    case HttpRequestResult::NetworkError:
    case HttpRequestResult::WriteFailed:
    case HttpRequestResult::RangeError:
    case HttpRequestResult::TimedOut:
    case HttpRequestResult::OtherError:
      return WorkResult::RetryableError;
    default:  // Idle, Running, OutOfMemory and unknown values
      return WorkResult::Error;
  }
}

// Broader than the RetryableError set: OutOfMemory and unknown values also count against the node,
// although ResultOf makes them Error.
bool IsFailed(HttpRequestResult result) {
  return result != HttpRequestResult::Idle && result != HttpRequestResult::Running &&
         result != HttpRequestResult::Succeeded && result != HttpRequestResult::Cancelled;
}

}  // namespace

std::shared_ptr<OptimizedRequestChunkWork> OptimizedRequestChunkWork::Create(
    std::shared_ptr<TransferWorkInterface> workInterface, std::shared_ptr<HttpSession> session,
    std::shared_ptr<TransferSharedMapData> map, uint32_t maxRetries) {
  return std::make_shared<OptimizedRequestChunkWork>(
      Token(), std::move(workInterface), std::move(session), std::move(map), maxRetries);
}

OptimizedRequestChunkWork::OptimizedRequestChunkWork(
    Token, std::shared_ptr<TransferWorkInterface> workInterface,
    std::shared_ptr<HttpSession> session, std::shared_ptr<TransferSharedMapData> map,
    uint32_t maxRetries)
    : TransferWork(std::move(workInterface)),
      LimitedRetrySimpleWork(maxRetries),
      session_(std::move(session)),
      map_(std::move(map)),
      params_(IdleParams()) {
  RegisterCompleteObservers(*this, nullptr);
  RegisterRetryObserver(*this);
}

void OptimizedRequestChunkWork::Describe(boost::property_tree::ptree& tree) const {
  DescribeTransferWork(tree, "OptimizedRequestChunkWork", false, ParamsAccess::kInPlace);
  map_->Describe(tree);
}

bool OptimizedRequestChunkWork::ShouldRetry() {
  // Short-circuits, so a free retry never calls the limited base check and leaves the counted
  // retries untouched. When no retry follows, the candidate copy is dropped at once.
  const bool retry = params_.FreeRetry || LimitedRetrySimpleWork::ShouldRetry();
  if (!retry) ReleaseCandidates();
  return retry;
}

void OptimizedRequestChunkWork::Reset() {
  LimitedRetrySimpleWork::Reset();
  // The idle params have no node list, so the next ExecuteTask rebuilds the candidates from
  // scratch.
  params_ = IdleParams();
}

OptimizedRequestParams OptimizedRequestChunkWork::IdleParams() const {
  return OptimizedRequestParams(nullptr, GetWorkInterface()->GetParams(), map_);
}

void OptimizedRequestChunkWork::PrepareCandidates() {
  if (params_.nodeList) return;  // a retry: the candidates left by the earlier attempts
  params_ = OptimizedRequestParams(GetWorkInterface()->GetNodeList(),
                                   GetWorkInterface()->GetParams(), map_);
  AvoidMismatchedNodes();
}

void OptimizedRequestChunkWork::ReleaseCandidates() {
  params_.candidates = std::vector<std::shared_ptr<NodeManifest>>();
}

void OptimizedRequestChunkWork::AvoidMismatchedNodes() {
  if (map_->mismatchedNodes.empty()) return;
  std::vector<std::shared_ptr<NodeManifest>> remaining;
  // A linear search per candidate. For example, with candidates n0, n1 and n2 and n1 mismatched,
  // n0 and n2 remain.
  for (const auto& node : params_.candidates) {
    if (std::find(map_->mismatchedNodes.begin(), map_->mismatchedNodes.end(), node) ==
        map_->mismatchedNodes.end()) {
      remaining.push_back(node);
    }
  }
  // If every candidate is mismatched, the full list is kept, so the chunk still has a node to ask.
  if (!remaining.empty()) params_.candidates = std::move(remaining);
}

void OptimizedRequestChunkWork::OnCancel() {
  // Copies the request under the lock and cancels it outside the lock. A cancel that comes before
  // SetCurrentRequest finds nothing here; PerformRequest checks IsCancelled again after publishing
  // the request.
  if (std::shared_ptr<HttpRequest> request = GetCurrentRequest()) request->Cancel();
}

void OptimizedRequestChunkWork::SetCurrentRequest(std::shared_ptr<HttpRequest> request) {
  std::lock_guard<std::mutex> lock(requestMutex_);
  currentRequest_ = std::move(request);
}

std::shared_ptr<HttpRequest> OptimizedRequestChunkWork::GetCurrentRequest() {
  std::lock_guard<std::mutex> lock(requestMutex_);
  return currentRequest_;
}

void OptimizedRequestChunkWork::ClearCurrentRequest() {
  // Letting go of the last reference returns the request to its pool, under the pool's
  // lock: that happens when `released` goes, after requestMutex_ has been released.
  std::shared_ptr<HttpRequest> released;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    released.swap(currentRequest_);
  }
}

uint32_t OptimizedRequestChunkWork::ClampRequestTime(uint64_t elapsedMs, uint32_t connectTimeout,
                                                     uint32_t timeout) {
  // Uses 64-bit arithmetic so the sum and the later times 1000 cannot wrap. The comparison is in
  // whole seconds: with limits 3 + 10 = 13 s, 13999 ms is 13 s and passes unchanged, while 14000
  // ms becomes 13000.
  const int64_t limit = static_cast<int64_t>(connectTimeout) + static_cast<int64_t>(timeout);
  if (static_cast<int64_t>(elapsedMs / 1000) > limit) {
    return static_cast<uint32_t>(std::min<int64_t>(limit * 1000, UINT32_MAX));
  }
  return static_cast<uint32_t>(std::min<uint64_t>(elapsedMs, UINT32_MAX));
}

WorkStatus OptimizedRequestChunkWork::ExecuteTask() {
  const WorkStatus status = ExecuteAttempt();
  // However the attempt ended, the node it probed is no longer being tried.
  params_.probe.Release();
  // Only a retryable failure may be followed by another attempt of this queueing.
  if (status.result != WorkResult::RetryableError) ReleaseCandidates();
  return status;
}

WorkStatus OptimizedRequestChunkWork::ExecuteAttempt() {
  if (!map_->view) {
    return MissingPreconditionStatus("OptimizedRequestChunkWork::ExecuteTask has no shared map");
  }
  try {
    PrepareCandidates();
    if (!params_.nodeList) throw std::logic_error("OptimizedRequestChunkWork has no node list");
    return PerformRequest();
  } catch (...) {
    ClearCurrentRequest();
    return RequestExceptionStatus();
  }
}

WorkStatus OptimizedRequestChunkWork::PerformRequest() {
  TransferBehavior& behavior = GetWorkInterface()->GetBehavior();
  // GetNode fills SelectedNode in params_ from the current candidates; it may also mark the
  // attempt as a probe.
  behavior.optimizer->GetNode(params_);
  const std::shared_ptr<NodeManifest> node = params_.SelectedNode;

  // The request params point at this stack writer, so the request must be released before the
  // function returns; request.reset and ClearCurrentRequest below do that.
  TransferHttpWriter writer(map_);
  const HttpRequestParams requestParams = params_.BuildRequest(&writer);
  std::shared_ptr<HttpRequest> request =
      behavior.requestFactory->CreateForSession(requestParams, session_);
  SetCurrentRequest(request);
  map_->WithdrawProgress();
  // The request is published before this check. A cancel that arrived earlier therefore still
  // stops it, and a later cancel reaches it through OnCancel.
  if (IsCancelled()) request->Cancel();

  const Timestamp start;
  const HttpRequestStatus status = request->Perform();
  const uint64_t elapsed = Timestamp().Since(start);
  const uint32_t time =
      ClampRequestTime(elapsed, requestParams.connectTimeout, requestParams.timeout);
  const auto payload = HttpTransferStatusData::Create(node->GetHost(), status, time);

  const WorkResult result = ResultOf(status.result);
  // Only a successful attempt names its node as the one that served the chunk; any other result
  // clears servedBy.
  map_->servedBy = result == WorkResult::Success ? node : nullptr;
  const bool failed = IsFailed(status.result);
  // Every attempt is recorded in the node's own statistics, including cancelled ones, which count
  // as not failed.
  node->GetStatistics().Record(status.bytes, time, failed);
  if (failed) params_.DropSelectedNode();
  // A time-out that still brought bytes does not use up a counted retry while the low-speed wait
  // can grow. Once lowSpeedTime reaches lowSpeedTimeMax (60 s by default), or no byte arrived, the
  // retry is counted.
  if (status.result == HttpRequestResult::TimedOut && status.bytes > 0 &&
      params_.lowSpeedTime < static_cast<int32_t>(behavior.config.lowSpeedTimeMax)) {
    params_.FreeRetry = 1;
  }
  // Cancelled and Error attempts are kept from the optimizer, so they do not skew its choice of
  // nodes.
  if (result == WorkResult::Success || result == WorkResult::RetryableError) {
    behavior.optimizer->Record(params_, payload);
  }
  // The local reference goes first, so that the last reference is dropped in ClearCurrentRequest,
  // outside requestMutex_.
  request.reset();
  ClearCurrentRequest();
  return WorkStatus(result, payload);
}

}  // namespace zarn

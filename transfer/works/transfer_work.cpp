/*
 * Gives every transfer work its shared plumbing: the base keeps the transfer's work interface
 * alive, registers the transfer observer and the behavior's log manager as completion and retry
 * observers, and writes the common description fields. The free functions turn a failure into a
 * WorkStatus carrying transfer error data. The exception helpers rethrow the exception being
 * handled in order to classify it, so they only work inside a catch block.
 */
#include "transfer/works/transfer_work.h"

#include <boost/property_tree/ptree.hpp>
#include <exception>
#include <new>
#include <utility>

#include "storage/file_exception.h"
#include "telemetry/work_log_manager.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/transfer_behavior.h"
#include "transfer/transfer_error_data.h"
#include "transfer/transfer_exception_data.h"
#include "transfer/transfer_file_exception_data.h"
#include "transfer/transfer_params.h"
#include "transfer/transfer_status.h"
#include "transfer/transfer_work_interface.h"
#include "work/simple_work.h"
#include "work/work.h"
#include "work/work_status.h"

namespace zarn {

TransferWork::TransferWork(std::shared_ptr<TransferWorkInterface> workInterface)
    : workInterface_(std::move(workInterface)) {}

TransferWork::~TransferWork() = default;

WorkCompleteCallback* TransferWork::LogCompleteCallback() const {
  // Null when the behavior has no log manager, which is why every caller checks before
  // registering.
  return workInterface_->GetBehavior().logManager;
}

void TransferWork::RegisterCompleteObservers(Work& work,
                                             WorkCompleteCallback* transferObserver) const {
  // The transfer observer is added before the log, so on completion the transfer hears first; a
  // null observer is simply skipped.
  if (transferObserver) work.AddCompleteCallback(transferObserver);
  if (WorkCompleteCallback* log = LogCompleteCallback()) work.AddCompleteCallback(log);
}

void TransferWork::RegisterRetryObserver(SimpleWork& work) const {
  if (WorkLogManager* log = workInterface_->GetBehavior().logManager) {
    work.AddRetryCallback(log);
  }
}

void TransferWork::DescribeTransferWork(boost::property_tree::ptree& tree, const char* name,
                                        bool important, ParamsAccess access) const {
  tree.put("name", name);
  if (important) tree.put("important", "true");
  // kCopy describes from CopyParams() and kInPlace from GetParams(); either way the params are
  // written into the same tree after "name" and "important".
  if (access == ParamsAccess::kCopy) {
    workInterface_->CopyParams().Describe(tree);
  } else {
    workInterface_->GetParams().Describe(tree);
  }
}

WorkStatus MissingPreconditionStatus(const char* message) {
  return WorkStatus(WorkResult::Error, MakeTransferErrorData(TransferError::Internal, message));
}

WorkStatus ManifestExceptionStatus() {
  // Captured before the rethrow so the payload keeps the original exception whichever clause
  // matches.
  const std::exception_ptr current = std::current_exception();
  try {
    // Catch clauses are tried in order, so the stream and memory clauses must stay above the
    // general ManifestException clause or those failures would be reported as Manifest.
    throw;
  } catch (const ManifestStreamException&) {
    return WorkStatus(WorkResult::RetryableError,
                      MakeTransferExceptionData(TransferError::Network, current));
  } catch (const ManifestMemoryException&) {
    // A valid document the engine has no memory for: the user is told memory ran out, not
    // that something unexpected happened.
    return WorkStatus(WorkResult::Error,
                      MakeTransferExceptionData(TransferError::OutOfMemory, current));
  } catch (const ManifestException&) {
    return WorkStatus(WorkResult::Error,
                      MakeTransferExceptionData(TransferError::Manifest, current));
  } catch (...) {
    // Still inside a handler, so RequestExceptionStatus rethrows the same exception:
    // std::bad_alloc becomes OutOfMemory, anything else Internal.
    return RequestExceptionStatus();
  }
}

WorkStatus FileExceptionStatus() {
  const auto payload = MakeTransferFileExceptionData(std::current_exception());
  // Whether the failure is retryable is decided by the file exception payload, not here.
  return WorkStatus(payload->IsRetryable() ? WorkResult::RetryableError : WorkResult::Error,
                    payload);
}

WorkStatus RequestExceptionStatus() {
  const std::exception_ptr current = std::current_exception();
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return WorkStatus(WorkResult::Error,
                      MakeTransferExceptionData(TransferError::OutOfMemory, current));
  } catch (...) {
    return WorkStatus(WorkResult::Error,
                      MakeTransferExceptionData(TransferError::Internal, current));
  }
}

WorkStatus InternalExceptionStatus() {
  // Internal for every exception, std::bad_alloc included.
  return WorkStatus(WorkResult::Error,
                    MakeTransferExceptionData(TransferError::Internal, std::current_exception()));
}

}  // namespace zarn

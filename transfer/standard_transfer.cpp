/*
 * Drives one transfer through its states (initializing, initialized, transferring, paused,
 * suspended, completed, canceled) on top of a workflow built by the factory. Each public operation
 * takes the shared recursive mutex and calls its Locked counterpart. That counterpart either
 * returns a status snapshot or changes the state and fires an event after releasing the lock.
 * Works report back through the work interface into the handlers, which are called with the lock
 * held. CreateData replaces data_ and workInterface_ together and detaches the old interface.
 * SetState, SetError and FailFatal take workflow_ out, so a final or fatal transfer has no
 * workflow. FailFatal returns with the lock released, so callers that go on must lock again.
 */
#include "transfer/standard_transfer.h"

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <exception>
#include <limits>
#include <sstream>
#include <vector>

#include "storage/path_helpers.h"
#include "storage/shared_file_factory.h"
#include "telemetry/compact_json_writer.h"
#include "transfer/disk_space.h"
#include "transfer/events/transfer_event.h"
#include "transfer/manifest/file_manifest.h"
#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/manifest_path.h"
#include "transfer/manifest/node_list_manifest.h"
#include "transfer/manifest/node_manifest.h"
#include "transfer/manifest/package_manifest.h"
#include "transfer/standard_transfer_data.h"
#include "transfer/standard_transfer_work_interface.h"
#include "transfer/transfer_error_data.h"
#include "transfer/transfer_exception_data.h"
#include "transfer/transfer_params.h"
#include "transfer/transfer_status_data.h"
#include "transfer/transfer_status_impl.h"
#include "transfer/transfer_workflow_factory.h"
#include "transfer/works/node_list_status_data.h"
#include "transfer/works/package_status_data.h"
#include "work/work_status.h"
#include "work/workflow.h"
#include "work/workflow_retryable_error_callback.h"

namespace zarn {

namespace {

// Compares against UnsetText(), the text an unset folder holds; it is not tested for emptiness.
bool IsUnset(const std::string& text) { return text == UnsetText(); }

bool IsInitializingState(TransferState state) {
  return state == TransferState::Initializing || state == TransferState::InitializingPaused;
}

// Telemetry is fire-and-forget: a failure to queue an event never reaches the transfer.
void FireQuietly(TransferEvent& event) {
  try {
    event.Fire();
  } catch (...) {
  }
}

}  // namespace

// The mutex is held by shared_ptr so the work interface created in CreateData can hold the same
// lock.
StandardTransfer::StandardTransfer(const TransferParams& params, const TransferBehavior& behavior,
                                   TransferWorkflowFactory* workflowFactory)
    : mutex_(std::make_shared<std::recursive_mutex>()), workflowFactory_(workflowFactory) {
  // Must come first: BuildWorkflow hands the factory the workInterface_ that CreateData makes.
  CreateData(params, behavior);
  try {
    BuildWorkflow();
  } catch (...) {
    // Without a workflow the transfer can never run: say so instead of waiting forever.
    InnerStatus().error = TransferError::Internal;
    // Not retryable, so IsFatal holds and every later operation only reports status.
    InnerStatus().retryable = 0;
  }
  // The workflow is still built. RestoreLocked builds one only if workflow_ is empty.
  if (params.suspended) InnerStatus().state = TransferState::Suspended;
}

StandardTransfer::~StandardTransfer() {
  // First: no report may reach this object from here on, neither from the tree while it
  // goes nor from works that outlive it.
  if (workInterface_) workInterface_->Detach();
  // Moved out before being reset, so workflow_ is already empty while the workflow is destroyed.
  std::shared_ptr<Workflow> workflow = std::move(workflow_);
  workflow.reset();
}

// Public operations: the lock for the whole call; events fire after it is released.

TransferStatus StandardTransfer::Initialize() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  InitializeLocked(result, lock);
  return result;
}

TransferStatus StandardTransfer::Start(const std::string& folder) {
  TransferStatus result;
  TransferLock lock(*mutex_);
  StartLocked(result, lock, folder);
  return result;
}

TransferStatus StandardTransfer::GetStatus() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  // The interval is in seconds and the active time is compared in milliseconds. For example, an
  // interval of 30 fires the periodic event after more than 30000 ms.
  const uint32_t interval = data_->behavior.config.periodicEventInterval * 1000u;
  if (data_->status->GetActiveTime().PeekDelta() > interval) {
    TransferPeriodicEvent event(workInterface_, *data_->status);
    FireEvent(result, lock, event);
  } else {
    GetStatusLocked(result, lock);
  }
  return result;
}

TransferStatus StandardTransfer::Cancel(bool deleteFiles) {
  TransferStatus result;
  TransferLock lock(*mutex_);
  CancelLocked(result, lock, deleteFiles);
  return result;
}

TransferStatus StandardTransfer::Pause() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  PauseLocked(result, lock);
  return result;
}

TransferStatus StandardTransfer::Resume() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  ResumeLocked(result, lock);
  return result;
}

TransferStatus StandardTransfer::Retry() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  RetryLocked(result, lock);
  return result;
}

TransferStatus StandardTransfer::Suspend() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  SuspendLocked(result, lock);
  return result;
}

TransferStatus StandardTransfer::Restore() {
  TransferStatus result;
  TransferLock lock(*mutex_);
  RestoreLocked(result, lock);
  return result;
}

bool StandardTransfer::HasEnoughDiskSpace(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  if (InnerStatus().state != TransferState::Initialized || !data_->package) return false;
  try {
    // Space taken by files already at their paths counts as available. The sum saturates at the
    // uint64 maximum instead of wrapping.
    uint64_t available = GetFreeSpace(folder);
    for (const std::shared_ptr<FileManifest>& file : data_->package->GetFiles()) {
      const uint64_t present = GetFileSizeOnDisk(ResolvePath(folder, file->GetPath()));
      available = present > std::numeric_limits<uint64_t>::max() - available
                      ? std::numeric_limits<uint64_t>::max()
                      : available + present;
    }
    return available >= data_->status->GetSnapshot().totalBytes;
  } catch (...) {
    // Any failure while reading the disk answers that there is not enough space.
    return false;
  }
}

std::shared_ptr<TransferWorkInterface> StandardTransfer::GetData() {
  std::lock_guard<std::recursive_mutex> lock(*mutex_);
  return workInterface_;
}

std::string StandardTransfer::DescribeNodes() {
  std::shared_ptr<NodeListManifest> nodeList;
  {
    std::lock_guard<std::recursive_mutex> lock(*mutex_);
    // The node list is copied under the lock and serialised outside it.
    nodeList = data_->nodeList;
  }
  if (!nodeList || nodeList->GetNodes().empty()) return "[]";
  try {
    boost::property_tree::ptree array;
    for (const std::shared_ptr<NodeManifest>& node : nodeList->GetNodes()) {
      // Children with empty keys make the ptree a JSON array, one object per node.
      node->Write(array.push_back({"", boost::property_tree::ptree()})->second);
    }
    std::ostringstream out;
    WriteCompactJson(out, array);
    return out.str();
  } catch (...) {
    return "[]";
  }
}

// The operations with the lock held.

void StandardTransfer::GetStatusLocked(TransferStatus& result, TransferLock&) {
  result = data_->status->GetSnapshot();
}

void StandardTransfer::InitializeLocked(TransferStatus& result, TransferLock& lock) {
  // Starts only once, from Initializing, with no error and a workflow; every other call just
  // reports status.
  if (InnerStatus().state != TransferState::Initializing ||
      InnerStatus().error != TransferError::None || !workflow_) {
    return GetStatusLocked(result, lock);
  }
  bool started = false;
  try {
    started = workflow_->Start();
  } catch (...) {
    FailFatal(lock, "Transfer::Initialize could not start the workflow", TransferError::Internal);
    // FailFatal released the lock; it is taken again before the snapshot is read.
    lock.lock();
    return GetStatusLocked(result, lock);
  }
  // A workflow that declines to start changes nothing and fires no event.
  if (!started) return GetStatusLocked(result, lock);
  TransferInitializeEvent event(workInterface_);
  FireEvent(result, lock, event);
}

void StandardTransfer::StartLocked(TransferStatus& result, TransferLock& lock,
                                   const std::string& folder) {
  if (!CheckDestination(folder) || InnerStatus().state != TransferState::Initialized ||
      InnerStatus().error != TransferError::None || !workflow_) {
    return GetStatusLocked(result, lock);
  }
  // An unset folder means the destination already stored in params.
  const std::string& destination = IsUnset(folder) ? data_->params.destPath : folder;
  if (std::shared_ptr<TransferStatusData> refusal = CheckReservedFolders(destination)) {
    FailFatal(lock, refusal);
    lock.lock();
    return GetStatusLocked(result, lock);
  }
  // The folder is stored only when none was set. Otherwise CheckDestination already required it to
  // be unset or equal.
  if (IsUnset(data_->params.destPath)) data_->params.destPath = folder;
  InnerStatus().state = TransferState::Transferring;
  // Resumes the workflow that OnInitialize paused.
  workflow_->Resume();
  TransferStartEvent event(workInterface_);
  FireEvent(result, lock, event);
}

void StandardTransfer::CancelLocked(TransferStatus& result, TransferLock& lock, bool deleteFiles) {
  const bool suspendedWithoutError =
      InnerStatus().state == TransferState::Suspended && InnerStatus().error == TransferError::None;
  // A suspended transfer without error keeps its files. Otherwise the flag also makes TrackFile
  // delete any file tracked later.
  if (deleteFiles && !suspendedWithoutError) {
    data_->deleteFilesOnCancel = 1;
    DeleteTrackedFiles();
  }
  // Files are deleted even when the transfer is already final or fatal; only the state change and
  // event are skipped.
  if (IsFinal() || IsFatal()) return GetStatusLocked(result, lock);
  // SetState also pauses the workflow and takes it out.
  SetState(TransferState::Canceled);
  TransferCancelEvent event(workInterface_, *data_->status);
  FireEvent(result, lock, event);
}

void StandardTransfer::PauseLocked(TransferStatus& result, TransferLock& lock) {
  const TransferState state = InnerStatus().state;
  if ((state != TransferState::Initializing && state != TransferState::Transferring) ||
      !workflow_ || !workflow_->Pause()) {
    return GetStatusLocked(result, lock);
  }
  InnerStatus().state = state == TransferState::Initializing ? TransferState::InitializingPaused
                                                             : TransferState::Paused;
  TransferPauseEvent event(workInterface_);
  FireEvent(result, lock, event);
}

void StandardTransfer::ResumeLocked(TransferStatus& result, TransferLock& lock) {
  const TransferState state = InnerStatus().state;
  if ((state != TransferState::InitializingPaused && state != TransferState::Paused) ||
      !workflow_ || !workflow_->Resume()) {
    return GetStatusLocked(result, lock);
  }
  InnerStatus().state = state == TransferState::InitializingPaused ? TransferState::Initializing
                                                                   : TransferState::Transferring;
  TransferResumeEvent event(workInterface_);
  FireEvent(result, lock, event);
}

void StandardTransfer::RetryLocked(TransferStatus& result, TransferLock& lock) {
  // Only a retryable error can be retried, and only if the workflow accepts.
  if (InnerStatus().error == TransferError::None || !InnerStatus().retryable || !workflow_ ||
      !workflow_->Retry()) {
    return GetStatusLocked(result, lock);
  }
  // Clearing both fields lets the next retryable error from the workflow be taken.
  InnerStatus().error = TransferError::None;
  InnerStatus().retryable = 0;
  TransferRetryEvent event(workInterface_);
  FireEvent(result, lock, event);
}

void StandardTransfer::SuspendLocked(TransferStatus& result, TransferLock& lock) {
  const TransferState state = InnerStatus().state;
  const bool initializing = IsInitializingState(state) || state == TransferState::Initialized;
  // A transfer that was never suspended and is still initializing or initialized is cancelled
  // instead, with its files kept.
  if (!data_->params.suspended && initializing) return CancelLocked(result, lock, false);
  const bool completed =
      state == TransferState::Completed && InnerStatus().error == TransferError::None;
  // A completed transfer without error may be suspended. Other final or fatal states only report.
  if ((IsFinal() || IsFatal()) && !completed) return GetStatusLocked(result, lock);

  // The old interface and data are kept so the event reports the status as it was. CreateData
  // below detaches that interface from further work reports.
  std::shared_ptr<TransferWorkInterface> oldInterface = workInterface_;
  std::shared_ptr<StandardTransferData> oldData = data_;
  CreateData(oldData->params, oldData->behavior);
  // Marks the new data as suspended once, so a later suspend while initializing suspends again
  // instead of cancelling.
  data_->params.suspended = 1;
  // Sets the state on the fresh status, and pauses and drops the workflow.
  SetState(TransferState::Suspended);
  // Suspending a completed transfer fires no event.
  if (completed) return GetStatusLocked(result, lock);
  TransferSuspendEvent event(oldInterface, *oldData->status);
  FireEvent(result, lock, event);
}

void StandardTransfer::RestoreLocked(TransferStatus& result, TransferLock& lock) {
  if (InnerStatus().state != TransferState::Suspended ||
      InnerStatus().error != TransferError::None) {
    return GetStatusLocked(result, lock);
  }
  try {
    // SetState emptied workflow_, so a new workflow is built over the new work interface. Start's
    // result is not checked.
    BuildWorkflow();
    if (workflow_) workflow_->Start();
  } catch (...) {
    FailFatal(lock, "Transfer::Restore could not start the workflow", TransferError::Internal);
    lock.lock();
    return GetStatusLocked(result, lock);
  }
  InnerStatus().state = TransferState::Initializing;
  TransferRestoreEvent event(workInterface_);
  FireEvent(result, lock, event);
}

// Handlers.

void StandardTransfer::OnWorkComplete(TransferLock& lock, const std::shared_ptr<const Work>&,
                                      const WorkStatus& status) {
  // Cancelled results need no handling here. Retryable errors arrive through
  // OnWorkflowRetryableError instead.
  if (IsFinal() || IsFatal()) return;
  if (status.result == WorkResult::Cancelled || status.result == WorkResult::RetryableError) {
    return;
  }
  if (status.result == WorkResult::Success) {
    // Success counts only with all bytes completed and verified against the package size;
    // otherwise it is an internal fatal error.
    if (!IsProgressComplete(lock)) {
      return FailFatal(lock,
                       "Transfer::OnWorkComplete called with Success result but progress is "
                       "not complete",
                       TransferError::Internal);
    }
    SetState(TransferState::Completed);
    TransferCompleteEvent event(workInterface_, *data_->status);
    // The event fires without the lock, and errors while firing are swallowed.
    lock.unlock();
    return FireQuietly(event);
  }
  // An error result must carry TransferStatusData that names a real error; anything else is
  // treated as internal.
  auto payload = std::dynamic_pointer_cast<TransferStatusData>(status.data);
  if (!payload) {
    return FailFatal(lock,
                     "Transfer::OnWorkComplete called with error result but data is not "
                     "TransferStatusData",
                     TransferError::Internal);
  }
  const TransferError error = payload->ToTransferError();
  if (error == TransferError::None) {
    return FailFatal(lock,
                     "Transfer::OnWorkComplete called with error result but "
                     "data->ToTransferError() is None",
                     TransferError::Internal);
  }
  SetError(error);
  TransferFatalErrorEvent event(workInterface_, *data_->status, payload);
  lock.unlock();
  FireQuietly(event);
}

void StandardTransfer::OnPackageAcquire(TransferLock& lock, const std::shared_ptr<const Work>&,
                                        const WorkStatus& status) {
  // These acquisition handlers ignore failed works, and any result after the transfer has ended.
  if (IsFinal() || IsFatal() || status.result != WorkResult::Success) return;
  if (!IsInitializingState(InnerStatus().state)) {
    return FailFatal(lock, "Transfer::OnPackageAcquire called but transfer is not initializing",
                     TransferError::Internal);
  }
  auto payload = std::dynamic_pointer_cast<PackageStatusData>(status.data);
  if (!payload || !payload->package) {
    return FailFatal(lock,
                     "Transfer::OnPackageAcquire called but data is not PackageStatusData or "
                     "package is null",
                     TransferError::Internal);
  }
  const std::shared_ptr<PackageManifest>& package = payload->package;
  // A package for another partner or package id is a manifest error, not an internal one.
  if (package->GetPartnerId() != data_->params.partnerId ||
      package->GetId() != data_->params.packageId) {
    return FailFatal(lock, "Transfer::OnPackageAcquire called but package does not match ids",
                     TransferError::Manifest);
  }
  data_->package = package;
  // The version comes from the acquired package, not from the caller's params.
  data_->params.versionId = package->GetVersionId();
}

void StandardTransfer::OnNodeListAcquire(TransferLock& lock, const std::shared_ptr<const Work>&,
                                         const WorkStatus& status) {
  if (IsFinal() || IsFatal() || status.result != WorkResult::Success) return;
  if (!IsInitializingState(InnerStatus().state)) {
    return FailFatal(lock, "Transfer::OnNodeListAcquire called but transfer is not initializing",
                     TransferError::Internal);
  }
  auto payload = std::dynamic_pointer_cast<NodeListStatusData>(status.data);
  if (!payload || !payload->nodeList) {
    return FailFatal(lock,
                     "Transfer::OnNodeListAcquire called but data is not NodeListStatusData or "
                     "nodelist is null",
                     TransferError::Internal);
  }
  data_->nodeList = payload->nodeList;
}

void StandardTransfer::OnInitialize(TransferLock& lock, const std::shared_ptr<const Work>&,
                                    const WorkStatus& status) {
  if (IsFinal() || IsFatal() || status.result != WorkResult::Success) return;
  if (!IsInitializingState(InnerStatus().state)) {
    return FailFatal(lock, "Transfer::OnInitialize called but transfer is not initializing",
                     TransferError::Internal);
  }
  if (!data_->package) {
    return FailFatal(lock, "Transfer::OnInitialize called but package is missing",
                     TransferError::Internal);
  }
  if (!data_->nodeList) {
    return FailFatal(lock, "Transfer::OnInitialize called but nodelist is missing",
                     TransferError::Internal);
  }
  // The workflow is paused here and resumed by StartLocked once a destination is known.
  InnerStatus().state = TransferState::Initialized;
  data_->status->SetPackage(data_->package);
  if (workflow_) workflow_->Pause();
  TransferInitializeCompleteEvent event(workInterface_);
  lock.unlock();
  FireQuietly(event);
}

void StandardTransfer::OnWorkflowRetryableError(TransferLock& lock,
                                                const std::shared_ptr<Workflow>& workflow,
                                                const std::shared_ptr<const Work>&,
                                                const WorkStatus& status) {
  // A second retryable error is ignored while one is already pending.
  if (IsFinal() || IsFatal() || InnerStatus().error != TransferError::None) return;
  // Only the current workflow may report; a report from an old one is an internal error.
  if (workflow != workflow_) {
    return FailFatal(lock, "Transfer::OnWorkflowRetryableError called on wrong workflow",
                     TransferError::Internal);
  }
  // status.retry must be false, meaning the work will not retry on its own.
  if (status.result != WorkResult::RetryableError || status.retry) {
    return FailFatal(lock, "Transfer::OnWorkflowRetryableError called with incorrect status",
                     TransferError::Internal);
  }
  auto payload = std::dynamic_pointer_cast<TransferStatusData>(status.data);
  if (!payload) {
    return FailFatal(lock, "Transfer::OnWorkflowRetryableError called with invalid data",
                     TransferError::Internal);
  }
  const TransferError error = payload->ToTransferError();
  if (error == TransferError::None) {
    return FailFatal(lock, "Transfer::OnWorkflowRetryableError called with TransferError::None",
                     TransferError::Internal);
  }
  InnerStatus().error = error;
  // Retryable, so IsFatal stays false and RetryLocked will accept it.
  InnerStatus().retryable = 1;
  TransferRetryableErrorEvent event(workInterface_, *data_->status, payload);
  lock.unlock();
  FireQuietly(event);
}

void StandardTransfer::TrackFile(TransferLock&, const std::string& name) {
  // Files are remembered for a later cancel with deletion. Once such a cancel has happened, new
  // files are deleted at once instead.
  if (!data_->deleteFilesOnCancel) {
    data_->trackedFiles.insert(name);
    return;
  }
  // Before Start there is no destination: "?" is an ordinary folder name here, and files
  // would be looked for below "./?/".
  if (!IsUnset(data_->params.destPath)) {
    data_->behavior.sharedFileFactory->Delete(data_->params.destPath, name);
  }
}

// Helpers.

void StandardTransfer::CreateData(const TransferParams& params, const TransferBehavior& behavior) {
  // Works still bound to the old interface stop reaching this transfer.
  if (workInterface_) workInterface_->Detach();
  data_ = std::make_shared<StandardTransferData>(params, behavior);
  workInterface_ = std::make_shared<StandardTransferWorkInterface>(this, mutex_, data_);
}

void StandardTransfer::BuildWorkflow() {
  // An existing workflow is kept, which is why only an empty workflow_ gets a new one.
  if (workflow_) return;
  workflow_ = workflowFactory_->CreateWorkflow(workInterface_);
  if (workflow_) workflow_->AddRetryableErrorCallback(workInterface_->GetRetryableErrorCallback());
}

void StandardTransfer::FireEvent(TransferStatus& result, TransferLock& lock, TransferEvent& event) {
  // The snapshot is taken before unlocking, so the returned status matches the moment the event
  // describes.
  GetStatusLocked(result, lock);
  lock.unlock();
  FireQuietly(event);
}

bool StandardTransfer::CheckDestination(const std::string& folder) const {
  const std::string& stored = data_->params.destPath;
  // Example: stored unset needs a folder. With "/d" stored, both an unset folder and "/d" pass,
  // and "/e" fails.
  if (IsUnset(stored)) return !IsUnset(folder);
  return IsUnset(folder) || folder == stored;
}

std::shared_ptr<TransferStatusData> StandardTransfer::CheckReservedFolders(
    const std::string& destination) const {
  if (!data_->package) return nullptr;
  try {
    const TransferConfig& config = data_->behavior.config;
    // Copied, because the two temp folders are added for this check only.
    std::vector<std::string> reserved = config.reservedFolders;
    reserved.push_back(JoinPath(GetTempFolder(), config.transfersFolder));
    reserved.push_back(JoinPath(GetTempFolder(), config.logsFolder));
    const std::string absolute = ResolvePath(destination, "");
    // Only reserved folders below the destination are checked. The first package file inside one
    // refuses the start.
    for (const std::string& folder : FoldersBelowDestination(absolute, reserved)) {
      for (const std::shared_ptr<FileManifest>& file : data_->package->GetFiles()) {
        if (!IsManifestPathInFolder(file->GetPath(), folder)) continue;
        const ManifestParseException refusal("the package's file " + file->GetPath() +
                                             " lies in the folder " + folder +
                                             " that the application keeps for itself");
        return MakeTransferExceptionData(TransferError::Manifest, std::make_exception_ptr(refusal));
      }
    }
    return nullptr;
  } catch (...) {
    // Any exception while resolving paths becomes an internal error instead of a refusal.
    return MakeTransferErrorData(TransferError::Internal,
                                 "Transfer::Start could not check the destination");
  }
}

void StandardTransfer::DeleteTrackedFiles() {
  // With no destination there is nothing on disk to delete, but the list is cleared either way.
  if (!IsUnset(data_->params.destPath)) {
    for (const std::string& name : data_->trackedFiles) {
      data_->behavior.sharedFileFactory->Delete(data_->params.destPath, name);
    }
  }
  data_->trackedFiles.clear();
}

void StandardTransfer::SetState(TransferState state) {
  InnerStatus().state = state;
  // Pauses instead of terminating, and leaves workflow_ empty.
  if (std::shared_ptr<Workflow> workflow = std::move(workflow_)) workflow->Pause();
}

void StandardTransfer::SetError(TransferError error) {
  InnerStatus().error = error;
  InnerStatus().retryable = 0;
  if (std::shared_ptr<Workflow> workflow = std::move(workflow_)) workflow->Pause();
}

void StandardTransfer::FailFatal(TransferLock& lock, const std::string& message,
                                 TransferError error) {
  FailFatal(lock, MakeTransferErrorData(error, message));
}

void StandardTransfer::FailFatal(TransferLock& lock,
                                 const std::shared_ptr<TransferStatusData>& payload) {
  InnerStatus().error = payload->ToTransferError();
  InnerStatus().retryable = 0;
  TransferFatalErrorEvent event(workInterface_, *data_->status, payload);
  // Taken out under the lock: once the lock is released no other operation may see it.
  std::shared_ptr<Workflow> workflow = std::move(workflow_);
  lock.unlock();
  if (workflow) {
    try {
      // Terminate runs outside the lock, and any exception from it is swallowed.
      workflow->Terminate(WorkStatus(WorkResult::Error, payload));
    } catch (...) {
    }
    workflow.reset();
  }
  FireQuietly(event);
}

bool StandardTransfer::IsProgressComplete(TransferLock& lock) {
  TransferStatus snapshot;
  GetStatusLocked(snapshot, lock);
  // Completion also needs the state to be transferring or paused, with no error.
  return data_->package &&
         (snapshot.state == TransferState::Transferring ||
          snapshot.state == TransferState::Paused) &&
         snapshot.error == TransferError::None &&
         snapshot.completedBytes == snapshot.verifiedBytes &&
         snapshot.completedBytes == snapshot.totalBytes &&
         snapshot.totalBytes == GetPackageTotalSize(*data_->package);
}

bool StandardTransfer::IsFinal() const {
  const TransferState state = InnerStatus().state;
  // Suspended counts as final, so handlers ignore works that report after a suspend.
  return state == TransferState::None || state == TransferState::Suspended ||
         state == TransferState::Completed || state == TransferState::Canceled;
}

bool StandardTransfer::IsFatal() const {
  // An error is fatal only when it is not marked retryable.
  return InnerStatus().error != TransferError::None && !InnerStatus().retryable;
}

TransferStatus& StandardTransfer::InnerStatus() const { return data_->status->GetStatus(); }

}  // namespace zarn

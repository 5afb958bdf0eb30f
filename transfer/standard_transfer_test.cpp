/*
 * Drives StandardTransfer through its public operations and through the reports its works would
 * send, then checks the state, the error, the fired events, the analytics posts and the deleted
 * files. A Rig builds one transfer over a scripted workflow factory, with recorders for the work
 * log, analytics and files. Its helpers hand reports to the callbacks of the work interface that
 * GetData returns, so each test decides by hand the order in which works finish. DriveTo reaches a
 * state by a fixed sequence of steps and then clears the recorders, so later checks see only what
 * the test's own step caused.
 */
#include "transfer/standard_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "storage/path_helpers.h"
#include "transfer/disk_space.h"
#include "transfer/standard_transfer_data.h"
#include "transfer/testing/transfer_fakes.h"
#include "transfer/transfer_behavior.h"
#include "transfer/transfer_config.h"
#include "transfer/transfer_error_data.h"
#include "transfer/transfer_params.h"
#include "transfer/transfer_status_impl.h"
#include "transfer/transfer_work_interface.h"
#include "transfer/works/node_list_status_data.h"
#include "transfer/works/package_status_data.h"
#include "work/work_error_data.h"
#include "work/work_status.h"
#include "work/workflow_retryable_error_callback.h"

namespace zarn {
namespace {

using fakes::FakeFile;
using fakes::FakeNode;
using fakes::FakeNodeList;
using fakes::FakePackage;

// Ids every Rig uses. Partner "p" and package "k" must match the FakePackage's, or the package
// acquire fails with a Manifest error (see BrokenReportsFailFatally). destPath keeps its default
// until a test sets it.
TransferParams DefaultParams() {
  TransferParams params;
  params.transferId = "t";
  params.partnerId = "p";
  params.packageId = "k";
  return params;
}

// The sink pointers are not owned. The Rig declares its recorders before its transfer, so they are
// built before the transfer and destroyed after it.
TransferBehavior MakeBehavior(const TransferConfig& config, SharedFileFactory* files,
                              EventManager* analytics, WorkLogManager* log) {
  TransferBehavior behavior(config);
  behavior.sharedFileFactory = files;
  behavior.analyticsManager = analytics;
  behavior.logManager = log;
  return behavior;
}

// A StandardTransfer over a scripted workflow, with recording sinks; the works' reports
// are delivered by hand through the transfer's work interface.
class Rig {
 public:
  // Member order matters. config is declared before behavior, which is built from it, and the
  // recorders and factory come before transfer. The default package has files of 100 and 50 bytes,
  // so its total is 150, the figure CountEveryByte and the Initialized totalBytes use. run.exe is
  // its run file.
  explicit Rig(const TransferParams& params = DefaultParams(),
               const TransferConfig& engineConfig = TransferConfig())
      : config(engineConfig),
        behavior(MakeBehavior(config, &files, &analytics, &log)),
        package(std::make_shared<FakePackage>(
            "p", "k", "2.0",
            FileManifestList{std::make_shared<FakeFile>("run.exe", 100),
                             std::make_shared<FakeFile>("data/a.bin", 50)},
            "run.exe")),
        nodeList(std::make_shared<FakeNodeList>(NodeManifestList{
            std::make_shared<FakeNode>("n1:80"), std::make_shared<FakeNode>("n2:80")})),
        transfer(std::make_shared<StandardTransfer>(params, behavior, &workflows)) {}

  // Asks the transfer anew on each call, so after Suspend it returns the fresh record's interface.
  // The tests keep the old one in a local when they need it.
  std::shared_ptr<TransferWorkInterface> Data() { return transfer->GetData(); }
  // The workflow the factory made most recently. Restore makes a new one, and this then follows
  // it.
  fakes::ScriptedWorkflow& Workflow() { return workflows.Last(); }
  // The progress updater must be a TransferStatusImpl here, since the result of the cast is
  // dereferenced directly.
  TransferStatusImpl& Status() {
    return *std::dynamic_pointer_cast<TransferStatusImpl>(Data()->GetProgressUpdater());
  }

  // Reports a successful package fetch with the Rig's package, or with p when one is given. Like
  // every helper here, it passes no work pointer.
  void AcquirePackage(std::shared_ptr<PackageManifest> p = nullptr) {
    Data()->GetPackageAcquireCallback()->OnWorkComplete(
        nullptr, WorkStatus(WorkResult::Success, PackageStatusData::Create(p ? p : package)));
  }
  void AcquireNodeList() {
    Data()->GetNodeListAcquireCallback()->OnWorkComplete(
        nullptr, WorkStatus(WorkResult::Success, NodeListStatusData::Create(nodeList)));
  }
  void CompleteInitialization() {
    Data()->GetInitializeCallback()->OnWorkComplete(nullptr, WorkStatus(WorkResult::Success));
  }
  // A Success completes the transfer only when every byte was counted beforehand. Otherwise the
  // transfer fails with a fatal Internal error.
  void CompleteRoot(const WorkStatus& status) {
    Data()->GetWorkCompleteCallback()->OnWorkComplete(nullptr, status);
  }
  // Names the factory's last workflow. A retryable report from any other workflow fails the
  // transfer fatally (see BrokenReportsFailFatally). The data carries the given error and the
  // message "down".
  void ReportRetryable(TransferError error = TransferError::Network) {
    Data()->GetRetryableErrorCallback()->OnWorkflowRetryableError(
        workflows.made.back(), nullptr,
        WorkStatus(WorkResult::RetryableError, MakeTransferErrorData(error, "down")));
  }
  // Counts all 150 bytes as completed, verified and downloaded. Completed bytes alone, or 100 of
  // 150 verified, are refused at a successful root completion.
  void CountEveryByte() {
    Status().AddCompleted(150);
    Status().AddVerified(150);
    Status().AddDownloaded(150);
  }

  // Reaches each state by building on the one before it, then asserts the state and clears the
  // recorders. Initializing falls to the default case: it is where a Rig without the suspended
  // flag starts. Canceled needs only a Cancel from there.
  void DriveTo(TransferState state) {
    switch (state) {
      // A Pause before any report arrives keeps the transfer initializing, but paused.
      case TransferState::InitializingPaused:
        transfer->Initialize();
        transfer->Pause();
        break;
      case TransferState::Initialized:
        Initialized();
        break;
      // Start needs Initialized first. "/dest" becomes the folder that prefixes every deletion the
      // recorder reports.
      case TransferState::Transferring:
        Initialized();
        transfer->Start("/dest");
        break;
      case TransferState::Paused:
        DriveTo(TransferState::Transferring);
        transfer->Pause();
        break;
      // Suspended is reached from Transferring. Without the params' suspended flag, suspending any
      // earlier state cancels the transfer instead (see the table).
      case TransferState::Suspended:
        DriveTo(TransferState::Transferring);
        transfer->Suspend();
        break;
      // Completion is accepted only after every byte was counted; the root's Success then moves
      // the transfer to Completed.
      case TransferState::Completed:
        DriveTo(TransferState::Transferring);
        CountEveryByte();
        CompleteRoot(WorkStatus(WorkResult::Success));
        break;
      case TransferState::Canceled:
        transfer->Cancel(false);
        break;
      default:
        break;
    }
    // A failed ASSERT in a void helper returns only from DriveTo, not from the calling test, which
    // goes on running.
    ASSERT_EQ(transfer->GetStatus().state, state);
    Clear();
  }
  // The file recorder is not cleared, so deletions keep adding up over a Rig's whole life.
  void Clear() {
    log.Clear();
    analytics.Clear();
  }
  std::vector<std::string> Events() const { return log.Events(); }

  TransferConfig config;
  fakes::RecordingAnalytics analytics;
  fakes::RecordingLog log;
  fakes::RecordingFileFactory files;
  fakes::ScriptedWorkflowFactory workflows;
  TransferBehavior behavior;
  std::shared_ptr<FakePackage> package;
  std::shared_ptr<FakeNodeList> nodeList;
  std::shared_ptr<StandardTransfer> transfer;

 private:
  // Package, then node list, then the completion of initialization. OnInitialize fails fatally
  // when either the package or the node list has not arrived.
  void Initialized() {
    transfer->Initialize();
    AcquirePackage();
    AcquireNodeList();
    CompleteInitialization();
  }
};

enum class Op { Initialize, Start, Cancel, Pause, Resume, Retry, Suspend, Restore };
// The error left pending before an operation runs: a retryable report, or a fatal one caused by an
// Error completion of the root.
enum class Pending { None, Retryable, Fatal };

// The array is indexed by the Op's value, so it must follow the order of the enum.
const char* Name(Op op) {
  static const char* names[] = {"Initialize", "Start", "Cancel",  "Pause",
                                "Resume",     "Retry", "Suspend", "Restore"};
  return names[static_cast<int>(op)];
}

// Uses the destination and deletion flag the table assumes: "/dest", and no deletion on Cancel.
// The last return is reached only for a value outside the enum.
TransferStatus Apply(Transfer& transfer, Op op) {
  switch (op) {
    case Op::Initialize:
      return transfer.Initialize();
    case Op::Start:
      return transfer.Start("/dest");
    case Op::Cancel:
      return transfer.Cancel(false);
    case Op::Pause:
      return transfer.Pause();
    case Op::Resume:
      return transfer.Resume();
    case Op::Retry:
      return transfer.Retry();
    case Op::Suspend:
      return transfer.Suspend();
    case Op::Restore:
      return transfer.Restore();
  }
  return TransferStatus();
}

// The whole machine for the public operations: every state, with no error, with a
// retryable error pending and with a fatal error, against every operation.
TEST(StandardTransferTest, StateByOperationTable) {
  using S = TransferState;
  using E = TransferError;
  // One transition. The operation starts from `from` with `pending` set up first. It must return
  // `to` and `error`, GetStatus must then report `to`, and the work log must record exactly
  // `event`.
  struct Row {
    S from;
    Pending pending;
    Op op;
    S to;
    const char* event;  // "" when none fires
    E error;
  };
  // Beyond the obvious rows: Suspend before Transferring becomes a Cancel and fires Cancel. Cancel
  // while Suspended or Completed does nothing. Suspend after Completed suspends without an event.
  // A retryable error stays reported through Cancel, Pause and Resume, but both Retry and Suspend
  // clear it.
  const Row rows[] = {
      {S::Initializing, Pending::None, Op::Initialize, S::Initializing, "Initialize", E::None},
      {S::Initializing, Pending::None, Op::Start, S::Initializing, "", E::None},
      {S::Initializing, Pending::None, Op::Cancel, S::Canceled, "Cancel", E::None},
      {S::Initializing, Pending::None, Op::Pause, S::InitializingPaused, "Pause", E::None},
      {S::Initializing, Pending::None, Op::Resume, S::Initializing, "", E::None},
      {S::Initializing, Pending::None, Op::Retry, S::Initializing, "", E::None},
      {S::Initializing, Pending::None, Op::Suspend, S::Canceled, "Cancel", E::None},
      {S::Initializing, Pending::None, Op::Restore, S::Initializing, "", E::None},

      {S::InitializingPaused, Pending::None, Op::Initialize, S::InitializingPaused, "", E::None},
      {S::InitializingPaused, Pending::None, Op::Start, S::InitializingPaused, "", E::None},
      {S::InitializingPaused, Pending::None, Op::Cancel, S::Canceled, "Cancel", E::None},
      {S::InitializingPaused, Pending::None, Op::Pause, S::InitializingPaused, "", E::None},
      {S::InitializingPaused, Pending::None, Op::Resume, S::Initializing, "Resume", E::None},
      {S::InitializingPaused, Pending::None, Op::Suspend, S::Canceled, "Cancel", E::None},
      {S::InitializingPaused, Pending::None, Op::Restore, S::InitializingPaused, "", E::None},
      {S::InitializingPaused, Pending::None, Op::Retry, S::InitializingPaused, "", E::None},

      {S::Initialized, Pending::None, Op::Initialize, S::Initialized, "", E::None},
      {S::Initialized, Pending::None, Op::Start, S::Transferring, "Start", E::None},
      {S::Initialized, Pending::None, Op::Cancel, S::Canceled, "Cancel", E::None},
      {S::Initialized, Pending::None, Op::Pause, S::Initialized, "", E::None},
      {S::Initialized, Pending::None, Op::Resume, S::Initialized, "", E::None},
      {S::Initialized, Pending::None, Op::Suspend, S::Canceled, "Cancel", E::None},
      {S::Initialized, Pending::None, Op::Restore, S::Initialized, "", E::None},
      {S::Initialized, Pending::None, Op::Retry, S::Initialized, "", E::None},

      {S::Transferring, Pending::None, Op::Initialize, S::Transferring, "", E::None},
      {S::Transferring, Pending::None, Op::Start, S::Transferring, "", E::None},
      {S::Transferring, Pending::None, Op::Cancel, S::Canceled, "Cancel", E::None},
      {S::Transferring, Pending::None, Op::Pause, S::Paused, "Pause", E::None},
      {S::Transferring, Pending::None, Op::Resume, S::Transferring, "", E::None},
      {S::Transferring, Pending::None, Op::Retry, S::Transferring, "", E::None},
      {S::Transferring, Pending::None, Op::Suspend, S::Suspended, "Suspend", E::None},
      {S::Transferring, Pending::None, Op::Restore, S::Transferring, "", E::None},

      {S::Paused, Pending::None, Op::Start, S::Paused, "", E::None},
      {S::Paused, Pending::None, Op::Cancel, S::Canceled, "Cancel", E::None},
      {S::Paused, Pending::None, Op::Pause, S::Paused, "", E::None},
      {S::Paused, Pending::None, Op::Resume, S::Transferring, "Resume", E::None},
      {S::Paused, Pending::None, Op::Suspend, S::Suspended, "Suspend", E::None},
      {S::Paused, Pending::None, Op::Restore, S::Paused, "", E::None},
      {S::Paused, Pending::None, Op::Initialize, S::Paused, "", E::None},
      {S::Paused, Pending::None, Op::Retry, S::Paused, "", E::None},

      {S::Suspended, Pending::None, Op::Initialize, S::Suspended, "", E::None},
      {S::Suspended, Pending::None, Op::Start, S::Suspended, "", E::None},
      {S::Suspended, Pending::None, Op::Cancel, S::Suspended, "", E::None},
      {S::Suspended, Pending::None, Op::Pause, S::Suspended, "", E::None},
      {S::Suspended, Pending::None, Op::Resume, S::Suspended, "", E::None},
      {S::Suspended, Pending::None, Op::Suspend, S::Suspended, "", E::None},
      {S::Suspended, Pending::None, Op::Restore, S::Initializing, "Restore", E::None},
      {S::Suspended, Pending::None, Op::Retry, S::Suspended, "", E::None},

      {S::Completed, Pending::None, Op::Start, S::Completed, "", E::None},
      {S::Completed, Pending::None, Op::Cancel, S::Completed, "", E::None},
      {S::Completed, Pending::None, Op::Pause, S::Completed, "", E::None},
      {S::Completed, Pending::None, Op::Suspend, S::Suspended, "", E::None},
      {S::Completed, Pending::None, Op::Restore, S::Completed, "", E::None},
      {S::Completed, Pending::None, Op::Initialize, S::Completed, "", E::None},
      {S::Completed, Pending::None, Op::Resume, S::Completed, "", E::None},
      {S::Completed, Pending::None, Op::Retry, S::Completed, "", E::None},

      {S::Canceled, Pending::None, Op::Initialize, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Cancel, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Resume, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Suspend, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Restore, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Start, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Pause, S::Canceled, "", E::None},
      {S::Canceled, Pending::None, Op::Retry, S::Canceled, "", E::None},

      // A retryable error refuses Initialize, Start and Restore; Retry clears it.
      {S::Initializing, Pending::Retryable, Op::Initialize, S::Initializing, "", E::Network},
      {S::Initialized, Pending::Retryable, Op::Start, S::Initialized, "", E::Network},
      {S::Transferring, Pending::Retryable, Op::Cancel, S::Canceled, "Cancel", E::Network},
      {S::Transferring, Pending::Retryable, Op::Pause, S::Paused, "Pause", E::Network},
      {S::Paused, Pending::Retryable, Op::Resume, S::Transferring, "Resume", E::Network},
      {S::Transferring, Pending::Retryable, Op::Retry, S::Transferring, "Retry", E::None},
      {S::Transferring, Pending::Retryable, Op::Suspend, S::Suspended, "Suspend", E::None},

      // A fatal error refuses every transition.
      {S::Transferring, Pending::Fatal, Op::Initialize, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Start, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Cancel, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Pause, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Resume, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Retry, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Suspend, S::Transferring, "", E::Network},
      {S::Transferring, Pending::Fatal, Op::Restore, S::Transferring, "", E::Network},
  };
  for (const Row& row : rows) {
    const std::string label = std::string(Name(row.op)) + " from state " +
                              std::to_string(ToNumber(row.from)) + " pending " +
                              std::to_string(static_cast<int>(row.pending));
    // A fresh Rig for each row, so no state leaks from one row into the next.
    Rig rig;
    rig.DriveTo(row.from);
    // The pending error fires its own event, RetryableError or FatalError. The Clear below drops
    // it, so only the operation's own event is compared.
    if (row.pending == Pending::Retryable) rig.ReportRetryable();
    if (row.pending == Pending::Fatal) {
      // An Error completion of the root with a Network error fails the transfer fatally. The state
      // stays Transferring with error Network, which is what the fatal rows expect to keep.
      rig.CompleteRoot(
          WorkStatus(WorkResult::Error, MakeTransferErrorData(TransferError::Network, "down")));
    }
    rig.Clear();

    TransferStatus result;
    // Operations answer a refusal through the returned status and must never throw.
    EXPECT_NO_THROW(result = Apply(*rig.transfer, row.op)) << label;
    EXPECT_EQ(result.state, row.to) << label;
    EXPECT_EQ(result.error, row.error) << label;
    EXPECT_EQ(rig.transfer->GetStatus().state, row.to) << label;
    const std::vector<std::string> events = rig.Events();
    if (*row.event) {
      EXPECT_EQ(events, std::vector<std::string>{row.event}) << label;
    } else {
      // gtest evaluates the streamed message only when the check fails, which is when events is
      // not empty, so front() then has an element.
      EXPECT_TRUE(events.empty()) << label << ": " << events.front();
    }
  }
}

// The second Initialize fires nothing more. Yet the workflow's start count reaches 2, so the
// repeated call still reaches the workflow.
TEST(StandardTransferTest, InitializeFiresOnlyOnce) {
  Rig rig;
  rig.transfer->Initialize();
  rig.transfer->Initialize();
  EXPECT_EQ(rig.Events(), std::vector<std::string>{"Initialize"});
  EXPECT_EQ(rig.Workflow().starts, 2);
}

// stored is the params' destPath and given is the folder passed to Start; "?" in either counts as
// no destination. Start needs at least one of the two, and when both are set they must agree. With
// given "?", the stored folder is used.
TEST(StandardTransferTest, StartNeedsOneDestinationThatAgrees) {
  const struct {
    const char* stored;
    const char* given;
    bool accepted;
    const char* destPath;
  } cases[] = {
      {"?", "?", false, "?"},  {"?", "/a", true, "/a"},  {"/a", "/b", false, "/a"},
      {"/a", "?", true, "/a"}, {"/a", "/a", true, "/a"},
  };
  for (const auto& c : cases) {
    TransferParams params = DefaultParams();
    params.destPath = c.stored;
    Rig rig(params);
    rig.DriveTo(TransferState::Initialized);
    const TransferStatus status = rig.transfer->Start(c.given);
    EXPECT_EQ(status.state, c.accepted ? TransferState::Transferring : TransferState::Initialized)
        << c.stored << " " << c.given;
    EXPECT_EQ(status.destPath, c.destPath) << c.stored << " " << c.given;
  }
}

// A file that would land in the engine's working folders, or in a folder the application
// reserves, below the destination fails Start with a fatal manifest error naming it,
// before anything runs. The skin's own transfer, destined inside its reserved folder, may
// write anything there.
TEST(StandardTransferTest, StartRefusesAFileInAReservedFolder) {
  // A folder below the temp folder with two reserved folders configured beneath it. Case by case,
  // logs and transfers below it are refused too, although they are not configured.
  const std::string data = JoinPath(GetTempFolder(), "Corvane Technologies/Skelmir");
  TransferConfig config;
  config.reservedFolders = {data + "/b7e4", data + "/shortcuts"};
  // Matching is by whole path component and by case: the first reserved name with a suffix, or in
  // upper case, passes. A trailing "/" or "/." on the destination still matches. An entry named
  // like a reserved folder is refused itself. A destination inside a reserved folder may write any
  // path, even "logs/x".
  const struct {
    const char* path;
    std::string destination;
    bool refused;
  } cases[] = {
      {"b7e4/skin.bin", data, true},
      {"shortcuts/o.url", data + "/", true},
      {"logs/Log.1.txt", data, true},
      {"transfers/0a.json", data + "/.", true},
      {"b7e4", data, true},
      {"skin.bin", data + "/b7e4", false},
      {"logs/x", data + "/b7e4", false},
      {"b7e4/x", data + "/b7e4", false},
      {"b7e4x/skin.bin", data, false},
      {"B7E4/skin.bin", data, false},
      {"logs/Log.1.txt", data + "/x", false},
      {"b7e4/skin.bin", "/elsewhere", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " into " + c.destination);
    Rig rig(DefaultParams(), config);
    // The package is replaced before DriveTo. The transfer only learns its package from the
    // acquire report, so that report carries this case's file.
    rig.package =
        std::make_shared<FakePackage>("p", "k", "2.0",
                                      FileManifestList{std::make_shared<FakeFile>("run.exe", 100),
                                                       std::make_shared<FakeFile>(c.path, 50)},
                                      "run.exe");
    rig.DriveTo(TransferState::Initialized);
    const TransferStatus status = rig.transfer->Start(c.destination);
    if (!c.refused) {
      EXPECT_EQ(status.state, TransferState::Transferring);
      EXPECT_EQ(status.error, TransferError::None);
      continue;
    }
    // A refusal leaves the transfer Initialized with no destination recorded. The workflow is
    // never resumed but is terminated once, and only FatalError fires.
    EXPECT_EQ(status.state, TransferState::Initialized);
    EXPECT_EQ(status.error, TransferError::Manifest);
    EXPECT_FALSE(status.retryable);
    EXPECT_EQ(status.destPath, "?");
    EXPECT_EQ(rig.Workflow().resumes, 0);
    EXPECT_EQ(rig.Workflow().terminates, 1);
    EXPECT_EQ(rig.Events(), std::vector<std::string>{"FatalError"});
    // Any post may carry the error. It uses the same "error|number|message" form
    // BrokenReportsFailFatally builds, here with the exception's name as the message.
    bool posted = false;
    for (const auto& post : rig.analytics.Posts()) {
      posted = posted || post.json.find("\"error\":\"error|1|zarn::ManifestParseException\"") !=
                             std::string::npos;
    }
    EXPECT_TRUE(posted);
  }
}

TEST(StandardTransferTest, SuspendStartsFreshDataAndReportsTheOldRun) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  std::shared_ptr<TransferWorkInterface> old = rig.Data();
  // 1000 bytes downloaded over 2500 of active time. The suspend report must show transferBytes
  // 1000 and duration 2.5, so the active time is divided by 1000 for the report.
  rig.Status().AddDownloaded(1000);
  rig.Status().GetActiveTime().Add(2500);
  rig.Status().AddCompleted(150);
  rig.Status().AddVerified(150);

  // Suspend replaces the data record. The returned status counts from zero but keeps the transfer
  // id, and the new params carry the suspended flag.
  const TransferStatus status = rig.transfer->Suspend();
  EXPECT_EQ(status.state, TransferState::Suspended);
  EXPECT_EQ(status.error, TransferError::None);
  EXPECT_EQ(status.downloadedBytes, 0u);
  EXPECT_EQ(status.completedBytes, 0u);
  EXPECT_EQ(status.transferId, "t");
  EXPECT_TRUE(rig.Data()->GetParams().suspended);
  bool reported = false;
  for (const auto& post : rig.analytics.Posts()) {
    // Only posts of kind 32 are checked, and each of them must carry the old run's figures.
    if (post.kind != 32) continue;
    reported = true;
    EXPECT_NE(post.json.find("\"status\":\"suspended\",\"transferBytes\":\"1000\","
                             "\"duration\":\"2.5\""),
              std::string::npos)
        << post.json;
  }
  EXPECT_TRUE(reported);

  // The old run's works are cut off: their reports change nothing and fire nothing.
  rig.Clear();
  // All three report paths of the old interface are tried: root completion, retryable error and
  // file tracking.
  old->GetWorkCompleteCallback()->OnWorkComplete(nullptr, WorkStatus(WorkResult::Success));
  old->GetRetryableErrorCallback()->OnWorkflowRetryableError(
      rig.workflows.made.back(), nullptr,
      WorkStatus(WorkResult::RetryableError,
                 MakeTransferErrorData(TransferError::Network, "late")));
  old->TrackFile("late.bin");
  EXPECT_TRUE(rig.Events().empty());
  EXPECT_EQ(rig.transfer->GetStatus().state, TransferState::Suspended);
  EXPECT_EQ(rig.transfer->GetStatus().error, TransferError::None);

  // Restore runs a new workflow from the beginning.
  const TransferStatus restored = rig.transfer->Restore();
  EXPECT_EQ(restored.state, TransferState::Initializing);
  // A second workflow was made, and it, not the old one, was started once.
  ASSERT_EQ(rig.workflows.made.size(), 2u);
  EXPECT_EQ(rig.Workflow().starts, 1);
}

// Running works keep the tree, and with it the work interface, after the transfer is gone.
// Their reports must not touch the destroyed transfer (AddressSanitizer shows any access).
TEST(StandardTransferTest, ReportsAfterTheTransferIsGoneTouchNothing) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  std::shared_ptr<TransferWorkInterface> works = rig.Data();
  std::shared_ptr<Workflow> tree = rig.workflows.made.back();
  // Dropping the Rig's pointer destroys the transfer while this test still holds the works'
  // interface and the workflow.
  rig.transfer.reset();
  rig.Clear();

  // Every kind of report is sent: some would delete files, and others would fail the transfer
  // fatally. None may reach the destroyed transfer.
  works->TrackFile("late.bin");
  works->GetPackageAcquireCallback()->OnWorkComplete(
      nullptr, WorkStatus(WorkResult::Success, PackageStatusData::Create(rig.package)));
  works->GetNodeListAcquireCallback()->OnWorkComplete(
      nullptr, WorkStatus(WorkResult::Success, NodeListStatusData::Create(rig.nodeList)));
  works->GetInitializeCallback()->OnWorkComplete(nullptr, WorkStatus(WorkResult::Success));
  works->GetWorkCompleteCallback()->OnWorkComplete(
      nullptr, WorkStatus(WorkResult::Error, MakeTransferErrorData(TransferError::DiskFull, "x")));
  works->GetRetryableErrorCallback()->OnWorkflowRetryableError(
      tree, nullptr,
      WorkStatus(WorkResult::RetryableError,
                 MakeTransferErrorData(TransferError::Network, "late")));
  EXPECT_TRUE(rig.Events().empty());
  EXPECT_TRUE(rig.files.Deletes().empty());
  // What the works read of their own data stays theirs.
  EXPECT_EQ(works->CopyParams().transferId, "t");
  EXPECT_TRUE(works->GetProgressUpdater());
}

// A transfer brought back from the store (flag set) is suspended, not cancelled, in every
// state before it transfers.
TEST(StandardTransferTest, SuspendedFlagSuspendsEvenWhileInitializing) {
  for (const TransferState state : {TransferState::Initializing, TransferState::InitializingPaused,
                                    TransferState::Initialized}) {
    SCOPED_TRACE(ToNumber(state));
    TransferParams params = DefaultParams();
    // With the flag set, the transfer is built Suspended. Restore then starts the workflow built
    // at construction rather than making a second one.
    params.suspended = 1;
    Rig rig(params);
    EXPECT_EQ(rig.transfer->GetStatus().state, TransferState::Suspended);
    EXPECT_EQ(rig.transfer->Restore().state, TransferState::Initializing);
    EXPECT_EQ(rig.workflows.made.size(), 1u);  // the one built at construction
    // Each case walks from Initializing to its state. A Suspend there must suspend and fire
    // Suspend, where the table shows these same states cancelling without the flag.
    if (state == TransferState::InitializingPaused) rig.transfer->Pause();
    if (state == TransferState::Initialized) {
      rig.AcquirePackage();
      rig.AcquireNodeList();
      rig.CompleteInitialization();
    }
    ASSERT_EQ(rig.transfer->GetStatus().state, state);
    rig.Clear();
    EXPECT_EQ(rig.transfer->Suspend().state, TransferState::Suspended);
    EXPECT_EQ(rig.Events(), std::vector<std::string>{"Suspend"});
  }
}

TEST(StandardTransferTest, CancelWithDeletionDeletesEveryReportedFileOnce) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  // A name tracked twice is kept once, so the duplicate run.exe is deleted only once. The recorder
  // writes each deletion as the folder, a bar and the name.
  rig.Data()->TrackFile("run.exe");
  rig.Data()->TrackFile("run.exe");
  rig.Data()->TrackFile("data/a.bin");
  rig.transfer->Cancel(true);
  std::vector<std::string> deletes = rig.files.Deletes();
  // The deletions are sorted, since their order is not part of the expectation.
  std::sort(deletes.begin(), deletes.end());
  EXPECT_EQ(deletes, (std::vector<std::string>{"/dest|data/a.bin", "/dest|run.exe"}));
  // A file reported after the cancel is deleted at once.
  rig.Data()->TrackFile("late.bin");
  EXPECT_EQ(rig.files.Deletes().back(), "/dest|late.bin");
}

TEST(StandardTransferTest, CancelWithDeletionOnEndedTransfers) {
  {
    Rig completed;
    // Completed refuses the cancel and fires nothing, but still deletes the files tracked so far.
    completed.DriveTo(TransferState::Completed);
    completed.Data()->TrackFile("run.exe");
    const TransferStatus status = completed.transfer->Cancel(true);
    EXPECT_EQ(status.state, TransferState::Completed);
    EXPECT_TRUE(completed.Events().empty());
    EXPECT_EQ(completed.files.Deletes(), std::vector<std::string>{"/dest|run.exe"});
  }
  {
    // A fatal error refuses the cancel itself, but not the deletion.
    Rig failed;
    failed.DriveTo(TransferState::Transferring);
    failed.Data()->TrackFile("run.exe");
    // A FileAccess error from the root fails the transfer fatally before the cancel is tried.
    failed.CompleteRoot(
        WorkStatus(WorkResult::Error, MakeTransferErrorData(TransferError::FileAccess, "x")));
    failed.Clear();
    const TransferStatus status = failed.transfer->Cancel(true);
    EXPECT_EQ(status.state, TransferState::Transferring);
    EXPECT_EQ(status.error, TransferError::FileAccess);
    EXPECT_TRUE(failed.Events().empty());
    EXPECT_EQ(failed.files.Deletes(), std::vector<std::string>{"/dest|run.exe"});
  }
  {
    Rig suspended;
    // A suspended transfer neither cancels nor deletes, not even a file tracked after it was
    // suspended.
    suspended.DriveTo(TransferState::Suspended);
    suspended.Data()->TrackFile("run.exe");
    suspended.transfer->Cancel(true);
    EXPECT_TRUE(suspended.files.Deletes().empty());
  }
}

// Before Start the destination is still "?", which is a legal folder name here: deleting
// would look for the files below "./?/". Nothing is deleted then.
TEST(StandardTransferTest, CancelBeforeStartDeletesNothing) {
  Rig rig;
  // Cancel succeeds before Start. Neither the file tracked before it nor the one tracked after it
  // is deleted.
  rig.DriveTo(TransferState::Initialized);
  rig.Data()->TrackFile("run.exe");
  EXPECT_EQ(rig.transfer->Cancel(true).state, TransferState::Canceled);
  rig.Data()->TrackFile("data/a.bin");
  EXPECT_TRUE(rig.files.Deletes().empty());
}

TEST(StandardTransferTest, AcquiredPackageNamesTheVersion) {
  Rig rig;
  rig.transfer->Initialize();
  // The version is "?" until the package arrives; acquiring the package alone does not end
  // initialization.
  EXPECT_EQ(rig.transfer->GetStatus().versionId, "?");
  rig.AcquirePackage();
  const TransferStatus status = rig.transfer->GetStatus();
  EXPECT_EQ(status.state, TransferState::Initializing);
  EXPECT_EQ(status.versionId, "2.0");
  // Nothing is described until the node list arrives, so the description is an empty JSON array.
  EXPECT_EQ(rig.transfer->DescribeNodes(), "[]");
  rig.AcquireNodeList();
  rig.CompleteInitialization();
  const TransferStatus initialized = rig.transfer->GetStatus();
  EXPECT_EQ(initialized.state, TransferState::Initialized);
  EXPECT_EQ(initialized.totalBytes, 150u);
  EXPECT_EQ(initialized.runFile, "");   // reported only once Completed
  EXPECT_EQ(rig.Workflow().pauses, 1);  // the files wait for Start
  EXPECT_EQ(rig.Events(), (std::vector<std::string>{"Initialize", "InitializeComplete"}));
  const std::string nodes = rig.transfer->DescribeNodes();
  // The nodes are objects in the list's order, each starting with its Node field. Only the first
  // node's position and the second node's presence are checked.
  EXPECT_EQ(nodes.rfind("[{\"Node\":\"n1:80\"", 0), 0u) << nodes;
  EXPECT_NE(nodes.find("{\"Node\":\"n2:80\""), std::string::npos) << nodes;
}

TEST(StandardTransferTest, CompletesOnlyWithEveryByteVerified) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  rig.CountEveryByte();
  rig.CompleteRoot(WorkStatus(WorkResult::Success));
  const TransferStatus status = rig.transfer->GetStatus();
  EXPECT_EQ(status.state, TransferState::Completed);
  // The run file is the package's run.exe, now that the transfer has completed.
  EXPECT_EQ(status.runFile, "run.exe");
  EXPECT_EQ(rig.Events(), std::vector<std::string>{"Complete"});
  EXPECT_EQ(rig.Workflow().pauses, 2);  // at Initialized, and when dropped
}

// A workflow whose Start throws ends the transfer with a fatal Internal error; the
// operation itself still answers with a snapshot.
TEST(StandardTransferTest, AWorkflowThatCannotStartFailsFatally) {
  const struct {
    TransferState from;
    Op op;
  } cases[] = {{TransferState::Initializing, Op::Initialize},
               {TransferState::Suspended, Op::Restore}};
  for (const auto& c : cases) {
    Rig rig;
    if (c.from == TransferState::Suspended) {
      rig.DriveTo(TransferState::Transferring);
      rig.transfer->Suspend();
    }
    rig.Workflow().startThrows = true;  // the transfer's workflow, and any built later
    // configure applies to workflows the factory makes later. Restore needs this, because it
    // builds a new workflow.
    rig.workflows.configure = [](fakes::ScriptedWorkflow& w) { w.startThrows = true; };
    TransferStatus status;
    ASSERT_NO_THROW(status = Apply(*rig.transfer, c.op)) << Name(c.op);
    EXPECT_EQ(status.error, TransferError::Internal) << Name(c.op);
    EXPECT_FALSE(status.retryable) << Name(c.op);
    // The state stays where the operation began: Initializing for Initialize, Suspended for
    // Restore.
    EXPECT_EQ(status.state, c.from) << Name(c.op);
  }
}

// The end events are made after the state changed, so they report the state reached.
TEST(StandardTransferTest, EndEventsReportTheStateReached) {
  const struct {
    std::function<void(Rig&)> end;
    const char* status;
  } cases[] = {
      {[](Rig& r) { r.transfer->Cancel(false); }, "canceled"},
      {[](Rig& r) {
         r.CountEveryByte();
         r.CompleteRoot(WorkStatus(WorkResult::Success));
       },
       "completed"},
  };
  // Exactly one post of kind 32, and it names the state the end reached.
  for (const auto& c : cases) {
    Rig rig;
    rig.DriveTo(TransferState::Transferring);
    c.end(rig);
    std::vector<std::string> reports;
    for (const auto& post : rig.analytics.Posts()) {
      if (post.kind == 32) reports.push_back(post.json);
    }
    ASSERT_EQ(reports.size(), 1u) << c.status;
    EXPECT_NE(reports[0].find(std::string("\"status\":\"") + c.status + "\""), std::string::npos)
        << reports[0];
  }
}

// Every broken expectation of a report ends the transfer with a fatal error: the
// workflow is terminated once, the fatal-error event carries the message, and the root's
// report that the termination sends back changes nothing.
TEST(StandardTransferTest, BrokenReportsFailFatally) {
  enum class At { Initializing, Transferring };
  struct Case {
    At at;
    std::function<void(Rig&)> report;
    TransferError error;
    const char* message;
  };
  // A package with no files. Only its partner and id are varied against the params' "p" and "k".
  auto otherIds = [](const char* partner, const char* id) {
    return std::make_shared<FakePackage>(partner, id, "1", FileManifestList{});
  };
  // Sends a retryable-error report naming the given workflow, for the cases that vary the workflow
  // or the status.
  auto retryable = [](Rig& rig, std::shared_ptr<Workflow> workflow, const WorkStatus& status) {
    rig.Data()->GetRetryableErrorCallback()->OnWorkflowRetryableError(workflow, nullptr, status);
  };
  const WorkStatus networkRetry(WorkResult::RetryableError,
                                MakeTransferErrorData(TransferError::Network, "x"));
  // Each case breaks one expectation: success with nothing or only 100 of 150 bytes verified; an
  // error completion without transfer error data, or carrying None; a fetch or initialization
  // reported outside initializing, or without its payload; ids differing in partner or only in
  // case; or a retryable report from another workflow, with a non-retryable result, retry set, or
  // bad data.
  const Case cases[] = {
      {At::Transferring, [](Rig& r) { r.CompleteRoot(WorkStatus(WorkResult::Success)); },
       TransferError::Internal,
       "Transfer::OnWorkComplete called with Success result but progress is not complete"},
      {At::Transferring,
       [](Rig& r) {
         r.Status().AddCompleted(150);
         r.Status().AddVerified(100);
         r.CompleteRoot(WorkStatus(WorkResult::Success));
       },
       TransferError::Internal,
       "Transfer::OnWorkComplete called with Success result but progress is not complete"},
      {At::Transferring,
       [](Rig& r) { r.CompleteRoot(WorkStatus(WorkResult::Error, MakeWorkErrorData("m"))); },
       TransferError::Internal,
       "Transfer::OnWorkComplete called with error result but data is not TransferStatusData"},
      {At::Transferring, [](Rig& r) { r.CompleteRoot(WorkStatus(WorkResult::Failure)); },
       TransferError::Internal,
       "Transfer::OnWorkComplete called with error result but data is not TransferStatusData"},
      {At::Transferring,
       [](Rig& r) {
         r.CompleteRoot(
             WorkStatus(WorkResult::Error, MakeTransferErrorData(TransferError::None, "")));
       },
       TransferError::Internal,
       "Transfer::OnWorkComplete called with error result but data->ToTransferError() is "
       "None"},
      {At::Transferring, [](Rig& r) { r.AcquirePackage(); }, TransferError::Internal,
       "Transfer::OnPackageAcquire called but transfer is not initializing"},
      {At::Initializing,
       [](Rig& r) {
         r.Data()->GetPackageAcquireCallback()->OnWorkComplete(
             nullptr, WorkStatus(WorkResult::Success, NodeListStatusData::Create(r.nodeList)));
       },
       TransferError::Internal,
       "Transfer::OnPackageAcquire called but data is not PackageStatusData or package is "
       "null"},
      {At::Initializing, [&](Rig& r) { r.AcquirePackage(otherIds("q", "k")); },
       TransferError::Manifest, "Transfer::OnPackageAcquire called but package does not match ids"},
      {At::Initializing, [&](Rig& r) { r.AcquirePackage(otherIds("p", "K")); },
       TransferError::Manifest, "Transfer::OnPackageAcquire called but package does not match ids"},
      {At::Transferring, [](Rig& r) { r.AcquireNodeList(); }, TransferError::Internal,
       "Transfer::OnNodeListAcquire called but transfer is not initializing"},
      {At::Initializing,
       [](Rig& r) {
         r.Data()->GetNodeListAcquireCallback()->OnWorkComplete(
             nullptr, WorkStatus(WorkResult::Success, NodeListStatusData::Create(nullptr)));
       },
       TransferError::Internal,
       "Transfer::OnNodeListAcquire called but data is not NodeListStatusData or nodelist is "
       "null"},
      {At::Transferring, [](Rig& r) { r.CompleteInitialization(); }, TransferError::Internal,
       "Transfer::OnInitialize called but transfer is not initializing"},
      {At::Initializing,
       [](Rig& r) {
         r.AcquireNodeList();
         r.CompleteInitialization();
       },
       TransferError::Internal, "Transfer::OnInitialize called but package is missing"},
      {At::Initializing,
       [](Rig& r) {
         r.AcquirePackage();
         r.CompleteInitialization();
       },
       TransferError::Internal, "Transfer::OnInitialize called but nodelist is missing"},
      {At::Transferring,
       [&](Rig& r) { retryable(r, std::make_shared<fakes::ScriptedWorkflow>(), networkRetry); },
       TransferError::Internal, "Transfer::OnWorkflowRetryableError called on wrong workflow"},
      {At::Transferring,
       [&](Rig& r) {
         retryable(
             r, r.workflows.made.back(),
             WorkStatus(WorkResult::Error, MakeTransferErrorData(TransferError::Network, "x")));
       },
       TransferError::Internal, "Transfer::OnWorkflowRetryableError called with incorrect status"},
      {At::Transferring,
       [&](Rig& r) {
         WorkStatus retrying = networkRetry;
         retrying.retry = true;
         retryable(r, r.workflows.made.back(), retrying);
       },
       TransferError::Internal, "Transfer::OnWorkflowRetryableError called with incorrect status"},
      {At::Transferring,
       [&](Rig& r) {
         retryable(r, r.workflows.made.back(),
                   WorkStatus(WorkResult::RetryableError, MakeWorkErrorData("x")));
       },
       TransferError::Internal, "Transfer::OnWorkflowRetryableError called with invalid data"},
      {At::Transferring,
       [&](Rig& r) {
         retryable(r, r.workflows.made.back(),
                   WorkStatus(WorkResult::RetryableError,
                              MakeTransferErrorData(TransferError::None, "")));
       },
       TransferError::Internal,
       "Transfer::OnWorkflowRetryableError called with TransferError::None"},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Initializing cases stop right after Initialize, so the package and node list have not
    // arrived yet.
    if (c.at == At::Initializing) {
      rig.transfer->Initialize();
    } else {
      rig.DriveTo(TransferState::Transferring);
    }
    // The termination reports the root's completion back, as a real workflow does.
    rig.Workflow().onTerminate = [&rig](const WorkStatus& status) { rig.CompleteRoot(status); };
    rig.Clear();
    c.report(rig);

    const TransferStatus status = rig.transfer->GetStatus();
    EXPECT_EQ(status.error, c.error) << c.message;
    // A fatal error is never retryable, and the state stays where the report found it.
    EXPECT_EQ(status.retryable, 0) << c.message;
    EXPECT_EQ(status.state,
              c.at == At::Initializing ? TransferState::Initializing : TransferState::Transferring)
        << c.message;
    // The root report that the termination sends back arrives after the transfer is already fatal.
    // So terminates stays at one and no second event fires.
    EXPECT_EQ(rig.Workflow().terminates, 1) << c.message;
    EXPECT_EQ(rig.Events(), std::vector<std::string>{"FatalError"}) << c.message;
    // The expected text is "error|", the error's ToNumber value, "|" and the message. Only posts
    // that mention numFatalErrors are checked, and each of them must carry it.
    const std::string text = "error|" + std::to_string(ToNumber(c.error)) + "|" + c.message;
    bool found = false;
    for (const auto& post : rig.analytics.Posts()) {
      if (post.json.find("numFatalErrors") == std::string::npos) continue;
      found = true;
      EXPECT_NE(post.json.find("\"error\":\"" + text + "\""), std::string::npos) << post.json;
    }
    EXPECT_TRUE(found) << c.message;
  }
}

TEST(StandardTransferTest, OneRetryableErrorAtATime) {
  Rig rig;
  rig.transfer->Initialize();
  // A fetch that spent its retries is left to the workflow's retryable-error report.
  rig.Data()->GetPackageAcquireCallback()->OnWorkComplete(
      nullptr,
      WorkStatus(WorkResult::RetryableError, MakeTransferErrorData(TransferError::Network, "x")));
  // The first retryable report wins. The Manifest report that follows is dropped and fires no
  // second event.
  rig.ReportRetryable(TransferError::Network);
  rig.ReportRetryable(TransferError::Manifest);
  TransferStatus status = rig.transfer->GetStatus();
  EXPECT_EQ(status.state, TransferState::Initializing);
  EXPECT_EQ(status.error, TransferError::Network);
  EXPECT_EQ(status.retryable, 1);
  EXPECT_EQ(rig.Events(), (std::vector<std::string>{"Initialize", "RetryableError"}));

  // Retry clears the error, so the next report, Checksum, is accepted and fires again.
  EXPECT_EQ(rig.transfer->Retry().error, TransferError::None);
  rig.ReportRetryable(TransferError::Checksum);
  status = rig.transfer->GetStatus();
  EXPECT_EQ(status.error, TransferError::Checksum);
  EXPECT_EQ(rig.Events(),
            (std::vector<std::string>{"Initialize", "RetryableError", "Retry", "RetryableError"}));
}

TEST(StandardTransferTest, RetryNeedsTheWorkflowToAgree) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  rig.ReportRetryable();
  rig.Workflow().retryAnswer = false;  // not retry-pending
  rig.Clear();
  // Refused: the error stays Network, and no Retry event fires.
  EXPECT_EQ(rig.transfer->Retry().error, TransferError::Network);
  EXPECT_TRUE(rig.Events().empty());
}

TEST(StandardTransferTest, PeriodicEventFollowsActiveTime) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  // 300000 of active time is not enough for a post. One more unit crosses the threshold, so the
  // next GetStatus posts the bytes counted so far, 77, with duration 300.001.
  rig.Status().GetActiveTime().Add(300000);
  rig.transfer->GetStatus();
  EXPECT_TRUE(rig.analytics.Posts().empty());
  rig.Status().GetActiveTime().Add(1);
  rig.Status().AddDownloaded(77);
  rig.transfer->GetStatus();
  const auto posts = rig.analytics.Posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].kind, 32u);
  EXPECT_NE(posts[0].json.find("\"status\":\"active\",\"transferBytes\":\"77\",\"duration\":"
                               "\"300.001\""),
            std::string::npos)
      << posts[0].json;
  EXPECT_TRUE(rig.Events().empty());  // no work-log line
  rig.analytics.Clear();
  // A poll right after posts nothing: posting follows the passing of active time, not each
  // GetStatus.
  rig.transfer->GetStatus();
  EXPECT_TRUE(rig.analytics.Posts().empty());
}

// FailFatal takes the workflow out under the lock: an operation that runs while the
// termination is under way finds no workflow, so it cannot pause a transfer that has
// just failed, nor touch the workflow being dropped.
TEST(StandardTransferTest, NoOperationUsesTheWorkflowBeingTerminated) {
  Rig rig;
  rig.DriveTo(TransferState::Transferring);
  TransferStatus during;
  bool answered = false;
  // The termination callback runs a Pause on another thread and waits up to 30 seconds. The Pause
  // can answer only if the lock was released before terminating. It must find no workflow, so the
  // pause count stays unchanged.
  rig.Workflow().onTerminate = [&](const WorkStatus&) {
    auto pause = std::async(std::launch::async, [&] { return rig.transfer->Pause(); });
    answered = pause.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (answered) during = pause.get();
  };
  const int pausesBefore = rig.Workflow().pauses;
  rig.CompleteInitialization();  // not initializing: a fatal Internal error
  ASSERT_TRUE(answered);
  // The Pause made during termination is refused: the state stays Transferring and the error is
  // Internal.
  EXPECT_EQ(during.state, TransferState::Transferring);
  EXPECT_EQ(during.error, TransferError::Internal);
  EXPECT_EQ(rig.Workflow().pauses, pausesBefore);
  EXPECT_EQ(rig.Events(), std::vector<std::string>{"FatalError"});
}

// Events are sent with the transfer's lock released: a sink may take its time, and another
// thread may use the transfer meanwhile.
TEST(StandardTransferTest, EventsFireWithTheLockReleased) {
  Rig rig;
  rig.DriveTo(TransferState::Initialized);
  int answered = 0;
  // Each post polls GetStatus from another thread. The poll answers only if the lock is released
  // while events fire. It must already see Transferring, because the snapshot is taken under the
  // lock after the state changed.
  rig.analytics.onPost = [&] {
    auto poll = std::async(std::launch::async, [&] { return rig.transfer->GetStatus(); });
    if (poll.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
        poll.get().state == TransferState::Transferring) {
      ++answered;
    }
  };
  rig.transfer->Start("/dest");
  EXPECT_EQ(answered, 2);  // the start's two posts
}

TEST(StandardTransferTest, DiskSpaceOnlyWhileInitialized) {
  Rig rig;
  const std::string folder = GetTempFolder();
  // Only an Initialized transfer answers true. Before it and after Start the answer is false, as
  // it is for a folder that does not exist.
  EXPECT_FALSE(rig.transfer->HasEnoughDiskSpace(folder));
  rig.DriveTo(TransferState::Initialized);
  EXPECT_TRUE(rig.transfer->HasEnoughDiskSpace(folder));
  EXPECT_FALSE(rig.transfer->HasEnoughDiskSpace(folder + "/no such folder"));
  rig.transfer->Start("/dest");
  EXPECT_FALSE(rig.transfer->HasEnoughDiskSpace(folder));
}

// The bytes of the package's files already in the folder are counted as available: a
// package larger than the free space fits when most of it is there already.
TEST(StandardTransferTest, DiskSpaceCountsTheFilesAlreadyThere) {
  // A folder named with the process id, so concurrent runs do not share it.
  const std::string folder = GetTempFolder() + "/zarn-space-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  // 1 GiB more than the free space, so the package cannot fit while none of its bytes are there.
  const uint64_t size = GetFreeSpace(folder) + (uint64_t{1} << 30);
  Rig rig;
  auto package = std::make_shared<FakePackage>(
      "p", "k", "2.0", FileManifestList{std::make_shared<FakeFile>("big.bin", size)}, "big.bin");
  rig.transfer->Initialize();
  rig.AcquirePackage(package);
  rig.AcquireNodeList();
  rig.CompleteInitialization();
  EXPECT_FALSE(rig.transfer->HasEnoughDiskSpace(folder));
  // An empty file of the package's name, resized below to the package's full size.
  std::ofstream(folder + "/big.bin").close();
  std::error_code error;
  // This overload reports failure through error instead of throwing.
  std::filesystem::resize_file(folder + "/big.bin", size, error);  // sparse: no blocks taken
  const bool enough = rig.transfer->HasEnoughDiskSpace(folder);
  // Removed before the skip and the check, so no run leaves the large file behind.
  std::filesystem::remove_all(folder);
  // Some file systems cannot hold a sparse file this large. The test is then skipped rather than
  // failed.
  if (error) GTEST_SKIP() << "no sparse file of " << size << " bytes here: " << error.message();
  EXPECT_TRUE(enough);
}

}  // namespace
}  // namespace zarn

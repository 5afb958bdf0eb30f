#include "transfer/works/construct_transfer_from_package_work.h"

#include <boost/property_tree/ptree.hpp>
#include <utility>

#include "transfer/manifest/file_manifest.h"
#include "transfer/manifest/package_manifest.h"
#include "transfer/transfer_behavior.h"
#include "transfer/transfer_error_data.h"
#include "transfer/transfer_work_interface.h"
#include "transfer/works/transfer_multiple_files_work.h"
#include "work/deferred_work.h"
#include "work/work_status.h"

namespace zarn {
namespace {

uint64_t CountChunks(const PackageManifest& package) {
  uint64_t chunks = 0;
  for (const auto& file : package.GetFiles()) chunks += file->GetChecksums().size();
  return chunks;
}

}  // namespace

std::shared_ptr<ConstructTransferFromPackageWork> ConstructTransferFromPackageWork::Create(
    std::shared_ptr<TransferWorkInterface> workInterface, std::shared_ptr<HttpSession> session,
    std::shared_ptr<DeferredWork> deferred) {
  return std::make_shared<ConstructTransferFromPackageWork>(
      Token(), std::move(workInterface), std::move(session), std::move(deferred));
}

ConstructTransferFromPackageWork::ConstructTransferFromPackageWork(
    Token, std::shared_ptr<TransferWorkInterface> workInterface,
    std::shared_ptr<HttpSession> session, std::shared_ptr<DeferredWork> deferred)
    : TransferWork(std::move(workInterface)),
      session_(std::move(session)),
      deferred_(std::move(deferred)) {
  RegisterCompleteObservers(*this, nullptr);
}

void ConstructTransferFromPackageWork::Describe(boost::property_tree::ptree& tree) const {
  DescribeTransferWork(tree, "ConstructTransferFromPackageWork", false, ParamsAccess::kInPlace);
}

WorkStatus ConstructTransferFromPackageWork::ExecuteTask() {
  try {
    std::unique_ptr<ChunkBudget::Share> chunks;
    ChunkBudget* budget = GetWorkInterface()->GetBehavior().chunkBudget;
    const std::shared_ptr<PackageManifest> package = GetWorkInterface()->GetPackage();
    // Taken before any work is built; a missing package is refused below.
    if (budget != nullptr && package && !(chunks = budget->Take(CountChunks(*package)))) {
      return WorkStatus(
          WorkResult::Error,
          MakeTransferErrorData(TransferError::Manifest,
                                "ConstructTransferFromPackageWork::ExecuteTask failed; the "
                                "package's chunks pass what the engine's transfers leave"));
    }
    const auto files = TransferMultipleFilesWork::Create(GetWorkInterface(), session_);
    if (!deferred_->Assign(files)) {
      return MissingPreconditionStatus(
          "ConstructTransferFromPackageWork::ExecuteTask failed; DeferredWork already assigned");
    }
    chunks_ = std::move(chunks);
    return WorkStatus(WorkResult::Success);
  } catch (...) {
    return InternalExceptionStatus();
  }
}

}  // namespace zarn

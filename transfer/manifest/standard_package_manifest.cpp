#include "transfer/manifest/standard_package_manifest.h"

#include <boost/property_tree/ptree.hpp>
#include <string>
#include <string_view>
#include <unordered_set>

#include "transfer/manifest/manifest_exception.h"
#include "transfer/manifest/manifest_path.h"
#include "transfer/manifest/standard_file_manifest.h"

namespace zarn {
namespace {

// The paths of a package's files and of the folders above them, each path a file or a
// folder but never both: no file could be created inside another, nor a folder where a
// file is. Held as views of the files' own paths.
class PackagePaths {
 public:
  // Adds the file at the normalised `path`; throws ManifestParseException when it is a
  // file already, or a file or folder that the package also needs as the other.
  void AddFile(std::string_view path) {
    if (folders_.count(path) != 0) {
      throw Refusal("a file of the package is also a folder of its other files: ", path);
    }
    if (!files_.insert(path).second) {
      throw Refusal("two files of the package have the path: ", path);
    }
    AddFolders(path);
  }

 private:
  static ManifestParseException Refusal(const char* cause, std::string_view path) {
    return ManifestParseException(cause + RefusalExcerpt(path));
  }

  // Adds the folders a path names, the deepest first, up to the first one already there
  // (those above it are then there too, and were checked), so that each path costs its new
  // folders and one look-up. Past kMaxPackageFolders, or at a folder that is a file,
  // throws ManifestParseException.
  void AddFolders(std::string_view path) {
    for (std::size_t end = path.rfind('/'); end != std::string_view::npos && end > 0;
         end = path.rfind('/', end - 1)) {
      const std::string_view folder = path.substr(0, end);
      if (!folders_.insert(folder).second) return;
      if (files_.count(folder) != 0) {
        throw Refusal("a file of the package lies inside another of its files: ", path);
      }
      if (folders_.size() > kMaxPackageFolders) {
        throw ManifestParseException("the package's paths name more than " +
                                     std::to_string(kMaxPackageFolders) + " folders");
      }
    }
  }

  std::unordered_set<std::string_view> files_;
  std::unordered_set<std::string_view> folders_;
};

}  // namespace

uint64_t GetPackageTotalSize(const PackageManifest& package) {
  uint64_t total = 0;
  for (const auto& file : package.GetFiles()) total += file->GetSize();
  return total;
}

void StandardPackageManifest::Read(const boost::property_tree::ptree& tree) {
  try {
    ReadFields(tree);
  } catch (...) {
    RethrowAsParseException("the package is not valid");
  }
}

void StandardPackageManifest::ReadFields(const boost::property_tree::ptree& tree) {
  const boost::property_tree::ptree& package = tree.get_child("package");
  id_ = package.get<std::string>("id");
  name_ = package.get<std::string>("name");
  partnerId_ = package.get<std::string>("partnerId");
  versionId_ = package.get<std::string>("versionId");
  run_ = package.get<std::string>("run", "");

  files_.clear();
  PackagePaths paths;
  uint32_t chunksLeft = kMaxPackageChunks;
  for (const auto& child : package.get_child("files")) {
    if (child.first != "file") {
      throw ManifestParseException("the package's files hold something other than a file: " +
                                   RefusalExcerpt(child.first));
    }
    files_.push_back(std::make_shared<StandardFileManifest>(child.second, chunksLeft));
    chunksLeft -= static_cast<uint32_t>(files_.back()->GetChecksums().size());
    paths.AddFile(files_.back()->GetPath());
  }
  if (id_.empty() || name_.empty() || partnerId_.empty() || versionId_.empty()) {
    throw ManifestParseException("the package's id, name, partnerId or versionId is empty");
  }
  if (versionId_.size() > kMaxVersionIdLength) {
    throw ManifestParseException("the package's versionId is longer than " +
                                 std::to_string(kMaxVersionIdLength) + " bytes");
  }
  // File paths are kept normalised, so the run path is compared in the same form.
  if (!run_.empty()) run_ = NormalizeManifestPath(run_);

  runFile_.reset();
  runFiles_.clear();
  otherFiles_.clear();
  for (const auto& file : files_) {
    if (!run_.empty() && file->GetPath() == run_) {
      runFile_ = file;
      runFiles_.push_back(file);
    } else {
      otherFiles_.push_back(file);
    }
  }
  if (!run_.empty() && !runFile_) {
    throw ManifestParseException("the package's run path names none of its files: " +
                                 RefusalExcerpt(run_));
  }
}

}  // namespace zarn

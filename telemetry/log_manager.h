#ifndef ZARN_TELEMETRY_LOG_MANAGER_H_
#define ZARN_TELEMETRY_LOG_MANAGER_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "telemetry/event_manager.h"

namespace zarn {

class SharedFile;
class SharedFileFactory;

// An event sink that writes lines into one dated log file below the temporary folder,
// on a pool of 2 threads. The file is created with the first line that passes the mask
// and kept until the sink is destroyed; a run that writes nothing leaves no file. When that
// first open fails, the run writes no log at all: no later line tries again.
// Writing the log never fails anything else: every failure only loses its line.
class LogManager : public EventManager {
 public:
  // Seconds since 1970; the seam lets tests fix the time.
  using Clock = std::function<std::time_t()>;

  // How many file names ("…txt", "…txt.1", …) are tried when the name already exists.
  static constexpr int kMaxLogFileNames = 100;

  // The most a log file holds; a line that would pass it is lost, as on a full disk.
  // Failing nodes cost a line per request, each with its chunk's path, and a node list may
  // hold thousands: the log must not fill the disk the download needs.
  static constexpr std::uint64_t kMaxLogFileBytes = 4 << 20;
  // The last of a file that works' lines do not fill, so that a file the lines of failing
  // works have filled still tells how each transfer ended and why.
  static constexpr std::uint64_t kTransferEventBytes = 1 << 20;
  // How much of that share works' error completions (EventKind::WorkError) may take; the
  // rest is the transfer events' alone. A work reports an error only once it gives up,
  // and the first such report stops the run of the transfer's works: the others come from
  // works that were running then or from the failed work's parents. So they are few for
  // each transfer event, and the one that ended a transfer holds its cause (the node, its
  // answer).
  static constexpr std::uint64_t kErrorCompletionBytes = 512 << 10;

  // Writes MakeLinePrefix() and text as one line when kind shares a bit with the mask and
  // the file has room for it: a transfer event's up to kMaxLogFileBytes, any other up to
  // kTransferEventBytes less, and past that an error completion's while error completions
  // hold at most kErrorCompletionBytes there. Never throws; lines never interleave.
  void Log(std::uint32_t kind, const std::string& text);

  std::uint32_t GetLogMask() const { return logMask_; }

  // "Log.%Y.%m.%d.%H.%M.%S.txt" of the current UTC time, then "." and n when n > 0.
  std::string MakeLogFileName(int n) const;
  // "[%Y-%m-%d %H:%M:%S] " of the current UTC time.
  std::string MakeLinePrefix() const;

 protected:
  // log_mask: the EventKind bits written. logs_folder: relative to the temporary folder.
  // file_factory: not owned, outlives the sink. clock: empty for the system clock.
  LogManager(std::uint32_t log_mask, std::string logs_folder, SharedFileFactory* file_factory,
             Clock clock);
  ~LogManager() override;

 private:
  // Creates the logs folder (private to this user) and a new log file in it; moves to the
  // next name only while the name exists, up to kMaxLogFileNames names. Null when every
  // name was taken; any other failure throws.
  std::shared_ptr<SharedFile> OpenLogFile();
  std::string FormatNow(const char* format) const;

  std::mutex mutex_;  // guards file_ and every write to it
  const std::uint32_t logMask_;
  const std::string logsFolder_;
  SharedFileFactory* const fileFactory_;
  const Clock clock_;
  std::shared_ptr<SharedFile> file_;
  bool openTried_ = false;            // the file is opened once, at the first line
  std::uint64_t written_ = 0;         // bytes of file_
  std::uint64_t keptErrorBytes_ = 0;  // bytes of error completions past the works' share
};

}  // namespace zarn

#endif  // ZARN_TELEMETRY_LOG_MANAGER_H_

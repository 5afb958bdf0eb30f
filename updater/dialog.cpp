/*
 * Shows the updater's progress dialog as one process-wide instance and, once both the package and
 * the skin transfer have completed, launches the downloader named by the package's run file. Run
 * drives the host's modal loop on the calling thread and reaches the instance through
 * GetSingleton, so CreateSingleton must come first and DestroySingleton only after the loop has
 * ended. Transfer callbacks may come from another thread: lock_ guards running_, ended_, window_
 * and the two run file names, and host calls are made after the lock is let go. Once ended_ is
 * set, progress is dropped, errors are not shown and nothing is launched.
 */
#include "updater/dialog.h"

#include <memory>
#include <stdexcept>

#include "storage/path_helpers.h"
#include "updater/dialog_messages.h"
#include "updater/module_resources.h"
#include "updater/posix_process.h"
#include "updater/run_file.h"
#include "updater/simple_locale.h"
#include "updater/transfer_monitor.h"
#include "updater/transfer_service.h"
#include "updater/windows_command_line.h"

namespace zarn {
namespace Updater {

namespace {

// The one instance lives in a function-local static; DestroySingleton empties it so a later
// CreateSingleton can succeed.
std::unique_ptr<Dialog>& Singleton() {
  static std::unique_ptr<Dialog> dialog;
  return dialog;
}

}  // namespace

Dialog& Dialog::CreateSingleton(ui::DialogHost& host, const ModuleResources& module,
                                TransferService& service, TransferMonitor& monitor,
                                const SimpleLocale& locale, const UpdaterSettings& settings) {
  // A second call throws instead of replacing the instance that a running dialog's messages reach
  // through GetSingleton.
  if (Singleton()) throw std::logic_error("Dialog::CreateSingleton called multiple times");
  Singleton().reset(new Dialog(host, module, service, monitor, locale, settings));
  return *Singleton();
}

Dialog& Dialog::GetSingleton() {
  if (!Singleton()) {
    throw std::logic_error("Dialog::GetSingleton called without CreateSingleton");
  }
  return *Singleton();
}

void Dialog::DestroySingleton() { Singleton().reset(); }

Dialog::Dialog(ui::DialogHost& host, const ModuleResources& module, TransferService& service,
               TransferMonitor& monitor, const SimpleLocale& locale,
               const UpdaterSettings& settings)
    : host_(host),
      module_(module),
      service_(service),
      monitor_(monitor),
      locale_(locale),
      settings_(settings) {}

Dialog::~Dialog() { Close(); }

// A second Run returns at once. Without the dialog template nothing is shown, yet the dialog still
// counts as ended afterwards. The message callback captures nothing and finds the dialog through
// GetSingleton.
void Dialog::Run() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (running_) return;
    running_ = true;
  }
  const DialogTemplate* dialog = module_.FindDialog(kProgressDialogId);
  if (dialog != nullptr) {
    host_.RunModal(*dialog,
                   [](ui::WindowId window, uint32_t message, uintptr_t first, intptr_t second) {
                     return GetSingleton().DialogProc(window, message, first, second);
                   });
  }
  // After the loop, ended_ and a zero window_ keep any late callback from touching the window or
  // launching.
  std::lock_guard<std::mutex> lock(lock_);
  ended_ = true;
  window_ = 0;
}

void Dialog::Close() {
  ui::WindowId window;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // There is nothing to send before a message has attached a window or after the dialog has
    // ended; clearing window_ here makes a second Close a no-op.
    if (!running_ || window_ == 0) return;
    window = window_;
    window_ = 0;
  }
  // Sent outside the lock because the Cancel reaches DialogProc, which takes lock_ itself to mark
  // the dialog ended.
  host_.SendMessage(window, ui::kCommandMessage, ui::kCancelCommand, 0);
}

void Dialog::AttachWindow(ui::WindowId window) {
  std::lock_guard<std::mutex> lock(lock_);
  // Only the first window is kept, and none once the dialog has ended, so a message arriving after
  // destruction cannot bring window_ back.
  if (window_ == 0 && !ended_) window_ = window;
}

ui::WindowId Dialog::LiveWindow() {
  std::lock_guard<std::mutex> lock(lock_);
  return ended_ ? 0 : window_;
}

bool Dialog::Ended() {
  std::lock_guard<std::mutex> lock(lock_);
  return ended_;
}

// Every message except destroy first attaches its window, so window_ is known from the first
// message on. OK and Cancel mark the dialog ended before EndDialog, so callbacks on other threads
// see the end from then on.
bool Dialog::DialogProc(ui::WindowId window, uint32_t message, uintptr_t first, intptr_t) {
  if (message == ui::kDestroyMessage) {
    std::lock_guard<std::mutex> lock(lock_);
    ended_ = true;
    window_ = 0;
    return true;
  }
  AttachWindow(window);
  if (message == ui::kInitDialogMessage) {
    OnInitDialog(window);
    return true;
  }
  if (message == ui::kCommandMessage && (first == ui::kOkCommand || first == ui::kCancelCommand)) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      ended_ = true;
      window_ = 0;
    }
    host_.EndDialog(window, 0);
    return true;
  }
  return false;
}

void Dialog::OnInitDialog(ui::WindowId window) {
  host_.SetTitle(window, locale_.TranslateFormat(kWindowTitle, settings_.gameName));
  host_.SetItemText(window, kProgressTextId, locale_.FormatTimeRemaining(-1));
  if (const char* const* icon = module_.FindIcon(kProgramIconId)) host_.SetIcon(window, icon);
  ui::Rect rect;
  if (host_.GetWindowRect(window, &rect)) {
    const ui::Rect desktop = host_.GetDesktopRect();
    // Centres with integer division: desktop 1920x1080 and window 320x63 give x = 800 and y = 1017
    // / 2 = 508; a window wider than the desktop gets a negative offset, e.g. (200 - 321) / 2 =
    // -60.
    const int x = (desktop.Width() - rect.Width()) / 2;
    const int y = (desktop.Height() - rect.Height()) / 2;
    host_.MoveWindow(window, ui::Rect{x, y, x + rect.Width(), y + rect.Height()});
  }
}

// The box is owned by the current window, 0 when none is attached yet; Close then ends the dialog.
void Dialog::ShowError(const std::string& text) {
  ui::WindowId owner;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Once the user has ended the dialog there is no one left to tell.
    if (ended_) return;
    owner = window_;
  }
  host_.MessageBox(owner, text, locale_.TranslateFormat(kErrorCaption, settings_.gameName));
  Close();
}

void Dialog::ShowTranslatedError(const std::string& messageId) {
  ShowError(locale_.Translate(messageId));
}

void Dialog::OnProgress(const TransferStatus& status) {
  ui::WindowId window;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Only the package's own progress moves the bar, and only while it transfers without error;
    // skin, paused or failed statuses and anything after the end are dropped.
    if (!running_ || ended_ || window_ == 0 || status.transferId != packageTransferId_ ||
        status.state != TransferState::Transferring || status.error != TransferError::None) {
      return;
    }
    window = window_;
  }
  int32_t position = 0;
  // Percent by truncation: 50 of 200 bytes gives 25; a total of 0 leaves 0 rather than dividing by
  // it.
  if (status.totalBytes != 0) {
    position = static_cast<int32_t>(static_cast<double>(status.completedBytes) * 100 /
                                    static_cast<double>(status.totalBytes));
  }
  host_.SetProgress(window, kProgressBarId, position);
  host_.SetItemText(window, kProgressTextId, locale_.FormatTimeRemaining(status.secondsRemaining));
}

void Dialog::OnInitialized(const TransferStatus& status) {
  // The skin transfer goes to skinPath; every other id, the package's included, goes to
  // dataFolder.
  const std::string& folder =
      status.transferId == skinTransferId_ ? settings_.skinPath : settings_.dataFolder;
  service_.StartTransfer(status.transferId, folder);
  monitor_.Watch(status.transferId, this);
}

void Dialog::OnRetryableError(const TransferStatus& status) { OnEnd(status); }

// Each call records its transfer's outcome; the launch waits until both are done and is skipped
// once the dialog has ended. A successful launch closes the dialog; a failed one shows the
// launch-failed message, and ShowError closes it too.
void Dialog::OnEnd(const TransferStatus& status) {
  if (status.transferId == packageTransferId_) {
    OnTransferEnd(status, packageDone_, packageFileName_);
  }
  if (status.transferId == skinTransferId_) OnTransferEnd(status, skinDone_, skinFileName_);
  if (!packageDone_ || !skinDone_) return;
  if (Ended()) return;  // the user closed the dialog: nothing is launched
  if (LaunchDownloader()) {
    Close();
  } else {
    ShowError(locale_.TranslateFormat(LaunchFailedMessage(), settings_.gameName));
  }
}

void Dialog::OnTransferEnd(const TransferStatus& status, bool& done, std::string& runFile) {
  // An error shows its message and leaves done as it was. Completed sets done and keeps the run
  // file under the lock, where the launch reads it; any other state changes nothing.
  if (status.error != TransferError::None) {
    ShowError(locale_.Translate(ErrorMessage(static_cast<uint8_t>(status.error))));
  } else if (status.state == TransferState::Completed) {
    done = true;
    std::lock_guard<std::mutex> lock(lock_);
    runFile = status.runFile;
  }
}

// Before anything starts, the window swaps its progress bar for a marquee and shows the launching
// text. Any exception becomes false, so OnEnd shows the launch-failed message instead.
bool Dialog::LaunchDownloader() {
  try {
    const ui::WindowId window = LiveWindow();
    host_.ShowItem(window, kProgressBarId, false);
    host_.SetMarquee(window, kMarqueeBarId, true);
    host_.ShowItem(window, kMarqueeBarId, true);
    host_.SetItemText(window, kProgressTextId,
                      locale_.TranslateFormat(kLaunchingText, settings_.gameName));
    std::string fileName;
    {
      std::lock_guard<std::mutex> lock(lock_);
      fileName = packageFileName_;
    }
    // A package without a run file has nothing to start, and a run file must be a regular
    // file in the data folder: the folder itself, a path leaving it and a link are never
    // started. What is checked here is what starts, from its descriptor, whatever happens
    // to the folders on its path meanwhile.
    if (fileName.empty()) return false;
    PosixProcess process(RunFile::OpenBelow(settings_.dataFolder, fileName), window);
    return process.Launch(true, BuildDownloaderCommandLine(), "");
  } catch (...) {
    return false;
  }
}

// Each switch is a space, its name and the quoted value, in a fixed order. /host and /id appear
// only when set; /version is dropped only for "?", so an empty version is still passed; /log only
// when it differs from kDefaultLogMask. With id skinpartner, package downloader, name Orvask,
// folder OrvaskDir and nothing else set, the line is  /id "skinpartner" /package "downloader"
// /name "Orvask" /folder "OrvaskDir".
std::string Dialog::BuildDownloaderCommandLine() const {
  const UpdaterSettings& s = settings_;
  std::string line;
  auto add = [&line](const char* name, const std::string& value) {
    line += name;
    line += QuoteArgument(value);
  };
  if (!s.manifestHostOverride.empty()) add(" /host ", s.manifestHostOverride);
  if (!s.skinPartnerId.empty()) add(" /id ", s.skinPartnerId);
  add(" /package ", s.downloaderPackage);
  add(" /name ", s.gameName);
  add(" /folder ", s.gameFolder);
  if (s.packageVersion != "?") add(" /version ", s.packageVersion);
  std::string skinFile;
  {
    std::lock_guard<std::mutex> lock(lock_);
    skinFile = skinFileName_;
  }
  // The skin file is joined under skinFolder: skinpkg and skin.dat give skinpkg/skin.dat.
  if (!skinFile.empty()) add(" /skin ", JoinPath(s.skinFolder, skinFile));
  if (s.log != kDefaultLogMask) add(" /log ", std::to_string(s.log));
  return line;
}

}  // namespace Updater
}  // namespace zarn

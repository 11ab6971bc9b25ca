// The updater's process-wide state, held by the application: the one-check-at-a-time flag,
// and the pieces a test may replace (the HTTP client, the sleeps, the dialogs).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dialogs.h"
#include "platform/http_client.h"

namespace zelk::updater {

struct UpdateState {
  // Set by the one compare-and-swap that starts a check; cleared when that check's task ends.
  std::atomic<bool> check_in_progress{false};

  // The version of an update that was installed, did not start and was put back; set at start,
  // before any check runs. Scheduled checks leave that version alone for this run.
  std::string undone_version;

  // The staging folder of the check that runs, which a removal of leftovers must not take; held
  // while leftovers are removed and while a staging folder is made and named here.
  std::mutex staging_mutex;
  std::filesystem::path active_staging;

  // Null: the program's own (the platform's HTTPS client; the task runner's stoppable sleep; a
  // message dialog on the main thread).
  std::function<std::unique_ptr<platform::HttpClient>()> make_http;
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<bool(const platform::MessageDialog&)> dialog;
};

// Clears the flag when it goes, however the owning task ends.
class CheckFlagOwner {
 public:
  explicit CheckFlagOwner(std::atomic<bool>& flag) : flag_(flag) {}
  ~CheckFlagOwner() { flag_.store(false); }
  CheckFlagOwner(const CheckFlagOwner&) = delete;
  CheckFlagOwner& operator=(const CheckFlagOwner&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace zelk::updater

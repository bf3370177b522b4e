// The check for a newer release: the request on a thread of its own, the
// answer judged, and the result taken into the settings.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/settings.h"
#include "frame/versions.h"

namespace update_check {

// A body above this many bytes ends the request.
inline constexpr size_t max_body = 1048576;

struct result {
  int status = 2;  // 0 a newer release is out, 1 nothing newer, 2 failed
  std::string tag;
  std::string url;
  std::string message;  // the line logged after "updates: "
};

struct reply {
  int status = 0;  // the HTTP status, 200 for a file that was read, 0 when none
  std::string body;
  std::string error;  // empty when the request went through
};

// A file of at most max_body bytes (more is cut), as a reply of status 200.
reply read_file(const std::string& path);

// The answer at the address: "http://" or "https://" through the network
// library's HTTP client, "file://" and anything else a file path.
reply fetch(const std::string& address, const std::string& user_agent, long timeout_ms,
            const std::atomic<bool>& cancel);

// What an answer says about this build.
result judge(int status, const std::string& body, const std::string& version, const std::string& repository_name);

class checker {
 public:
  struct state {
    std::mutex mutex;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    update_check::result result;
  };

  checker();
  ~checker();
  checker(const checker&) = delete;
  checker& operator=(const checker&) = delete;

  // Starts the check's thread; once per checker.
  void start(const std::string& address, const std::string& user_agent, const std::string& version,
             const std::string& repository_name);
  // The result, once, after the check has ended.
  std::optional<result> take();

  std::shared_ptr<state> shared;
  std::thread thread;
  bool taken = false;

 private:
  static void run(std::shared_ptr<state> st, std::string address, std::string user_agent, std::string version,
                  std::string repository_name);
};

// Takes a finished check's result into the settings: a newer release is
// remembered, nothing newer forgets the one remembered. Gives the log line,
// or an empty text when there was nothing to take.
std::string take_result(checker& c, app_settings& s, bool& settings_dirty);

// Whether the note of a newer release is due: not shown for this tag yet,
// within the first 30 s after the checker was made, the menu and its notes
// quiet, and the root menu's row shown.
bool note_due(const app_settings& s, uint64_t ms_since_made, bool menu_quiet, bool row_shown);

}  // namespace update_check

// Whether the root menu shows the update row (and the note may be said): a
// newer release on its page, and no online play under way (`online_idle`:
// the online controller idle, no Rooms 2 room, the player's own game data
// not set aside by a session).
bool update_row_shown(const app_settings& s, const std::string& version, bool online_idle);

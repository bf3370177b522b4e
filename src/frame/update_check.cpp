/*
 * Finds out in the background whether a newer release exists and records it in the settings. A
 * checker's start launches one thread, which fetches the answer, judges it and leaves the result
 * in a state shared with the checker. The owner polls through take_result, which moves a finished
 * result into the settings once and returns the line to log. The menu row and the note are then
 * decided from the settings alone, so they also work with a release remembered earlier.
 */
#include "frame/update_check.h"

#include <chrono>
#include <cstdio>

#include "net/zknet/curl.h"
#include "net/zknet/http.h"
#include "net/zknet/json.h"

namespace update_check {

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text isn't
// scanned.
bool begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool is_true(const zknet::json::Value& v) { return v.kind == zknet::json::bool_value && v.boolean; }

std::string string_or_empty(const zknet::json::Value& v) {
  return v.kind == zknet::json::string_value ? v.text : std::string();
}

}  // namespace

reply read_file(const std::string& path) {
  reply r;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    r.error = "couldn't read " + path;
    return r;
  }
  char block[16384];
  while (r.body.size() < max_body) {
    // Blocks may overshoot the limit after a short read, which is why the body is trimmed after
    // the loop.
    const size_t n = std::fread(block, 1, sizeof block, f);
    if (n == 0) break;
    r.body.append(block, n);
  }
  std::fclose(f);
  if (r.body.size() > max_body) r.body.resize(max_body);
  r.status = 200;
  return r;
}

reply fetch(const std::string& address, const std::string& user_agent, long timeout_ms,
            const std::atomic<bool>& cancel) {
  if (begins(address, "file://")) return read_file(address.substr(7));
  if (!begins(address, "http://") && !begins(address, "https://")) return read_file(address);
  zknet::http::Get how;
  how.user_agent = user_agent;
  how.headers = {"Accept: application/vnd.github+json"};
  how.timeout_ms = int32_t(timeout_ms);
  how.connect_cap_ms = 5000;
  how.limit = max_body;
  how.https_redirects = 3;
  // Only the address of the flag is passed, so the flag must outlive the request; run ensures this
  // by holding the shared state.
  how.cancel = &cancel;
  how.failure = "couldn't connect";
  zknet::http::Reply answer = zknet::http::get(address, how);
  reply r;
  r.status = answer.status;
  r.error = std::move(answer.error);
  if (r.error.empty()) r.body = std::move(answer.body);
  return r;
}

result judge(int status, const std::string& body, const std::string& version_text, const std::string& repository_name) {
  result r;
  // This and the other early returns leave the status at its default of 2, which take_result
  // treats as no news: a release remembered earlier stays.
  if (status == 0) {
    r.message = "no answer";
    return r;
  }
  if (status != 200) {
    r.message = "GitHub answered " + std::to_string(status) +
                (status == 403 || status == 429 ? " (its rate limit?)" : "");
    return r;
  }
  zknet::json::Value answer;
  if (!zknet::json::parse(body, answer) ||
      (answer.kind != zknet::json::array_value && answer.kind != zknet::json::object_value)) {
    r.message = "the answer wasn't JSON";
    return r;
  }
  version own;
  const bool is_version = parse_version(version_text, own);
  // Decides whether prereleases are considered at all: they are only when this build's own version
  // has a pre part with a key of 0 or more.
  const bool testing = is_version && version_key(own.pre) >= 0;

  // These point into the parsed answer, which has to stay alive and unchanged until the tag and
  // URL are copied out. A single object is handled as a list of one.
  std::vector<const zknet::json::Value*> candidates;
  if (answer.kind == zknet::json::array_value) {
    for (const zknet::json::Value& e : answer.items) candidates.push_back(&e);
  } else {
    candidates.push_back(&answer);
  }
  const zknet::json::Value* best = nullptr;
  version best_version;
  for (const zknet::json::Value* c : candidates) {
    if (c->kind != zknet::json::object_value) continue;
    if (is_true((*c)["draft"])) continue;
    if (is_true((*c)["prerelease"]) && !testing) continue;
    version v;
    if (!parse_version(string_or_empty((*c)["tag_name"]), v)) continue;
    if (!release_page_ok(string_or_empty((*c)["html_url"]), repository_name)) continue;
    if (version_key(v.pre) >= 0 && !testing) continue;
    // The order of the answer doesn't matter, since the highest version wins; between equal
    // versions the first is kept.
    if (!best || compare_versions(v, best_version) > 0) {
      best = c;
      best_version = v;
    }
  }
  if (!best) {
    r.message = "no release in the answer";
    return r;
  }
  r.tag = (*best)["tag_name"].text;
  r.url = (*best)["html_url"].text;
  // A build without a parsable version can't be compared, so it reports nothing newer whatever the
  // latest tag is.
  if (!is_version) {
    r.status = 1;
    r.message = "the latest is " + r.tag + "; this build (" + version_text +
                ") has no release version, so it never says";
  } else if (compare_versions(best_version, own) <= 0) {
    r.status = 1;
    r.message = "the latest is " + r.tag + ": this one (" + version_text + ") is up to date";
  } else {
    r.status = 0;
    r.message = r.tag + " is out (this is " + version_text + ")";
  }
  return r;
}

checker::checker() : shared(std::make_shared<state>()) {}

checker::~checker() {
  if (!thread.joinable()) return;
  shared->cancel = true;
  // Waits at most 150 times 10 ms, about 1.5 s, for the cancelled request to end, so that closing
  // the program isn't held up by a slow network. A thread still running is detached; it has its
  // own reference to the state and doesn't use the checker.
  for (int i = 0; i < 150 && !shared->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (shared->done)
    thread.join();
  else
    thread.detach();
}

void checker::start(const std::string& address, const std::string& user_agent, const std::string& version_text,
                    const std::string& repository_name) {
  // A finished thread stays joinable until it is joined, so a second call does nothing even after
  // the check has ended.
  if (thread.joinable() || shared->done) return;
  if (begins(address, "http://") || begins(address, "https://")) zknet::http::curl();
  thread = std::thread(&checker::run, shared, address, user_agent, version_text, repository_name);
}

void checker::run(std::shared_ptr<state> st, std::string address, std::string user_agent, std::string version_text,
                  std::string repository_name) {
  const reply answer = fetch(address, user_agent, 8000, st->cancel);
  result r;
  if (!answer.error.empty())
    r.message = answer.error;
  else
    r = judge(answer.status, answer.body, version_text, repository_name);
  // The result is stored before done is set, both under the lock. A reader that sees done and then
  // takes the lock therefore gets the complete result.
  std::lock_guard<std::mutex> lock(st->mutex);
  st->result = std::move(r);
  st->done = true;
}

std::optional<result> checker::take() {
  // The flag taken has no lock of its own, so calls to take belong on one thread.
  if (taken || !shared->done) return std::nullopt;
  std::lock_guard<std::mutex> lock(shared->mutex);
  taken = true;
  return shared->result;
}

std::string take_result(checker& c, app_settings& s, bool& settings_dirty) {
  const std::optional<result> r = c.take();
  if (!r) return {};
  // Status 1 clears a remembered release and status 0 replaces it; status 2 changes neither, so
  // being offline doesn't lose it.
  if (r->status == 1 && !s.update_tag.empty()) {
    s.update_tag.clear();
    s.update_url.clear();
    settings_dirty = true;
  } else if (r->status == 0) {
    s.update_tag = r->tag;
    s.update_url = r->url;
    settings_dirty = true;
  }
  return "updates: " + r->message + "\n";
}

bool note_due(const app_settings& s, uint64_t ms_since_made, bool menu_quiet, bool row_shown) {
  // Compares tags rather than keeping a yes or no, so a later release is announced even after an
  // earlier one was seen. With both tags empty nothing is due.
  return s.update_seen != s.update_tag && ms_since_made < 30000 && menu_quiet && row_shown;
}

}  // namespace update_check

bool update_row_shown(const app_settings& s, const std::string& version_text, bool online_idle) {
  // The remembered tag is compared with the running version each time, because the program may
  // have been upgraded since the tag was stored.
  return online_idle && s.update_check && update_check::newer_than(s.update_tag, version_text) &&
         update_check::release_page_ok(s.update_url, update_check::repository);
}

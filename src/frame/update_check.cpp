#include "frame/update_check.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>

#include "frame/update_json.h"

namespace update_check {

namespace {

// libcurl's option and information numbers (stable across its versions).
constexpr int opt_writedata = 10001;
constexpr int opt_url = 10002;
constexpr int opt_useragent = 10018;
constexpr int opt_httpheader = 10023;
constexpr int opt_noprogress = 43;
constexpr int opt_followlocation = 52;
constexpr int opt_maxredirs = 68;
constexpr int opt_httpget = 80;
constexpr int opt_nosignal = 99;
constexpr int opt_timeout_ms = 155;
constexpr int opt_connecttimeout_ms = 156;
constexpr int opt_redir_protocols = 182;
constexpr int opt_redir_protocols_str = 10319;
constexpr int opt_writefunction = 20011;
constexpr int opt_xferinfodata = 10057;
constexpr int opt_xferinfofunction = 20219;
constexpr int info_response_code = 0x200002;
constexpr long proto_https = 2;
constexpr long global_all = 3;

bool begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

template <typename F>
bool take_symbol(void* lib, const char* name, F& out) {
  void* p = dlsym(lib, name);
  if (!p) return false;
  out = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

curl_api load_curl(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    void* lib = dlopen(name.c_str(), RTLD_LOCAL | RTLD_NOW);
    if (!lib) continue;
    curl_api a;
    if (take_symbol(lib, "curl_easy_init", a.curl_easy_init) &&
        take_symbol(lib, "curl_easy_setopt", a.curl_easy_setopt) &&
        take_symbol(lib, "curl_easy_perform", a.curl_easy_perform) &&
        take_symbol(lib, "curl_easy_cleanup", a.curl_easy_cleanup) &&
        take_symbol(lib, "curl_easy_getinfo", a.curl_easy_getinfo) &&
        take_symbol(lib, "curl_easy_strerror", a.curl_easy_strerror) &&
        take_symbol(lib, "curl_slist_append", a.curl_slist_append) &&
        take_symbol(lib, "curl_slist_free_all", a.curl_slist_free_all) &&
        take_symbol(lib, "curl_global_init", a.curl_global_init)) {
      a.available = true;
      a.curl_global_init(global_all);
      return a;
    }
    dlclose(lib);
    return {};
  }
  return {};
}

const curl_api& curl() {
  static const curl_api api = load_curl({"libcurl.so.4"});
  return api;
}

size_t curl_body(char* data, size_t size, size_t count, void* body) {
  auto& text = *static_cast<std::string*>(body);
  if (size != 0 && count > max_body / size) return 0;
  const size_t n = size * count;
  if (n > max_body - text.size()) return 0;
  text.append(data, n);
  return n;
}

int curl_progress(void* cancel, int64_t, int64_t, int64_t, int64_t) {
  return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

reply read_file(const std::string& path) {
  reply r;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    r.error = "couldn't read " + path;
    return r;
  }
  char block[16384];
  while (r.body.size() < max_body) {
    const size_t n = std::fread(block, 1, sizeof block, f);
    if (n == 0) break;
    r.body.append(block, n);
  }
  std::fclose(f);
  if (r.body.size() > max_body) r.body.resize(max_body);
  r.status = 200;
  return r;
}

reply fetch(const curl_api& api, const std::string& address, const std::string& user_agent, long timeout_ms,
            const std::atomic<bool>& cancel) {
  if (begins(address, "file://")) return read_file(address.substr(7));
  if (!begins(address, "http://") && !begins(address, "https://")) return read_file(address);
  reply r;
  if (!api.available) {
    r.error = "this system has no libcurl";
    return r;
  }
  void* h = api.curl_easy_init();
  if (!h) {
    r.error = "libcurl couldn't start";
    return r;
  }
  void* headers = api.curl_slist_append(nullptr, "Accept: application/vnd.github+json");
  const auto set = api.curl_easy_setopt;
  set(h, opt_url, address.c_str());
  set(h, opt_nosignal, 1L);
  set(h, opt_timeout_ms, timeout_ms);
  set(h, opt_connecttimeout_ms, timeout_ms < 5000 ? timeout_ms : 5000L);
  set(h, opt_useragent, user_agent.c_str());
  set(h, opt_httpheader, headers);
  set(h, opt_followlocation, 1L);
  set(h, opt_maxredirs, 3L);
  if (set(h, opt_redir_protocols_str, "https") != 0) set(h, opt_redir_protocols, proto_https);
  using write_f = size_t (*)(char*, size_t, size_t, void*);
  using progress_f = int (*)(void*, int64_t, int64_t, int64_t, int64_t);
  set(h, opt_writefunction, static_cast<write_f>(&curl_body));
  set(h, opt_writedata, static_cast<void*>(&r.body));
  set(h, opt_noprogress, 0L);
  set(h, opt_xferinfofunction, static_cast<progress_f>(&curl_progress));
  set(h, opt_xferinfodata, const_cast<void*>(static_cast<const void*>(&cancel)));
  set(h, opt_httpget, 1L);
  const int code = api.curl_easy_perform(h);
  if (code != 0) {
    const char* why = api.curl_easy_strerror(code);
    r.error = std::string("couldn't connect (") + (why ? why : "?") + ")";
    r.body.clear();
  } else {
    long status = 0;
    api.curl_easy_getinfo(h, info_response_code, &status);
    r.status = status >= 0 && status <= 999 ? int(status) : 0;
  }
  api.curl_slist_free_all(headers);
  api.curl_easy_cleanup(h);
  return r;
}

reply fetch(const std::string& address, const std::string& user_agent, long timeout_ms,
            const std::atomic<bool>& cancel) {
  if (begins(address, "http://") || begins(address, "https://")) return fetch(curl(), address, user_agent, timeout_ms, cancel);
  return fetch(curl_api{}, address, user_agent, timeout_ms, cancel);
}

result judge(int status, const std::string& body, const std::string& version_text,
             const std::string& repository_name) {
  result r;
  if (status == 0) {
    r.message = "no answer";
    return r;
  }
  if (status != 200) {
    r.message = "GitHub answered " + std::to_string(status) +
                (status == 403 || status == 429 ? " (its rate limit?)" : "");
    return r;
  }
  json::value answer;
  if (!json::parse(body, answer) || (answer.kind != json::value::array && answer.kind != json::value::object)) {
    r.message = "the answer wasn't JSON";
    return r;
  }
  version own;
  const bool is_version = parse_version(version_text, own);
  const bool testing = is_version && version_key(own.pre) >= 0;

  std::vector<const json::value*> candidates;
  if (answer.kind == json::value::array) {
    for (const json::value& e : answer.elements) candidates.push_back(&e);
  } else {
    candidates.push_back(&answer);
  }
  const json::value* best = nullptr;
  version best_version;
  for (const json::value* c : candidates) {
    if (c->kind != json::value::object) continue;
    if ((*c)["draft"].is_true()) continue;
    if ((*c)["prerelease"].is_true() && !testing) continue;
    version v;
    if (!parse_version((*c)["tag_name"].string_or_empty(), v)) continue;
    if (!release_page_ok((*c)["html_url"].string_or_empty(), repository_name)) continue;
    if (version_key(v.pre) >= 0 && !testing) continue;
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
  if (!is_version) {
    r.status = 1;
    r.message = "the latest is " + r.tag + "; this build (" + version_text + ") has no release version, so it never says";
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
  for (int i = 0; i < 150 && !shared->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (shared->done)
    thread.join();
  else
    thread.detach();
}

void checker::start(const std::string& address, const std::string& user_agent, const std::string& version_text,
                    const std::string& repository_name) {
  if (thread.joinable() || shared->done) return;
  if (begins(address, "http://") || begins(address, "https://")) curl();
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
  std::lock_guard<std::mutex> lock(st->mutex);
  st->result = std::move(r);
  st->done = true;
}

std::optional<result> checker::take() {
  if (taken || !shared->done) return std::nullopt;
  std::lock_guard<std::mutex> lock(shared->mutex);
  taken = true;
  return shared->result;
}

std::string take_result(checker& c, app_settings& s, bool& settings_dirty) {
  const std::optional<result> r = c.take();
  if (!r) return {};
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
  return s.update_seen != s.update_tag && ms_since_made < 30000 && menu_quiet && row_shown;
}

}  // namespace update_check

bool update_row_shown(const app_settings& s, const std::string& version_text) {
  return s.update_check && update_check::newer_than(s.update_tag, version_text) &&
         update_check::release_page_ok(s.update_url, update_check::repository);
}

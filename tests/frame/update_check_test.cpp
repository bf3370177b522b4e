/*
 * Follows the update check from a raw answer to what the user is shown. fetch gets a status and a
 * body from a file or over HTTP, judge picks a release out of them, and a checker does both on a
 * thread of its own. take_result then moves the finished result into the settings, from which
 * update_row_shown and note_due decide what appears. The network cases talk to a server on the
 * loopback, so they need libcurl but not the real service.
 */
#include "frame/update_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "net/zknet/curl.h"
#include "support/ci.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

using namespace update_check;

namespace {

// A release counts only if its page lies in this repository; the rows with another host or another
// repository below are passed over.
const std::string page = "https://github.com/zorvak-doviva/re2-ruzadi/releases/tag/";

// extra goes in as raw JSON before the closing brace, so it has to bring its own leading comma, as
// in ",\"draft\":true". The tag isn't escaped either.
std::string release(const std::string& tag, const std::string& extra = "") {
  return "{\"tag_name\":\"" + tag + "\",\"html_url\":\"" + page + tag + "\"" + extra + "}";
}

// nested(2) gives "[[]]". The text is valid JSON at any depth, so only a limit on depth can make
// the parser refuse it.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Answers with the status and body, and closes.
loopback_server::answer_f with(int status, const std::string& body, const std::string& more_head = "") {
  // Captures by value, because the handler runs after this function's parameters are gone. Each
  // line in more_head must end in its own \r\n, since the blank line that closes the head follows
  // directly.
  return [=](loopback_server&, int client, const std::string&) {
    loopback_server::send_all(client, "HTTP/1.1 " + std::to_string(status) +
                                          " X\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n" + more_head + "\r\n" + body);
  };
}

std::string address(const loopback_server& s) { return s.url("/releases/latest"); }

// libcurl is here, and a proxy of the environment is kept off the loopback.
bool has_curl() {
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  return zknet::http::curl().available;
}

}  // namespace

TEST(UpdateCheck, JudgesAnswers) {
  // Appended to a list that is never closed, this makes a body longer than max_body. The complete
  // v9.0 entry in front must not be taken from such a cut answer.
  const std::string big(max_body, ' ');
  struct {
    const char* what;
    int status;
    std::string body;
    // The running build's version also sets which releases count. A plain version skips
    // prereleases, whether marked by the flag or by a suffix such as -rc1, while a -beta build
    // takes them. The flags work only as a JSON true: "prerelease":"true" and "draft":1 leave
    // v0.8.0 in the running.
    const char* version;
    // 0 is a newer release, 1 is nothing newer or a build that can't be compared, 2 is no usable
    // answer. With 2 the tag stays empty.
    int want;
    const char* tag;
    std::string message;
  } cases[] = {
      {"newer object", 200, release("v0.2.0"), "v0.1.26", 0, "v0.2.0", "v0.2.0 is out (this is v0.1.26)"},
      {"the same", 200, release("v0.1.26"), "v0.1.26", 1, "v0.1.26",
       "the latest is v0.1.26: this one (v0.1.26) is up to date"},
      {"equal numbers", 200, release("0.1.26.0"), "v0.1.26", 1, "0.1.26.0",
       "the latest is 0.1.26.0: this one (v0.1.26) is up to date"},
      {"older", 200, release("v0.1.9"), "v0.1.26", 1, "v0.1.9",
       "the latest is v0.1.9: this one (v0.1.26) is up to date"},
      {"newest of a list", 200, "[" + release("v0.1.30") + "," + release("v0.3.0") + "," + release("v0.2.0") + "]",
       "v0.1.26", 0, "v0.3.0", "v0.3.0 is out (this is v0.1.26)"},
      {"of equal versions the first", 200, "[" + release("v0.3", ",\"x\":1") + "," + release("v0.3.0") + "]", "v0.1.26",
       0, "v0.3", "v0.3 is out (this is v0.1.26)"},
      {"prerelease skipped by a release build", 200,
       "[" + release("v0.5.0", ",\"prerelease\":true") + "," + release("v0.2.0") + "]", "v0.1.26", 0, "v0.2.0",
       "v0.2.0 is out (this is v0.1.26)"},
      {"prerelease only above: up to date", 200,
       "[" + release("v0.5.0", ",\"prerelease\":true") + "," + release("v0.1.20") + "]", "v0.1.26", 1, "v0.1.20",
       "the latest is v0.1.20: this one (v0.1.26) is up to date"},
      {"prerelease taken by a beta build", 200,
       "[" + release("v0.5.0", ",\"prerelease\":true") + "," + release("v0.1.20") + "]", "v0.1.26-beta2", 0, "v0.5.0",
       "v0.5.0 is out (this is v0.1.26-beta2)"},
      {"channel tag skipped by a release build", 200, "[" + release("v0.2.0-rc1") + "," + release("v0.1.27") + "]",
       "v0.1.26", 0, "v0.1.27", "v0.1.27 is out (this is v0.1.26)"},
      {"rc above beta", 200, "[" + release("v0.2.0-rc1") + "," + release("v0.2.0-beta3") + "]", "v0.2.0-beta1", 0,
       "v0.2.0-rc1", "v0.2.0-rc1 is out (this is v0.2.0-beta1)"},
      {"draft skipped", 200, "[" + release("v0.9.0", ",\"draft\":true") + "," + release("v0.2.0") + "]", "v0.1.26", 0,
       "v0.2.0", "v0.2.0 is out (this is v0.1.26)"},
      {"foreign page skipped", 200,
       "[{\"tag_name\":\"v9.0.0\",\"html_url\":\"https://evil.example/zorvak-doviva/re2-ruzadi/releases/tag/v9\"}," +
           release("v0.2.0") + "]",
       "v0.1.26", 0, "v0.2.0", "v0.2.0 is out (this is v0.1.26)"},
      {"another repository's page skipped", 200,
       "[{\"tag_name\":\"v9.0.0\",\"html_url\":\"https://github.com/zorvak-doviva/other/releases/tag/v9\"}]", "v0.1.26",
       2, "", "no release in the answer"},
      {"wrong types", 200,
       "[{\"tag_name\":9,\"html_url\":\"" + page + "v9\"},{\"tag_name\":\"v9.0\",\"html_url\":[\"" + page +
           "v9\"]},[\"v9.0\"],\"v9.0\",7," + release("v0.8.0", ",\"prerelease\":\"true\",\"draft\":1") + "]",
       "v0.1.26", 0, "v0.8.0", "v0.8.0 is out (this is v0.1.26)"},
      {"tag that is no version", 200, "[" + release("latest") + "," + release("v1.0-dirty") + "]", "v0.1.26", 2, "",
       "no release in the answer"},
      {"hostile tag text", 200, "[" + release("v9.0\\n; rm -rf ~") + "]", "v0.1.26", 2, "", "no release in the answer"},
      {"empty list", 200, "[]", "v0.1.26", 2, "", "no release in the answer"},
      {"no fields", 200, "{}", "v0.1.26", 2, "", "no release in the answer"},
      {"a string", 200, "\"v9.0\"", "v0.1.26", 2, "", "the answer wasn't JSON"},
      {"malformed", 200, "{\"tag_name\":\"v9.0\"", "v0.1.26", 2, "", "the answer wasn't JSON"},
      {"an HTML page", 200, "<html></html>", "v0.1.26", 2, "", "the answer wasn't JSON"},
      {"too deep", 200, "[" + nested(40) + "," + release("v9.0") + "]", "v0.1.26", 2, "", "the answer wasn't JSON"},
      {"cut at the limit", 200, "[" + release("v9.0") + big, "v0.1.26", 2, "", "the answer wasn't JSON"},
      {"a build without a version", 200, release("v0.2.0"), "v0.1.26-3-gabcdef0", 1, "v0.2.0",
       "the latest is v0.2.0; this build (v0.1.26-3-gabcdef0) has no release version, so it never says"},
      {"rate limit", 403, release("v9.0"), "v0.1.26", 2, "", "GitHub answered 403 (its rate limit?)"},
      {"too many", 429, "", "v0.1.26", 2, "", "GitHub answered 429 (its rate limit?)"},
      {"not found", 404, "", "v0.1.26", 2, "", "GitHub answered 404"},
      {"no status", 0, release("v9.0"), "v0.1.26", 2, "", "no answer"},
  };
  for (const auto& c : cases) {
    const result r = judge(c.status, c.body, c.version, repository);
    EXPECT_EQ(r.status, c.want) << c.what;
    EXPECT_EQ(r.tag, c.tag) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    // The page is expected even when nothing newer was found, because a release was still picked
    // from the answer.
    if (c.want != 2) {
      EXPECT_EQ(r.url, page + c.tag) << c.what;
    }
  }
}

TEST(UpdateCheck, Files) {
  temp_folder tmp;
  put_file(tmp / "answer.json", release("v0.2.0"));
  put_file(tmp / "huge.json", std::string(3 * max_body, '['));
  // Passed as the cancel flag; it stays false so the reads run to their end.
  const std::atomic<bool> go{false};
  for (const std::string& address : {tmp / "answer.json", "file://" + tmp / "answer.json"}) {
    const reply r = fetch(address, "agent", 1000, go);
    EXPECT_EQ(r.status, 200) << address;
    EXPECT_EQ(r.error, "") << address;
    EXPECT_EQ(judge(r.status, r.body, "v0.1.26", repository).message, "v0.2.0 is out (this is v0.1.26)");
  }
  // A file three times the limit comes back cut to exactly max_body, unlike an oversized HTTP
  // answer, which comes back empty.
  EXPECT_EQ(fetch(tmp / "huge.json", "agent", 1000, go).body.size(), max_body);
  // The error names the path without its scheme, and the status stays 0, which judge reports as
  // "no answer".
  const reply missing = fetch("file://" + tmp / "none.json", "agent", 1000, go);
  EXPECT_EQ(missing.error, "couldn't read " + tmp / "none.json");
  EXPECT_EQ(missing.status, 0);
}

TEST(UpdateCheck, ResultIntoTheSettingsAndTheNote) {
  app_settings s;
  bool dirty = false;
  checker c;
  EXPECT_EQ(take_result(c, s, dirty), "") << "nothing before the check ends";

  // Status 0 stores the new tag, 1 clears a stored one, and 2 leaves it, so a failed check doesn't
  // lose an update found earlier. Clearing what is already empty doesn't mark the settings dirty.
  struct {
    int status;
    const char* tag_before;
    const char* tag_after;
    bool dirty;
  } cases[] = {
      {0, "", "v0.2.0", true}, {0, "v0.1.30", "v0.2.0", true},   {1, "v0.1.30", "", true},
      {1, "", "", false},      {2, "v0.1.30", "v0.1.30", false},
  };
  for (const auto& k : cases) {
    checker ck;
    // Filling the shared state by hand stands for a finished check, with no thread started.
    ck.shared->result = {k.status, "v0.2.0", page + "v0.2.0", "the message"};
    ck.shared->done = true;
    s.update_tag = k.tag_before;
    // An empty tag goes with an empty address; the dereference only tests for a first character.
    s.update_url = *k.tag_before ? page + k.tag_before : "";
    // Reset for each row, or the true left by an earlier one would hide that this row changes
    // nothing.
    dirty = false;
    EXPECT_EQ(take_result(ck, s, dirty), "updates: the message\n") << k.status;
    EXPECT_EQ(s.update_tag, k.tag_after) << k.status;
    EXPECT_EQ(s.update_url, *k.tag_after ? page + k.tag_after : "") << k.status;
    EXPECT_EQ(dirty, k.dirty) << k.status;
    EXPECT_EQ(take_result(ck, s, dirty), "") << "taken once";
  }

  // A state in which the row is shown; each check below changes one condition and puts it back.
  s.update_tag = "v0.2.0";
  s.update_url = page + "v0.2.0";
  s.update_seen = "";
  EXPECT_TRUE(update_row_shown(s, "v0.1.26", true));
  EXPECT_FALSE(update_row_shown(s, "v0.1.26", false)) << "online play under way";
  EXPECT_FALSE(update_row_shown(s, "v0.2.0", true)) << "not newer than this build";
  EXPECT_FALSE(update_row_shown(s, "v0.1.26-3-gabcdef0", true)) << "a build without a version";
  // The stored address is tested again at display time, so a page on another host hides the row
  // even though the tag is newer.
  s.update_url = "https://example.org/zorvak-doviva/re2-ruzadi/releases/tag/v0.2.0";
  EXPECT_FALSE(update_row_shown(s, "v0.1.26", true));
  s.update_url = page + "v0.2.0";
  // Turning the check off hides an update that is already stored.
  s.update_check = false;
  EXPECT_FALSE(update_row_shown(s, "v0.1.26", true));
  s.update_check = true;

  EXPECT_TRUE(note_due(s, 0, true, true));
  EXPECT_TRUE(note_due(s, 29999, true, true));
  EXPECT_FALSE(note_due(s, 30000, true, true)) << "only early in a run";
  EXPECT_FALSE(note_due(s, 0, false, true)) << "the menu or a toast is showing";
  EXPECT_FALSE(note_due(s, 0, true, false));
  // The note compares the seen tag with the stored one, so equal tags silence it.
  s.update_seen = "v0.2.0";
  EXPECT_FALSE(note_due(s, 0, true, true)) << "announced once per tag";
}

TEST(UpdateCheck, OverLoopback) {
  ZK_SKIP_WITHOUT(has_curl(), "libcurl.so.4");
  const std::atomic<bool> go{false};

  // A good answer: the request is a GET with the header and the agent.
  {
    loopback_server server(with(200, "[" + release("v0.2.0") + "]"));
    ASSERT_NE(server.port, 0);
    const reply r = fetch(address(server), "RE2Ruzadi/v0.1.26 (update check)", 5000, go);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(judge(r.status, r.body, "v0.1.26", repository).message, "v0.2.0 is out (this is v0.1.26)");
    // rfind with position 0 finds a match only at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(server.first_request().rfind("GET /releases/latest HTTP/1.1\r\n", 0), 0u) << server.first_request();
    // The leading \r\n ties the match to the start of a header line.
    EXPECT_NE(server.first_request().find("\r\nAccept: application/vnd.github+json\r\n"), std::string::npos);
    EXPECT_NE(server.first_request().find("\r\nUser-Agent: RE2Ruzadi/v0.1.26 (update check)\r\n"), std::string::npos);
  }
  // A status that is not 200.
  {
    loopback_server server(with(403, "{\"message\":\"API rate limit exceeded\"}"));
    // A refusal by the server is no transfer error: fetch passes the status on and judge words the
    // message.
    const reply r = fetch(address(server), "agent", 5000, go);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(judge(r.status, r.body, "v0.1.26", repository).message, "GitHub answered 403 (its rate limit?)");
  }
  // A server that never answers: the time-out ends it.
  {
    // The handler holds the connection open without sending a byte until the server is stopped, so
    // only the 300 ms limit can end the fetch.
    loopback_server server([](loopback_server& self, int, const std::string&) {
      while (!self.stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const reply r = fetch(address(server), "agent", 300, go);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error.rfind("couldn't connect (", 0), 0u) << r.error;
    // Leaving out the first letter accepts both "Timeout" and "timeout" in libcurl's text.
    EXPECT_NE(r.error.find("imeout"), std::string::npos) << r.error;
  }
  // One that sends more than the limit, with or without telling its length.
  for (const bool length : {true, false}) {
    loopback_server server([length](loopback_server&, int client, const std::string&) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      // With a length the excess is known from the head; without one it only shows as the bytes
      // arrive, so both ways need a run.
      if (length) head += "Content-Length: " + std::to_string(4 * max_body) + "\r\n";
      if (!loopback_server::send_all(client, head + "\r\n[")) return;
      const std::string block(65536, ' ');
      // 64 blocks of 65536 bytes make 4 MiB, which has to stay above max_body for the run without
      // a length to reach the limit. A failed send ends the loop, since the client hangs up early.
      for (int i = 0; i < 64; ++i)
        if (!loopback_server::send_all(client, block)) return;
    });
    const reply r = fetch(address(server), "agent", 5000, go);
    EXPECT_EQ(r.error.rfind("couldn't connect (", 0), 0u) << r.error;
    EXPECT_EQ(r.body, "") << "nothing of a cut answer is judged";
  }
  // A redirect to plain http is not followed (only https is).
  {
    // The target is live and offers a newer release, so a followed redirect would show up as a
    // good answer instead of going unnoticed.
    loopback_server target(with(200, release("v9.0.0")));
    loopback_server server(with(302, "", "Location: " + address(target) + "\r\n"));
    const reply r = fetch(address(server), "agent", 5000, go);
    // The refused redirect counts as a failed transfer, not as an answer with status 302.
    EXPECT_EQ(r.error.rfind("couldn't connect (", 0), 0u) << r.error;
    EXPECT_EQ(target.first_request(), "") << "the redirect's target was never asked";
  }
  // The cancel flag ends a transfer at once.
  {
    loopback_server server([](loopback_server& self, int, const std::string&) {
      while (!self.stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Already set when the fetch begins. With a time-out of 60000 ms, a flag that was ignored
    // would leave the test hanging for a minute.
    const std::atomic<bool> cancel{true};
    const reply r = fetch(address(server), "agent", 60000, cancel);
    EXPECT_EQ(r.error.rfind("couldn't connect (", 0), 0u) << r.error;
  }
  // Nothing listening.
  {
    int port = 0;
    {
      // The inner scope closes this server before the fetch, leaving a port number that was just
      // in use and now has no listener.
      loopback_server gone(with(200, ""));
      port = gone.port;
    }
    const reply r = fetch("http://127.0.0.1:" + std::to_string(port) + "/", "agent", 2000, go);
    EXPECT_EQ(r.error.rfind("couldn't connect (", 0), 0u) << r.error;
  }
}

TEST(UpdateCheck, CheckerRunsOnItsThread) {
  temp_folder tmp;
  put_file(tmp / "answer.json", "[" + release("v0.2.0") + "]");
  // The file round tests the thread without libcurl; where that is missing, only the HTTP round is
  // passed over.
  for (const bool http : {false, true}) {
    if (http && !zk_test::needs(has_curl(), "libcurl.so.4")) continue;
    loopback_server server(with(200, "[" + release("v0.2.0") + "]"));
    checker c;
    c.start(http ? address(server) : tmp / "answer.json", "agent", "v0.1.26", repository);
    // start returns while the check is still running, so this waits for done, for about 10 seconds
    // at most (1000 times 10 ms). If it runs out, take_result returns an empty text and the check
    // below fails.
    for (int i = 0; i < 1000 && !c.shared->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app_settings s;
    bool dirty = false;
    EXPECT_EQ(take_result(c, s, dirty), "updates: v0.2.0 is out (this is v0.1.26)\n") << http;
    EXPECT_EQ(s.update_tag, "v0.2.0");
    EXPECT_EQ(s.update_url, page + "v0.2.0");
    EXPECT_TRUE(dirty);
  }
  // A check that is still waiting at the end is let go without holding the exit.
  if (zk_test::needs(has_curl(), "libcurl.so.4")) {
    loopback_server server([](loopback_server& self, int, const std::string&) {
      while (!self.stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Shares ownership of the state, so the result can still be read once the checker is
    // destroyed.
    std::shared_ptr<checker::state> st;
    {
      checker c;
      st = c.shared;
      // The checker goes out of scope right after this, while the server is still keeping its
      // request waiting.
      c.start(address(server), "agent", "v0.1.26", repository);
    }
    for (int i = 0; i < 1000 && !st->done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stops here if the check hasn't ended, as the result below means nothing before done is set.
    ASSERT_TRUE(st->done);
    // The result is shared with the checking thread, so it is read under the state's mutex.
    std::lock_guard<std::mutex> lock(st->mutex);
    // The abandoned check still ends in an ordinary failed result, with the transfer's error as
    // its message.
    EXPECT_EQ(st->result.status, 2);
    EXPECT_EQ(st->result.message.rfind("couldn't connect (", 0), 0u) << st->result.message;
  }
}

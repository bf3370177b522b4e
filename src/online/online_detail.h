// The small tools every part of the online controller shares: the online
// log line with its address masking, the checks on lobby addresses, keys
// and codes, a failed lobby reply turned into a reason for the player, and
// the fire-and-forget goodbye posts that the exit waits for.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/zknet/http.h"
#include "net/zknet/json.h"
#include "tr/tr.h"

namespace zknet {
class RoomLink;
}

namespace online_detail {

// Every address of the text masked: an IPv4 address's last group becomes
// "x", a bracketed IPv6 address keeps up to its second ":" and ends ":...]".
std::string mask(const std::string& text);
// One address for a log line: "none" when empty, else as mask().
std::string mask_address(const std::string& text);
// Each address masked, joined with ", "; "none" for none.
std::string mask_list(const std::vector<std::string>& addresses);
// A URL with its query (and so every key in it) cut off, masked.
std::string url_for_log(const std::string& url);
// A transport error's text with every query of a URL in it cut off.
std::string error_for_log(const std::string& error);

// Writes "online: <text masked>\n" to standard error.
void log(const std::string& text);

// The system's local-network privacy refusal seen on the link; it exists
// only on macOS, so elsewhere never.
bool local_network_blocked(const zknet::RoomLink* link);

// "http://127.0.0.1", "http://localhost" or "http://[::1]", alone or
// followed by "/" or ":".
bool lobby_local(const std::string& address);
// An https address, or a local one.
bool lobby_allowed(const std::string& address);
// 1 to 64 hexadecimal digits, exactly `length` of them when it is not 0.
bool lobby_key(const std::string& text, size_t length);
// Six characters of the code alphabet.
bool lobby_room_code(const std::string& text);
// The reason a lobby request failed, for the player.
tr::line lobby_answer(const zknet::http::Reply& reply, const std::string& code, const std::string& mine);
// The reason two versions can't play ("theirs" as the lobby or the peer
// gave it); an empty line when neither is known.
tr::line version_reason(const std::string& theirs, const std::string& mine);
// 16 lower-case hexadecimal digits.
std::string hex(uint64_t v);
// The leading hexadecimal digits of a text as a number (0 without any).
uint64_t read_hex(const std::string& text);
// The strings of a JSON array, in order.
std::vector<std::string> texts(const zknet::json::Value& v);
// A member's text, empty when it is no string.
std::string str(const zknet::json::Value& v);
// A number clamped to [lo, hi] and truncated; `missing` when it is no number.
int64_t number(const zknet::json::Value& v, double lo, double hi, int64_t missing = 0);
// A quick-match candidate that must not be shown to strangers.
bool private_address(const std::string& candidate);
// The pace the lobby asks of the feed: "every" clamped to 200..30000, else 200.
double feed_every(const zknet::json::Value& v);
// The JSON array of strings.
std::string quote_list(const std::vector<std::string>& items);

// The goodbye posts and leave threads in flight, and the exit's flag.
extern std::atomic<int32_t> pending_goodbyes;
extern std::atomic<bool> flushing;
// Fire and forget: POST the body in the background (5000 ms, 65536 bytes).
void goodbye(const std::string& url, const std::string& body);
// Runs fn on a detached thread; false (with a log line naming `what`) when no
// thread could be started.
bool detach(const char* what, std::function<void()> fn);
// The threads detach started that haven't ended yet.
extern std::atomic<int32_t> detached_running;
// Drops the last reference on a thread of its own: sockets and clients wait
// for their own threads when they go.
void release_later(std::shared_ptr<void> last);

}  // namespace online_detail

#pragma once
// Requests to other servers (WebDAV archives, CalDAV calendars) through libcurl, with the same
// safety everywhere: http and https only, connect and total time-outs, a bounded reply, and
// redirects followed only within the same scheme, host and port, so that credentials never
// travel to a host the user did not name. Nothing here logs: a caller never sees the password again.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::http_client {

struct Credentials {
  std::string user;
  std::string password;
};

struct Call {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string_view> body;
  const Credentials* credentials = nullptr;  // Basic authentication when set
  long connect_timeout_seconds = 10;
  long timeout_seconds = 60;
  std::size_t max_reply_bytes = 64u * 1024 * 1024;
  int max_redirects = 5;  // same-origin ones; 0: a redirect comes back as it is
  // Each address (redirects included) goes through peer_address::check first, and the connection
  // is made to the addresses checked: a name cannot point elsewhere between the check and the call.
  bool checked_peer = false;
  bool private_peer_allowed = false;
};

struct Reply {
  long status = 0;  // 0: no reply (see `failure`)
  std::string body;
  std::string etag;      // the reply's ETag header, as sent
  std::string location;  // the Location of a redirect that was not followed
  std::string url;       // where the reply came from, after same-origin redirects
  std::string failure;   // why there is no reply: refused, timed out, redirect elsewhere (for people)
};

Reply perform(const Call& call);

// "scheme://host[:port]" of an http or https address without user information in it; nothing
// for anything else.
std::optional<std::string> origin_of(std::string_view url);
// Whether a password stored for `stored_user` at `stored_url` may go with a request as `user` to
// `url`: only to the same origin (scheme, host, port) and the same user. An address that is not
// one never qualifies, so a stored password is never sent where it was not given.
bool same_account(std::string_view stored_url, std::string_view stored_user, std::string_view url,
                  std::string_view user);
// `href` (an absolute address or a path starting with "/") against the address it came from.
std::string resolve(std::string_view base, std::string_view href);

}  // namespace keldra::http_client

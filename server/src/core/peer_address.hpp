#pragma once
// Where the server may send requests on a user's behalf (a CalDAV calendar, a WebDAV archive):
// whoever edits those settings could otherwise make the server reach the machines of its own
// network, or itself, with the account's credentials. Loopback, link-local, private, multicast
// and unspecified addresses are refused unless the administrator allows them
// (KELDRA_PEER_PRIVATE_HOSTS, for a calendar server in the company network and for the tests).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldra::peer_address {

// Whether an address written as text (IPv4 or IPv6, without brackets) is one of those above.
bool is_private_address(std::string_view ip);

struct Resolved {
  std::string host;  // as in the address, without brackets
  unsigned short port = 0;
  std::vector<std::string> addresses;  // what the host resolved to, as text
};

struct Verdict {
  std::optional<Resolved> resolved;  // set when the address may be called
  std::string refusal;               // why not (Italian), otherwise
};

// Resolves the host of an http or https `url` and refuses it when any of its addresses is
// private (unless `allow_private`) or when it does not resolve.
Verdict check(std::string_view url, bool allow_private);

}  // namespace keldra::peer_address

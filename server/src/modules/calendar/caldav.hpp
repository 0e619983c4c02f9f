#pragma once
// A CalDAV client for the synchronisation: finding an account's calendars, making one, listing
// what changed in a calendar (by sync token, or by comparing ETags where the server keeps no
// tokens), reading, writing and deleting single events with their ETags. Every request goes
// through core/http_client (http and https only, time-outs, no credentials to another host, no
// private addresses unless allowed), and addresses named in replies are followed only on the
// account's own server. Failures are CalDavError with a message for people (Italian) that gives
// the peer's status but never its words: the page could be anything the server can reach.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"

namespace keldra::calendar::caldav {

class CalDavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Account {
  std::string url;  // a server, a principal, a calendar home or a calendar
  http_client::Credentials credentials;
  bool private_allowed = false;  // the peer may sit at a loopback, link-local or private address
  // When set, the only addresses the credentials may be sent to (an account lent for calendars
  // alone); redirects are then not followed.
  std::function<bool(const std::string&)> permits;
};

struct RemoteCalendar {
  std::string url, name, color;
  bool supports_events = true;
};

// The calendars of the account whose address is `account.url`; the calendar itself when the
// address is one.
std::vector<RemoteCalendar> discover(const Account& account);
// Makes a calendar for events under the account's calendar home; returns its address.
std::string create_calendar(const Account& account, const std::string& name, const std::string& color);

struct Member {
  std::string href;  // absolute address
  std::string etag;
};
struct Changes {
  std::vector<Member> changed;       // new or changed since the token (every member when `complete`)
  std::vector<std::string> removed;  // addresses deleted since the token
  std::string token;                 // to ask with next time (empty: the server keeps none)
  bool complete = false;             // `changed` lists every member: what is missing was deleted
};
// What changed in the calendar at `account.url` since `token` (everything when empty).
Changes changes_since(const Account& account, const std::string& token);

struct Resource {
  long status = 0;
  std::string body, etag;
};
Resource fetch(const Account& account, const std::string& href);
// PUT of an event file: with `etag` only if the server still holds that version, without it only
// if nothing is there yet. 412 comes back as the status, as does any refusal.
Resource store(const Account& account, const std::string& href, const std::string& ics, const std::string& etag);
// DELETE with If-Match; the status (404: already gone).
long remove(const Account& account, const std::string& href, const std::string& etag);

// The address of a calendar member: `href` of a listing resolved against the calendar's address.
std::string member_url(const std::string& calendar_url, const std::string& name);
// The same resource however its address is written (percent-encoding, host case).
std::string href_key(std::string_view url);
// Whether `url` is an http or https address this client will call.
bool usable_url(std::string_view url);

// The multistatus reply of a PROPFIND or REPORT, as the client reads it (kept apart for tests).
struct DavEntry {
  std::string href;
  long status = 0;  // of the response itself (404: deleted), 0 when it carries properties
  bool props_ok = false;
  std::string etag, name, color, calendar_data, principal, home;
  bool calendar = false, collection = false, components_known = false, has_events = false;
};
struct Multistatus {
  bool valid = false;
  std::vector<DavEntry> entries;
  std::string sync_token;
};
Multistatus parse_multistatus(std::string_view xml);

}  // namespace keldra::calendar::caldav

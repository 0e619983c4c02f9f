/*
 * A CalDAV client built on pugixml and core/http_client that finds and makes calendars and moves
 * single events. Every request goes through call, which enforces the account's address filter
 * before anything is sent, and every PROPFIND or REPORT reply is read by parse_multistatus into
 * DavEntry records. Discovery walks from the given address to a calendar home (directly, via the
 * principal, or via the well-known address) and checks at each step that the address named in the
 * reply shares the account's origin. changes_since prefers a sync-collection report and falls back
 * to a full ETag listing.
 */
#include "modules/calendar/caldav.hpp"

#include <algorithm>
#include <cctype>
#include <pugixml.hpp>

#include "core/crypto.hpp"

namespace keldra::calendar::caldav {
namespace {

// Caps how many response elements one reply may turn into entries; later ones are dropped.
constexpr std::size_t kMaxEntries = 20000;
constexpr long kTimeoutSeconds = 60;

// Drops any namespace prefix, so "d:href" and "D:href" both give "href"; the namespace URI itself
// is never checked.
std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// First element child with that local name, or an empty node; an empty node is falsy, which text()
// and the bool() tests in parse_multistatus rely on.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (auto c : parent.children())
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  return {};
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// An absent node gives an empty string rather than an error.
std::string text(const pugi::xml_node& n) { return n ? trimmed(n.child_value()) : std::string(); }

// "HTTP/1.1 404 Not Found" -> 404.
long status_code(const std::string& line) {
  // Reads at most three digits after the first space and stops at the first non-digit; a line with
  // no space gives 0.
  auto space = line.find(' ');
  if (space == std::string::npos) return 0;
  long code = 0;
  for (std::size_t i = space + 1, end = std::min(line.size(), space + 4);
       i < end && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
    code = code * 10 + (line[i] - '0');
  return code;
}

// Used for every value placed into a request body: the display name, the colour and the sync
// token.
std::string xml_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Status 0 means no reply came back, so the transport's own failure text is shown. Any other
// status is reported by number alone, never with the peer's body.
CalDavError failure(const std::string& what, const http_client::Reply& r) {
  if (r.status == 0) return CalDavError("Server CalDAV non raggiungibile (" + what + "): " + r.failure + ".");
  if (r.status == 401 || r.status == 403)
    return CalDavError("Il server CalDAV ha rifiutato utente o password (" + std::to_string(r.status) + ").");
  return CalDavError("Il server CalDAV ha risposto " + std::to_string(r.status) + " (" + what + ").");
}

http_client::Reply call(const Account& a, const std::string& method, const std::string& url,
                        std::vector<std::string> headers, std::optional<std::string_view> body = std::nullopt) {
  // An address outside a lent account's limits is refused here, before any request is made. The
  // reason goes back as the reply's failure text, which failure() then reports.
  if (a.permits && !a.permits(url)) {
    http_client::Reply refused;
    refused.url = url;
    refused.failure = "l'account prestato vale solo per i calendari del suo utente";
    return refused;
  }
  // Redirects are not followed for a lent account, since a redirect could carry its credentials
  // past the permits check.
  http_client::Call c{.method = method,
                      .url = url,
                      .headers = std::move(headers),
                      .body = body,
                      .credentials = &a.credentials,
                      .timeout_seconds = kTimeoutSeconds,
                      .max_redirects = a.permits ? 0 : 5,
                      .checked_peer = true,
                      .private_peer_allowed = a.private_allowed};
  return http_client::perform(c);
}

// Anything but 207 Multi-Status is a failure. A 207 whose body is not a multistatus document is
// reported as a server that is not CalDAV.
Multistatus propfind(const Account& a, const std::string& url, int depth, const std::string& props,
                     const std::string& what, std::string* final_url = nullptr) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
      "xmlns:c=\"urn:ietf:params:xml:ns:caldav\" xmlns:i=\"http://apple.com/ns/ical/\"><d:prop>" +
      props + "</d:prop></d:propfind>";
  auto r = call(a, "PROPFIND", url, {"Depth: " + std::to_string(depth), "Content-Type: application/xml; charset=utf-8"},
                body);
  if (r.status != 207) throw failure(what, r);
  Multistatus m = parse_multistatus(r.body);
  if (!m.valid) throw CalDavError("Il server non ha risposto come un server CalDAV (" + what + ").");
  // The reply's address, against which calendar_home resolves the hrefs the reply names.
  if (final_url) *final_url = r.url;
  return m;
}

const char* kCalendarProps =
    "<d:resourcetype/><d:displayname/><i:calendar-color/><c:supported-calendar-component-set/>";

bool same_resource(const std::string& a, const std::string& b) {
  auto strip = [](std::string k) {
    while (!k.empty() && k.back() == '/') k.pop_back();
    return k;
  };
  return strip(href_key(a)) == strip(href_key(b));
}

// Addresses a reply names are followed only on the account's own server: the credentials go
// nowhere else, and the server is no way to reach other machines.
bool same_origin(const std::string& url, const std::string& account_url) {
  auto origin = http_client::origin_of(url);
  return origin && origin == http_client::origin_of(account_url);
}

CalDavError elsewhere() {
  return CalDavError(
      "Il server CalDAV rimanda a un indirizzo su un altro server: per sicurezza non viene seguito; "
      "indicare direttamente l'indirizzo del calendario.");
}

// Colours are cut to #rrggbb and lower-cased. A calendar that does not state its component set is
// taken to accept events.
RemoteCalendar remote_of(const DavEntry& e, const std::string& base) {
  std::string color = e.color;
  // Some servers add an alpha channel: "#2563EBFF".
  if (color.size() == 9 && color[0] == '#') color.resize(7);
  std::transform(color.begin(), color.end(), color.begin(), [](unsigned char c) { return std::tolower(c); });
  RemoteCalendar out{http_client::resolve(base, e.href), e.name, color, !e.components_known || e.has_events};
  if (out.name.empty()) {
    std::string path = out.url;
    while (!path.empty() && path.back() == '/') path.pop_back();
    out.name = path.substr(path.rfind('/') + 1);
  }
  return out;
}

// The calendar home of the account: from the address itself, its principal, or the server's
// well-known CalDAV address.
std::string calendar_home(const Account& a, std::vector<RemoteCalendar>* itself) {
  std::string where;
  Multistatus m =
      propfind(a, a.url, 0, std::string(kCalendarProps) + "<d:current-user-principal/><c:calendar-home-set/>",
               "lettura dell'indirizzo", &where);
  // Entries are tried in reply order, and the first that helps decides. Listing mode returns an
  // empty home together with the calendar itself once the address is a calendar.
  for (const auto& e : m.entries) {
    if (!e.props_ok) continue;
    if (e.calendar && itself) {
      itself->push_back(remote_of(e, where));
      if (!same_origin(itself->back().url, a.url)) throw elsewhere();
      return {};
    }
    if (!e.home.empty()) {
      std::string home = http_client::resolve(where, e.home);
      if (!same_origin(home, a.url)) throw elsewhere();
      return home;
    }
    if (!e.principal.empty()) {
      std::string principal = http_client::resolve(where, e.principal);
      if (!same_origin(principal, a.url)) throw elsewhere();
      // A second PROPFIND on the principal, whose own home-set href is then checked against the
      // account's origin.
      Multistatus p = propfind(a, principal, 0, "<c:calendar-home-set/>", "lettura dell'utente");
      for (const auto& pe : p.entries) {
        if (pe.home.empty()) continue;
        std::string home = http_client::resolve(principal, pe.home);
        if (!same_origin(home, a.url)) throw elsewhere();
        return home;
      }
    }
  }
  auto origin = http_client::origin_of(a.url);
  // Falls back once to the origin's well-known address. The same_resource test ends the recursion
  // when the address already is that one.
  if (origin && !same_resource(a.url, *origin + "/.well-known/caldav")) {
    Account known = a;
    known.url = *origin + "/.well-known/caldav";
    try {
      return calendar_home(known, itself);
    } catch (const CalDavError& e) {
      // Only the refusal to leave the server is passed on. Any other failure at the well-known
      // address gives way to the generic "nothing found" error below.
      if (std::string_view(e.what()) == elsewhere().what()) throw;
    }
  }
  throw CalDavError("All'indirizzo indicato non si trova un calendario né l'elenco dei calendari dell'utente.");
}

}  // namespace

Multistatus parse_multistatus(std::string_view xml) {
  Multistatus out;
  pugi::xml_document doc;
  // A body that fails to parse, or whose root is not multistatus, gives valid == false with no
  // entries.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default)) return out;
  pugi::xml_node root = doc.document_element();
  if (local_name(root) != "multistatus") return out;
  out.valid = true;
  out.sync_token = text(child(root, "sync-token"));
  for (auto response : root.children()) {
    if (response.type() != pugi::node_element || local_name(response) != "response") continue;
    if (out.entries.size() >= kMaxEntries) break;
    DavEntry e;
    e.href = text(child(response, "href"));
    // Responses without an href are skipped, because callers resolve every entry by it.
    if (e.href.empty()) continue;
    if (auto s = child(response, "status")) e.status = status_code(text(s));
    for (auto propstat : response.children()) {
      if (propstat.type() != pugi::node_element || local_name(propstat) != "propstat") continue;
      long code = status_code(text(child(propstat, "status")));
      // Properties are read only from propstats with a 2xx status; a 404 propstat merely lists
      // properties the server lacks.
      if (code < 200 || code >= 300) continue;
      e.props_ok = true;
      pugi::xml_node prop = child(propstat, "prop");
      for (auto p : prop.children()) {
        if (p.type() != pugi::node_element) continue;
        std::string_view name = local_name(p);
        if (name == "getetag")
          e.etag = text(p);
        else if (name == "displayname")
          e.name = text(p);
        else if (name == "calendar-color")
          e.color = text(p);
        else if (name == "calendar-data")
          e.calendar_data = p.child_value();
        else if (name == "current-user-principal")
          e.principal = text(child(p, "href"));
        else if (name == "calendar-home-set")
          e.home = text(child(p, "href"));
        else if (name == "resourcetype") {
          e.calendar = bool(child(p, "calendar"));
          e.collection = bool(child(p, "collection"));
        } else if (name == "supported-calendar-component-set") {
          e.components_known = true;
          // has_events is true only when a comp element is named exactly VEVENT.
          for (auto comp : p.children())
            if (comp.type() == pugi::node_element && local_name(comp) == "comp" &&
                std::string_view(comp.attribute("name").value()) == "VEVENT")
              e.has_events = true;
        }
      }
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

// Besides needing an origin, addresses longer than 2000 characters are refused.
bool usable_url(std::string_view url) { return http_client::origin_of(url).has_value() && url.size() <= 2000; }

std::string href_key(std::string_view url) {
  auto origin = http_client::origin_of(url);
  std::string_view path = origin ? url.substr(origin->size()) : url;
  std::string out = origin ? *origin : std::string();
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string member_url(const std::string& calendar_url, const std::string& name) {
  std::string base = calendar_url;
  if (base.empty() || base.back() != '/') base += '/';
  return base + name;
}

std::vector<RemoteCalendar> discover(const Account& account) {
  if (!usable_url(account.url))
    throw CalDavError("Indirizzo non valido: si accettano solo indirizzi http:// o https://.");
  std::vector<RemoteCalendar> out;
  std::string home = calendar_home(account, &out);
  // The address was itself a calendar, so no listing is needed.
  if (!out.empty()) return out;
  Multistatus m = propfind(account, home, 1, kCalendarProps, "elenco dei calendari");
  for (const auto& e : m.entries) {
    std::string url = http_client::resolve(home, e.href);
    // A depth-1 listing also returns the home itself, which is skipped, as is any member on
    // another origin.
    if (e.props_ok && e.calendar && !same_resource(url, home) && same_origin(url, account.url))
      out.push_back(remote_of(e, home));
  }
  std::sort(out.begin(), out.end(), [](const RemoteCalendar& a, const RemoteCalendar& b) { return a.name < b.name; });
  return out;
}

std::string create_calendar(const Account& account, const std::string& name, const std::string& color) {
  if (!usable_url(account.url))
    throw CalDavError("Indirizzo non valido: si accettano solo indirizzi http:// o https://.");
  std::string home = calendar_home(account, nullptr);
  // The collection name is "keldra-" followed by the first 12 characters of a random token, with a
  // trailing slash as MKCALENDAR expects.
  std::string url = member_url(home, "keldra-" + crypto::random_token().substr(0, 12) + "/");
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:mkcalendar xmlns:d=\"DAV:\" "
      "xmlns:c=\"urn:ietf:params:xml:ns:caldav\" xmlns:i=\"http://apple.com/ns/ical/\"><d:set><d:prop>"
      "<d:displayname>" +
      xml_escaped(name) + "</d:displayname>" +
      (color.empty() ? std::string() : "<i:calendar-color>" + xml_escaped(color) + "</i:calendar-color>") +
      "<c:supported-calendar-component-set><c:comp name=\"VEVENT\"/></c:supported-calendar-component-set>"
      "</d:prop></d:set></c:mkcalendar>";
  auto r = call(account, "MKCALENDAR", url, {"Content-Type: application/xml; charset=utf-8"}, body);
  // Both 201 and 200 count as created.
  if (r.status != 201 && r.status != 200) throw failure("creazione del calendario", r);
  return url;
}

Changes changes_since(const Account& account, const std::string& token) {
  const std::string collection = account.url;
  // Resolves every entry against the calendar's address. It skips the calendar itself and other
  // origins, puts 404 responses into removed, and puts non-collection members with properties into
  // changed.
  auto members = [&](const Multistatus& m, Changes& out) {
    for (const auto& e : m.entries) {
      std::string href = http_client::resolve(collection, e.href);
      if (same_resource(href, collection) || !same_origin(href, collection)) continue;
      if (e.status == 404) {
        out.removed.push_back(href);
      } else if (e.props_ok && !e.collection) {
        out.changed.push_back({href, e.etag});
      }
    }
  };
  // Asks first with the given token, then once with an empty one. When the token is already empty,
  // the first request is the one from nothing.
  for (const std::string& from : {token, std::string()}) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
                       xml_escaped(from) +
                       "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
                       "</d:sync-collection>";
    auto r = call(account, "REPORT", collection, {"Content-Type: application/xml; charset=utf-8"}, body);
    // Only network failures and 401 stop here. Other refusals, such as a rejected token, go on to
    // the retry.
    if (r.status == 401 || r.status == 0) throw failure("elenco delle modifiche", r);
    if (r.status == 207) {
      Multistatus m = parse_multistatus(r.body);
      if (m.valid) {
        Changes out;
        out.token = m.sync_token;
        // Only a report started from no token lists every member, so only then may anything
        // missing be treated as deleted.
        out.complete = from.empty();
        members(m, out);
        return out;
      }
    }
    // A token the server no longer knows: start again from nothing; no tokens at all: ETags.
    if (from.empty()) break;
  }
  // No usable sync report: a depth-1 PROPFIND lists every member with its ETag. removed is cleared
  // because such a listing names no deletions, and complete makes absence mean deletion.
  Multistatus m = propfind(account, collection, 1, "<d:getetag/><d:resourcetype/>", "elenco degli eventi");
  Changes out;
  out.complete = true;
  members(m, out);
  out.removed.clear();
  return out;
}

Resource fetch(const Account& account, const std::string& href) {
  auto r = call(account, "GET", href, {"Accept: text/calendar"});
  // Only network failures and 401 throw; 404 and other statuses come back for the caller to judge.
  if (r.status == 0 || r.status == 401) throw failure("lettura di un evento", r);
  return {r.status, std::move(r.body), r.etag};
}

Resource store(const Account& account, const std::string& href, const std::string& ics, const std::string& etag) {
  auto r = call(account, "PUT", href,
                {"Content-Type: text/calendar; charset=utf-8", etag.empty() ? "If-None-Match: *" : "If-Match: " + etag},
                ics);
  if (r.status == 0 || r.status == 401) throw failure("invio di un evento", r);
  return {r.status, {}, r.etag};
}

long remove(const Account& account, const std::string& href, const std::string& etag) {
  std::vector<std::string> headers;
  // With no ETag the DELETE is sent unconditionally.
  if (!etag.empty()) headers.push_back("If-Match: " + etag);
  auto r = call(account, "DELETE", href, headers);
  if (r.status == 0 || r.status == 401) throw failure("eliminazione di un evento", r);
  return r.status;
}

}  // namespace keldra::calendar::caldav

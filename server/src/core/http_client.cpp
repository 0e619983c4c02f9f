/*
 * Sends one HTTP request through libcurl and follows same-origin redirects itself. perform checks
 * the address with origin_of, then on each hop optionally vets the peer with peer_address::check
 * and hands the checked addresses to once. once builds a fresh curl handle, collects the body up
 * to a limit and keeps the ETag and Location headers. A redirect is followed only when resolve
 * gives an address with the first address's origin, and at most max_redirects times; any other
 * ending comes back as a Reply with status 0 and a failure text.
 */
#include "core/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/peer_address.hpp"

namespace keldra::http_client {
namespace {

// Where collect appends the body; limit is the most bytes it accepts in all.
struct Sink {
  std::string* body;
  std::size_t limit;
};

// libcurl write callback: returning less than size*n makes curl stop with CURLE_WRITE_ERROR, which
// once reports as a reply too large. With limit 10 and 8 bytes held, a 3-byte chunk is refused
// whole, not cut to 2.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t len = size * n;
  if (sink->body->size() + len > sink->limit) return 0;  // aborts the transfer
  sink->body->append(data, len);
  return len;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

struct Headers {
  std::string etag, location;
};

// libcurl header callback, run once per header line including the status line; lines without a
// colon are skipped, and a later line with the same name replaces the earlier value. It must
// return size*n, or curl aborts the transfer.
std::size_t header_line(char* data, std::size_t size, std::size_t n, void* user) {
  auto* h = static_cast<Headers*>(user);
  std::string_view line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = lower(trim(line.substr(0, colon)));
    if (name == "etag") h->etag = trim(line.substr(colon + 1));
    if (name == "location") h->location = trim(line.substr(colon + 1));
  }
  return size * n;
}

Reply once(const Call& call, const std::string& url, const peer_address::Resolved* pinned) {
  Reply reply;
  reply.url = url;
  static std::once_flag init;
  // curl_global_init must run before any handle and is not thread-safe; call_once runs it once
  // even when threads arrive together.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* h = curl_easy_init();
  if (!h) {
    reply.failure = "impossibile preparare la richiesta";
    return reply;
  }
  curl_slist* pins = nullptr;
  if (pinned) {
    const std::string& host = pinned->host;
    // IPv6 literals are bracketed so that their colons are not read as the entry's separators.
    std::string entry = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                        std::to_string(pinned->port) + ":";
    for (std::size_t i = 0; i < pinned->addresses.size(); ++i) {
      const std::string& a = pinned->addresses[i];
      entry += (i ? "," : "") + (a.find(':') != std::string::npos ? "[" + a + "]" : a);
    }
    pins = curl_slist_append(pins, entry.c_str());
    curl_easy_setopt(h, CURLOPT_RESOLVE, pins);
    // A proxy would resolve the name again, elsewhere.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  }
  curl_slist* list = nullptr;
  for (const auto& line : call.headers) list = curl_slist_append(list, line.c_str());
  // An empty Expect header stops curl from adding "Expect: 100-continue" to a body and waiting for
  // the interim reply.
  list = curl_slist_append(list, "Expect:");
  Sink sink{&reply.body, call.max_reply_bytes};
  Headers headers;
  // curl fills this with a detailed message on failure; it lives until the handle is cleaned up.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // The method goes out as given, so WebDAV and CalDAV verbs work whatever the other options would
  // imply.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are judged here, one by one: curl would carry the credentials along.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Time-outs must not rely on signals in a server with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, call.connect_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, call.timeout_seconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  if (call.credentials) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, call.credentials->user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, call.credentials->password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  // POSTFIELDS does not copy the bytes: the body the view points to must outlive
  // curl_easy_perform.
  if (call.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  // Only a finished transfer has a status; every other outcome leaves status 0 with a failure
  // text.
  if (rc == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    reply.failure = "nessuna risposta entro il tempo massimo";
  } else if (rc == CURLE_WRITE_ERROR) {
    reply.failure = "risposta troppo grande";
  } else if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) {
    reply.failure = "server non raggiungibile";
  } else {
    reply.failure = error[0] ? error : curl_easy_strerror(rc);
  }
  reply.etag = headers.etag;
  reply.location = headers.location;
  // The header lists are freed after the handle, which refers to them until cleanup.
  curl_easy_cleanup(h);
  curl_slist_free_all(list);
  curl_slist_free_all(pins);
  return reply;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  std::string l = lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  std::size_t skip = l.starts_with("https://") ? 8 : l.starts_with("http://") ? 7 : 0;
  if (skip == 0) return std::nullopt;
  std::string_view rest = url.substr(skip);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  if (std::any_of(authority.begin(), authority.end(),
                  [](unsigned char c) { return c <= ' ' || c == '\\' || c >= 0x7f; }))
    return std::nullopt;
  return lower(url.substr(0, skip)) + lower(authority);
}

// A url with no origin never matches, even against a stored url that has none either.
bool same_account(std::string_view stored_url, std::string_view stored_user, std::string_view url,
                  std::string_view user) {
  auto origin = origin_of(url);
  return origin && origin == origin_of(stored_url) && user == stored_user;
}

std::string resolve(std::string_view base, std::string_view href) {
  if (origin_of(href)) return std::string(href);
  auto origin = origin_of(base);
  if (!origin) return std::string(href);
  if (href.starts_with("/")) return *origin + std::string(href);
  // Relative to the folder of `base`.
  std::string b(base);
  auto q = b.find_first_of("?#", origin->size());
  if (q != std::string::npos) b.resize(q);
  auto slash = b.rfind('/');
  if (slash == std::string::npos || slash < origin->size()) return *origin + "/" + std::string(href);
  return b.substr(0, slash + 1) + std::string(href);
}

Reply perform(const Call& call) {
  std::string url = call.url;
  auto origin = origin_of(url);
  if (!origin) {
    Reply r;
    r.url = url;
    r.failure = "indirizzo non valido: si accettano solo indirizzi http:// o https:// senza credenziali";
    return r;
  }
  // With checked_peer, every hop checks the current url again, so a redirect cannot reach an
  // address that was not vetted; the addresses are pinned for that hop only.
  for (int hop = 0;; ++hop) {
    std::optional<peer_address::Resolved> pinned;
    if (call.checked_peer) {
      peer_address::Verdict v = peer_address::check(url, call.private_peer_allowed);
      if (!v.resolved) {
        Reply r;
        r.url = url;
        r.failure = v.refusal;
        return r;
      }
      pinned = std::move(v.resolved);
    }
    Reply r = once(call, url, pinned ? &*pinned : nullptr);
    bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
    // With max_redirects 0, or a redirect without Location, the 3xx reply is returned as it is.
    if (!redirect || r.location.empty() || call.max_redirects <= 0) return r;
    std::string next = resolve(url, r.location);
    // Compared with the first address's origin; status is zeroed so that the reply reads as no
    // reply.
    if (origin_of(next) != origin) {
      r.status = 0;
      r.failure = "il server rimanda a un altro indirizzo (" + next.substr(0, 200) +
                  "): per sicurezza le credenziali non vi vengono inviate; indicare direttamente quell'indirizzo";
      return r;
    }
    // hop counts the redirects already followed: with max_redirects 2, hops 0 and 1 follow, and a
    // redirect met at hop 2 fails.
    if (hop >= call.max_redirects) {
      r.status = 0;
      r.failure = "troppi rinvii da un indirizzo all'altro";
      return r;
    }
    url = std::move(next);
  }
}

}  // namespace keldra::http_client

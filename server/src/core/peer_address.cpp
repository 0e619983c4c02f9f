/*
 * Decides whether a url's host may be contacted: host and port are taken from its origin, the name
 * is resolved with getaddrinfo, and every address it yields is tested against the private IPv4 and
 * IPv6 ranges. The distinct addresses are kept as text in the Resolved that http_client pins for
 * the connection, so the call reaches exactly the addresses checked. A name is refused as a whole
 * when any one of its addresses is private, unless allow_private.
 */
#include "core/peer_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/http_client.hpp"

namespace keldra::peer_address {
namespace {

bool private_ipv4(std::uint32_t a) {
  return (a >> 24) == 0 || (a >> 24) == 10 || (a >> 24) == 127 ||  // "this host", private, loopback
         (a >> 22) == (100u << 2 | 1) ||                           // shared 100.64/10
         (a >> 16) == 0xA9FE ||                                    // link-local 169.254/16
         (a >> 20) == 0xAC1 ||                                     // private 172.16/12
         (a >> 16) == 0xC0A8 ||                                    // private 192.168/16
         (a >> 28) >= 0xE;                                         // multicast, reserved, broadcast
}

// The last four bytes of an IPv6 address read as an IPv4 address in host order.
std::uint32_t embedded_ipv4(const in6_addr& v6) {
  const auto* b = v6.s6_addr;
  return std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15];
}

bool private_ipv6(const in6_addr& v6) {
  const auto* b = v6.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) return private_ipv4(embedded_ipv4(v6));
  // NAT64 (64:ff9b::/96) reaches the IPv4 address it carries.
  static const unsigned char nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::equal(nat64, nat64 + 12, b)) return private_ipv4(embedded_ipv4(v6));
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
         IN6_IS_ADDR_SITELOCAL(&v6) || IN6_IS_ADDR_MULTICAST(&v6) || (b[0] & 0xfe) == 0xfc;  // unique local fc00::/7
}

}  // namespace

// Text that parses as neither form counts as private, so a non-address is never allowed.
bool is_private_address(std::string_view ip) {
  std::string text(ip);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return private_ipv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return private_ipv6(v6);
  return true;  // not an address: nothing to call
}

Verdict check(std::string_view url, bool allow_private) {
  Verdict out;
  auto origin = http_client::origin_of(url);
  if (!origin) {
    out.refusal = "indirizzo non valido: si accettano solo indirizzi http:// o https://";
    return out;
  }
  bool https = origin->starts_with("https://");
  // The authority after the scheme; origin_of has already lower-cased it and refused user
  // information.
  std::string_view authority = std::string_view(*origin).substr(https ? 8 : 7);
  Resolved r;
  std::string_view port_text;
  // A bracketed IPv6 literal: "[::1]:8080" gives host ::1 and port text 8080; text after "]" that
  // does not start with ":" is ignored.
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) {
      out.refusal = "indirizzo non valido";
      return out;
    }
    r.host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (rest.starts_with(":")) port_text = rest.substr(1);
  } else {
    // The last colon separates the port; with none, substr(0, npos) keeps the whole authority as
    // host.
    auto colon = authority.rfind(':');
    r.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  unsigned port = https ? 443 : 80;
  if (!port_text.empty()) {
    // The whole text must be digits within 1..65535: "80a", "0" and "99999" are refused.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
      out.refusal = "porta non valida";
      return out;
    }
  }
  r.port = static_cast<unsigned short>(port);
  while (!r.host.empty() && r.host.back() == '.') r.host.pop_back();
  // An authority of only dots, or "[]", leaves no host.
  if (r.host.empty()) {
    out.refusal = "indirizzo non valido";
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(r.host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    out.refusal = "il nome " + r.host.substr(0, 200) + " non corrisponde a nessun server";
    return out;
  }
  bool refused = false;
  // Each entry is tested, and a refusal is only noted, so every address is still collected before
  // the list is freed.
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ai_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    else if (a->ai_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    if (!allow_private && is_private_address(text)) refused = true;
    bool seen = false;
    // The same address can come back in several entries; it is kept once.
    for (const auto& s : r.addresses) seen = seen || s == text;
    if (!seen) r.addresses.emplace_back(text);
  }
  freeaddrinfo(found);
  // Entries of neither family leave the list empty, which reads as a name that resolves to
  // nothing.
  if (r.addresses.empty()) {
    out.refusal = "il nome " + r.host.substr(0, 200) + " non corrisponde a nessun server";
  } else if (refused) {
    out.refusal = "l'indirizzo " + r.host.substr(0, 200) +
                  " è della rete locale o del server stesso: l'amministratore può ammetterlo con "
                  "KELDRA_PEER_PRIVATE_HOSTS=true";
  } else {
    out.resolved = std::move(r);
  }
  return out;
}

}  // namespace keldra::peer_address

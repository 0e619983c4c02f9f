// Where a terminal may be sent with a label program. The server hands a printer's host and port
// to every colleague's terminal, so whoever may edit printers could otherwise make those terminals
// probe their own networks or talk to services that are not printers.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "core/api_error.hpp"
#include "core/config.hpp"
#include "modules/printing/printing.hpp"

namespace keldra::printing {
namespace {

// Raw printing ports, the alternate raw port of ZPL printers and the data port of SBPL printers.
constexpr std::pair<int, int> kLabelPrinterPorts[] = {{9100, 9109}, {6101, 6101}, {1024, 1024}};

bool local_ipv4(std::uint32_t a) {
  return (a >> 24) == 127 || (a >> 24) == 0 ||  // loopback, and "this host" which reaches it
         (a >> 16) == 0xA9FE ||                 // link-local 169.254/16
         (a >> 28) == 0xE || a == 0xFFFFFFFFu;  // multicast 224/4, broadcast
}

}  // namespace

bool label_port_allowed(const Config& config, std::int64_t port) {
  auto in = [port](const std::pair<int, int>& r) { return port >= r.first && port <= r.second; };
  return std::any_of(std::begin(kLabelPrinterPorts), std::end(kLabelPrinterPorts), in) ||
         std::any_of(config.label_printer_ports.begin(), config.label_printer_ports.end(), in);
}

bool is_local_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost" || host == "ip6-localhost" || host == "ip6-loopback" ||
      (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0))
    return true;
  // inet_aton, like the resolver of the terminal, also reads "127.1" and "2130706433".
  in_addr v4{};
  if (inet_aton(host.c_str(), &v4)) return local_ipv4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
    const auto* b = v6.s6_addr;
    return local_ipv4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15]);
  }
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
         IN6_IS_ADDR_MULTICAST(&v6);
}

void check_label_printer_address(const Config& config, const std::string& host, std::int64_t port) {
  if (!label_port_allowed(config, port))
    throw ApiError::validation("port", "La porta " + std::to_string(port) +
                                           " non è una porta da etichettatrici (9100-9109, 6101, 1024 e quelle "
                                           "aggiunte dall'amministratore con KELDRA_LABEL_PRINTER_PORTS).");
  if (!host.empty() && !config.label_printer_local_hosts && is_local_host(host))
    throw ApiError::validation("host", "Host non ammesso: indirizzi locali, link-local e multicast non sono "
                                       "etichettatrici di rete.");
}

}  // namespace keldra::printing

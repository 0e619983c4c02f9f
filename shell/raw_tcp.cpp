// Raw label printing over a plain TCP connection (the printer's own port, 9100 as a rule). Nothing
// is read back from the printer.
//
// The host and port come from the server, which anyone who may edit printers can set: the terminal
// checks them itself, so that neither they nor a hostile server can make it probe its own network
// or talk to services that are not printers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "commands.hpp"

namespace keldra::shell {

namespace {

// Raw printing (one port per port of a print server), the alternate raw port of ZPL printers and
// the data port of SBPL printers; the same list the server checks when a printer is saved.
constexpr std::pair<unsigned, unsigned> kLabelPrinterPorts[] = {{9100, 9109}, {6101, 6101}, {1024, 1024}};

// Further ports, "9200-9209, 7000", and whether loopback and link-local printers are allowed (only
// the tests' local listener needs that). Read on every call, like the rest of the environment.
constexpr const char* kExtraPortsVariable = "KELDRA_LABEL_PRINTER_PORTS";
constexpr const char* kLocalHostsVariable = "KELDRA_LABEL_PRINTER_LOCAL_HOSTS";

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A port 1–65535 written in digits alone, else 0.
unsigned port_number(std::string_view s) {
  s = trimmed(s);
  if (s.empty() || s.size() > 5) return 0;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n <= 65535 ? n : 0;
}

// Entries that are not a port or an ascending range are ignored: a typo allows nothing extra.
bool extra_port_allowed(unsigned port) {
  const char* value = std::getenv(kExtraPortsVariable);
  if (value == nullptr) return false;
  std::string_view rest = value;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const auto dash = entry.find('-');
    const unsigned low = port_number(entry.substr(0, dash));
    const unsigned high = dash == std::string_view::npos ? low : port_number(entry.substr(dash + 1));
    if (low != 0 && high >= low && port >= low && port <= high) return true;
  }
  return false;
}

bool label_port_allowed(unsigned port) {
  for (const auto& [low, high] : kLabelPrinterPorts) {
    if (port >= low && port <= high) return true;
  }
  return extra_port_allowed(port);
}

bool local_hosts_allowed() {
  const char* value = std::getenv(kLocalHostsVariable);
  return value != nullptr && (std::string_view(value) == "true" || std::string_view(value) == "1");
}

enum class Reach { kNetwork, kLocal, kNever };

Reach reach_of_ipv4(std::uint32_t a) {
  // Multicast and broadcast are never a printer; 0/8 reaches this host as loopback does.
  if ((a >> 28) == 0xE || a == 0xFFFFFFFFu) return Reach::kNever;
  if ((a >> 24) == 127 || (a >> 24) == 0 || (a >> 16) == 0xA9FE) return Reach::kLocal;
  return Reach::kNetwork;
}

// Judged on the address actually connected to, so that a name resolving to loopback is caught too.
Reach reach_of(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return reach_of_ipv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family != AF_INET6) return Reach::kNever;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
    const auto* b = a.s6_addr;
    return reach_of_ipv4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15]);
  }
  if (IN6_IS_ADDR_MULTICAST(&a)) return Reach::kNever;
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a)) return Reach::kLocal;
  return Reach::kNetwork;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects within the time-out; empty on success, otherwise the system's error text.
std::string connect_within(int fd, const sockaddr* address, socklen_t length, std::uint64_t seconds) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::strerror(errno);
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) return std::strerror(errno);
    // poll takes an int of milliseconds: longer time-outs wait as long as it allows.
    const int timeout_ms = static_cast<int>(std::min<std::uint64_t>(seconds, INT_MAX / 1000) * 1000);
    pollfd p{fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (ready < 0) return std::strerror(errno);
    if (ready == 0) return std::strerror(ETIMEDOUT);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return std::strerror(errno);
    if (error != 0) return std::strerror(error);
  }
  if (::fcntl(fd, F_SETFL, flags) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

Reply send_raw_tcp(const Args& args) {
  const std::string host = args.text("host");
  const std::uint16_t port = args.u16("port");
  const std::string payload = args.bytes("payload");
  const std::uint64_t timeout = std::max<std::uint64_t>(args.u64("timeoutS"), 1);
  const std::string target = host + ":" + std::to_string(port);
  if (!label_port_allowed(port)) {
    return Reply::failure("porta " + std::to_string(port) + " non consentita per le stampanti di etichette");
  }

  // "[fe80::1%2]" is a literal IPv6 address; anything else goes to the resolver, which also
  // takes literal IPv4 addresses without a look-up.
  std::string name = host;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_INET6;
  }
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0) {
    const std::string reason = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return Reply::failure("indirizzo non valido: " + reason);
  }
  if (found == nullptr) return Reply::failure("indirizzo non risolvibile");
  // Only the first address is tried, so that a time-out is one time-out.
  sockaddr_storage address{};
  const socklen_t length = found->ai_addrlen;
  std::memcpy(&address, found->ai_addr, length);
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  if (const Reach reach = reach_of(reinterpret_cast<const sockaddr*>(&address));
      reach == Reach::kNever || (reach == Reach::kLocal && !local_hosts_allowed())) {
    return Reply::failure("indirizzo non consentito per le stampanti di etichette");
  }

  Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Failures name no address: the reason alone goes to the job log that colleagues read.
  if (socket.fd() < 0) return Reply::failure(std::string("connessione fallita: ") + std::strerror(errno));
  if (auto failure = connect_within(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length, timeout);
      !failure.empty()) {
    return Reply::failure("connessione fallita: " + failure);
  }
  timeval send_timeout{};
  send_timeout.tv_sec = static_cast<time_t>(std::min<std::uint64_t>(timeout, INT_MAX));
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) != 0) {
    return Reply::failure(std::strerror(errno));
  }

  std::size_t sent = 0;
  while (sent < payload.size()) {
    // MSG_NOSIGNAL: a printer that hung up is an error text, not a SIGPIPE that ends the process.
    const ssize_t n = ::send(socket.fd(), payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      return Reply::failure(std::string("invio fallito: ") + (error == EAGAIN || error == EWOULDBLOCK
                                                                  ? std::strerror(ETIMEDOUT)
                                                                  : std::strerror(error)));
    }
    if (n == 0) return Reply::failure("invio fallito: nessun byte accettato");
    sent += static_cast<std::size_t>(n);
  }
  return Reply::success(boost::json::string(std::to_string(payload.size()) + " byte inviati a " + target));
}

}  // namespace keldra::shell

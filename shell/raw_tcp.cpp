// Raw label printing over a plain TCP connection (the printer's own port, 9100 as a rule). Nothing
// is read back from the printer.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "commands.hpp"

namespace keldra::shell {

namespace {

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
    return Reply::failure("indirizzo non valido " + target + ": " + reason);
  }
  if (found == nullptr) return Reply::failure("indirizzo non risolvibile: " + target);
  // Only the first address is tried, so that a time-out is one time-out.
  sockaddr_storage address{};
  const socklen_t length = found->ai_addrlen;
  std::memcpy(&address, found->ai_addr, length);
  const int family = found->ai_family;
  ::freeaddrinfo(found);

  Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return Reply::failure("connessione a " + target + " fallita: " + std::strerror(errno));
  if (auto failure = connect_within(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length, timeout);
      !failure.empty()) {
    return Reply::failure("connessione a " + target + " fallita: " + failure);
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

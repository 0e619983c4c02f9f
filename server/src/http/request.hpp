#pragma once
// The plain request and response that the transport hands to the dispatcher. Nothing here
// includes Beast or Asio, so that modules compile quickly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/event_stream.hpp"

namespace keldra::http {

class BodyFile;

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // upper case: GET, POST, PUT, DELETE, OPTIONS
  std::string target;  // as received, query included
  std::string path;    // percent-decoded, without the query
  Pairs query;         // percent-decoded, in order
  Pairs headers;       // names in lower case
  std::string body;
  // Routes that take files receive their body here instead of in `body`.
  std::shared_ptr<BodyFile> body_file;
  std::string remote_address;
  std::string request_id;
  std::string user;  // the signed-in user's name, once known (access log)

  const std::string* header(std::string_view name) const;  // name in lower case
  std::string header_or(std::string_view name, std::string fallback = {}) const;
  // The body wherever it was received (memory or file); valid as long as the request.
  std::string_view payload() const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  Pairs headers;
  std::shared_ptr<EventStream> stream;  // when set, the connection becomes an event stream
  bool close = false;
};

struct AccessEntry {
  const Request* request;
  int status;
  std::size_t bytes;
  double millis;
};

struct Intake {
  std::size_t body_limit;  // largest body accepted
  bool offload = false;    // long work: handled on the worker pool, never on an I/O thread
  // Database work: handled on the database pool, so that an I/O thread never waits for a query or
  // a write lock while its other connections wait for it.
  bool database = false;
  // The body goes to a temporary file (see BodyFile), so that uploads never sit in memory.
  bool to_file = false;
  // The caller's right to send this request is judged from the header (`Handler::admit`) before a
  // body still on its way is read: a stranger's upload is refused without being taken in.
  bool admit_first = false;
};

// What the transport calls; implemented by the dispatcher.
class Handler {
 public:
  virtual ~Handler() = default;
  // How to take this request in, decided from its method and path before the body is read.
  virtual Intake intake(const Request& head) const = 0;
  // For `Intake::admit_first`, on the database pool: the refusal (401, 403, 404 …) when the caller
  // may not send this request, judged from the header alone; nothing when the body may be read.
  virtual std::optional<Response> admit(Request&) { return std::nullopt; }
  virtual Response handle(Request& request) = 0;
  // Error replies that the transport itself must produce (oversized or malformed requests).
  virtual Response error(const Request& request, int status, std::string code, std::string message) = 0;
  virtual void access(const AccessEntry& entry) = 0;
  // Called once when a stop signal arrives, before the listener closes.
  virtual void shutdown() = 0;
};

struct TransportOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8080;
  int threads = 2;
  // Threads for long work (see Intake::offload).
  int workers = 2;
  // Threads for database work (see Intake::database); each holds at most one connection.
  int database_workers = 4;
  // Event streams send a comment this often, so that proxies keep idle streams open; each one
  // re-checks the stream's session first.
  int event_keepalive_seconds = 20;
  // Open connections (event streams included) beyond this are answered 503 and closed, so that a
  // flood of connections meets a refusal instead of exhausting the process's file handles.
  int max_connections = 1000;
  // Open connections from one client address; those beyond are refused like the ones beyond
  // `max_connections`, so that one address cannot take every place. 0: no cap of its own.
  int max_connections_per_address = 64;
  // A new connection must send its first request line and headers within this long, and a
  // keep-alive connection a header it has started; idle keep-alive connections wait longer.
  int header_timeout_seconds = 10;
  // Where bodies of `Intake::to_file` routes are written while they are received.
  std::string temp_dir = "/tmp";
  // Told the bound port (useful with port 0).
  std::function<void(unsigned short)> on_listening;
};

// Serves until SIGINT or SIGTERM; throws when the address cannot be bound.
void serve(const TransportOptions& options, Handler& handler);

std::string percent_decode(std::string_view text, bool plus_is_space);
Pairs parse_query(std::string_view query);

}  // namespace keldra::http

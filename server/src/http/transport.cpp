// The only file that speaks Beast: accepts connections, reads requests with explicit limits,
// hands them to the dispatcher and writes replies; event streams are written from here too.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "http/beast_pch.hpp"
#include "http/body_file.hpp"
#include "http/request.hpp"

namespace keldra::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Header block cap: generous for tokens and long query strings, small enough to refuse abuse.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// An idle keep-alive connection is closed after this long; a slow body upload gets as long.
// (The header block has its own, shorter time: TransportOptions::header_timeout_seconds.)
constexpr auto kIdleTimeout = 60s;
// After refusing a body, its rest is read and dropped for at most this long and this much, so
// that the client sees the error reply instead of a connection reset.
constexpr auto kDrainTimeout = 2s;
constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
// In-flight requests get this long to finish after a stop signal.
constexpr auto kShutdownGrace = 2s;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Open connections, so that a stop can end the idle ones at once and wait only for busy ones.
// The registry lock is taken only when a connection opens or closes.
struct Connections {
  struct Entry {
    beast::tcp_stream* stream;
    std::atomic<bool> idle{true};
    bool alive = true;  // touched only on the connection's strand
  };
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Entry>> open;
  std::uint64_t next = 0;
  std::atomic<bool> stopping{false};
  // Counted as they are accepted (before their session starts), so that the cap holds in order.
  std::atomic<std::size_t> live{0};
  // Open connections per client address, counted the same way (under `mutex`).
  std::unordered_map<std::string, std::size_t> per_address;

  // Counts a new connection from `address`; returns how many that address now has open.
  std::size_t arrive(const std::string& address) {
    std::lock_guard lock(mutex);
    return ++per_address[address];
  }
  void leave(const std::string& address) {
    std::lock_guard lock(mutex);
    auto it = per_address.find(address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
  }

  std::pair<std::uint64_t, std::shared_ptr<Entry>> add(beast::tcp_stream* s) {
    auto e = std::make_shared<Entry>();
    e->stream = s;
    std::lock_guard lock(mutex);
    open[++next] = e;
    return {next, e};
  }
  void remove(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      open.erase(id);
    }
    live.fetch_sub(1);
  }
  // Returns false when the server is stopping: the connection should close instead of waiting.
  bool set_idle(Entry& e, bool idle) {
    e.idle.store(idle);
    return !stopping.load();
  }
  void stop_idle() {
    stopping.store(true);
    std::lock_guard lock(mutex);
    for (auto& [id, e] : open)
      if (e->idle.load())
        asio::post(e->stream->get_executor(), [entry = e] {
          if (entry->alive) entry->stream->cancel();
        });
  }
  bool empty() {
    std::lock_guard lock(mutex);
    return open.empty();
  }
};

// A request body written to a BodyFile as it arrives, for routes that take files.
struct FileBody {
  using value_type = std::shared_ptr<BodyFile>;
  class reader {
   public:
    template <bool isRequest, class Fields>
    // The parser makes its reader before the file is set: it is looked up when bytes arrive.
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : file_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      std::size_t taken = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        if (!file_->append(static_cast<const char*>(b.data()), b.size())) {
          ec = boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);
          return taken;
        }
        taken += b.size();
      }
      ec = {};
      return taken;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& file_;
  };
};

Request to_request(const bhttp::request_header<>& head, const std::string& remote) {
  Request req;
  req.method = std::string(head.method_string());
  req.target = std::string(head.target());
  auto q = req.target.find('?');
  req.path = percent_decode(std::string_view(req.target).substr(0, q), false);
  if (q != std::string::npos) req.query = parse_query(std::string_view(req.target).substr(q + 1));
  for (const auto& field : head) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    req.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  req.remote_address = remote;
  return req;
}

bhttp::response<bhttp::string_body> to_beast(Response& res, unsigned version, bool keep_alive) {
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(res.status), version};
  if (res.status != 204) out.set(bhttp::field::content_type, res.content_type);
  for (const auto& [k, v] : res.headers) out.set(k, v);
  out.body() = std::move(res.body);
  out.keep_alive(keep_alive);
  if (res.status != 204) out.prepare_payload();
  return out;
}

asio::awaitable<void> run_event_stream(beast::tcp_stream& stream, const Response& res, std::chrono::seconds keepalive) {
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
      "Connection: close\r\nX-Accel-Buffering: no\r\n";
  for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
  head += "\r\n: connected\n\n";
  stream.expires_never();
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), kNoThrow);
  if (ec) co_return;

  auto ex = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(ex);
  std::weak_ptr<asio::steady_timer> weak = timer;
  res.stream->on_wake([ex, weak] {
    asio::post(ex, [weak] {
      if (auto t = weak.lock()) t->cancel();
    });
  });
  // A stream must not outlive its session (sign-out, new password, disabled account, expiry): it is
  // re-checked every interval, with a keep-alive when idle and between changes when busy.
  auto next_check = std::chrono::steady_clock::now() + keepalive;
  for (;;) {
    if (std::chrono::steady_clock::now() >= next_check || res.stream->recheck_asked()) {
      if (!res.stream->recheck()) break;
      next_check = std::chrono::steady_clock::now() + keepalive;
    }
    std::string chunk = res.stream->take();
    if (chunk.empty()) {
      if (res.stream->closed()) break;
      timer->expires_at(next_check);
      auto [wait_ec] = co_await timer->async_wait(kNoThrow);
      if (wait_ec == asio::error::operation_aborted) continue;
      if (!res.stream->recheck()) break;
      next_check = std::chrono::steady_clock::now() + keepalive;
      chunk = ": keep-alive\n\n";
    }
    auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(chunk), kNoThrow);
    if (wec) break;
  }
  res.stream->detach();
}

// After a refusal the client may still be sending: its rest is read and dropped for a short while,
// so that it sees the reply instead of a connection reset.
asio::awaitable<void> drain(beast::tcp_stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(kDrainTimeout);
  std::size_t drained = 0;
  char scratch[16 * 1024];
  while (drained < kDrainLimit) {
    auto [rec, rn] = co_await stream.async_read_some(asio::buffer(scratch), kNoThrow);
    if (rec) break;
    drained += rn;
  }
}

// Where handlers run when not on the I/O thread.
struct Workers {
  asio::thread_pool::executor_type long_work;
  asio::thread_pool::executor_type database;
};

// What every session needs to know besides its socket.
struct SessionSettings {
  std::chrono::seconds keepalive;
  std::chrono::seconds header_timeout;
  std::string temp_dir;
};

// Why a connection is refused as soon as it is accepted.
enum class Refusal { kNone, kServerFull, kAddressFull };

Response too_large(Handler& handler, const Request& req, std::size_t limit) {
  return handler.error(req, 413, "payload_too_large",
                       "Il corpo della richiesta supera il limite di " + std::to_string(limit / 1024) + " KB.");
}

asio::awaitable<void> session(tcp::socket socket, std::string remote, Handler& handler, Connections& connections,
                              Refusal refusal, Workers workers, const SessionSettings& settings) {
  beast::tcp_stream stream(std::move(socket));
  auto [conn_id, entry] = connections.add(&stream);
  struct Forget {
    Connections& c;
    std::uint64_t id;
    Connections::Entry& e;
    const std::string& address;
    ~Forget() {
      e.alive = false;
      c.leave(address);
      c.remove(id);
    }
  } forget{connections, conn_id, *entry, remote};
  if (refusal != Refusal::kNone) {
    Request none;
    none.remote_address = remote;
    Response res = handler.error(none, 503, "busy",
                                 refusal == Refusal::kServerFull
                                     ? "Il server ha troppe connessioni aperte: riprova tra poco."
                                     : "Troppe connessioni aperte da questo indirizzo: riprova tra poco.");
    res.headers.emplace_back("Retry-After", "5");
    auto out = to_beast(res, 11, false);
    stream.expires_after(kDrainTimeout);
    auto [wec, wn] = co_await bhttp::async_write(stream, out, kNoThrow);
    if (!wec) co_await drain(stream);
    co_return;
  }
  beast::flat_buffer buffer;
  bool first = true;
  for (;;) {
    if (!connections.set_idle(*entry, true)) break;
    // A kept-alive connection may wait idle for its next request; once that request has begun, and
    // on a new connection from the start, the header block must arrive within the header time, so
    // that connections trickling headers cannot pile up.
    if (!first && buffer.size() == 0) {
      stream.expires_after(kIdleTimeout);
      auto [rec, rn] = co_await stream.async_read_some(buffer.prepare(beast::read_size(buffer, 64 * 1024)), kNoThrow);
      if (rec) break;
      buffer.commit(rn);
    }
    first = false;
    stream.expires_after(settings.header_timeout);
    bhttp::request_parser<bhttp::empty_body> head;
    head.header_limit(kHeaderLimit);
    // The route decides the body limit once the header is known; until then Content-Length is not judged.
    head.body_limit(boost::none);
    auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, head, kNoThrow);
    connections.set_idle(*entry, false);
    if (hec) {
      if (hec == bhttp::error::header_limit || hec == bhttp::error::bad_target || hec == bhttp::error::bad_method ||
          hec == bhttp::error::bad_field || hec == bhttp::error::bad_value || hec == bhttp::error::bad_version) {
        Request bad;
        bad.remote_address = remote;
        Response res = handler.error(bad, hec == bhttp::error::header_limit ? 431 : 400, "bad_request",
                                     "Richiesta HTTP non valida.");
        auto out = to_beast(res, 11, false);
        co_await bhttp::async_write(stream, out, kNoThrow);
      }
      break;
    }
    auto start = std::chrono::steady_clock::now();
    Request req = to_request(head.get().base(), remote);
    const bool keep_alive_requested = head.get().keep_alive();
    const unsigned version = head.get().version();
    const bool expects_continue = beast::iequals(head.get()[bhttp::field::expect], "100-continue");

    Response res;
    bool read_ok = true;
    const Intake intake = handler.intake(req);
    const std::size_t limit = intake.body_limit;
    const auto length = head.content_length();
    const bool has_body = head.chunked() || (length && *length > 0);
    if (length && *length > limit) {
      res = too_large(handler, req, limit);
      read_ok = false;
    } else if (has_body && intake.admit_first && !(length && *length <= buffer.size())) {
      // Judged before a body still on its way is taken in (one already received costs nothing more).
      auto refused = co_await asio::co_spawn(
          workers.database, [&]() -> asio::awaitable<std::optional<Response>> { co_return handler.admit(req); },
          asio::use_awaitable);
      if (refused) {
        res = std::move(*refused);
        read_ok = false;
      }
    }
    if (read_ok) {
      if (expects_continue && has_body) {
        bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, version};
        co_await bhttp::async_write(stream, cont, kNoThrow);
      }
      // The body has as long as an idle connection, from the end of the header.
      stream.expires_after(kIdleTimeout);
      beast::error_code bec;
      if (intake.to_file && has_body) {
        std::shared_ptr<BodyFile> file;
        try {
          file = BodyFile::create(settings.temp_dir);
        } catch (const std::exception&) {
          bec = boost::system::errc::make_error_code(boost::system::errc::no_space_on_device);
        }
        if (file) {
          bhttp::request_parser<FileBody> parser{std::move(head)};
          parser.body_limit(limit);
          parser.get().body() = file;
          std::tie(bec, std::ignore) = co_await bhttp::async_read(stream, buffer, parser, kNoThrow);
          req.body_file = std::move(file);
        }
      } else {
        bhttp::request_parser<bhttp::string_body> parser{std::move(head)};
        parser.body_limit(limit);
        std::tie(bec, std::ignore) = co_await bhttp::async_read(stream, buffer, parser, kNoThrow);
        if (!bec) req.body = std::move(parser.get().body());
      }
      if (bec == bhttp::error::body_limit) {
        res = too_large(handler, req, limit);
        read_ok = false;
      } else if (bec == boost::system::errc::no_space_on_device) {
        res = handler.error(req, 507, "insufficient_storage",
                            "Il server non ha spazio per ricevere il file: riprova più tardi.");
        read_ok = false;
      } else if (bec) {
        break;
      } else if (intake.offload || intake.database) {
        // The coroutine resumes on its own strand once the worker is done; the request and the
        // reply live in this frame, which outlives the work.
        res = co_await asio::co_spawn(
            intake.offload ? workers.long_work : workers.database,
            [&]() -> asio::awaitable<Response> { co_return handler.handle(req); }, asio::use_awaitable);
      } else {
        res = handler.handle(req);
      }
      // The temporary file goes as soon as the work is done, not when the connection does.
      req.body_file.reset();
    }

    if (res.stream && read_ok) {
      handler.access({&req, 200, 0, 0.0});
      co_await run_event_stream(stream, res, settings.keepalive);
      break;
    }
    const bool keep_alive = read_ok && keep_alive_requested && !res.close;
    const std::size_t bytes = res.body.size();
    auto out = to_beast(res, version, keep_alive);
    stream.expires_after(kIdleTimeout);
    auto [wec, wn] = co_await bhttp::async_write(stream, out, kNoThrow);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    handler.access({&req, res.status, bytes, ms});
    if (!wec && !read_ok) co_await drain(stream);
    if (wec || !keep_alive) break;
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> listen(tcp::acceptor& acceptor, asio::io_context::executor_type io, Handler& handler,
                             Connections& connections, std::size_t max_connections, std::size_t per_address,
                             Workers workers, const SessionSettings& settings) {
  asio::steady_timer pause(acceptor.get_executor());
  for (;;) {
    // The socket is bound to the connection's strand, so that everything reaching the stream
    // through its executor (a stop cancelling idle connections) is serialised with the session.
    asio::any_io_executor ex = asio::make_strand(io);
    auto [ec, socket] = co_await acceptor.async_accept(ex, kNoThrow);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      // E.g. too many open files: keep serving the connections we have, and do not spin on a
      // pending connection that cannot be accepted yet.
      pause.expires_after(50ms);
      co_await pause.async_wait(kNoThrow);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    std::string remote;
    if (auto ep = socket.remote_endpoint(ec); !ec) remote = ep.address().to_string();
    Refusal refusal = Refusal::kNone;
    if (connections.live.fetch_add(1) >= max_connections) refusal = Refusal::kServerFull;
    if (connections.arrive(remote) > per_address && per_address > 0 && refusal == Refusal::kNone)
      refusal = Refusal::kAddressFull;
    asio::co_spawn(ex, session(std::move(socket), std::move(remote), handler, connections, refusal, workers, settings),
                   asio::detached);
  }
}

// Each connection holds a file handle, and the database, logs and refusals need some more: the
// soft limit is raised towards the hard one when it would not leave room for them.
void raise_file_limit(std::size_t max_connections) {
  constexpr rlim_t kSpare = 128;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(max_connections) + kSpare;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

void serve(const TransportOptions& options, Handler& handler) {
  const int threads = std::max(1, options.threads);
  asio::io_context ioc(threads);
  tcp::endpoint endpoint(asio::ip::make_address(options.host), options.port);
  // The listener and the stop signal share a strand: the stop closes the acceptor the listener uses.
  auto control = asio::make_strand(ioc);
  tcp::acceptor acceptor(control);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  if (options.on_listening) options.on_listening(acceptor.local_endpoint().port());

  Connections connections;
  asio::signal_set signals(control, SIGINT, SIGTERM);
  asio::steady_timer poll(ioc);
  auto deadline = std::chrono::steady_clock::now();
  std::function<void()> wait_for_connections = [&] {
    if (connections.empty() || std::chrono::steady_clock::now() >= deadline) {
      ioc.stop();
      return;
    }
    poll.expires_after(20ms);
    poll.async_wait([&](const boost::system::error_code&) { wait_for_connections(); });
  };
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    handler.shutdown();
    boost::system::error_code ignored;
    acceptor.close(ignored);
    connections.stop_idle();
    deadline = std::chrono::steady_clock::now() + kShutdownGrace;
    wait_for_connections();
  });

  // Long work runs here. Work still running at a stop finishes before the sessions' frames, which
  // it refers to, go away with the io_context; work not yet started is dropped.
  asio::thread_pool workers(static_cast<std::size_t>(std::max(1, options.workers)));
  asio::thread_pool database_workers(static_cast<std::size_t>(std::max(1, options.database_workers)));
  const SessionSettings settings{std::chrono::seconds(std::max(1, options.event_keepalive_seconds)),
                                 std::chrono::seconds(std::max(1, options.header_timeout_seconds)), options.temp_dir};
  const auto max_connections = static_cast<std::size_t>(std::max(1, options.max_connections));
  const auto per_address = static_cast<std::size_t>(std::max(0, options.max_connections_per_address));
  raise_file_limit(max_connections);
  asio::co_spawn(control,
                 listen(acceptor, ioc.get_executor(), handler, connections, max_connections, per_address,
                        Workers{workers.get_executor(), database_workers.get_executor()}, settings),
                 asio::detached);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  ioc.stop();
  for (auto& t : pool) t.join();
  workers.stop();
  database_workers.stop();
  workers.join();
  database_workers.join();
}

}  // namespace keldra::http

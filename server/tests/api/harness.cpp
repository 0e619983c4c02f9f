/*
 * Runs a real keldra-server as a child process for API tests, and gives the tests an HTTP client,
 * a CLI runner and a raw event-stream reader for it. TestServer builds the child's environment
 * from the test process's own plus its settings, and points it at a fresh state folder and
 * database: a SQLite file, a new PostgreSQL schema, or another TestServer's database. start() then
 * polls the port file the server writes. Each HTTP request opens its own Beast connection, and CLI
 * runs use the same binary and environment. EventReader keeps one raw socket on /api/events and
 * appends every byte it receives to one string, which its waits search.
 */
#include "api/harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/clock.hpp"
#include "core/totp.hpp"

// The process environment, which child_env copies so each child inherits the test's variables,
// including a clock offset set below.
extern char** environ;

namespace keldra::test {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace asio = boost::asio;

// A variable that is set but empty also gives the fallback, so an empty KELDRA_TEST_PG counts as
// unset.
std::string env_or(const char* name, const std::string& fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Combines the pid, a counter local to this process and a slice of the steady clock, for example
// "4312_3_81234". This keeps folder, schema and file names apart across parallel test processes
// and across calls in one process.
std::string random_suffix() {
  static int counter = 0;
  return std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
}

// KELDRA_TEST_CLOCK_AT="2026-03-28T22:30:00Z" runs the suite as if that were now: the offset is
// fixed once, before any clock reading, and every server the suite starts inherits it, so the test
// and its servers agree on the day.
const bool clock_set = [] {
  std::string at = env_or("KELDRA_TEST_CLOCK_AT");
  // Without the variable no offset is exported and servers run on the real clock.
  if (at.empty()) return false;
  auto target = parse_utc_iso(at);
  // The exception leaves a namespace-scope initializer, so a malformed instant ends the test
  // binary before any test runs.
  if (!target) throw std::runtime_error("KELDRA_TEST_CLOCK_AT is not an instant like 2026-03-28T22:30:00Z");
  auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // The offset is target minus the real time in milliseconds; a target one second ahead exports
  // "1000". Overwriting any inherited value makes this suite's setting the one that child_env
  // passes on.
  setenv("KELDRA_CLOCK_OFFSET_MS", std::to_string(*target - real).c_str(), 1);
  return true;
}();

// Opens a connection of its own for each statement, apart from the server's connections. It is
// used to create and drop test schemas.
void pg_exec(const std::string& sql) {
  PGconn* c = PQconnectdb(env_or("KELDRA_TEST_PG").c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("KELDRA_TEST_PG: " + msg);
  }
  PGresult* r = PQexec(c, sql.c_str());
  // Only PGRES_COMMAND_OK counts as success, which suits DDL. The message is copied before
  // PQfinish because the text belongs to the connection.
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string msg = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("PostgreSQL: " + msg);
}

// A missing or unreadable file yields an empty string. start() reads that as "port not written
// yet".
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Environment of the child: ours, with the test server's settings on top.
std::vector<std::string> child_env(const std::map<std::string, std::string>& overrides) {
  // A map lets override keys replace inherited ones; inherited entries without '=' are dropped.
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    if (eq != std::string::npos) all[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (const auto& [k, v] : overrides) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

int spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int in_fd, int out_fd,
          int err_fd) {
  // The environment strings are built before fork, so the child only redirects descriptors and
  // calls execve.
  auto envs = child_env(env);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A negative descriptor leaves the child with the parent's stdin, stdout or stderr.
    if (in_fd >= 0) dup2(in_fd, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    if (err_fd >= 0) dup2(err_fd, 2);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // execve does not search PATH, so args[0] must be a path to the binary.
    execve(argv[0], argv.data(), envp.data());
    // Exit code 127 reports a failed exec; _exit skips the copied parent's atexit handlers and
    // stdio buffers.
    _exit(127);
  }
  return pid;
}

}  // namespace

// A body that is not JSON gives null instead of throwing.
json::value Reply::json() const {
  boost::system::error_code ec;
  auto v = json::parse(body, ec);
  if (ec) return nullptr;
  return v;
}

std::string Reply::error() const {
  auto v = json();
  // Gives an empty string unless the body is an object with "error"; as_string throws if that
  // member is not a string.
  if (!v.is_object() || !v.as_object().contains("error")) return {};
  return std::string(v.at("error").as_string());
}

bool postgres_wanted() { return env_or("KELDRA_TEST_BACKEND") == "postgres"; }
bool postgres_available() { return !env_or("KELDRA_TEST_PG").empty(); }

TestServer::TestServer(Options options) {
  // Each server gets its own temporary state folder, which holds its port file, log and SQLite
  // file.
  state_dir_ = fs::temp_directory_path() / ("keldra-test-" + random_suffix());
  fs::create_directories(state_dir_);
  admin_password_ = "admin-pass-" + random_suffix();
  env_ = options.env;
  env_["KELDRA_STATE_DIR"] = state_dir_;
  // Port 0 lets the OS choose a port. The server reports it through KELDRA_PORT_FILE, which
  // start() polls.
  env_["KELDRA_LISTEN"] = "127.0.0.1:0";
  env_["KELDRA_PORT_FILE"] = state_dir_ + "/port";
  env_["KELDRA_INITIAL_ADMIN_PASSWORD"] = admin_password_;
  env_["KELDRA_THREADS"] = "2";
  // A second process takes the first one's database URL and secret key file, so both work on the
  // same data. It also copies the admin password, because the admin account already exists in that
  // database.
  if (const TestServer* first = options.database_of) {
    env_["DATABASE_URL"] = first->env_.at("DATABASE_URL");
    env_["KELDRA_SECRET_KEY_FILE"] = first->state_dir_ + "/secret.key";
    admin_password_ = first->admin_password_;
  } else if (postgres_wanted()) {
    schema_ = "keldra_test_" + random_suffix();
    pg_exec("CREATE SCHEMA " + schema_);
    std::string url = env_or("KELDRA_TEST_PG");
    url += (url.find('?') == std::string::npos ? "?" : "&") + std::string("options=-csearch_path%3D") + schema_;
    env_["DATABASE_URL"] = url;
  } else {
    env_["DATABASE_URL"] = "sqlite:" + state_dir_ + "/keldra.db";
  }
  args_ = {KELDRA_SERVER_BIN, "serve"};
  if (options.demo) args_.push_back("--demo");
  start();
}

void TestServer::start() {
  std::error_code ignored;
  // Removes the previous run's port file so that restart() does not read the old port.
  fs::remove(state_dir_ + "/port", ignored);
  // Appends, so that a restarted server's log follows the one before it.
  int err = ::open((state_dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_ = spawn(args_, env_, -1, err, err);
  ::close(err);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = read_file(state_dir_ + "/port");
    // Any non-empty content is taken as the port number.
    if (!text.empty()) {
      port_ = static_cast<unsigned short>(std::stoi(text));
      return;
    }
    int status = 0;
    // WNOHANG notices a server that died during start-up, so the test fails at once with the log
    // instead of waiting 30 s.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("keldra-server exited at start: " + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("keldra-server did not start: " + log());
}

void TestServer::stop() {
  // SIGTERM, then a blocking wait. Setting pid_ to -1 makes later stop() or kill() calls do
  // nothing.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void TestServer::kill() {
  // Same as stop(), but with SIGKILL.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void TestServer::restart() {
  stop();
  start();
}

TestServer::~TestServer() {
  // The direct database handle is released before the server stops and the schema is dropped.
  db_.reset();
  stop();
  if (!schema_.empty()) {
    // Errors from the drop are swallowed, since a destructor must not throw.
    try {
      pg_exec("DROP SCHEMA " + schema_ + " CASCADE");
    } catch (...) {
    }
  }
  std::error_code ec;
  // The state folder is kept after a failed test, so server.log stays available to read.
  if (!::testing::Test::HasFailure()) fs::remove_all(state_dir_, ec);
}

db::Result TestServer::sql(const std::string& statement, const db::Params& params) {
  // Opened lazily on first use with the server's own DATABASE_URL. For SQLite this is the same
  // file the running server uses.
  if (!db_) db_ = db::Database::open(env_.at("DATABASE_URL"));
  auto conn = db_->acquire();
  return conn->query(statement, params);
}

std::string TestServer::log() const { return read_file(state_dir_ + "/server.log"); }

Reply TestServer::request(const std::string& method, const std::string& target, const std::string& body,
                          const Headers& headers) {
  // Each call opens a fresh connection and sends HTTP/1.1 (version 11), then shuts the socket
  // down.
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!body.empty()) {
    // Defaults to JSON only when the caller set no Content-Type; upload sets multipart.
    if (req[bhttp::field::content_type].empty()) req.set(bhttp::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  // A server that refuses a body may reply before reading all of it: the reply still counts.
  beast::error_code write_ec;
  // A write error is deliberately ignored and the reply is still read. bhttp::read throws if no
  // reply arrives.
  bhttp::write(stream, req, write_ec);
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Raises Beast's body limit to 64 MiB for large downloads.
  parser.body_limit(64 * 1024 * 1024);
  bhttp::read(stream, buffer, parser);
  Reply r;
  r.status = parser.get().result_int();
  r.body = parser.get().body();
  for (const auto& f : parser.get()) {
    std::string name(f.name_string());
    // Header names are lower-cased, so tests look them up as r.headers["content-type"] whatever
    // case the server used.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = std::string(f.value());
  }
  beast::error_code ec;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  return r;
}

namespace {
Headers auth(const std::string& token) {
  // An empty token sends no Authorization header, for unauthenticated requests.
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}
}  // namespace

Reply TestServer::get(const std::string& path, const std::string& token) {
  return request("GET", "/api" + path, {}, auth(token));
}
Reply TestServer::post(const std::string& path, const json::value& body, const std::string& token) {
  return request("POST", "/api" + path, json::serialize(body), auth(token));
}
Reply TestServer::put(const std::string& path, const json::value& body, const std::string& token) {
  return request("PUT", "/api" + path, json::serialize(body), auth(token));
}
Reply TestServer::del(const std::string& path, const std::string& token) {
  return request("DELETE", "/api" + path, {}, auth(token));
}

Reply TestServer::upload(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::string& file_name, const std::string& file_bytes, const std::string& token) {
  // A fixed boundary, which must not occur in any field value or in the file bytes.
  const std::string boundary = "----keldra-test-boundary-7d41";
  std::string body;
  for (const auto& [name, value] : fields)
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file_bytes + "\r\n--" + boundary + "--\r\n";
  return request("POST", "/api" + path, body,
                 {{"Authorization", "Bearer " + token}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
}

int TestServer::cli(const std::vector<std::string>& args, const std::string& input, std::string* out) {
  // The input goes through a temporary file used as the child's stdin. stdout and stderr both go
  // to one output file.
  std::string in_path = state_dir_ + "/cli-in-" + random_suffix();
  std::string out_path = in_path + ".out";
  { std::ofstream(in_path) << input; }
  int in = ::open(in_path.c_str(), O_RDONLY);
  int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> full = {KELDRA_SERVER_BIN};
  full.insert(full.end(), args.begin(), args.end());
  auto env = env_;
  // The CLI child does not get the running server's port-file path.
  env.erase("KELDRA_PORT_FILE");
  int pid = spawn(full, env, in, o, o);
  ::close(in);
  ::close(o);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = read_file(out_path);
  fs::remove(in_path);
  fs::remove(out_path);
  // Returns -1 when the child ended by signal, and 127 when exec failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TestServer::login(const std::string& name, const std::string& password, const std::string& otp) {
  // Always signs in from terminal "TEST-1", with an empty otp unless one is given. Any status but
  // 200 throws with the body.
  auto r = post("/auth/login", {{"username", name}, {"password", password}, {"otp", otp}, {"terminal_id", "TEST-1"}});
  if (r.status != 200) throw std::runtime_error("login of " + name + " failed: " + r.body);
  return std::string(r.json().at("token").as_string());
}

std::string TestServer::user_with(const std::string& name, const std::vector<std::string>& permissions,
                                  const std::vector<std::string>& flags) {
  // Each permission becomes a "--permission code" pair, and extra flags follow them. The password,
  // with a newline, is fed to the CLI on stdin.
  std::vector<std::string> args = {"user", "add", name};
  for (const auto& p : permissions) {
    args.push_back("--permission");
    args.push_back(p);
  }
  args.insert(args.end(), flags.begin(), flags.end());
  std::string out;
  if (cli(args, "password-" + name + "\n", &out) != 0) throw std::runtime_error("user add failed: " + out);
  return login(name, "password-" + name);
}

bool TestServer::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A child that has exited is reaped here, and pid_ is cleared so that stop() and kill() skip it.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  return false;
}

std::string TestServer::enrolled_token(const std::string& name, const std::string& password) {
  // Enrols an authenticator with a code for the current time and returns the token obtained before
  // enrolment.
  std::string token = login(name, password);
  auto setup = post("/auth/totp/setup", json::object{}, token);
  if (setup.status != 200) throw std::runtime_error("totp setup failed: " + setup.body);
  auto confirm =
      post("/auth/totp/confirm", {{"code", totp_now(std::string(setup.json().at("secret").as_string()))}}, token);
  if (confirm.status != 200) throw std::runtime_error("totp confirm failed: " + confirm.body);
  return token;
}

std::string TestServer::admin_token(std::string* secret_out) {
  std::string token = login("admin", admin_password_);
  auto setup = post("/auth/totp/setup", json::object{}, token);
  if (setup.status != 200) throw std::runtime_error("totp setup failed: " + setup.body);
  std::string secret(setup.json().at("secret").as_string());
  auto confirm = post("/auth/totp/confirm", {{"code", totp_now(secret)}}, token);
  if (confirm.status != 200) throw std::runtime_error("totp confirm failed: " + confirm.body);
  // Hands back the base32 secret, so tests can compute later codes with totp_now.
  if (secret_out) *secret_out = secret;
  return token;
}

std::string totp_now(const std::string& secret, int steps) {
  auto key = totp::base32_decode(secret);
  // The server's clock, moved like the suite's (a phone in step with the server).
  auto now = now_unix_seconds();
  // steps moves whole periods, so steps = -1 gives the previous period's code. The time comes from
  // now_unix_seconds, the same reading the servers get.
  return totp::hotp(*key, static_cast<std::uint64_t>(totp::step_at(now) + steps));
}

EventReader::EventReader(unsigned short port, const std::string& token) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect failed");
  // The token goes in the query string. The reply is not parsed, so headers and events are kept as
  // raw bytes and needles match anywhere in them.
  std::string req = "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into a send error instead of a SIGPIPE that would end the
  // test binary.
  if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
    throw std::runtime_error("send failed");
}

EventReader::~EventReader() {
  if (fd_ >= 0) ::close(fd_);
}

void EventReader::send(const std::string& bytes) {
  if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("send failed");
}

bool EventReader::wait_for(const std::string& needle, int timeout_ms) { return wait_for_count(needle, 1, timeout_ms); }

EventReader::Read EventReader::read_before(std::chrono::steady_clock::time_point deadline) {
  // The time left is recomputed on each call, so a loop of reads shares one deadline.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return Read::kTimedOut;
  pollfd p{fd_, POLLIN, 0};
  // A poll error counts as a timeout as well.
  if (::poll(&p, 1, static_cast<int>(left)) <= 0) return Read::kTimedOut;
  char buf[4096];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  // 0 (orderly close by the peer) and errors both count as closed.
  if (n <= 0) return Read::kClosed;
  received_.append(buf, static_cast<std::size_t>(n));
  return Read::kData;
}

bool EventReader::wait_for_count(const std::string& needle, int count, int timeout_ms) {
  auto occurrences = [&] {
    int n = 0;
    // Recounts over the whole buffer after each read, so a needle split across two reads is still
    // found. Searching from pos + 1 counts overlapping matches too.
    for (auto pos = received_.find(needle); pos != std::string::npos; pos = received_.find(needle, pos + 1)) ++n;
    return n;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (occurrences() < count)
    if (read_before(deadline) != Read::kData) return false;
  return true;
}

bool EventReader::wait_closed(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    switch (read_before(deadline)) {
      // Data that keeps arriving is appended and reading goes on; only end-of-stream before the
      // deadline counts as closed.
      case Read::kData: continue;
      case Read::kClosed: return true;
      case Read::kTimedOut: return false;
    }
  }
}

}  // namespace keldra::test

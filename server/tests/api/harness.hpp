#pragma once
// A real keldra-server on an ephemeral port with a fresh database (a SQLite file, or a schema of
// its own in the PostgreSQL database named by KELDRA_TEST_PG), and a small HTTP client for it.
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace keldra::test {

namespace json = boost::json;

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  json::value json() const;
  std::string error() const;  // the error body's `error`
};

using Headers = std::vector<std::pair<std::string, std::string>>;

bool postgres_wanted();     // this run is the PostgreSQL variant of the suite
bool postgres_available();  // … and KELDRA_TEST_PG names a database

class TestServer {
 public:
  struct Options {
    std::map<std::string, std::string> env;
    bool demo = false;
    // A second process on this server's database and secret key (its own state folder and port).
    const TestServer* database_of = nullptr;
  };
  TestServer() : TestServer(Options{}) {}
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned short port() const { return port_; }
  int pid() const { return pid_; }  // the server process (its /proc entry tells its memory)
  const std::string& admin_password() const { return admin_password_; }
  const std::string& state_dir() const { return state_dir_; }

  Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                const Headers& headers = {});
  Reply get(const std::string& path, const std::string& token = {});
  Reply post(const std::string& path, const json::value& body, const std::string& token = {});
  Reply put(const std::string& path, const json::value& body, const std::string& token = {});
  Reply del(const std::string& path, const std::string& token = {});
  // A multipart form: plain fields, then the part "file".
  Reply upload(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
               const std::string& file_name, const std::string& file_bytes, const std::string& token);

  // Runs keldra-server with the same environment; returns its exit code, output in `out`.
  int cli(const std::vector<std::string>& args, const std::string& input = {}, std::string* out = nullptr);
  // A user with these permissions (and password "password-" + name); returns a signed-in token.
  std::string user_with(const std::string& name, const std::vector<std::string>& permissions,
                        const std::vector<std::string>& flags = {});
  std::string login(const std::string& name, const std::string& password, const std::string& otp = {});
  // Signs in as the superuser and enrols an authenticator; returns the token, the secret in `secret`.
  std::string admin_token(std::string* secret = nullptr);

  // Direct access to the server's database, for checks the API does not offer (audit rows, tampering).
  db::Result sql(const std::string& statement, const db::Params& params = {});

  // Signs in a superuser or administrator and enrols an authenticator (as admin_token does).
  std::string enrolled_token(const std::string& name, const std::string& password);
  bool alive();             // the process is still running
  std::string log() const;  // what the server wrote on standard error so far
  void stop();
  // SIGKILL, as a crash or a power cut would end it: no shutdown work at all.
  void kill();
  // Starts the server again on the same database and state folder (after stop() or kill()).
  void restart();

 private:
  void start();

  std::vector<std::string> args_;
  std::map<std::string, std::string> env_;
  std::string state_dir_;
  std::string schema_;  // dropped with the server that created it
  std::string admin_password_;
  unsigned short port_ = 0;
  int pid_ = -1;
  std::unique_ptr<db::Database> db_;
};

// One server shared by the tests of a suite. On the PostgreSQL run without KELDRA_TEST_PG the
// suite is skipped. A suite may define `static void prepare()` to add what all its tests use.
template <class Suite>
class SharedServer : public ::testing::Test {
 public:
  static void prepare() {}

 protected:
  static void SetUpTestSuite() {
    if (postgres_wanted() && !postgres_available()) return;
    server = new TestServer();
    Suite::prepare();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << "KELDRA_TEST_PG is not set";
  }
  static inline TestServer* server = nullptr;
};

#define KELDRA_SKIP_WITHOUT_DATABASE()                                      \
  if (::keldra::test::postgres_wanted() && !::keldra::test::postgres_available()) \
  GTEST_SKIP() << "KELDRA_TEST_PG is not set"

// A code for `secret` (base32) at the current time, shifted by `steps` periods.
std::string totp_now(const std::string& secret, int steps = 0);

// Reads a server-sent event stream until `needle` shows up or `timeout_ms` passes.
class EventReader {
 public:
  EventReader(unsigned short port, const std::string& token);
  ~EventReader();
  bool wait_for(const std::string& needle, int timeout_ms);
  bool wait_for_count(const std::string& needle, int count, int timeout_ms);
  bool wait_closed(int timeout_ms);  // the server ended the stream in time
  void send(const std::string& bytes);
  const std::string& received() const { return received_; }

 private:
  enum class Read { kData, kClosed, kTimedOut };
  // One read from the stream, waiting at most until `deadline`.
  Read read_before(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string received_;
};

}  // namespace keldra::test

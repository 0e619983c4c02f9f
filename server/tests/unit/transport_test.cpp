// Long work and database work go to their pools: with a single I/O thread, a request marked for
// either that waits for a second request can only finish when the I/O thread is free to read that
// second request. Handled on the I/O thread instead, it would wait until its own time limit ran out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "http/body_file.hpp"
#include "http/request.hpp"

namespace keldra::http {
namespace {

// Makes /slow wait until /fast has been handled, so /slow's body shows whether both requests were
// in flight at once.
class Rendezvous : public Handler {
 public:
  explicit Rendezvous(bool database) : database_(database) {}
  Intake intake(const Request& head) const override {
    bool slow = head.path == "/slow";
    // Parameter false sets only the second Intake flag and true only the third, so each
    // instantiation sends /slow down a different path.
    return {1024, slow && !database_, slow && database_};
  }

  Response handle(Request& request) override {
    Response res;
    res.status = 200;
    if (request.path == "/fast") {
      released_.set_value();
      res.body = "fast";
    } else {
      slow_started_.set_value();
      // Waits at most 20 seconds; a blocked I/O thread would never read /fast, and the body would
      // then be "slow, alone".
      const bool met = released_future_.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      res.body = met ? "slow, after fast" : "slow, alone";
      // Set before handle returns, so the test reads it only after read_all(slow) has received the
      // response.
      slow_thread_ = std::this_thread::get_id();
    }
    return res;
  }
  Response error(const Request&, int status, std::string, std::string message) override {
    Response res;
    res.status = status;
    res.body = std::move(message);
    return res;
  }
  void access(const AccessEntry&) override {}
  void shutdown() override {}

  std::thread::id slow_thread_;
  std::promise<void> slow_started_;

 private:
  const bool database_;
  std::promise<void> released_;
  // Declared after released_, so released_ is already built when its future is taken here.
  std::shared_future<void> released_future_ = released_.get_future().share();
};

int connect_to(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_get(int fd, const std::string& path) {
  // Connection: close makes the server close the socket after replying, which is what lets
  // read_all's loop reach end of file.
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  // Reads until end of file or error, closes the descriptor, and keeps only the body after the
  // blank line that ends the headers.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out.substr(out.find("\r\n\r\n") + 4);
}

class Transport : public ::testing::TestWithParam<bool> {};

TEST_P(Transport, WorkOffTheIoThreadLeavesItFreeForOtherRequests) {
  Rendezvous handler(GetParam());
  std::promise<unsigned short> bound;
  TransportOptions options;
  // Port 0 lets the system choose a free port; on_listening reports it, and the test waits on that
  // promise before connecting.
  options.port = 0;
  // One I/O thread and one worker per pool: a request that blocks the I/O thread would leave
  // nothing to read the second request.
  options.threads = 1;
  options.workers = 1;
  options.database_workers = 1;
  options.on_listening = [&](unsigned short port) { bound.set_value(port); };
  std::thread server([&] { serve(options, handler); });
  const unsigned short port = bound.get_future().get();

  const int slow = connect_to(port);
  send_get(slow, "/slow");
  // /fast is sent only once /slow is inside handle, so it arrives while /slow holds its thread.
  handler.slow_started_.get_future().wait();
  const int fast = connect_to(port);
  send_get(fast, "/fast");

  EXPECT_EQ(read_all(fast), "fast");
  EXPECT_EQ(read_all(slow), "slow, after fast");
  // serve runs on this thread, so /slow must have been handled on some other thread.
  EXPECT_NE(handler.slow_thread_, server.get_id());

  ::kill(::getpid(), SIGTERM);  // the transport stops on SIGTERM, as the server does
  server.join();
}

INSTANTIATE_TEST_SUITE_P(LongWorkAndDatabaseWork, Transport, ::testing::Values(false, true));

// Admits requests that carry "Authorization: ok"; "/file" takes its body into a temporary file.
class Gate : public Handler {
 public:
  // A 1 MiB first field; only /file sets the fourth field, which routes its body into a temporary
  // file.
  Intake intake(const Request& head) const override { return {1 << 20, false, false, head.path == "/file", true}; }
  std::optional<Response> admit(Request& head) override {
    // The lower-case name has to match the "Authorization: ok" the tests send; any other value, or
    // none, gets a 401 with "refused".
    if (head.header_or("authorization") == "ok") return std::nullopt;
    Response res;
    res.status = 401;
    res.body = "refused";
    return res;
  }
  Response handle(Request& request) override {
    ++handled;
    Response res;
    // The prefix shows where the transport stored the body; payload() gives its bytes in either
    // case.
    res.body = std::string(request.body_file ? "file:" : "memory:") + std::string(request.payload());
    return res;
  }
  Response error(const Request&, int status, std::string, std::string message) override {
    Response res;
    res.status = status;
    res.body = std::move(message);
    return res;
  }
  void access(const AccessEntry&) override {}
  void shutdown() override {}

  // Atomic because handle may run on a thread other than the test's.
  std::atomic<int> handled{0};
};

std::string exchange(unsigned short port, const std::string& request) {
  const int fd = connect_to(port);
  EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::shutdown(fd, SHUT_WR);  // a refused body's rest is not waited for
  return read_all(fd);
}

TEST(TransportBodies, RefusedBeforeReadingAndReceivedIntoAFileOrMemory) {
  namespace fs = std::filesystem;
  const fs::path temp = fs::temp_directory_path() / ("keldra-bodies-" + std::to_string(::getpid()));
  fs::create_directories(temp);
  Gate handler;
  std::promise<unsigned short> bound;
  TransportOptions options;
  options.port = 0;
  options.temp_dir = temp.string();
  options.on_listening = [&](unsigned short port) { bound.set_value(port); };
  std::thread server([&] { serve(options, handler); });
  const unsigned short port = bound.get_future().get();

  // Announced, never sent: the refusal cannot have waited for it.
  EXPECT_EQ(exchange(port, "POST /file HTTP/1.1\r\nHost: x\r\nContent-Length: 900000\r\n\r\n"), "refused");
  // Zero shows the refused request never reached handle.
  EXPECT_EQ(handler.handled.load(), 0);
  // The chunked body arrives in two chunks and must be joined into one file before handle sees it.
  EXPECT_EQ(exchange(port,
                     "POST /file HTTP/1.1\r\nHost: x\r\nAuthorization: ok\r\nConnection: close\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"),
            "file:hello world");
  EXPECT_EQ(exchange(port,
                     "POST /memory HTTP/1.1\r\nHost: x\r\nAuthorization: ok\r\nConnection: close\r\n"
                     "Content-Length: 5\r\n\r\nhello"),
            "memory:hello");
  // Both bodies are gone by now, and the file-backed one left nothing in temp_dir.
  EXPECT_TRUE(fs::is_empty(temp));

  ::kill(::getpid(), SIGTERM);
  server.join();
  // The folder name carries the process id, so parallel runs of the suite do not share it.
  fs::remove_all(temp);
}

TEST(BodyFile, LeavesNothingInItsFolderAndReadsBackWhatWasWritten) {
  namespace fs = std::filesystem;
  const fs::path temp = fs::temp_directory_path() / ("keldra-bodyfile-" + std::to_string(::getpid()));
  fs::create_directories(temp);
  {
    auto file = BodyFile::create(temp.string());
    // Right after create, while the file is still open and in use, the folder already shows no
    // entry for it.
    EXPECT_TRUE(fs::is_empty(temp));
    ASSERT_TRUE(file->append("abc", 3));
    ASSERT_TRUE(file->append("def", 3));
    // The view covers both appends in order.
    EXPECT_EQ(file->view(), "abcdef");
  }
  EXPECT_TRUE(fs::is_empty(temp));
  // A folder that does not exist makes create throw rather than return an empty pointer.
  EXPECT_THROW(BodyFile::create((temp / "missing").string()), std::system_error);
  fs::remove_all(temp);
}

}  // namespace
}  // namespace keldra::http

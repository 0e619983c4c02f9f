// Limits that protect the server as a whole rather than one route's input: open connections, time
// to send a header, bodies of callers who may not send them, memory, and how long a stop may take.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

namespace fs = std::filesystem;

// A connection to the server from a loopback address of our choice (127.0.0.2 is a second client).
int connect_from(unsigned short port, const char* source) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) throw std::runtime_error("bind failed");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect failed");
  return fd;
}

void send_text(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close once it has answered
    sent += static_cast<std::size_t>(n);
  }
}

// Reads one reply (head and Content-Length body) within `timeout_ms`; its status, 0 when none came,
// -1 when the connection closed first.
int read_reply(int fd, int timeout_ms) {
  std::string in;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t head_end = std::string::npos, want = 0;
  for (;;) {
    if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
      auto cl = in.find("Content-Length: ");
      want = head_end + 4 + (cl < head_end ? std::stoul(in.substr(cl + 16)) : 0);
    }
    if (head_end != std::string::npos && in.size() >= want) return std::stoi(in.substr(9, 3));
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return 0;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

// The server closes the connection within `timeout_ms` without answering.
bool closed_silently_within(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[64];
  return ::recv(fd, buf, sizeof buf, 0) <= 0;
}

// Peak resident size of a process in MB since the last reset_peak.
long peak_mb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}
void reset_peak(int pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Under AddressSanitizer a server's peak counts the sanitizer's quarantine of freed blocks (up to
// 256 MB), its shadow memory and red zones: the memory budgets are checked by the normal build.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kPeakIsTheServers = false;
#else
constexpr bool kPeakIsTheServers = true;
#endif

int open_idle_connection(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect failed");
  return fd;
}

TEST(Limits, ConnectionsBeyondTheCapAreRefusedWith503UntilOneCloses) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server({.env = {{"KELDRA_MAX_CONNECTIONS", "3"}}});
  std::string token = server.user_with("lettore", {});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the sign-in's connection is let go
  EventReader stream(server.port(), token);                     // a stream holds its connection like any other
  ASSERT_TRUE(stream.wait_for(": connected", 5000));
  int a = open_idle_connection(server.port());
  int b = open_idle_connection(server.port());

  auto refused = server.get("/health");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.error(), "busy");
  EXPECT_EQ(refused.headers["retry-after"], "5");

  ::close(a);
  int status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = server.get("/health").status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200) << "a freed place is not given back";
  ::close(b);
}

TEST(Limits, OneAddressCannotTakeEveryConnection) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server({.env = {{"KELDRA_MAX_CONNECTIONS_PER_ADDRESS", "3"}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the start-up check's connection is let go
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connect_from(server.port(), "127.0.0.1"));

  auto refused = server.get("/health");  // the fourth from 127.0.0.1
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.error(), "busy");
  EXPECT_EQ(refused.headers["retry-after"], "5");
  int other = connect_from(server.port(), "127.0.0.2");
  send_text(other, "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(read_reply(other, 5000), 200) << "another address is served";
  ::close(other);

  ::close(idle[0]);
  int status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    status = server.get("/health").status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200) << "a freed place is not given back";
  for (int fd : idle) ::close(fd);
}

TEST(Limits, AHeaderMustArriveInTimeWhileAKeptAliveConnectionMayWaitIdle) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server({.env = {{"KELDRA_HEADER_TIMEOUT_SECONDS", "1"}}});
  const std::string request = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
  int kept = connect_from(server.port(), "127.0.0.1");
  send_text(kept, request);
  ASSERT_EQ(read_reply(kept, 5000), 200);
  int silent = connect_from(server.port(), "127.0.0.1");
  int trickling = connect_from(server.port(), "127.0.0.1");
  send_text(trickling, "GET /api/health HTTP/1.1\r\nHost: x\r\n");  // never finished

  EXPECT_TRUE(closed_silently_within(silent, 15000));
  EXPECT_TRUE(closed_silently_within(trickling, 15000));
  // Idle for longer than the header time by now, between two requests: still served.
  send_text(kept, request);
  EXPECT_EQ(read_reply(kept, 5000), 200);
  for (int fd : {kept, silent, trickling}) ::close(fd);
}

TEST(Limits, BodiesOfCallersWhoMayNotSendThemAreRefusedBeforeTheyAreRead) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string reader = server.user_with("lettore", {});
  std::string filer = server.user_with("archivista", {"documenti.documento.read", "documenti.documento.create"});
  constexpr std::size_t kBody = 24 * 1024 * 1024;
  auto head = [&](const std::string& target, const std::string& token, std::size_t length) {
    std::string h = "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n" +
                    "Content-Length: " + std::to_string(length) + "\r\n";
    if (!token.empty()) h += "Authorization: Bearer " + token + "\r\n";
    return h + "\r\n";
  };
  struct Case {
    std::string target, token;
    int status;
  } cases[] = {
      {"/api/documenti/documenti", "", 401},
      {"/api/documenti/documenti", std::string(64, 'a'), 401},  // no such session
      {"/api/documenti/documenti", reader, 403},
      {"/api/import/assets", reader, 403},  // the import kind's own permission
      {"/api/import/nothing", filer, 404},
      {"/api/nowhere", filer, 404},
  };
  for (const auto& c : cases) {
    // Only the header is sent (a body within every route's limit): the answer has to come without it.
    int fd = connect_from(server.port(), "127.0.0.1");
    send_text(fd, head(c.target, c.token, 1000 * 1000));
    EXPECT_EQ(read_reply(fd, 5000), c.status) << c.target;
    ::close(fd);
  }

  // Strangers' bodies actually sent, all at once: read into memory they would add about 200 MB.
  reset_peak(server.pid());
  const long before = peak_mb(server.pid());
  std::vector<std::thread> senders;
  for (int i = 0; i < 8; ++i)
    senders.emplace_back([&] {
      int fd = connect_from(server.port(), "127.0.0.1");
      send_text(fd, head("/api/documenti/documenti", "", kBody));
      send_text(fd, std::string(kBody, 'x'));
      ::close(fd);
    });
  for (auto& t : senders) t.join();
  if (kPeakIsTheServers) {
    EXPECT_LT(peak_mb(server.pid()) - before, 64) << "refused bodies were taken into memory";
  }

  // One who may upload still can, and nothing stays behind in the temporary folder.
  auto stored = server.upload("/documenti/documenti", {}, "nota.txt", std::string(3 * 1024 * 1024, 'n'), filer);
  EXPECT_EQ(stored.status, 201) << stored.body.substr(0, 300);
  EXPECT_TRUE(fs::is_empty(server.state_dir() + "/tmp"));
}

TEST(Limits, AnExportOfTwoMillionCellsStaysSmallInMemoryAndOneCellMoreIsRefused) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string token = server.user_with("lettore", {});
  const Headers auth = {{"Authorization", "Bearer " + token}};
  // Rows of ten cells, texts and numbers, as a list screen exports them; then the same plus one.
  std::string rows;
  rows.reserve(40 * 1024 * 1024);
  for (int r = 0; r < 200'000; ++r) {
    std::string n = std::to_string(r);
    rows += (r ? ",[\"" : "[\"") + n + "\"," + n + ",1.5,true,null,\"abc\",\"r" + n + "\"," + n + ",\"x\"," + n + "]";
  }
  const std::string head = R"({"file_name":"grande","sheets":[{"name":"Dati","rows":[)";
  reset_peak(server.pid());
  long before = peak_mb(server.pid());
  auto whole = server.request("POST", "/api/export/xlsx", head + rows + "]}]}", auth);
  ASSERT_EQ(whole.status, 200) << whole.body.substr(0, 300);
  EXPECT_EQ(whole.body.substr(0, 2), "PK");
  // Read into a JSON tree and written as one sheet held whole, it took over 400 MB.
  if (kPeakIsTheServers) {
    EXPECT_LT(peak_mb(server.pid()) - before, 200);
  }

  reset_peak(server.pid());
  before = peak_mb(server.pid());
  auto over = server.request("POST", "/api/export/xlsx", head + rows + ",[0]]}]}", auth);
  EXPECT_EQ(over.status, 413) << over.body;
  EXPECT_EQ(over.error(), "payload_too_large");
  if (kPeakIsTheServers) {
    EXPECT_LT(peak_mb(server.pid()) - before, 200);
  }
  EXPECT_TRUE(fs::is_empty(server.state_dir() + "/tmp"));
}

TEST(Limits, AStopEndsIdleConnectionsAndEventStreamsWithoutWaitingForThem) {
  KELDRA_SKIP_WITHOUT_DATABASE();
  TestServer server;
  std::string token = server.user_with("lettore", {});
  EventReader stream(server.port(), token);
  ASSERT_TRUE(stream.wait_for(": connected", 5000));
  // A keep-alive connection left idle after one request.
  int idle = open_idle_connection(server.port());
  std::string req = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(idle, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  char buf[4096];
  ASSERT_GT(::recv(idle, buf, sizeof buf, 0), 0);

  auto start = std::chrono::steady_clock::now();
  server.stop();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the stop waited for connections that had nothing to finish";
  EXPECT_TRUE(stream.wait_closed(1000));
  EXPECT_EQ(::recv(idle, buf, sizeof buf, 0), 0);  // closed, nothing more sent
  ::close(idle);
}

}  // namespace
}  // namespace keldra::test

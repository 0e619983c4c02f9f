// Limits that protect the server as a whole rather than one route's input: open connections, and
// how long a stop may take.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "api/harness.hpp"

namespace keldra::test {
namespace {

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
  EventReader stream(server.port(), token);  // a stream holds its connection like any other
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

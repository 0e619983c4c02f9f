/*
 * Starts a server program as a child process and waits until it accepts TCP connections on a
 * loopback port. start forks and execs the program, then polls the port every 50 ms until the
 * deadline. A child that never listens is killed and reaped, and pid_ goes back to -1. stop sends
 * SIGTERM and reaps, and running() only reads pid_.
 */
#include "api/peer_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace keldra::test {
namespace {

sockaddr_in loopback(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool accepts(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. Once the
// socket closes, another process may take that port.
unsigned short free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

void PeerProcess::start(const std::vector<std::string>& argv, unsigned short port, const std::string& error_log,
                        std::chrono::milliseconds wait) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  // This runs only in the child. If execv fails, the child exits with 127 through _exit.
  if (pid == 0) {
    if (!error_log.empty())
      if (FILE* f = std::freopen(error_log.c_str(), "w", stderr)) (void)f;
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
  auto until = std::chrono::steady_clock::now() + wait;
  while (!accepts(port) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A final check after the deadline. A program that never listens is killed and reaped, so
  // running() reports false.
  if (!accepts(port)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void PeerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace keldra::test

#pragma once
// A real server program that a test starts privately (a WebDAV or CalDAV peer): on a free
// loopback port, stopped when destroyed.
#include <chrono>
#include <string>
#include <vector>

namespace keldra::test {

// A loopback port nobody listens on at the moment of asking.
unsigned short free_loopback_port();

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Runs `argv` (its standard error into `error_log` unless that is empty) and waits at most
  // `wait` for 127.0.0.1:`port` to accept; a program that does not get there is killed.
  void start(const std::vector<std::string>& argv, unsigned short port, const std::string& error_log,
             std::chrono::milliseconds wait);
  // SIGTERM, then waits for the program to end.
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
};

}  // namespace keldra::test

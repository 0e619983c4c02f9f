/*
 * Starts the peer CalDAV server as a child process on a free loopback port, with its data and log
 * under a fresh temporary folder, and deletes that folder on destruction. If the binary is missing
 * or the folder cannot be made, the constructor returns without starting anything and dir_ stays
 * empty.
 */
#include "api/xandikos_peer.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keldra::test {

namespace fs = std::filesystem;

bool XandikosPeer::installed() { return ::access(kBinary, X_OK) == 0; }

XandikosPeer::XandikosPeer() {
  if (!installed()) return;
  // mkdtemp replaces the six X with a unique suffix, so concurrent test runs get separate folders.
  char tmpl[] = "/tmp/keldra-xandikos-XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  dir_ = tmpl;
  port_ = free_loopback_port();
  process_.start({kBinary, "--defaults", "-d", dir_ + "/data", "-l", "127.0.0.1", "-p", std::to_string(port_)}, port_,
                 dir_ + "/log", std::chrono::seconds(20));
}

XandikosPeer::~XandikosPeer() {
  process_.stop();
  // The error_code overload of remove_all keeps a failed removal from throwing out of the
  // destructor.
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string XandikosPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string XandikosPeer::calendar() const { return url() + "/user/calendars/calendar/"; }

std::string XandikosPeer::log() const {
  std::ifstream in(dir_ + "/log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace keldra::test

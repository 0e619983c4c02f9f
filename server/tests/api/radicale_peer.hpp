#pragma once
// A real CalDAV server for the calendar synchronisation tests: Radicale, started privately on an
// ephemeral loopback port with a temporary storage folder and an htpasswd user. Stopped (and its
// folder removed) when destroyed. `request` speaks to it directly, as another calendar program would.
#include <string>
#include <vector>

#include "api/peer_process.hpp"
#include "core/http_client.hpp"

namespace keldra::test {

class RadicalePeer {
 public:
  struct Options {
    std::string user = "anna";
    std::string password = "app-password-7";
  };
  static constexpr const char* kBinary = "/usr/bin/radicale";

  RadicalePeer() : RadicalePeer(Options{}) {}
  explicit RadicalePeer(Options options);
  ~RadicalePeer();
  RadicalePeer(const RadicalePeer&) = delete;
  RadicalePeer& operator=(const RadicalePeer&) = delete;

  static bool installed();
  bool running() const { return process_.running(); }
  std::string url() const;  // http://127.0.0.1:<port>
  const Options& options() const { return options_; }
  std::string log() const;

  // A request as the account's user; `path` is a path or a whole address.
  http_client::Reply request(const std::string& method, const std::string& path, const std::string& body = {},
                             std::vector<std::string> headers = {}) const;
  // The event files of a calendar (address -> ETag).
  std::vector<std::pair<std::string, std::string>> members(const std::string& calendar_url) const;

 private:
  Options options_;
  std::string dir_;
  unsigned short port_ = 0;
  PeerProcess process_;
};

}  // namespace keldra::test

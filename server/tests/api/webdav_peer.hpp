#pragma once
// A real WebDAV server for the document storage tests, started privately on an ephemeral loopback
// port in a temporary folder with Basic authentication: Apache with mod_dav (the default), or
// rclone's WebDAV server, an unrelated implementation for the moves between stores. Stopped (and
// its folder removed) when destroyed.
#include <cstddef>
#include <string>
#include <vector>

#include "api/peer_process.hpp"

namespace keldra::test {

class WebDavPeer {
 public:
  enum class Server { kApache, kRclone };
  struct Options {
    Server server = Server::kApache;
    std::string user = "archivio";
    std::string password = "app-password-1";
    // Request bodies larger than this are refused with 413 (0: no limit; Apache only).
    std::size_t max_upload = 0;
  };
  WebDavPeer() : WebDavPeer(Options{}) {}
  explicit WebDavPeer(Options options);
  ~WebDavPeer();
  WebDavPeer(const WebDavPeer&) = delete;
  WebDavPeer& operator=(const WebDavPeer&) = delete;

  bool running() const { return process_.running(); }
  std::string url() const;                              // http://127.0.0.1:<port>
  const std::string& folder() const { return files_; }  // what the server serves
  const Options& options() const { return options_; }
  std::string log() const;  // its error log
  // The requests it received, one line each ("PUT /Keldra/a.pdf HTTP/1.1 201"; Apache only).
  std::string requests() const;
  // Stops it, so that it is down while the test goes on (its folder stays), and starts it again.
  void stop() { process_.stop(); }
  void restart();

 private:
  Options options_;
  std::string dir_, files_;
  unsigned short port_ = 0;
  std::vector<std::string> argv_;
  std::string error_log_;
  PeerProcess process_;
};

}  // namespace keldra::test

#pragma once
// A real WebDAV server for the document storage tests: Apache with mod_dav, started privately on
// an ephemeral loopback port with a generated configuration in a temporary folder, Basic
// authentication from an htpasswd file. Stopped (and its folder removed) when destroyed.
#include <cstddef>
#include <string>

#include "api/peer_process.hpp"

namespace keldra::test {

class WebDavPeer {
 public:
  struct Options {
    std::string user = "archivio";
    std::string password = "app-password-1";
    // Request bodies larger than this are refused with 413 (0: no limit).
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

 private:
  Options options_;
  std::string dir_, files_;
  unsigned short port_ = 0;
  PeerProcess process_;
};

}  // namespace keldra::test

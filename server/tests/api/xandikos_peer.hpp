#pragma once
// A second real CalDAV server for the synchronisation tests, of another make than Radicale: Xandikos,
// started privately on an ephemeral loopback port with a temporary folder, one principal (/user/)
// and its default calendar. It asks for no password (it leaves that to a proxy in front of it);
// the credentials the synchronisation sends are simply not looked at.
#include <string>

#include "api/peer_process.hpp"

namespace keldra::test {

class XandikosPeer {
 public:
  static constexpr const char* kBinary = "/usr/bin/xandikos";

  XandikosPeer();
  ~XandikosPeer();
  XandikosPeer(const XandikosPeer&) = delete;
  XandikosPeer& operator=(const XandikosPeer&) = delete;

  static bool installed();
  bool running() const { return process_.running(); }
  std::string url() const;       // http://127.0.0.1:<port>
  std::string calendar() const;  // the default calendar's address
  std::string log() const;

 private:
  std::string dir_;
  unsigned short port_ = 0;
  PeerProcess process_;
};

}  // namespace keldra::test

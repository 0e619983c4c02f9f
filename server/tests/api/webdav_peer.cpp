#include "api/webdav_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace keldra::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";

unsigned short free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

WebDavPeer::WebDavPeer(Options options) : options_(std::move(options)) {
  char tmpl[] = "/tmp/keldra-webdav-XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  dir_ = tmpl;
  files_ = dir_ + "/files";
  fs::create_directories(files_);
  fs::create_directories(dir_ + "/lock");
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  std::string htpasswd = dir_ + "/htpasswd";
  std::string cmd = "htpasswd -bcB '" + htpasswd + "' '" + options_.user + "' '" + options_.password + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return;
  // Apache refuses to serve as root: under root it serves as www-data, which must own its folders.
  bool root = ::geteuid() == 0;
  if (root) {
    if (passwd* pw = ::getpwnam("www-data")) {
      for (const auto& p : {files_, dir_ + "/lock"})
        if (::chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
    }
  }
  port_ = free_port();
  std::ofstream conf(dir_ + "/httpd.conf");
  conf << "ServerRoot \"" << dir_ << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\n"
       << "PidFile " << dir_ << "/httpd.pid\nDefaultRuntimeDir " << dir_ << "\nErrorLog " << dir_ << "/error.log\n"
       << "LogLevel warn\n";
  if (root) conf << "User www-data\nGroup www-data\n";
  for (const char* m : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs"})
    conf << "LoadModule " << m << "_module " << kModules << "/mod_" << m << ".so\n";
  conf << "DAVLockDB " << dir_ << "/lock/davlock\nDocumentRoot " << files_ << "\n<Directory " << files_ << ">\n"
       << "  Dav On\n  AuthType Basic\n  AuthName \"archivio\"\n  AuthUserFile " << htpasswd << "\n"
       << "  Require valid-user\n";
  if (options_.max_upload > 0) conf << "  LimitRequestBody " << options_.max_upload << "\n";
  conf << "</Directory>\n";
  conf.close();

  pid_t pid = ::fork();
  if (pid == 0) {
    std::string config = dir_ + "/httpd.conf";
    ::execl(kApache, kApache, "-f", config.c_str(), "-DFOREGROUND", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  for (int i = 0; i < 100 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!accepts(port_)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

WebDavPeer::~WebDavPeer() {
  if (pid_ > 0) {
    // SIGTERM to the parent stops its children too (a graceful stop would wait for idle connections).
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string WebDavPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string WebDavPeer::log() const {
  std::ifstream in(dir_ + "/error.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace keldra::test

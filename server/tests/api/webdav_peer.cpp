/*
 * Builds and runs a throwaway WebDAV server for tests. The constructor makes a private temporary
 * folder and picks a loopback port. It then either prepares an rclone command line, or writes an
 * htpasswd file and an Apache config, and starts the process through restart. argv_, port_ and
 * dir_ are fixed at construction, so stop and restart bring the same server back at the same URL
 * over the same files. The destructor stops the process before deleting the folder, and log and
 * requests read the files the server writes there.
 */
#include "api/webdav_peer.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keldra::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";

}  // namespace

WebDavPeer::WebDavPeer(Options options) : options_(std::move(options)) {
  char tmpl[] = "/tmp/keldra-webdav-XXXXXX";
  // If mkdtemp fails the peer stays empty: no folder, port 0 and no process, so running() reports
  // false.
  if (!::mkdtemp(tmpl)) return;
  dir_ = tmpl;
  files_ = dir_ + "/files";
  fs::create_directories(files_);
  fs::create_directories(dir_ + "/lock");
  // mkdtemp creates the folder for its owner only; opening it to group and others lets www-data
  // reach files and lock beneath it when Apache runs as root.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  port_ = free_loopback_port();
  if (options_.server == Server::kRclone) {
    // Directory entries are read afresh, so that what a test puts in the folder shows at once.
    argv_ = {"/usr/bin/rclone",  "serve",
             "webdav",           files_,
             "--addr",           "127.0.0.1:" + std::to_string(port_),
             "--user",           options_.user,
             "--pass",           options_.password,
             "--dir-cache-time", "0s",
             "--config",         dir_ + "/rclone.conf"};
    // Both servers use the same error.log path in dir_, which log() reads.
    error_log_ = dir_ + "/error.log";
    // rclone takes its credentials on the command line, so no htpasswd or Apache config is written
    // for it.
    restart();
    return;
  }
  std::string htpasswd = dir_ + "/htpasswd";
  std::string cmd =
      "htpasswd -bcB '" + htpasswd + "' '" + options_.user + "' '" + options_.password + "' >/dev/null 2>&1";
  // A failed htpasswd leaves the folder in place but starts nothing.
  if (std::system(cmd.c_str()) != 0) return;
  // Apache refuses to serve as root: under root it serves as www-data, which must own its folders.
  bool root = ::geteuid() == 0;
  if (root) {
    // Without a www-data account the folders keep their owner and setup goes on.
    if (passwd* pw = ::getpwnam("www-data")) {
      for (const auto& p : {files_, dir_ + "/lock"})
        if (::chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
    }
  }
  std::ofstream conf(dir_ + "/httpd.conf");
  conf << "ServerRoot \"" << dir_ << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\n"
       << "PidFile " << dir_ << "/httpd.pid\nDefaultRuntimeDir " << dir_ << "\nErrorLog " << dir_ << "/error.log\n"
       << "LogLevel warn\nCustomLog " << dir_ << "/access.log \"%r %>s\"\n";
  if (root) conf << "User www-data\nGroup www-data\n";
  for (const char* m :
       {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav", "dav_fs"})
    conf << "LoadModule " << m << "_module " << kModules << "/mod_" << m << ".so\n";
  conf << "DAVLockDB " << dir_ << "/lock/davlock\nDocumentRoot " << files_ << "\n<Directory " << files_ << ">\n"
       << "  Dav On\n  AuthType Basic\n  AuthName \"archivio\"\n  AuthUserFile " << htpasswd << "\n"
       << "  Require valid-user\n";
  // With 0, no LimitRequestBody line is written and Apache's own limit applies.
  if (options_.max_upload > 0) conf << "  LimitRequestBody " << options_.max_upload << "\n";
  conf << "</Directory>\n";
  // Closing flushes the config before Apache reads it in restart.
  conf.close();

  argv_ = {kApache, "-f", dir_ + "/httpd.conf", "-DFOREGROUND"};
  restart();
}

void WebDavPeer::restart() {
  // Stopping first frees the port, which the new process reuses with the same argv_.
  process_.stop();
  process_.start(argv_, port_, error_log_, std::chrono::seconds(10));
}

WebDavPeer::~WebDavPeer() {
  // SIGTERM to the parent stops its children too (a graceful stop would wait for idle connections).
  process_.stop();
  // dir_ is empty only when mkdtemp failed; the error_code overload keeps a removal failure from
  // throwing out of the destructor.
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string WebDavPeer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

namespace {

// A file that was never written reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string WebDavPeer::log() const { return read_file(dir_ + "/error.log"); }

// Only Apache writes access.log, through the CustomLog format "%r %>s": the request line and then
// the final status.
std::string WebDavPeer::requests() const { return read_file(dir_ + "/access.log"); }

}  // namespace keldra::test

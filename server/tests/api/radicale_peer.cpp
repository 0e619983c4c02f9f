/*
 * Starts a private Radicale server in a fresh temporary folder and gives tests a way to talk to it
 * over HTTP. The constructor writes a plain-text htpasswd file and a config that binds the
 * loopback port and points storage at the folder's `collections`, then launches the binary through
 * `process_`. The destructor stops the process and then deletes the folder. `request` signs each
 * call as the configured user and resolves relative paths against `url()`. `members` builds on it
 * with a Depth 1 PROPFIND.
 */
#include "api/radicale_peer.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules/calendar/caldav.hpp"

namespace keldra::test {

namespace fs = std::filesystem;

bool RadicalePeer::installed() { return ::access(kBinary, X_OK) == 0; }

RadicalePeer::RadicalePeer(Options options) : options_(std::move(options)) {
  // When the binary is absent or mkdtemp fails, construction stops here with `dir_` empty and
  // `port_` 0, so the process is never started.
  if (!installed()) return;
  char tmpl[] = "/tmp/keldra-radicale-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX of `tmpl` in place, so `tmpl` then holds the folder it
  // created.
  if (!::mkdtemp(tmpl)) return;
  dir_ = tmpl;
  fs::create_directories(dir_ + "/collections");
  {
    std::ofstream users(dir_ + "/users");
    users << options_.user << ":" << options_.password << "\n";
  }
  // The port is taken before the config is written, because the config's `hosts` line names it.
  port_ = free_loopback_port();
  {
    std::ofstream conf(dir_ + "/config");
    conf << "[server]\nhosts = 127.0.0.1:" << port_ << "\n"
         << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << dir_ << "/users\nhtpasswd_encryption = plain\n"
         << "delay = 0\n"
         << "[storage]\nfilesystem_folder = " << dir_ << "/collections\n"
         << "[rights]\ntype = owner_only\n"
         << "[logging]\nlevel = warning\nmask_passwords = True\n";
  }
  // The server's log goes to `dir_/log`, which is the file `log()` reads back.
  process_.start({kBinary, "-C", dir_ + "/config"}, port_, dir_ + "/log", std::chrono::seconds(10));
}

RadicalePeer::~RadicalePeer() {
  process_.stop();
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }
}

std::string RadicalePeer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string RadicalePeer::log() const {
  std::ifstream in(dir_ + "/log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

http_client::Reply RadicalePeer::request(const std::string& method, const std::string& path, const std::string& body,
                                         std::vector<std::string> headers) const {
  // `call` holds only a pointer to these credentials, so they must outlive the `perform` call
  // below.
  http_client::Credentials credentials{options_.user, options_.password};
  http_client::Call call{.method = method,
                         .url = path.rfind("http", 0) == 0 ? path : url() + path,
                         .headers = std::move(headers),
                         .credentials = &credentials};
  if (!body.empty()) call.body = body;
  return http_client::perform(call);
}

std::vector<std::pair<std::string, std::string>> RadicalePeer::members(const std::string& calendar_url) const {
  auto r = request("PROPFIND", calendar_url,
                   "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>",
                   {"Depth: 1", "Content-Type: application/xml"});
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : calendar::caldav::parse_multistatus(r.body).entries) {
    std::string href = http_client::resolve(calendar_url, e.href);
    // A Depth 1 reply also lists the collection itself; its entry is dropped by comparing
    // normalised keys.
    if (calendar::caldav::href_key(href) == calendar::caldav::href_key(calendar_url)) continue;
    if (e.props_ok && !e.etag.empty()) out.emplace_back(href, e.etag);
  }
  return out;
}

}  // namespace keldra::test

#pragma once
// Server configuration: the environment first, then KEY=value lines of a file
// (KELDRA_CONFIG_FILE, or keldra.conf in the state folder), then defaults.
#include <string>
#include <utility>
#include <vector>

namespace keldra {

struct Config {
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 8080;
  std::string state_dir;
  // Temporary files while they are needed (uploads being received, workbooks): <state>/tmp.
  std::string temp_dir;
  std::string database_url;  // sqlite:<path> or postgresql://…
  std::string secret_key_file;
  std::string ui_dir;  // optional: serve the built interface at "/"
  std::string initial_admin_password;
  std::string project_name = "Keldra";
  std::string port_file;  // optional: the bound port is written here (tests use port 0)
  int threads = 2;
  int workers = 2;  // threads for long work: documents, workbooks
  // threads for database work, each holding at most one connection; 0: chosen for the backend
  // (SQLite: twice the I/O threads, at least 4; PostgreSQL: 16)
  int database_workers = 0;
  // A session ends after this long without requests, and in any case after the absolute lifetime.
  int session_idle_minutes = 12 * 60;
  int session_lifetime_hours = 7 * 24;
  // Event streams send a keep-alive this often and re-check their session each time.
  int event_keepalive_seconds = 20;
  // Open connections, event streams included; those beyond are refused with 503.
  int max_connections = 1000;
  // Open connections from one client address; 0: no cap of its own (behind a reverse proxy).
  int max_connections_per_address = 64;
  // Time for a request's header block (from a new connection's start, or its first byte).
  int header_timeout_seconds = 10;
  // Browser origins allowed to call the API; empty means any (bearer tokens, no cookies).
  std::vector<std::string> cors_origins;
  // Label printers: ports added to the built-in allowlist (inclusive ranges), and whether a printer
  // may sit at a loopback, link-local or multicast address (only tests with a local listener need it).
  std::vector<std::pair<int, int>> label_printer_ports;
  bool label_printer_local_hosts = false;
  // Whether calendar and document-storage servers may sit at loopback, link-local or private
  // addresses (a server in the company network, the tests' local peers).
  bool peer_private_hosts = false;

  static Config load();
};

}  // namespace keldra

/*
 * Builds the server's Config from environment variables, an optional KEY=value file and built-in
 * defaults, and creates the state and temporary folders along the way. The file is located first
 * (KELDRA_CONFIG_FILE, else keldra.conf in the folder named by KELDRA_STATE_DIR) and read whole
 * into a map. Each setting is then looked up through one helper that prefers a non-empty
 * environment variable over the file. Numbers, flags, lists and port ranges go through small
 * parsers that throw std::runtime_error naming the setting, so a bad value stops start-up instead
 * of falling back to a default.
 */
#include "core/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

namespace keldra {
namespace {

std::map<std::string, std::string> read_file(const std::string& path) {
  std::map<std::string, std::string> out;
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the result
  // is an empty map rather than an error.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    // Only lines whose first non-blank character is '#' are comments; a '#' later in the line
    // stays part of the value.
    if (start == std::string::npos || line[start] == '#') continue;
    auto eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(start, eq - start);
    // The value keeps its leading blanks and everything after the first '=', so "A = b=c" gives
    // key "A" and value " b=c".
    std::string value = line.substr(eq + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    // A key given twice keeps its last value.
    out[key] = value;
  }
  return out;
}

std::string read_secret_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string value;
  // Only the first line counts, so a secret written with a trailing newline reads without it.
  std::getline(in, value);
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

int to_int(const std::string& key, const std::string& value) {
  try {
    std::size_t used = 0;
    // stoi throws when there are no digits or the value is out of int range; both land in the
    // catch and give the same error as trailing text, such as "12a", where used is 2.
    int v = std::stoi(value, &used);
    if (used == value.size()) return v;
  } catch (...) {
  }
  throw std::runtime_error("setting " + key + " must be a whole number, not \"" + value + "\"");
}

std::vector<std::string> comma_list(const std::string& v) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The <= test lets an empty string or a trailing comma produce a final empty item, which is then
  // dropped: "a, ,b," gives ["a", "b"], and "" gives nothing.
  while (pos <= v.size()) {
    auto comma = v.find(',', pos);
    std::string item = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

// "9200" or "9200-9209".
std::pair<int, int> port_range(const std::string& key, const std::string& item) {
  auto dash = item.find('-');
  int first = to_int(key, item.substr(0, dash));
  // "9200" gives {9200, 9200} and "9200-9209" gives {9200, 9209}; "9209-9200" is refused, and so
  // is "-9200", because the part before the dash is empty.
  int last = dash == std::string::npos ? first : to_int(key, item.substr(dash + 1));
  if (first < 1 || last > 65535 || last < first)
    throw std::runtime_error("setting " + key + ": \"" + item + "\" is not a port or a range of ports 1-65535");
  return {first, last};
}

bool to_flag(const std::string& key, const std::string& value) {
  // Only these exact, case-sensitive spellings are accepted; "True" or "on" throw.
  if (value == "true" || value == "1" || value == "yes") return true;
  if (value == "false" || value == "0" || value == "no") return false;
  throw std::runtime_error("setting " + key + " must be true or false, not \"" + value + "\"");
}

}  // namespace

Config Config::load() {
  Config c;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    // An empty variable reads the same as an unset one, so the lookup falls through to the file.
    return v ? v : "";
  };
  std::string state = env("KELDRA_STATE_DIR");
  std::string file = env("KELDRA_CONFIG_FILE");
  // keldra.conf in the state folder is looked for only when KELDRA_STATE_DIR comes from the
  // environment; otherwise the state folder can itself be named in the file given by
  // KELDRA_CONFIG_FILE.
  if (file.empty() && !state.empty() && std::filesystem::exists(state + "/keldra.conf")) file = state + "/keldra.conf";
  std::map<std::string, std::string> from_file = file.empty() ? std::map<std::string, std::string>{} : read_file(file);
  auto get = [&](const char* name) -> std::string {
    std::string v = env(name);
    if (!v.empty()) return v;
    auto it = from_file.find(name);
    return it == from_file.end() ? "" : it->second;
  };

  c.state_dir = state.empty() ? get("KELDRA_STATE_DIR") : state;
  if (c.state_dir.empty()) c.state_dir = "./state";
  // create_directories does nothing when the folder exists and throws when it cannot be made.
  std::filesystem::create_directories(c.state_dir);
  c.temp_dir = c.state_dir + "/tmp";
  std::filesystem::create_directories(c.temp_dir);

  if (std::string listen = get("KELDRA_LISTEN"); !listen.empty()) {
    // The last colon splits host from port, so an IPv6 host keeps its colons: "[::1]:8080" gives
    // host "::1" once the brackets are removed, and port 8080.
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("KELDRA_LISTEN must be host:port");
    c.listen_host = listen.substr(0, colon);
    if (c.listen_host.size() > 2 && c.listen_host.front() == '[') c.listen_host = c.listen_host.substr(1, c.listen_host.size() - 2);
    int port = to_int("KELDRA_LISTEN", listen.substr(colon + 1));
    // Port 0 is accepted, so the system picks a free port.
    if (port < 0 || port > 65535) throw std::runtime_error("KELDRA_LISTEN port out of range");
    c.listen_port = static_cast<unsigned short>(port);
  }

  c.database_url = get("DATABASE_URL");
  if (c.database_url.empty()) {
    // A URL given directly wins over a file that holds one; the file form keeps the URL out of the
    // environment.
    if (std::string f = get("DATABASE_URL_FILE"); !f.empty()) c.database_url = read_secret_file(f);
  }
  // With neither a URL nor a file, an SQLite database in the state folder is used.
  if (c.database_url.empty()) c.database_url = "sqlite:" + c.state_dir + "/keldra.db";

  c.secret_key_file = get("KELDRA_SECRET_KEY_FILE");
  if (c.secret_key_file.empty()) {
    // A systemd credential when the service has one, else a key of our own in the state folder.
    std::string creds = env("CREDENTIALS_DIRECTORY");
    // CREDENTIALS_DIRECTORY is read only from the environment, never from the file.
    if (!creds.empty() && std::filesystem::exists(creds + "/keldra-secret-key"))
      c.secret_key_file = creds + "/keldra-secret-key";
    else
      c.secret_key_file = c.state_dir + "/secret.key";
  }
  c.ui_dir = get("KELDRA_UI_DIR");
  c.initial_admin_password = get("KELDRA_INITIAL_ADMIN_PASSWORD");
  if (std::string v = get("KELDRA_PROJECT_NAME"); !v.empty()) c.project_name = v;
  c.port_file = get("KELDRA_PORT_FILE");
  unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; either way there are at least 2
  // threads, so 8 cores give 8 and 1 core gives 2. An explicit KELDRA_THREADS may go down to 1.
  c.threads = std::max(2, static_cast<int>(hw ? hw : 2));
  if (std::string v = get("KELDRA_THREADS"); !v.empty()) c.threads = std::max(1, to_int("KELDRA_THREADS", v));
  if (std::string v = get("KELDRA_WORKERS"); !v.empty()) c.workers = std::max(1, to_int("KELDRA_WORKERS", v));
  if (std::string v = get("KELDRA_DB_WORKERS"); !v.empty())
    c.database_workers = std::max(1, to_int("KELDRA_DB_WORKERS", v));
  if (std::string v = get("KELDRA_SESSION_IDLE_MINUTES"); !v.empty())
    c.session_idle_minutes = std::max(1, to_int("KELDRA_SESSION_IDLE_MINUTES", v));
  if (std::string v = get("KELDRA_SESSION_LIFETIME_HOURS"); !v.empty())
    c.session_lifetime_hours = std::max(1, to_int("KELDRA_SESSION_LIFETIME_HOURS", v));
  if (std::string v = get("KELDRA_EVENT_KEEPALIVE_SECONDS"); !v.empty())
    c.event_keepalive_seconds = std::max(1, to_int("KELDRA_EVENT_KEEPALIVE_SECONDS", v));
  if (std::string v = get("KELDRA_MAX_CONNECTIONS"); !v.empty())
    c.max_connections = std::max(1, to_int("KELDRA_MAX_CONNECTIONS", v));
  if (std::string v = get("KELDRA_MAX_CONNECTIONS_PER_ADDRESS"); !v.empty())
    c.max_connections_per_address = std::max(0, to_int("KELDRA_MAX_CONNECTIONS_PER_ADDRESS", v));
  if (std::string v = get("KELDRA_HEADER_TIMEOUT_SECONDS"); !v.empty())
    c.header_timeout_seconds = std::max(1, to_int("KELDRA_HEADER_TIMEOUT_SECONDS", v));
  c.cors_origins = comma_list(get("KELDRA_CORS_ORIGINS"));
  for (const auto& item : comma_list(get("KELDRA_LABEL_PRINTER_PORTS")))
    c.label_printer_ports.push_back(port_range("KELDRA_LABEL_PRINTER_PORTS", item));
  if (std::string v = get("KELDRA_LABEL_PRINTER_LOCAL_HOSTS"); !v.empty())
    c.label_printer_local_hosts = to_flag("KELDRA_LABEL_PRINTER_LOCAL_HOSTS", v);
  if (std::string v = get("KELDRA_PEER_PRIVATE_HOSTS"); !v.empty())
    c.peer_private_hosts = to_flag("KELDRA_PEER_PRIVATE_HOSTS", v);
  return c;
}

}  // namespace keldra

// keldra-server: serves the API (default), or runs one administrative command.
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "core/api_error.hpp"
#include "core/audit.hpp"
#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/log.hpp"
#include "core/scheduler.hpp"
#include "core/sessions.hpp"
#include "core/services.hpp"
#include "core/users.hpp"
#include "db/migrations.hpp"
#include "http/router.hpp"
#include "modules/demo/demo.hpp"
#include "modules/module.hpp"
#include "request/dispatcher.hpp"

namespace keldra {
namespace {

// The usage text is printed to standard output for help, and to standard error, with exit code 2,
// when the command is not recognised.
constexpr const char* kUsage = R"(usage:
  keldra-server [serve] [--demo]       serve the API (--demo fills an empty database with demo data)
  keldra-server migrate                apply pending database migrations and exit
  keldra-server user add NAME [--password-file FILE] [--permission CODE]... [--superuser]
                         [--admin-operational] [--company-id ID] [--first-name X] [--last-name X]
  keldra-server user reset-password NAME [--password-file FILE]
  keldra-server user reset-totp NAME   remove the authenticator and end the user's sessions
  keldra-server user disable NAME      refuse sign-in and end the user's sessions
  keldra-server user enable NAME       allow sign-in again
  keldra-server company add NAME       create another company (prints its id)
  keldra-server setting set KEY VALUE  (e.g. maintenance_mode true)
  keldra-server routes                 print the route table with each route's access rule (JSON)
  keldra-server audit verify
Passwords are read from the file given, or else from standard input (first line).
Configuration comes from the environment (KELDRA_LISTEN, KELDRA_STATE_DIR, DATABASE_URL, ...).
)";

// Options keep command-line order, and a repeated option stays as separate entries, so
// --permission can be given many times.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // --name value, or --flag ""
  // True if the option appears at all, even when it took a value.
  bool flag(std::string_view name) const {
    for (auto& [k, v] : options)
      if (k == name) return true;
    return false;
  }
  // Returns the value of the first occurrence only, or an empty string when the option is absent
  // or came last on the line with nothing after it.
  std::string value(std::string_view name) const {
    for (auto& [k, v] : options)
      if (k == name) return v;
    return {};
  }
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (auto& [k, v] : options)
      if (k == name) out.push_back(v);
    return out;
  }
};

// Any argument starting with "--" is an option; only the three names in kFlags never take a value,
// so every other option takes the next argument as its value, even when that argument starts with
// "--" itself.
Args parse_args(int argc, char** argv) {
  static const std::vector<std::string> kFlags = {"--demo", "--superuser", "--admin-operational"};
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    if (s.rfind("--", 0) == 0) {
      // An option at the very end of argv gets an empty value instead of reading past argc.
      if (std::find(kFlags.begin(), kFlags.end(), s) != kFlags.end() || i + 1 >= argc)
        a.options.emplace_back(s, "");
      else
        a.options.emplace_back(s, argv[++i]);
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// With --password-file only the file's first line is used; a missing or unreadable file throws
// instead of falling back to standard input.
std::string read_password(const Args& args) {
  std::string file = args.value("--password-file");
  std::string line;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::getline(in, line);
  } else {
    // The prompt goes to standard error and only to a terminal, so piped input and standard output
    // stay free of it.
    if (isatty(STDIN_FILENO)) std::cerr << "password: " << std::flush;
    std::getline(std::cin, line);
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

void write_private_file(const std::string& path, const std::string& text) {
  // Mode 0600 applies when the file is created; O_TRUNC replaces an existing file's contents.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  // A single write call, so a short write counts as a failure just like an error.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// The actor recorded on every audit entry that a command-line action writes.
AuditActor cli_actor() { return AuditActor{std::nullopt, "cli", std::nullopt, "CLI", "local", "cli"}; }

// The default company and the first superuser, on an empty database.
void first_start(Services& s) {
  // The count check and the user creation share one transaction, and nothing is created unless
  // users is empty, so a restart does not add a second admin.
  auto conn = s.database->acquire();
  db::Transaction tx(*conn);
  std::int64_t company = default_company_id(*conn);
  auto users = conn->query("SELECT COUNT(*) FROM users");
  if (users.first().integer(0) == 0) {
    NewUser admin;
    admin.username = "admin";
    admin.first_name = "Amministratore";
    admin.is_superuser = true;
    admin.company_id = company;
    // An empty KELDRA_INITIAL_ADMIN_PASSWORD means a random 20-character password is generated and
    // shown; otherwise the configured one is used and never printed.
    bool generated = s.config.initial_admin_password.empty();
    admin.password = generated ? crypto::random_password(20) : s.config.initial_admin_password;
    std::int64_t id = create_user(*conn, s.permissions, admin);
    write_audit(*conn, AuditEntry{"CREATE", "users", "User", id, admin.username}, cli_actor());
    if (generated) {
      std::string path = s.config.state_dir + "/initial-admin-password";
      write_private_file(path, admin.password + "\n");
      std::cerr << "\n  First start: superuser \"admin\" created with password " << admin.password
                << "\n  (also written to " << path << ", readable only by its owner)\n\n";
    } else {
      log::info("first start: superuser \"admin\" created with the password from KELDRA_INITIAL_ADMIN_PASSWORD");
    }
  }
  tx.commit();
}

// The modules of this server, each after those it depends on.
const std::vector<const Module*>& modules() {
  // Built on the first call and reused afterwards, so every command sees the same dependency
  // order.
  static const std::vector<const Module*> ordered = in_dependency_order(registered_modules());
  return ordered;
}

// Every command calls this, so migrations and the first-start admin run for every command,
// including migrate itself.
std::unique_ptr<Services> open_services() {
  crypto::init();
  Config config = Config::load();
  auto database = db::Database::open(config.database_url);
  for (const auto& name : db::migrate(*database, migration_folders(modules()), now_utc_iso()))
    log::info("migration applied: " + name);
  // The audit chain key comes from this secret box, so the chain is set up only after the key file
  // is read and before first_start writes its first audit entry.
  auto secrets = crypto::SecretBox::from_file(config.secret_key_file, true);
  // The chain's key travels with the server key; its anchor stays in this process's state folder.
  configure_audit_chain(secrets.derive_key("keldra audit chain"), config.state_dir + "/audit-anchor");
  {
    auto conn = database->acquire();
    key_legacy_audit_chain(*conn);
  }
  auto services = std::make_unique<Services>(std::move(config), std::move(database), secrets);
  // Module permissions are registered before first_start, since create_user is given this
  // permission set.
  add_permissions(services->permissions, modules());
  first_start(*services);
  return services;
}

// Sessions that ended long ago are deleted; those of the last 180 days stay, as the sign-in
// history that tells a new address from a known one looks that far back from a session's start.
void add_core_jobs(Services& services) {
  scheduler::jobs().add({"core.sessions.cleanup", std::chrono::hours(6), [](Services& s) {
                           // Keeps 181 days plus one session lifetime, one day more than the
                           // 180-day history needs; with a 12-hour lifetime this is (4344 + 12)
                           // hours, or 15,681,600,000 ms.
                           std::int64_t keep_ms =
                               (181LL * 24 + s.config.session_lifetime_hours) * 3600 * 1000;
                           auto conn = s.database->acquire();
                           auto n = delete_sessions_ended_before(*conn, utc_iso(now_unix_millis() - keep_ms));
                           return std::to_string(n) + " sessioni eliminate";
                         }});
}

// Modules are installed and record readers checked before demo data is seeded and before the
// dispatcher is built over the finished router.
int serve(const Args& args) {
  auto services = open_services();
  Router router;
  add_core_jobs(*services);
  install_modules(router, *services, modules());
  check_record_readers(services->permissions);
  if (args.flag("--demo") && seed_demo(*services, router, modules())) log::info("demo data loaded");
  Dispatcher dispatcher(*services, router);
  http::TransportOptions options;
  options.host = services->config.listen_host;
  options.port = services->config.listen_port;
  options.threads = services->config.threads;
  options.workers = services->config.workers;
  // Twice the I/O threads: enough to keep the cores busy while queries wait, few enough that a
  // database on the same machine is not made to switch between more queries than it has cores
  // for (measured with bench/databases: on 2 cores, 4 beat 8 and 16 on PostgreSQL as on SQLite).
  // A database on another machine waits longer per query and may want more.
  options.database_workers = services->config.database_workers;
  // Zero means "not configured": 1 I/O thread gives 4 database workers, 3 give 6.
  if (options.database_workers == 0) options.database_workers = std::max(4, 2 * options.threads);
  options.event_keepalive_seconds = services->config.event_keepalive_seconds;
  options.max_connections = services->config.max_connections;
  options.max_connections_per_address = services->config.max_connections_per_address;
  options.header_timeout_seconds = services->config.header_timeout_seconds;
  options.temp_dir = services->config.temp_dir;
  // Runs with the port actually bound, which is what gets logged and written to the port file.
  options.on_listening = [&](unsigned short port) {
    log::info("keldra-server " KELDRA_VERSION " listening on http://" + options.host + ":" + std::to_string(port) +
              " (" + std::to_string(router.routes().size()) + " routes)");
    if (!services->config.port_file.empty()) {
      // Written to a temporary name and renamed into place, so anything polling the port file
      // never reads a half-written number.
      std::ofstream out(services->config.port_file + ".tmp");
      out << port << "\n";
      out.close();
      std::rename((services->config.port_file + ".tmp").c_str(), services->config.port_file.c_str());
    }
  };
  // The relay and scheduler start just before serving and stop in reverse order once http::serve
  // returns.
  services->relay.start(*services->database, services->events, forget_cached_sessions);
  scheduler::Runner runner(*services);
  runner.start();
  http::serve(options, dispatcher);
  runner.stop();
  services->relay.stop();
  log::info("stopped");
  return 0;
}

int user_command(const Args& args) {
  // Checked before open_services, so a missing name fails without opening the database.
  if (args.positional.size() < 3) throw std::invalid_argument("missing user name");
  const std::string& action = args.positional[1];
  const std::string& name = args.positional[2];
  auto services = open_services();
  auto conn = services->database->acquire();
  // Every user action and its audit entries commit together or not at all.
  db::Transaction tx(*conn);
  if (action == "add") {
    NewUser u;
    u.username = name;
    u.password = read_password(args);
    u.permissions = args.values("--permission");
    u.is_superuser = args.flag("--superuser");
    u.is_admin_operational = args.flag("--admin-operational");
    u.first_name = args.value("--first-name");
    u.last_name = args.value("--last-name");
    std::string company = args.value("--company-id");
    // A non-numeric --company-id makes std::stoll throw, which main reports as an error.
    u.company_id = company.empty() ? default_company_id(*conn) : std::stoll(company);
    std::int64_t id = create_user(*conn, services->permissions, u);
    AuditEntry e{"CREATE", "users", "User", id, name};
    write_audit(*conn, e, cli_actor());
    // A second entry records the permission grant, only when --permission was given.
    if (!u.permissions.empty()) write_audit(*conn, AuditEntry{"PERMISSION_CHANGE", "users", "User", id, name}, cli_actor());
    std::cout << "user " << name << " created (id " << id << ")\n";
  } else if (action == "reset-password" || action == "reset-totp" || action == "disable" || action == "enable") {
    auto id = find_user_id(*conn, name);
    if (!id) throw std::runtime_error("no user " + name);
    AuditEntry e{"UPDATE", "users", "User", *id, name};
    if (action == "reset-password") {
      set_password(*conn, *id, read_password(args));
      // Only asterisks are recorded, so the password never reaches the audit log.
      record_change(e, "password", "***", "***");
    } else if (action == "reset-totp") {
      reset_totp(*conn, *id);
      e.changes["authenticator"] = boost::json::object{{"before", "attivata"}, {"after", "azzerata"}};
    } else {
      bool active = action == "enable";
      set_user_active(*conn, *id, active);
      // Before is the opposite of the new state: disable records true to false.
      record_change(e, "is_active", !active, active);
    }
    write_audit(*conn, e, cli_actor());
    std::cout << action << " done for " << name << "\n";
  } else {
    throw std::invalid_argument("unknown user action " + action);
  }
  tx.commit();
  return 0;
}

int run(int argc, char** argv) {
  Args args = parse_args(argc, argv);
  // No positional argument means serve, so plain "keldra-server --demo" serves.
  std::string command = args.positional.empty() ? "serve" : args.positional[0];
  // --help anywhere on the line wins over any command.
  if (args.flag("--help") || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "serve") return serve(args);
  if (command == "migrate") {
    // Opening the services applies pending migrations; nothing else is needed.
    open_services();
    return 0;
  }
  if (command == "user") return user_command(args);
  if (command == "setting" && args.positional.size() == 4 && args.positional[1] == "set") {
    auto services = open_services();
    auto conn = services->database->acquire();
    // A single call with no explicit transaction and no audit entry here.
    services->settings.set(*conn, args.positional[2], args.positional[3]);
    std::cout << args.positional[2] << " = " << args.positional[3] << "\n";
    return 0;
  }
  if (command == "company" && args.positional.size() == 3 && args.positional[1] == "add") {
    auto services = open_services();
    auto conn = services->database->acquire();
    db::Transaction tx(*conn);
    std::int64_t id = create_company(*conn, args.positional[2], false);
    write_audit(*conn, AuditEntry{"CREATE", "users", "Company", id, args.positional[2]}, cli_actor());
    tx.commit();
    std::cout << id << "\n";
    return 0;
  }
  if (command == "routes") {
    auto services = open_services();
    Router router;
    install_modules(router, *services, modules());
    check_record_readers(services->permissions);
    boost::json::array out;
    for (const auto& r : router.routes()) {
      // Indexed by the access kind's integer value, so this order must match that enumeration's
      // order.
      static const char* kKinds[] = {"public", "signed_in", "permission", "superuser"};
      boost::json::object route{{"method", r.method},
                                {"path", r.pattern},
                                {"access", kKinds[static_cast<int>(r.access.kind)]},
                                {"permission", r.access.permission}};
      // Codes that open the route as well (whoever prints reads the printers).
      if (!r.access.also.empty()) {
        boost::json::array also;
        for (const auto& code : r.access.also) also.emplace_back(code);
        route["also"] = std::move(also);
      }
      out.push_back(std::move(route));
    }
    std::cout << boost::json::serialize(out) << "\n";
    return 0;
  }
  if (command == "audit" && args.positional.size() == 2 && args.positional[1] == "verify") {
    auto services = open_services();
    auto conn = services->database->acquire();
    auto v = verify_audit_chain(*conn);
    // Only a warning: verification still runs and the exit code depends on the chain alone.
    if (!v.anchored)
      std::cerr << "note: no audit anchor in " << services->config.state_dir
                << ": removed newest entries cannot be told from a shorter log\n";
    if (v.ok) {
      std::cout << "audit chain intact: " << v.checked << " entries checked\n";
      return 0;
    }
    // Exit code 1 for a broken chain, so scripts can tell it from success.
    std::cout << "audit chain BROKEN at entry " << *v.first_bad_id << ": " << v.problem << " (" << v.checked
              << " entries before it are intact)\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}

}  // namespace
}  // namespace keldra

// Every exception reaching here becomes a message on standard error and exit code 1.
int main(int argc, char** argv) {
  try {
    return keldra::run(argc, argv);
  } catch (const keldra::ApiError& e) {
    std::cerr << "keldra-server: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "keldra-server: " << e.what() << "\n";
    return 1;
  }
}

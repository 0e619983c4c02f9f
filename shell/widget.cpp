// Hand-off files for the mobile build's home-screen widget. The desktop answers the same commands
// so that the interface needs no special case; it simply never calls them.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app.hpp"
#include "commands.hpp"

namespace keldra::shell {

namespace {

namespace fs = std::filesystem;

// widget_action.json is written by the widget with one small object; anything larger is not ours.
constexpr std::uintmax_t kMaxActionBytes = 64 * 1024;

struct DataFolder {
  fs::path path;
  std::string error;  // the full error text when there is no folder
};

// $XDG_DATA_HOME/<id>, else ~/.local/share/<id>; read on every call (no cached state).
DataFolder data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return {fs::path(xdg) / kApplicationId, {}};
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr ? home : "";
  if (base.empty()) {
    errno = 0;
    const passwd* pw = ::getpwuid(::getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] == '\0') {
      return {{},
              std::string("cartella dati non disponibile: ") +
                  (errno != 0 ? std::strerror(errno) : "nessuna cartella personale per l'utente")};
    }
    base = pw->pw_dir;
  }
  return {fs::path(base) / ".local" / "share" / kApplicationId, {}};
}

}  // namespace

Reply widget_config(const Args& args) {
  const boost::json::object* config = args.optional_object("config");
  // Decoded before anything is touched: a malformed config changes no file.
  boost::json::object record;
  if (config != nullptr) {
    for (const char* key : {"server_url", "token", "terminal_id", "username"}) {
      const auto* v = config->if_contains(key);
      if (v == nullptr) args.fail("config", std::string("missing field `") + key + "`");
      if (!v->is_string()) args.fail("config", std::string("field `") + key + "` must be a text");
      record[key] = v->get_string();
    }
  }

  const DataFolder folder = data_folder();
  if (!folder.error.empty()) return Reply::failure(folder.error);
  std::error_code ec;
  fs::create_directories(folder.path, ec);
  if (ec) return Reply::failure("cartella dati: " + ec.message());
  const fs::path target = folder.path / "widget.json";

  if (config == nullptr) {
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return Reply::failure(std::strerror(errno));
    return Reply::success(nullptr);
  }
  // The file holds a session token: readable by its owner only. Written aside and moved into place
  // so that the widget never reads half a file.
  const fs::path temporary = folder.path / "widget.tmp";
  if (auto failure = write_whole_file(temporary.string(), boost::json::serialize(record), 0600, Links::kRefuse);
      !failure.empty()) {
    return Reply::failure("scrittura configurazione widget: " + failure);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return Reply::failure(std::string("scrittura configurazione widget: ") + std::strerror(errno));
  }
  return Reply::success(nullptr);
}

Reply widget_take_action(const Args&) {
  const DataFolder folder = data_folder();
  if (!folder.error.empty()) return Reply::success(nullptr);
  std::error_code ec;
  fs::create_directories(folder.path, ec);
  if (ec) return Reply::success(nullptr);
  const fs::path file = folder.path / "widget_action.json";

  const auto size = fs::file_size(file, ec);
  if (ec) return Reply::success(nullptr);
  std::string text;
  if (size <= kMaxActionBytes) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  // Taken once: deleted even when it turns out unreadable.
  fs::remove(file, ec);
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return Reply::success(nullptr);
  return Reply::success(std::move(value));
}

}  // namespace keldra::shell

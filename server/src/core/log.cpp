#include "core/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "core/clock.hpp"

namespace keldra::log {
namespace {
std::mutex g_mutex;
void write(std::string_view level, std::string_view message) {
  std::string line = now_utc_iso() + " " + std::string(level) + " " + std::string(message) + "\n";
  std::lock_guard lock(g_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void info(std::string_view m) { write("INFO", m); }
void warn(std::string_view m) { write("WARN", m); }
void error(std::string_view m) { write("ERROR", m); }

}  // namespace keldra::log

#pragma once
// A private CUPS scheduler for the tests, listening on a socket in a temporary folder, whose
// queues copy each job into a capture folder so that what reached the printer can be read back
// byte for byte. Needs root (cupsd drops to the lp user for the backend).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "process.hpp"
#include "support.hpp"

extern char** environ;

namespace keldra::shell::testing {

class PrivateCups {
 public:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  static constexpr const char* kLpadmin = "/usr/sbin/lpadmin";

  PrivateCups() = default;
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  ~PrivateCups() {
    if (cupsd_ > 0) {
      ::kill(cupsd_, SIGTERM);
      ::waitpid(cupsd_, nullptr, 0);
    }
    if (dir_) std::filesystem::remove(kBackend);
  }

  // Why the scheduler cannot run here at all (the test skips), or "".
  static std::string unavailable() {
    if (!std::filesystem::exists(kCupsd) || !std::filesystem::exists(kLpadmin)) return "cupsd is not installed";
    if (::geteuid() != 0) return "a private cupsd needs root";
    return "";
  }

  // Starts the scheduler with these raw queues; "" when it answers, else what went wrong.
  std::string start(const std::vector<std::string>& queues) {
    namespace fs = std::filesystem;
    dir_.emplace();
    const fs::path d = dir_->path();
    fs::permissions(d, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    for (const char* sub : {"spool", "cache", "state", "log"}) fs::create_directories(d / sub);
    fs::create_directories(d / "capture");
    fs::permissions(d / "capture", fs::perms::all);
    write_file(d / "cupsd.conf", "Listen " + socket() +
                                     "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    write_file(d / "cups-files.conf", "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() +
                                          "\nCacheDir " + (d / "cache").string() + "\nStateDir " +
                                          (d / "state").string() + "\nErrorLog " + (d / "log/error_log").string() +
                                          "\nAccessLog " + (d / "log/access_log").string() + "\nPageLog " +
                                          (d / "log/page_log").string() + "\nUser lp\nGroup lp\nSystemGroup root\n");
    write_script(kBackend, kBackendScript);

    const std::string conf = (d / "cupsd.conf").string();
    const std::string files = (d / "cups-files.conf").string();
    const char* argv[] = {kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    if (::posix_spawn(&cupsd_, kCupsd, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      cupsd_ = -1;
      return "cupsd could not be started";
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!run_with_server({"lpstat", "-r"}).succeeded) {
      if (std::chrono::steady_clock::now() > deadline) return "cupsd did not answer: " + read_file(d / "log/error_log");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& queue : queues) {
      fs::create_directories(capture(queue));
      fs::permissions(capture(queue), fs::perms::all);
      // Right after start-up the scheduler now and then drops a connection ("Unable to connect
      // to server"); a queue that cannot be added after a few tries is a real failure.
      ProgramRun added;
      for (int attempt = 0; attempt < 10; ++attempt) {
        added =
            run_with_server({kLpadmin, "-p", queue, "-E", "-v", "keldra-test-capture:" + capture(queue), "-m", "raw"});
        if (added.succeeded) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (!added.succeeded) return "lpadmin failed: " + added.err;
    }
    return "";
  }

  // The scheduler's address for CUPS_SERVER.
  std::string socket() const { return (dir_->path() / "cups.sock").string(); }
  const std::filesystem::path& folder() const { return dir_->path(); }
  std::string capture(const std::string& queue) const { return (dir_->path() / "capture" / queue).string(); }

  // The job with this number as the backend received it: its document and "title\ncopies\noptions".
  std::pair<std::string, std::string> captured(const std::string& queue, const std::string& job) const {
    const std::filesystem::path data = std::filesystem::path(capture(queue)) / ("job-" + job + ".data");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(data) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {read_file(data), read_file(std::filesystem::path(capture(queue)) / ("job-" + job + ".args"))};
  }

  // A CUPS program run against this scheduler (the variable is set for the call only).
  ProgramRun run_with_server(const std::vector<std::string>& argv) const {
    ScopedEnv server("CUPS_SERVER", socket());
    return run_program(argv);
  }

 private:
  // Backends must sit in CUPS's own folder; mode 755 makes cupsd run it as its unprivileged user.
  static constexpr const char* kBackend = "/usr/lib/cups/backend/keldra-test-capture";
  // Called without arguments: the discovery line. Otherwise: title, copies and options to
  // job-N.args, the document (file argument or standard input) to job-N.data, in the folder named
  // by the URI.
  static constexpr const char* kBackendScript = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct keldra-test-capture "Unknown" "Keldra test capture"'; exit 0; fi
dir=${DEVICE_URI#*:}
if [ $# -ge 6 ]; then cat "$6" > "$dir/job-$1.data.part"; else cat > "$dir/job-$1.data.part"; fi
printf '%s\n%s\n%s\n' "$3" "$4" "$5" > "$dir/job-$1.args"
mv "$dir/job-$1.data.part" "$dir/job-$1.data"
)";

  std::optional<TempDir> dir_;
  pid_t cupsd_ = -1;
};

}  // namespace keldra::shell::testing

#pragma once
// Child processes of the window and print-flow tests: found on the search path, started with
// their output on a pipe, read line by line with a time limit, killed with the test process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace keldra::shell::testing {

namespace fs = std::filesystem;

inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// A child process of the test with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string pending;  // output read but not yet split into lines

  void stop() {
    if (out >= 0) ::close(out);
    out = -1;
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

// The child's standard output (or extra_fd) goes to a pipe, its standard error to err_file. It is
// killed when the test process ends, even by a crash, so that no Xvfb or shell outlives it.
inline Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& err_file, int extra_fd = -1, const std::string& cwd = "") {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The given variables replace the inherited ones of the same name.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; })) {
      environment.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  Child child;
  child.pid = ::fork();
  if (child.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null_fd = ::open("/dev/null", O_RDWR);
    const int err_fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(null_fd, 0);
    ::dup2(extra_fd >= 0 ? null_fd : pipe_fds[1], 1);
    ::dup2(err_fd >= 0 ? err_fd : null_fd, 2);
    if (extra_fd >= 0) ::dup2(pipe_fds[1], extra_fd);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// The next line of the child's output starting with one of the prefixes; nothing when the time is
// up or the output ends. Every line read is added to seen.
inline std::optional<std::string> read_line_starting(Child& child, const std::vector<std::string>& prefixes,
                                                     std::chrono::milliseconds limit, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (std::size_t nl; (nl = child.pending.find('\n')) != std::string::npos;) {
      const std::string line = child.pending.substr(0, nl);
      child.pending.erase(0, nl + 1);
      seen += line + "\n";
      for (const auto& p : prefixes) {
        if (line.rfind(p, 0) == 0) return line;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pollfd p{child.out, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(child.out, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    child.pending.append(chunk, static_cast<std::size_t>(n));
  }
}

// A private X server on a display it picks itself (-displayfd); the display name (":N"), or
// nothing when it did not start.
inline std::optional<std::string> start_xvfb(Child& xvfb, const fs::path& dir) {
  const auto program = find_program("Xvfb");
  if (!program) return std::nullopt;
  xvfb = spawn({*program, "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {},
               (dir / "xvfb.log").string(), 3);
  std::string seen;
  const auto number = read_line_starting(xvfb, {""}, std::chrono::seconds(20), seen);
  if (!number || number->empty()) return std::nullopt;
  return ":" + *number;
}

// What the test build of the shell runs with: the display, folders of its own under dir (no
// settings or cache of the machine leak in) and the script to run in the page.
inline std::vector<std::string> probe_environment(const fs::path& dir, const std::string& display,
                                                  const std::string& script) {
  return {"DISPLAY=" + display,
          "XDG_DATA_HOME=" + (dir / "data").string(),
          "XDG_CACHE_HOME=" + (dir / "cache").string(),
          "XDG_CONFIG_HOME=" + (dir / "config").string(),
          "GSETTINGS_BACKEND=memory",
          "TMPDIR=" + dir.string(),
          "KELDRA_PROBE_SCRIPT=" + script};
}

}  // namespace keldra::shell::testing

/*
 * Runs a program found on the search path and collects its standard output and standard error. Two
 * close-on-exec pipes are made, the program is spawned with standard input from /dev/null and its
 * output and error on the pipes' write ends, and the parent then polls both read ends until each
 * reaches end of file. Each capture is capped at kMaxCapture while the rest is still read and
 * dropped, so a talkative child never blocks on a full pipe. Only after both streams end is the
 * child reaped, and success means a normal exit with status 0.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace keldra::shell {

namespace {

// lp and lpstat print a line or a queue list; more than this is kept out of memory (and drained).
constexpr std::size_t kMaxCapture = 1 << 20;

void close_pair(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv) {
  ProgramRun run;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // When the first pipe fails the second is never tried; close_pair skips the -1 entries, so
  // cleanup works whichever call failed.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.start_error = std::strerror(errno);
    close_pair(out_pipe);
    close_pair(err_pipe);
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The dup2 copies on 1 and 2 lose close-on-exec, while the original pipe descriptors close at
  // exec, so the child keeps only its standard streams.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec (program not on the search path) as the return value.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent must close its write ends: while they stay open the reads below never see end of
  // file and the loop never ends.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    run.start_error = std::strerror(rc);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
  }
  run.started = true;

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero is end of file and a negative count is a read error; either way that stream is
      // finished and stops being polled.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      // Once a capture is full the room is 0 and the bytes are read but dropped; with 1048000
      // bytes held and 8192 read, only 576 are kept.
      const std::size_t room = kMaxCapture - std::min(kMaxCapture, sinks[i]->size());
      sinks[i]->append(buf, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }

  int status = 0;
  // The child is always reaped, even when poll failed and the loop broke early.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal counts as not succeeded.
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace keldra::shell

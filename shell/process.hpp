#pragma once
// Runs a program found on the search path and collects what it prints (lp, lpstat).
#include <string>
#include <vector>

namespace keldra::shell {

struct ProgramRun {
  bool started = false;
  std::string start_error;  // the system's error text when it could not be started
  bool succeeded = false;   // exited with status 0
  std::string out;
  std::string err;
};

// Standard input is /dev/null; waits for the program to end.
ProgramRun run_program(const std::vector<std::string>& argv);

}  // namespace keldra::shell

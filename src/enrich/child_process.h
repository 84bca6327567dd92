// Running an outside program and capturing what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltra {

struct ChildCommand {
  // arguments[0] is the program, looked up through this process's PATH. No shell is involved:
  // every argument reaches the program as written.
  std::vector<std::string> arguments;
  std::string working_directory;
  // Complete "NAME=value" entries for the child.
  std::vector<std::string> environment;
};

// Starts the command with standard input from /dev/null and standard error discarded, reads its
// standard output in full while it runs, and waits for it. Returns that output when the program
// exited normally with status 0; nothing when it could not be started, failed, or was killed.
// No time limit. The child is always reaped before returning.
std::optional<std::string> run_and_capture(const ChildCommand& command);

}  // namespace veltra

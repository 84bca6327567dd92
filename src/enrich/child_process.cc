#include "enrich/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_descriptor.h"
#include "common/file_reading.h"

namespace veltra {
namespace {

class SpawnFileActions {
 public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// Hosts such as the Python interpreter ignore SIGPIPE and may block signals; the child starts with
// default dispositions and an empty mask, as a program run from a shell would.
bool reset_signals(SpawnAttributes& attributes) {
  sigset_t defaults;
  sigset_t empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  return posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
         posix_spawnattr_setsigmask(attributes.get(), &empty) == 0 &&
         posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

bool wire_streams(SpawnFileActions& actions, int output_fd, const std::string& working_directory) {
  posix_spawn_file_actions_t* raw = actions.get();
  return posix_spawn_file_actions_addopen(raw, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(raw, output_fd, STDOUT_FILENO) == 0 &&
         posix_spawn_file_actions_addopen(raw, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addchdir_np(raw, working_directory.c_str()) == 0;
}

// The child's wait status, or nothing when it cannot be collected.
std::optional<int> wait_for(pid_t child) {
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, 0) == child) return status;
    if (errno != EINTR) return std::nullopt;
  }
}

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::optional<std::string> run_and_capture(const ChildCommand& command) {
  if (command.arguments.empty()) return std::nullopt;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor read_end(pipe_ends[0]);
  FileDescriptor write_end(pipe_ends[1]);

  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok() || !reset_signals(attributes) ||
      !wire_streams(actions, write_end.get(), command.working_directory)) {
    return std::nullopt;
  }
  std::vector<char*> argv = pointers_to(command.arguments);
  std::vector<char*> envp = pointers_to(command.environment);

  pid_t child = 0;
  // posix_spawnp searches the PATH of this process; the child's environment is `envp`.
  if (::posix_spawnp(&child, argv[0], actions.get(), attributes.get(), argv.data(), envp.data()) != 0) {
    return std::nullopt;
  }
  // Only the child may hold the write end now, so end of file means the child closed it.
  write_end.reset();

  std::string output;
  const bool read_ok = read_to_end(read_end.get(), std::nullopt, output) == 0;
  read_end.reset();  // a child still writing gets EPIPE rather than blocking forever
  const std::optional<int> status = wait_for(child);
  if (!read_ok || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return output;
}

}  // namespace veltra

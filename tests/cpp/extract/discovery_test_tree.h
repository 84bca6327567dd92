// Scratch directory trees for the discovery and ignore-rule tests, and a way to ask git about them
// with a configuration of the test's own (no user or system settings leak in).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace veltra::testing {

// A fresh directory under a temporary directory, removed with everything in it. It
// also holds an empty home directory and XDG config directory for git and for discovery.
class ScratchTree {
 public:
  // Memory-backed when the system has it: the differential tests make and remove many files.
  ScratchTree() : base_(TempDir::Backing::kMemoryWhenAvailable) {
    std::filesystem::create_directories(base_.path() / "home");
    std::filesystem::create_directories(base_.path() / "xdg" / "git");
    std::filesystem::create_directories(base_.path() / "tree");
  }

  // The directory the tests build their repository in.
  std::filesystem::path root() const { return base_.path() / "tree"; }
  std::filesystem::path home() const { return base_.path() / "home"; }
  std::filesystem::path xdg_config() const { return base_.path() / "xdg"; }

  // Writes `content` to `rel` below the root, creating the directories on the way.
  void write(const std::string& rel, const std::string& content = "") const {
    const std::filesystem::path path = root() / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(root() / rel); }

  // Runs `command` through the shell in `dir` with git's configuration confined to this tree,
  // and returns its standard output. Throws when it exits with a failure.
  std::string run(const std::string& command, const std::filesystem::path& dir) const {
    const std::string full = "cd '" + dir.string() + "' && HOME='" + home().string() + "' XDG_CONFIG_HOME='" +
                             xdg_config().string() + "' GIT_CONFIG_NOSYSTEM=1 " + command;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string output;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("command failed: " + command);
    }
    return output;
  }

 private:
  TempDir base_;
};

// Points HOME and XDG_CONFIG_HOME at the scratch tree's for the life of the object, so that
// discovery reads the same (empty, or test-made) git configuration as the git runs.
class ScopedGitEnvironment {
 public:
  explicit ScopedGitEnvironment(const ScratchTree& tree) {
    save("HOME");
    save("XDG_CONFIG_HOME");
    ::setenv("HOME", tree.home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tree.xdg_config().c_str(), 1);
  }
  ~ScopedGitEnvironment() {
    for (const auto& [name, value, was_set] : saved_) {
      if (was_set) {
        ::setenv(name.c_str(), value.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedGitEnvironment(const ScopedGitEnvironment&) = delete;
  ScopedGitEnvironment& operator=(const ScopedGitEnvironment&) = delete;

 private:
  struct Saved {
    std::string name;
    std::string value;
    bool was_set;
  };
  void save(const char* name) {
    const char* value = ::getenv(name);
    saved_.push_back({name, value ? value : "", value != nullptr});
  }
  std::vector<Saved> saved_;
};

}  // namespace veltra::testing

// TempDir: the C++ tests' one temporary directory. A fresh directory, removed with everything in it
// when the helper goes out of scope (its own permissions restored first, so a test may take them away).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace veltra::testing {

class TempDir {
 public:
  enum class Backing { kDisk, kMemoryWhenAvailable };

  // Under the system's temporary directory; with kMemoryWhenAvailable under /dev/shm when it can be
  // written (for tests that make and remove many files). Throws when no directory can be made.
  explicit TempDir(Backing backing = Backing::kDisk) {
    const std::filesystem::path parent =
        backing == Backing::kMemoryWhenAvailable && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (parent / "veltra-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed in " + parent.string());
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` inside the directory, as text.
  std::string file(const std::string& relative) const { return (path_ / relative).string(); }

  // Writes `content` byte for byte to `relative`, creating the directories above it.
  void write(const std::string& relative, const std::string& content = "") const {
    const std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + target.string());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace veltra::testing

#include "index/staged_database.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <random>

#include "common/path_text.h"

namespace veltra {
namespace {

constexpr int kCreationAttempts = 16;
// What the store may leave beside a database file.
constexpr const char* kStoreSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

std::string directory_of(const std::string& path) {
  const std::string_view parent = path_parent(path).value_or("");
  return parent.empty() ? std::string(".") : std::string(parent);
}

std::string staged_name(uint64_t random_bits) {
  char name[64];
  std::snprintf(name, sizeof name, ".index-%ld-%016" PRIx64 ".partial", static_cast<long>(getpid()),
                random_bits);
  return name;
}

Result<void> sync_path(const std::string& path, int flags) {
  const int descriptor = open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return CoreError::io(errno);
  const int sync_error = fsync(descriptor) == 0 ? 0 : errno;
  close(descriptor);
  if (sync_error != 0) return CoreError::io(sync_error);
  return {};
}

}  // namespace

StagedDatabase::StagedDatabase(std::string path, std::string target_path, std::string directory)
    : path_(std::move(path)), target_path_(std::move(target_path)), directory_(std::move(directory)) {}

StagedDatabase::StagedDatabase(StagedDatabase&& other) noexcept
    : path_(std::move(other.path_)),
      target_path_(std::move(other.target_path_)),
      directory_(std::move(other.directory_)),
      owns_file_(other.owns_file_) {
  other.owns_file_ = false;
}

StagedDatabase::~StagedDatabase() {
  if (!owns_file_) return;
  unlink(path_.c_str());
  for (const char* suffix : kStoreSideFileSuffixes) unlink((path_ + suffix).c_str());
}

Result<StagedDatabase> StagedDatabase::create(const std::string& target_path) {
  std::string directory = directory_of(target_path);
  std::random_device entropy;
  std::mt19937_64 random_bits(static_cast<uint64_t>(entropy()) << 32 | entropy());
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreationAttempts && error == EEXIST; ++attempt) {
    std::string path = directory + "/" + staged_name(random_bits());
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      close(descriptor);
      return StagedDatabase(std::move(path), target_path, std::move(directory));
    }
    error = errno;
  }
  return CoreError::io(error);
}

Result<GraphStore> StagedDatabase::open_store() const { return GraphStore::open_unjournaled(path_); }

Result<void> StagedDatabase::replace_target() {
  if (auto synced = sync_path(path_, O_NOFOLLOW); !synced) return synced;
  if (rename(path_.c_str(), target_path_.c_str()) != 0) return CoreError::io(errno);
  owns_file_ = false;
  // The rename is durable only once the directory entry is.
  return sync_path(directory_, O_DIRECTORY);
}

}  // namespace veltra

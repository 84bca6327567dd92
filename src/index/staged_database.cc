/*
 * Reserves a uniquely named staging file beside a target database, lets the store write it, then
 * fsyncs it, renames it over the target and fsyncs the directory. Until that rename succeeds, the
 * StagedDatabase owns the file and its store side files and unlinks them when destroyed. The name
 * carries the creating process id, which staged_file_owner parses back so that remove_abandoned
 * can clear groups left by processes that no longer exist.
 */
#include "index/staged_database.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"
#include "common/path_text.h"

namespace veltra {
namespace {

// Names tried before giving up; only EEXIST, a name collision, earns another try.
constexpr int kCreationAttempts = 16;
// What the store may leave beside a database file.
constexpr const char* kStoreSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

// The directory part of `path`, or "." when it has none, so a bare "graph.db" stages inside ".".
std::string directory_of(const std::string& path) {
  const std::string_view parent = path_parent(path).value_or("");
  return parent.empty() ? std::string(".") : std::string(parent);
}

// %016 with PRIx64 gives 16 zero-padded lower-case hex digits, the exact shape staged_file_owner
// accepts; the longest possible name fits well inside the buffer.
std::string staged_name(uint64_t random_bits) {
  char name[64];
  std::snprintf(name, sizeof name, ".index-%ld-%016" PRIx64 ".partial", static_cast<long>(getpid()),
                random_bits);
  return name;
}

// The process id in a staged file's name, or in the name of one of its side files; none for any
// other name. `base` receives the staged file's own name.
std::optional<pid_t> staged_file_owner(std::string_view name, std::string_view& base) {
  constexpr std::string_view kPrefix = ".index-";
  constexpr std::string_view kExtension = ".partial";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  size_t position = kPrefix.size();
  int64_t pid = 0;
  const size_t digits_begin = position;
  while (position < name.size() && name[position] >= '0' && name[position] <= '9' &&
         position - digits_begin < 10) {
    pid = pid * 10 + (name[position] - '0');
    ++position;
  }
  // At most 10 digits are read, so pid cannot overflow int64_t. No digits, an id of 0 or one above
  // INT32_MAX rejects the name, and so does an 11th digit, since '-' must then come next.
  if (position == digits_begin || pid <= 0 || pid > INT32_MAX) return std::nullopt;
  if (position >= name.size() || name[position] != '-') return std::nullopt;
  ++position;
  for (int hex = 0; hex < 16; ++hex, ++position) {
    if (position >= name.size()) return std::nullopt;
    const char c = name[position];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  if (name.substr(position, kExtension.size()) != kExtension) return std::nullopt;
  position += kExtension.size();
  // What follows ".partial" must be nothing or one side-file suffix:
  // ".index-4211-00000000000000ab.partial-wal" gives pid 4211 and base
  // ".index-4211-00000000000000ab.partial".
  const std::string_view suffix = name.substr(position);
  bool known = suffix.empty();
  for (const char* side : kStoreSideFileSuffixes) known = known || suffix == side;
  if (!known) return std::nullopt;
  base = name.substr(0, position);
  return static_cast<pid_t>(pid);
}

// EPERM means the process exists but belongs to someone else.
bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True when another process holds a lock on the file, or when that cannot be ruled out.
bool may_be_locked(int directory_fd, const std::string& name) {
  // With O_NOFOLLOW a symbolic link fails to open with an error other than ENOENT, so it counts as
  // possibly locked and its group stays.
  const FileDescriptor file(
      ::openat(directory_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno != ENOENT;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  // F_GETLK asks whether a whole-file write lock could be placed; l_type comes back F_UNLCK only
  // when no other process holds a conflicting lock.
  if (::fcntl(file.get(), F_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

Result<void> sync_path(const std::string& path, int flags) {
  const int descriptor = open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return CoreError::io(errno);
  // errno is captured before close() so that close cannot overwrite the fsync error.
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
  // Only the moved-to object removes the file; the source gives up ownership.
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
    // O_EXCL turns an existing name into EEXIST instead of reusing that file. The descriptor is
    // closed at once because the store later opens the file by its path.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      close(descriptor);
      return StagedDatabase(std::move(path), target_path, std::move(directory));
    }
    // Any error other than EEXIST ends the loop and is reported; after 16 collisions, EEXIST
    // itself is reported.
    error = errno;
  }
  return CoreError::io(error);
}

Result<GraphStore> StagedDatabase::open_store() const { return GraphStore::open_unjournaled(path_); }

void StagedDatabase::remove_abandoned(const std::string& directory) {
  const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory_fd < 0) return;
  const std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(directory_fd));
  if (!listing) {
    ::close(directory_fd);
    return;
  }
  // Staged file name -> its owner and every name of its group found (itself and side files).
  std::map<std::string, std::pair<pid_t, std::vector<std::string>>> groups;
  // Names are grouped by their staged base so that a staged file and its side files are judged,
  // and removed, together.
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view base;
    const std::optional<pid_t> owner = staged_file_owner(entry->d_name, base);
    if (!owner) continue;
    auto& group = groups[std::string(base)];
    group.first = *owner;
    group.second.emplace_back(entry->d_name);
  }
  for (const auto& [base, group] : groups) {
    const auto& [owner, names] = group;
    // A group stays if its owner still exists, if kill fails for any reason but ESRCH, or if any
    // of its files may be locked.
    if (!process_is_gone(owner)) continue;
    bool locked = false;
    for (const std::string& name : names) locked = locked || may_be_locked(directory_fd, name);
    if (locked) continue;
    for (const std::string& name : names) ::unlinkat(directory_fd, name.c_str(), 0);
  }
}

Result<void> StagedDatabase::replace_target() {
  if (auto synced = sync_path(path_, O_NOFOLLOW); !synced) return synced;
  if (rename(path_.c_str(), target_path_.c_str()) != 0) return CoreError::io(errno);
  // From here the file is the target, so the destructor must leave it alone; a failed directory
  // sync below reports an error with the rename already done.
  owns_file_ = false;
  // The rename is durable only once the directory entry is.
  return sync_path(directory_, O_DIRECTORY);
}

}  // namespace veltra

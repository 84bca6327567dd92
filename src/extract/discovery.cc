/*
 * Walks a repository tree depth-first with an explicit stack and returns the source files that
 * pass the name skip lists and the ignore rules, sorted by relative path. Every directory below
 * the root is opened through a descriptor relative to the root's descriptor. run opens the root,
 * takes its canonical path as the base of every match path, then loops: pop a pending directory,
 * let read_directory fill the shared entries_ and names_ buffers and report the directory's marker
 * files to the ignore rules, then let judge_entries push kept subdirectories onto pending_ and
 * record kept files through add_file. Because those buffers are reused, each directory must be
 * judged before the next one is read.
 */
#include "extract/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "common/file_descriptor.h"
#include "common/path_text.h"
#include "common/utf8.h"
#include "extract/ignore_rules.h"

namespace veltra {
namespace {

// Directory names pruned in every walk, compared with the whole final component, byte for byte and
// case-sensitive.
constexpr std::string_view kSkipDirs[] = {
    ".git",           ".hg",
    ".svn",           ".worktrees",
    ".idea",          ".vs",
    ".vscode",        ".eclipse",
    ".claude",        ".cache",
    ".eggs",          ".env",
    ".mypy_cache",    ".nox",
    ".pytest_cache",  ".ruff_cache",
    ".tox",           ".venv",
    "__pycache__",    "env",
    "htmlcov",        "site-packages",
    "venv",           ".npm",
    ".nyc_output",    ".pnpm-store",
    ".yarn",          "bower_components",
    "coverage",       "node_modules",
    ".next",          ".nuxt",
    ".svelte-kit",    ".angular",
    ".turbo",         ".parcel-cache",
    ".docusaurus",    ".expo",
    "dist",           "obj",
    "Pods",           "target",
    "temp",           "tmp",
    ".terraform",     ".serverless",
    "bazel-bin",      "bazel-out",
    "bazel-testlogs", ".cargo",
    ".stack-work",    ".dart_tool",
    "zig-cache",      "zig-out",
    ".metals",        ".bloop",
    ".bsp",           ".ccls-cache",
    ".clangd",        "elm-stuff",
    "_opam",          ".cpcache",
    ".shadow-cljs",   ".vercel",
    ".netlify",       ".qdrant_code_embeddings",
    ".tmp",           "vendor",
};

// Directory names pruned only in fast mode, on top of kSkipDirs.
constexpr std::string_view kFastSkipDirs[] = {
    "generated", "gen",           "auto-generated", "fixtures",     "testdata",    "test_data",
    "__tests__", "__mocks__",     "__snapshots__",  "__fixtures__", "__test__",    "docs",
    "doc",       "documentation", "examples",       "example",      "samples",     "sample",
    "assets",    "static",        "public",         "media",        "third_party", "thirdparty",
    "3rdparty",  "external",      "migrations",     "seeds",        "e2e",         "integration",
    "locale",    "locales",       "i18n",           "l10n",         "scripts",     "tools",
    "hack",      "bin",           "build",          "out",
};

// File-name endings dropped in every walk, compared byte for byte with the end of the final
// component.
constexpr std::string_view kSkipSuffixes[] = {
    ".tmp",  "~",    ".pyc",    ".pyo",     ".o",    ".a",     ".so",  ".dll",  ".class", ".png", ".jpg",
    ".jpeg", ".gif", ".ico",    ".bmp",     ".tiff", ".webp",  ".svg", ".wasm", ".node",  ".exe", ".bin",
    ".dat",  ".db",  ".sqlite", ".sqlite3", ".woff", ".woff2", ".ttf", ".eot",  ".otf",
};

// Endings dropped only in fast mode; multi-part entries such as ".min.js" work because the test is
// a plain ends_with, not an extension comparison.
constexpr std::string_view kFastSkipSuffixes[] = {
    ".zip",     ".tar",  ".gz",       ".bz2",  ".xz",  ".rar",   ".7z",   ".jar",  ".war",     ".ear",
    ".mp3",     ".mp4",  ".avi",      ".mov",  ".wav", ".flac",  ".ogg",  ".mkv",  ".webm",    ".pdf",
    ".doc",     ".docx", ".xls",      ".xlsx", ".ppt", ".pptx",  ".odt",  ".ods",  ".map",     ".min.js",
    ".min.css", ".pem",  ".crt",      ".key",  ".cer", ".p12",   ".pb",   ".avro", ".parquet", ".beam",
    ".elc",     ".rlib", ".coverage", ".prof", ".out", ".patch", ".diff",
};

// Whole final-component names dropped only in fast mode.
constexpr std::string_view kFastSkipNames[] = {
    "LICENSE",     "LICENSE.txt", "LICENSE.md",     "LICENSE-MIT",  "LICENSE-APACHE",  "LICENCE",
    "LICENCE.txt", "LICENCE.md",  "CHANGELOG",      "CHANGELOG.md", "CHANGES.md",      "HISTORY",
    "HISTORY.md",  "AUTHORS",     "AUTHORS.md",     "CONTRIBUTORS", "CONTRIBUTORS.md", "CODEOWNERS",
    "go.sum",      "yarn.lock",   "pnpm-lock.yaml", "Pipfile.lock", "poetry.lock",     "Gemfile.lock",
    "Cargo.lock",  "mix.lock",    "flake.lock",     "pubspec.lock", "composer.lock",   "package-lock.json",
    "configure",   "Makefile.in", "config.guess",   "config.sub",
};

// Substrings that drop a file in fast mode wherever they occur in its name, so "mock_" matches in
// the middle of a name as well as at its start.
constexpr std::string_view kFastSkipNameParts[] = {
    ".d.ts",      ".bundle.", ".chunk.", ".generated.",    ".pb.go",    "_pb2.py", ".pb2.py", "_grpc.pb.go",
    "_string.go", "mock_",    "_mock.",  "_test_helpers.", ".stories.", ".spec.",  ".test.",
};

// The counts pin each list's length, so adding or removing an entry does not compile until its
// count is updated too.
static_assert(std::size(kSkipDirs) == 68);
static_assert(std::size(kFastSkipDirs) == 40);
static_assert(std::size(kSkipSuffixes) == 31);
static_assert(std::size(kFastSkipSuffixes) == 47);
static_assert(std::size(kFastSkipNames) == 34);
static_assert(std::size(kFastSkipNameParts) == 15);

// Linear scans suffice: every list is a small constant array.
template <size_t N>
bool equals_any(const std::string_view (&list)[N], std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

template <size_t N>
bool ends_with_any(const std::string_view (&list)[N], std::string_view name) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

template <size_t N>
bool contains_any(const std::string_view (&list)[N], std::string_view name) {
  return std::any_of(std::begin(list), std::end(list),
                     [&](std::string_view part) { return name.find(part) != std::string_view::npos; });
}

// Lets a unique_ptr close a DIR stream, which also closes the descriptor the stream took over from
// fdopendir.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// O_NOFOLLOW makes opening a symbolic link fail instead of entering its target, and O_DIRECTORY
// makes a non-directory fail, so a directory replaced by a link or a file after it was listed is
// not entered.
constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory `rel` ("a/b", no trailing '/') below `root_fd`. A path too long for one
// system call is opened one component at a time.
int open_directory_below(int root_fd, const std::string& rel) {
  // A path shorter than PATH_MAX - 1 bytes is opened with a single openat.
  if (rel.size() < PATH_MAX - 1) return ::openat(root_fd, rel.c_str(), kDirectoryOpenFlags);
  // The root descriptor is duplicated so that `current` can own and close every descriptor it
  // holds, the first one included, while root_fd stays open.
  FileDescriptor current(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  size_t start = 0;
  // Each component is opened relative to the previous one; for "a/b" the loop opens "a" (start 0,
  // end 1), then "b" (start 2, end 3), and stops at start 4. A failed open leaves a negative
  // descriptor, which ends the loop and becomes the return value.
  while (current.get() >= 0 && start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string component = rel.substr(start, end - start);
    current.reset(::openat(current.get(), component.c_str(), kDirectoryOpenFlags));
    start = end + 1;
  }
  // The caller owns the returned descriptor, or gets the negative value of the failed open.
  return current.release();
}

// Other covers everything that is neither a regular file nor a directory; the walk drops all of
// those.
enum class EntryKind : uint8_t { File, Directory, Other };

// One listed entry, whose name is the name_size bytes at name_offset in names_; offsets stay valid
// when names_ grows and reallocates, where views into it would not.
struct Entry {
  uint32_t name_offset;
  uint32_t name_size;
  EntryKind kind;
};

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

class Walk {
 public:
  // repo_path_ is a reference, so the string given to discover_files must outlive the Walk;
  // discover_files keeps it alive by running the walk within the call.
  Walk(const std::string& repo_path, bool fast) : repo_path_(repo_path), fast_(fast) {
    path_prefix_ = repo_path;
    // The prefix always ends in exactly one added '/': "repo" becomes "repo/", while "repo/" stays
    // as it is.
    if (path_prefix_.empty() || path_prefix_.back() != '/') path_prefix_.push_back('/');
    lossy_path_prefix_ = lossy_utf8(path_prefix_);
  }

  Result<std::vector<DiscoveredFile>> run();

 private:
  // A directory waiting on the stack to be listed and judged.
  struct PendingDirectory {
    std::string rel;  // "" for the root, else "a/b/"
    // 0 only for the root; read_directory passes it to the ignore rules.
    size_t depth;
  };

  // The path shown is the root as given for rel "", and otherwise the prefix plus rel without its
  // trailing '/', e.g. "repo/a/b" for rel "a/b/".
  CoreError directory_error(const std::string& rel, int error) const {
    std::string shown = rel.empty() ? repo_path_ : path_prefix_ + rel.substr(0, rel.size() - 1);
    return CoreError::walk("cannot read directory " + lossy_utf8(shown) + ": " + os_error_text(error));
  }

  Result<void> read_directory(FileDescriptor dir_fd, const PendingDirectory& directory);
  void judge_entries(const PendingDirectory& directory);
  void add_file(std::string_view rel, std::string_view name);
  Result<std::vector<DiscoveredFile>> run_on_file();

  const std::string& repo_path_;
  const bool fast_;
  std::string path_prefix_;        // repo_path with a trailing '/'
  std::string lossy_path_prefix_;  // the same, as lossy UTF-8
  std::string match_path_;         // canonical root + '/' + an entry's relative path
  size_t root_path_len_ = 0;       // length of the canonical root with its trailing '/'
  // Empty until run has the canonical root that IgnoreRules::for_root needs.
  std::optional<IgnoreRules> rules_;
  // Popped from the back, so the walk goes depth-first.
  std::vector<PendingDirectory> pending_;
  std::vector<Entry> entries_;  // the listing of the directory being judged
  std::string names_;           // the names of entries_, back to back
  std::vector<DiscoveredFile> files_;
};

Result<std::vector<DiscoveredFile>> Walk::run() {
  // The OS would read only the part before a NUL and walk another directory: no path names that.
  if (!is_os_path(repo_path_)) return directory_error("", ENOENT);
  // This open has no O_NOFOLLOW, so a root given as a symbolic link to a directory is walked.
  FileDescriptor root_fd(::open(repo_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.get() < 0) {
    // ENOTDIR means the root exists but is not a directory, so it is judged as a single file.
    if (errno == ENOTDIR) return run_on_file();
    return directory_error("", errno);
  }
  {
    // realpath resolves links and relative components, so every match path starts with the
    // absolute canonical root; its malloc'd buffer is released with free.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(repo_path_.c_str(), nullptr),
                                                          &std::free);
    if (!canonical) return directory_error("", errno);
    match_path_ = canonical.get();
  }
  Result<IgnoreRules> rules = IgnoreRules::for_root(match_path_);
  if (!rules) return std::move(rules).error();
  rules_.emplace(std::move(*rules));
  // A canonical root of "/" already ends in '/', so no second slash is added.
  if (match_path_.back() != '/') match_path_.push_back('/');
  // Every entry's relative part begins at this offset in match_path_.
  root_path_len_ = match_path_.size();

  // Each popped directory is read and then judged before the next pop, because the next
  // read_directory overwrites entries_ and names_.
  pending_.push_back({"", 0});
  while (!pending_.empty()) {
    PendingDirectory directory = std::move(pending_.back());
    pending_.pop_back();
    FileDescriptor dir_fd;
    if (directory.depth == 0) {
      // The root is listed through a duplicate of root_fd, because read_directory hands its
      // descriptor to a DIR stream that closes it.
      dir_fd.reset(::fcntl(root_fd.get(), F_DUPFD_CLOEXEC, 0));
    } else {
      directory.rel.pop_back();  // without the trailing '/' a link put in its place is not followed
      dir_fd.reset(open_directory_below(root_fd.get(), directory.rel));
      directory.rel.push_back('/');
    }
    // A directory that vanished, or became a link or a file, since its parent was listed fails the
    // whole walk here.
    if (dir_fd.get() < 0) return directory_error(directory.rel, errno);
    if (Result<void> read = read_directory(std::move(dir_fd), directory); !read)
      return std::move(read).error();
    judge_entries(directory);
  }
  // Sorting makes the result independent of the order in which readdir returns entries.
  std::sort(files_.begin(), files_.end(), [](const DiscoveredFile& a, const DiscoveredFile& b) {
    // rel_path as bytes; when two raw names share one lossy text, the raw bytes decide.
    if (const int order = a.rel_path.compare(b.rel_path); order != 0) return order < 0;
    return a.os_path < b.os_path;
  });
  return std::move(files_);
}

// The entry kind comes from d_type when the file system reports it, and from a fstatat that does
// not follow links when d_type is DT_UNKNOWN.
Result<void> Walk::read_directory(FileDescriptor dir_fd, const PendingDirectory& directory) {
  DIR* opened = ::fdopendir(dir_fd.get());
  if (opened == nullptr) return directory_error(directory.rel, errno);
  dir_fd.release();  // the DIR stream owns it now
  const DirHandle dir(opened);
  const int fd = ::dirfd(dir.get());
  // The buffers are shared by all directories, so the previous listing is discarded first.
  entries_.clear();
  names_.clear();
  DirectoryMarkers markers;
  for (;;) {
    // readdir returns nullptr both at the end and on error, so errno is cleared before each call
    // to tell the two apart.
    errno = 0;
    const struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return directory_error(directory.rel, errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    EntryKind kind;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_DIR:
        kind = EntryKind::Directory;
        break;
      case DT_UNKNOWN: {
        struct stat info;
        // AT_SYMLINK_NOFOLLOW classes a link as Other instead of as its target's kind.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;  // removed since the listing
          return directory_error(directory.rel, errno);
        }
        kind = kind_of_mode(info.st_mode);
        break;
      }
      default:
        kind = EntryKind::Other;
    }
    if (name == ".git") {
      struct stat info;  // a link to a git directory or file marks a work tree as well
      // This fstatat follows links, so a ".git" link to a directory or regular file still marks
      // the directory; for ".git" entries of any other kind, has_git holds whether the followed
      // stat succeeded on a file or directory.
      markers.has_git = kind != EntryKind::Other || (::fstatat(fd, entry->d_name, &info, 0) == 0 &&
                                                     kind_of_mode(info.st_mode) != EntryKind::Other);
    } else if (name == ".gitignore") {
      markers.has_gitignore = true;
    } else if (name == ".ignore") {
      markers.has_dot_ignore = true;
    }
    if (kind == EntryKind::Other) continue;  // links, sockets, devices: never reported, never followed
    // The name's offset and length are stored, and its bytes are appended to names_ right after.
    entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), kind});
    names_.append(name);
  }
  // Before any entry is judged, the ignore rules get the open descriptor, the depth, the length of
  // this directory's path in match_path_ (root "/r/" and rel "a/" give 3 + 2 = 5), and the
  // markers.
  rules_->enter_directory(fd, directory.depth, root_path_len_ + directory.rel.size(), markers);
  return {};
}

void Walk::judge_entries(const PendingDirectory& directory) {
  // match_path_ is rebuilt as the canonical root plus this directory's rel; every entry name is
  // appended after truncating back to dir_path_len.
  match_path_.resize(root_path_len_);
  match_path_.append(directory.rel);
  const size_t dir_path_len = match_path_.size();
  for (const Entry& entry : entries_) {
    const std::string_view name(names_.data() + entry.name_offset, entry.name_size);
    if (entry.kind == EntryKind::Directory) {
      // The cheap name test runs before the ignore rules, and a pruned directory is never pushed,
      // so nothing below it is listed.
      if (!keep_directory(name, fast_)) continue;
      match_path_.resize(dir_path_len);
      match_path_.append(name);
      if (rules_->is_ignored(match_path_, /*is_dir=*/true)) continue;
      std::string rel;
      rel.reserve(directory.rel.size() + name.size() + 1);
      rel.append(directory.rel).append(name).push_back('/');
      // The child's rel ends in '/', as PendingDirectory requires; run removes that slash while
      // opening it.
      pending_.push_back({std::move(rel), directory.depth + 1});
    } else {
      // The name tests are cheap and drop most files before the ignore rules run.
      if (!detect_language(name) || should_skip_file(name, fast_)) continue;
      match_path_.resize(dir_path_len);
      match_path_.append(name);
      if (rules_->is_ignored(match_path_, /*is_dir=*/false)) continue;
      // rel and name are passed raw; add_file builds both the raw and the lossy forms.
      add_file(directory.rel, name);
    }
  }
}

// os_path joins the raw prefix, rel and name; rel_path converts rel and name to lossy UTF-8
// separately, and path is the lossy prefix followed by rel_path.
void Walk::add_file(std::string_view rel, std::string_view name) {
  DiscoveredFile file;
  file.os_path.reserve(path_prefix_.size() + rel.size() + name.size());
  file.os_path.append(path_prefix_).append(rel).append(name);
  append_lossy_utf8(file.rel_path, rel);
  append_lossy_utf8(file.rel_path, name);
  file.path.reserve(lossy_path_prefix_.size() + file.rel_path.size());
  file.path.append(lossy_path_prefix_).append(file.rel_path);
  // judge_entries calls add_file only for names detect_language accepted, so the optional holds a
  // value.
  file.language = *detect_language(name);
  files_.push_back(std::move(file));
}

// A root that is a file is the walk's only entry: it passes the name tests or not, and its
// relative path is empty.
Result<std::vector<DiscoveredFile>> Walk::run_on_file() {
  struct stat info;
  // stat follows links, so a root that is a link to a regular file is accepted.
  if (::stat(repo_path_.c_str(), &info) != 0) return directory_error("", errno);
  std::vector<DiscoveredFile> files;
  // A root that is not a regular file, such as a device, gives an empty list rather than an error;
  // should_skip_file judges only the final component of repo_path_.
  if (!S_ISREG(info.st_mode) || should_skip_file(repo_path_, fast_)) return files;
  const std::optional<Language> language = detect_language(repo_path_);
  if (!language) return files;
  // path is the lossy form of the root, rel_path is empty, and os_path keeps the raw bytes.
  files.push_back({lossy_utf8(repo_path_), "", *language, repo_path_});
  return files;
}

}  // namespace

// The Walk and all its buffers exist only for this call.
Result<std::vector<DiscoveredFile>> discover_files(const std::string& repo_path, bool fast) {
  return Walk(repo_path, fast).run();
}

bool keep_directory(std::string_view directory_name, bool fast) {
  // Names that are not valid UTF-8 never equal an entry: every entry is ASCII.
  if (equals_any(kSkipDirs, directory_name)) return false;
  // Fast mode prunes the names of the second list as well; without it only kSkipDirs prunes.
  return !(fast && equals_any(kFastSkipDirs, directory_name));
}

bool should_skip_file(std::string_view file_name, bool fast) {
  const std::optional<std::string_view> name = final_component(file_name);
  // A name without a final component, or one that is not valid UTF-8, is never dropped.
  if (!name || !is_utf8(*name)) return false;
  if (ends_with_any(kSkipSuffixes, *name)) return true;
  if (!fast) return false;
  // In fast mode "foo.test.js" is dropped by the ".test." part, while without fast mode only the
  // kSkipSuffixes endings count and it is kept.
  return ends_with_any(kFastSkipSuffixes, *name) || equals_any(kFastSkipNames, *name) ||
         contains_any(kFastSkipNameParts, *name);
}

}  // namespace veltra

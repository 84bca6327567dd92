/*
 * Decides whether a walked entry is ignored by keeping a stack of frames, one per directory, each
 * holding that directory's ignore files and the index of its work tree's top frame. for_root
 * builds frames for every ancestor of the root, from "/" down. enter_directory cuts the stack back
 * to a directory's depth and pushes that directory's frame, so it must run before is_ignored is
 * asked about the directory's entries. is_ignored checks .ignore files in all frames, then
 * .gitignore files back to the work tree top, then that top's exclude files.
 */
#include "extract/ignore_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/path_text.h"
#include "extract/git_config.h"

namespace veltra {
namespace {

bool has_git_entry(const std::string& dir) {
  struct stat info;
  // stat follows symbolic links, so a link to a .git directory or file also marks a work tree.
  const std::string git = dir == "/" ? "/.git" : dir + "/.git";
  return ::stat(git.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));
}

// Loads `name` in the parent directory `dir`; an existing file that cannot be read is an error.
Result<IgnoreFile> load_parent_file(int dir_fd, const std::string& dir, const char* name) {
  IgnoreLoad load;
  IgnoreFile file = IgnoreFile::load(dir_fd, name, /*follow_links=*/false, &load);
  if (load.status == IgnoreLoad::Status::Failed) {
    const std::string path = (dir == "/" ? dir : dir + "/") + name;
    return CoreError::walk("cannot read ignore file " + path + ": " + os_error_text(load.error));
  }
  return file;
}

}  // namespace

Result<IgnoreRules> IgnoreRules::for_root(const std::string& root) {
  std::vector<std::string> parents;  // nearest first
  // For root "/a/b" this yields parents {"/a", "/"}; a root of "/" yields none.
  for (std::string dir = root; dir != "/";) {
    dir = std::string(path_parent(dir).value_or("/"));
    parents.push_back(dir);
  }
  // The work tree holding the root: the nearest directory at or above it with a .git entry.
  int top = -1;  // index into `parents`
  // A .git entry in the root itself is not searched for here; the root's own frame comes from
  // enter_directory.
  if (!has_git_entry(root)) {
    for (size_t i = 0; i < parents.size() && top < 0; ++i) {
      if (has_git_entry(parents[i])) top = static_cast<int>(i);
    }
  }

  IgnoreRules rules;
  for (int i = static_cast<int>(parents.size()) - 1; i >= 0; --i) {
    const std::string& dir = parents[i];
    Frame frame;
    // The length includes the trailing '/': for "/a" it is 3, so "/a/b/c.py" is matched as
    // "b/c.py".
    frame.dir_path_len = dir == "/" ? 1 : dir.size() + 1;
    frame.work_tree_top = rules.frames_.empty() ? -1 : rules.frames_.back().work_tree_top;
    // A parent that cannot be opened still gets an empty frame, which keeps frame indices aligned
    // with the ancestor chain.
    const int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      Result<IgnoreFile> dot_ignore = load_parent_file(dir_fd, dir, ".ignore");
      if (!dot_ignore) {
        ::close(dir_fd);
        return std::move(dot_ignore).error();
      }
      frame.dot_ignore = std::move(*dot_ignore);
      if (i == top) {
        frame.work_tree_top = static_cast<int>(rules.frames_.size());
        rules.load_work_tree_sources(dir_fd, frame);
      }
      // Because parents is ordered nearest first, i <= top selects the work tree top and the
      // parents below it.
      if (top >= 0 && i <= top) {
        Result<IgnoreFile> gitignore = load_parent_file(dir_fd, dir, ".gitignore");
        if (!gitignore) {
          ::close(dir_fd);
          return std::move(gitignore).error();
        }
        frame.gitignore = std::move(*gitignore);
      }
      ::close(dir_fd);
    }
    rules.frames_.push_back(std::move(frame));
  }
  rules.parent_count_ = rules.frames_.size();
  return rules;
}

void IgnoreRules::load_work_tree_sources(int top_fd, Frame& frame) {
  IgnoreLoad load;  // like git, an unreadable exclude file is passed over
  if (const std::optional<std::string> exclude = info_exclude_path(top_fd)) {
    frame.info_exclude = IgnoreFile::load(top_fd, exclude->c_str(), /*follow_links=*/true, &load);
  }
  // The outer optional records that the lookup has run, and the inner one may be empty. This way
  // the lookup happens at most once, even when no file can be named.
  if (!global_excludes_path_) global_excludes_path_ = global_excludes_path();
  if (*global_excludes_path_) {
    frame.global_excludes = IgnoreFile::load(top_fd, (*global_excludes_path_)->c_str(), true, &load);
  }
}

void IgnoreRules::enter_directory(int dir_fd, size_t depth, size_t dir_path_len,
                                  const DirectoryMarkers& markers) {
  // Drops frames left behind by earlier directories at this depth or deeper; the root (depth 0)
  // lands at index parent_count_.
  frames_.resize(parent_count_ + depth);
  Frame frame;
  frame.dir_path_len = dir_path_len;
  frame.work_tree_top = frames_.empty() ? -1 : frames_.back().work_tree_top;
  IgnoreLoad load;  // unreadable ignore files inside the walk are passed over
  if (markers.has_dot_ignore) frame.dot_ignore = IgnoreFile::load(dir_fd, ".ignore", false, &load);
  if (markers.has_git) {
    // A .git here starts a nested work tree, so .gitignore lookups from here down stop at this
    // frame.
    frame.work_tree_top = static_cast<int>(frames_.size());
    load_work_tree_sources(dir_fd, frame);
  }
  if (markers.has_gitignore && frame.work_tree_top >= 0) {
    frame.gitignore = IgnoreFile::load(dir_fd, ".gitignore", false, &load);
  }
  frames_.push_back(std::move(frame));
}

bool IgnoreRules::is_ignored(std::string_view path, bool is_dir) const {
  const std::string_view name = final_component(path).value_or(std::string_view());
  const auto decide = [&](const IgnoreFile& file, size_t dir_path_len, IgnoreMatch* match) {
    if (file.empty()) return false;
    *match = file.match(path.substr(dir_path_len), name, is_dir);
    return *match != IgnoreMatch::None;
  };
  IgnoreMatch match = IgnoreMatch::None;
  for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
    // .ignore files decide from the deepest frame outward, whatever the work tree; an Include
    // match stops the search and keeps the entry.
    if (decide(frame->dot_ignore, frame->dir_path_len, &match)) return match == IgnoreMatch::Ignore;
  }
  if (frames_.empty() || frames_.back().work_tree_top < 0) return false;
  const size_t top = static_cast<size_t>(frames_.back().work_tree_top);
  // i-- > top visits indices size()-1 down to top inclusive.
  for (size_t i = frames_.size(); i-- > top;) {
    if (decide(frames_[i].gitignore, frames_[i].dir_path_len, &match)) return match == IgnoreMatch::Ignore;
  }
  const Frame& top_frame = frames_[top];
  if (decide(top_frame.info_exclude, top_frame.dir_path_len, &match)) return match == IgnoreMatch::Ignore;
  if (decide(top_frame.global_excludes, top_frame.dir_path_len, &match)) return match == IgnoreMatch::Ignore;
  return false;
}

}  // namespace veltra

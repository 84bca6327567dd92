/*
 * Makes sure the project-database directory exists and is private to the effective user, creating
 * it when missing and then judging what lstat finds by type, owner and others' write bit.
 */
#include "index/cache_directory.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltra {
namespace {

// mkdir of every missing ancestor of `directory`, then of `directory` itself with `mode`.
int make_directories(const std::string& directory, mode_t mode) {
  // Starting at index 1 skips a leading '/', so "/a/b" first tries "/a"; an existing entry at any
  // level counts as made.
  for (size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    const std::string ancestor = directory.substr(0, slash);
    if (mkdir(ancestor.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  if (mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

Result<void> ensure_private_directory(const std::string& directory) {
  struct stat status;
  // lstat, not stat, so a symbolic link at the path is seen as itself and refused below.
  if (lstat(directory.c_str(), &status) != 0) {
    if (errno != ENOENT) return CoreError::walk(os_error_text(errno));
    if (const int error = make_directories(directory, 0700); error != 0) {
      return CoreError::walk(os_error_text(error));
    }
    // Checked again after creation, so the rules below judge a directory that already existed or
    // that another process made first.
    if (lstat(directory.c_str(), &status) != 0) return CoreError::walk(os_error_text(errno));
  }
  if (S_ISLNK(status.st_mode)) {
    return CoreError::walk("Cache directory " + directory +
                           " is a symbolic link; project databases are only written into a real directory");
  }
  if (!S_ISDIR(status.st_mode)) {
    return CoreError::walk("Cache directory " + directory + " exists but is not a directory");
  }
  if (status.st_uid != geteuid()) {
    return CoreError::walk("Cache directory " + directory + " is owned by another user (uid " +
                           std::to_string(status.st_uid) +
                           "); project databases are only written into a directory of one's own");
  }
  // Group-writable stays accepted: user-private groups with umask 002 are common.
  if ((status.st_mode & S_IWOTH) != 0) {
    return CoreError::walk(
        "Cache directory " + directory +
        " can be written by other users, who could plant files in it; make it private with: "
        "chmod 700 " +
        directory);
  }
  return {};
}

}  // namespace veltra

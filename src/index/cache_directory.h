// The directory that receives project databases must be this user's own: another local user must
// neither read a project's index nor plant one.
#pragma once

#include <string>

#include "common/result.h"

namespace veltra {

// Creates `directory` with mode 0700 when it is missing (missing parents with 0777, subject to the
// umask). Succeeds when it then is a real directory (not a symbolic link) owned by the effective
// user and not writable by others (group-writable is accepted). Errors (CoreError::Walk, the message
// alone): a creation failure with the system's text; a symbolic link, a non-directory, another
// owner or a directory others can write, saying which (the last with the command that fixes it).
Result<void> ensure_private_directory(const std::string& directory);

}  // namespace veltra

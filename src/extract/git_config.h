// Where git keeps the ignore sources that do not live in the work tree's own directories.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra {

// The user's global excludes file, as git names it: core.excludesFile from the user's git
// configuration ($XDG_CONFIG_HOME/git/config, or ~/.config/git/config, then ~/.gitconfig; the
// last setting wins; a leading "~/" is the home directory), else $XDG_CONFIG_HOME/git/ignore when
// that variable is set and not empty, else $HOME/.config/git/ignore. None when nothing can be
// named. A relative result is relative to the work tree's top.
std::optional<std::string> global_excludes_path();

// The last core.excludesFile value in one configuration file's text, if it sets one.
std::optional<std::string> excludes_file_setting(std::string_view config_text);

// The info/exclude file of the repository whose work tree top is the directory `top_fd`:
// ".git/info/exclude" for a .git directory; for a .git file ("gitdir: <dir>", as linked work
// trees and submodules have) the exclude file of the common git directory it leads to. The
// result is relative to `top_fd` unless absolute; none when the .git file names nothing.
std::optional<std::string> info_exclude_path(int top_fd);

}  // namespace veltra

// The name part of a discovered path, as discovery and language detection read it.
#pragma once

#include <optional>
#include <string_view>

namespace veltra {

// The last '/'-separated component of `path`, trailing separators ignored; none for "", "/",
// "." and "..". Unlike path_file_name, a final "." is not skipped ("a/." has none): a file that
// discovery names is never spelled that way, and such a name is never a file.
std::optional<std::string_view> final_component(std::string_view path);

}  // namespace veltra

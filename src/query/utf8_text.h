// UTF-8 checks for texts read from the file system (file contents, directory entry names).
#pragma once

#include <string>
#include <string_view>

namespace veltra {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace veltra

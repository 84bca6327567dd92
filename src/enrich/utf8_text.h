// UTF-8 helpers shared by the enrichment passes that read outside text (route methods, git output).
#pragma once

#include <string_view>

namespace veltra {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without the characters of the Unicode White_Space property at either end. A byte sequence
// that is not well-formed UTF-8 counts as a non-space character and stops the trim.
std::string_view trim_white_space(std::string_view text);

}  // namespace veltra

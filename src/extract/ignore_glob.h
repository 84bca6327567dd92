// Shell-style glob matching with git's wildcard rules, over byte ranges (no terminator needed):
//   ?        one byte (not '/' when `pathname` is set)
//   *        any run of bytes (not crossing '/' when `pathname` is set)
//   **       with `pathname`, any run including '/', when it stands alone between separators
//            ("**/x", "x/**", "a/**/b"); elsewhere like "*"
//   [...]    a class: ranges a-z, negation by a leading '!' or '^', ']' first is literal,
//            "\x" escapes, and [:alnum:] [:alpha:] [:blank:] [:cntrl:] [:digit:] [:graph:]
//            [:lower:] [:print:] [:punct:] [:space:] [:upper:] [:xdigit:] (ASCII only)
//   \x       the byte x literally; a trailing '\' matches nothing
// Matching is case-sensitive and byte-wise.
#pragma once

#include <string_view>

namespace veltra {

bool glob_match(std::string_view pattern, std::string_view text, bool pathname);

}  // namespace veltra

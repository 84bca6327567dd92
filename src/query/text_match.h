// Case-insensitive substring tests under full Unicode lower-casing (ICU root locale), shared by node
// search and function-name resolution.
#pragma once

#include <string>
#include <string_view>

namespace veltra {

class LowerCaseNeedle {
 public:
  explicit LowerCaseNeedle(std::string_view needle);

  // True when the needle, lower-cased, occurs as one piece in `text` lower-cased the same way. An
  // empty needle occurs in every text.
  bool occurs_in(std::string_view text) const;

 private:
  std::string lowered_;
};

}  // namespace veltra

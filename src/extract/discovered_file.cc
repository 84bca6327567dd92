#include "extract/discovered_file.h"

#include "common/path_text.h"

namespace veltra {

std::optional<Language> detect_language(std::string_view path) {
  const std::optional<std::string_view> name = final_component(path);
  if (!name) return std::nullopt;
  // A leading dot starts a hidden name, not an extension: ".py" has none.
  const std::optional<std::string_view> extension = path_extension(*name);
  if (!extension) return std::nullopt;
  if (*extension == "py") return Language::Python;
  if (*extension == "js" || *extension == "jsx" || *extension == "mjs" || *extension == "cjs") {
    return Language::JavaScript;
  }
  if (*extension == "ts") return Language::TypeScript;
  if (*extension == "tsx") return Language::Tsx;
  return std::nullopt;  // also every extension that is not valid UTF-8
}

}  // namespace veltra

// Language and DiscoveredFile: one source file selected by discovery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltra {

enum class Language : uint8_t { Python = 0, JavaScript = 1, TypeScript = 2, Tsx = 3 };

// By the final component's extension, case-sensitive: py; js jsx mjs cjs; ts; tsx.
std::optional<Language> detect_language(std::string_view path);

struct DiscoveredFile {
  std::string path;      // walked path (repository path joined with the components), lossy UTF-8
  std::string rel_path;  // '/'-separated path below the repository path, lossy UTF-8
  Language language = Language::Python;
  // The exact bytes of the walked path, for every later file-system access: `path` may have lost
  // bytes to U+FFFD when the name was not valid UTF-8.
  std::string os_path;
};

}  // namespace veltra

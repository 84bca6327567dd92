// The three statically linked tree-sitter grammars (the TypeScript dialect, not TSX).
#pragma once

#include <tree_sitter/api.h>

extern "C" {
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
}

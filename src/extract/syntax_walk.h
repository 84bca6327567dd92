// The one-pass walk that turns a parsed syntax tree into a FileExtraction.
//
// The walk visits every node depth first in source order (a node before its children, siblings
// left to right) with an explicit stack, so a tree of any depth walks in constant thread stack.
// A named definition opens a scope that closes after all of its children. Records are produced in
// walk order; decorator nodes of the profile's decorator kinds are never descended into.
#pragma once

#include <optional>
#include <string_view>

#include "extract/grammars.h"
#include "extract/syntax_kinds.h"
#include "model/file_extraction.h"

namespace veltra {

// Requires: `root` belongs to a tree parsed from `source` with the grammar `kinds` was built for.
// Qualified names are "{project}::{rel_path}::{scopes and name joined by '.'}".
FileExtraction walk_syntax_tree(TSNode root, std::string_view source, const SyntaxKinds& kinds,
                                std::string_view project, std::string_view rel_path);

}  // namespace veltra

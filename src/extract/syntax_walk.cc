#include "extract/syntax_walk.h"

#include <cassert>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/require.h"
#include "common/unicode_text.h"
#include "extract/extractor.h"
#include "extract/route_patterns.h"
#include "extract/syntax_kinds.h"
#include "model/qualified_name.h"

namespace veltra {
namespace {

std::string_view node_text(TSNode node, std::string_view source) {
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  VELTRA_REQUIRE(start <= end && end <= source.size());
  return std::string_view(source.data() + start, end - start);
}

std::optional<std::string_view> name_by_fields(TSNode node, std::string_view source, TSFieldId name_field,
                                               TSFieldId property_field) {
  TSNode name = ts_node_child_by_field_id(node, name_field);
  if (ts_node_is_null(name)) name = ts_node_child_by_field_id(node, property_field);
  if (ts_node_is_null(name)) return std::nullopt;
  return node_text(name, source);
}

// Owns a tree cursor; the walk keeps its path to the root on the heap, never on the thread stack.
class Cursor {
 public:
  explicit Cursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~Cursor() { ts_tree_cursor_delete(&cursor_); }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

std::string_view after_last_dot(std::string_view text) {
  const size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::string_view trim_quotes(std::string_view text) {
  constexpr std::string_view kQuotes = "\"'`";
  const size_t first = text.find_first_not_of(kQuotes);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kQuotes);
  return text.substr(first, last + 1 - first);
}

class SyntaxWalk {
 public:
  SyntaxWalk(TSNode root, std::string_view source, const SyntaxKinds& kinds, std::string_view project,
             std::string_view rel_path)
      : source_(source), kinds_(kinds), scratch_(root), scope_qn_(module_qualified_name(project, rel_path)) {}

  FileExtraction run(TSNode root) {
    visit_node(root, false);
    while (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.next_child == parent.child_count) {
        // All children visited: a definition's scope closes as the definition is left.
        if (parent.opened_scope) pop_scope();
        if (parent.wide) --wide_cursors_in_use_;
        frames_.pop_back();
        continue;
      }
      const bool parent_is_function = parent.function_kind;
      const TSNode child = next_child(parent);
      visit_node(child, parent_is_function);
    }
    return std::move(result_);
  }

 private:
  enum class Visit { kNoChildren, kChildren, kChildrenInScope };

  // One node on the path from the root to the node being visited, with the position of the next
  // child to visit. Only named children are visited: an anonymous node is a keyword, an operator or
  // punctuation (at most made of such, like Python's "not in"), and nothing the walk records is one
  // or lies inside one. Children are taken by index, which costs the index in steps; a wide node's
  // children are stepped through with a cursor of its own instead.
  struct Frame {
    TSNode node;
    uint32_t next_child;
    uint32_t child_count;
    bool wide;
    bool function_kind;
    bool opened_scope;
  };
  static constexpr uint32_t kWideChildCount = 12;

  void visit_node(TSNode node, bool parent_is_function) {
    const uint16_t kind = kinds_.of(node);
    const Visit visit = enter(node, kind, parent_is_function);
    const uint32_t child_count = visit == Visit::kNoChildren ? 0 : ts_node_named_child_count(node);
    if (child_count == 0) {
      if (visit == Visit::kChildrenInScope) pop_scope();
      return;
    }
    const bool wide = child_count > kWideChildCount;
    if (wide) {
      if (wide_cursors_in_use_ == wide_cursors_.size()) {
        wide_cursors_.push_back(std::make_unique<Cursor>(node));
      } else {
        ts_tree_cursor_reset(wide_cursors_[wide_cursors_in_use_]->get(), node);
      }
      ++wide_cursors_in_use_;
    }
    frames_.push_back(
        Frame{node, 0, child_count, wide, (kind & kFunctionKind) != 0, visit == Visit::kChildrenInScope});
  }

  TSNode next_child(Frame& frame) {
    const uint32_t index = frame.next_child++;
    if (!frame.wide) return ts_node_named_child(frame.node, index);
    // Wide frames nest like the frames themselves: the innermost one owns the last cursor in use.
    TSTreeCursor* cursor = wide_cursors_[wide_cursors_in_use_ - 1]->get();
    bool moved =
        index == 0 ? ts_tree_cursor_goto_first_child(cursor) : ts_tree_cursor_goto_next_sibling(cursor);
    while (moved && !ts_node_is_named(ts_tree_cursor_current_node(cursor))) {
      moved = ts_tree_cursor_goto_next_sibling(cursor);
    }
    assert(moved);
    (void)moved;
    return ts_tree_cursor_current_node(cursor);
  }

  std::string_view text(TSNode node) const { return node_text(node, source_); }

  Visit enter(TSNode node, uint16_t kind, bool parent_is_function) {
    if (kind & kPendingDecoratorKind) {
      // A function examines its own decorator children; any other decorator waits for the next
      // definition. Either way nothing inside a decorator is walked.
      if (!parent_is_function) pending_decorators_.push_back(text(node));
      return Visit::kNoChildren;
    }
    if (kind & kFunctionKind) {
      if (const auto name = definition_name(node)) {
        enter_function(node, *name);
        return Visit::kChildrenInScope;
      }
    }
    if (kind & kClassKind) {
      if (const auto name = definition_name(node)) {
        enter_class(node, kind, *name);
        return Visit::kChildrenInScope;
      }
    }
    if (kind & kCallKind) record_call(node);
    if (kind & kImportKind) result_.imports.push_back(ImportRecord{std::string(text(node)), {}});
    if (kind & kImportFromKind) record_from_import(node);
    return Visit::kChildren;
  }

  std::optional<std::string_view> definition_name(TSNode node) const {
    return name_by_fields(node, source_, kinds_.name_field, kinds_.property_field);
  }

  void enter_function(TSNode node, std::string_view name) {
    NodeLabel label = NodeLabel::Function;
    if (!scope_names_.empty() && class_like_names_.contains(scope_names_.back())) label = NodeLabel::Method;
    std::string qualified_name = qualified(name);

    for (const std::string_view decorator : pending_decorators_) {
      for (RouteRecord& route : find_call_routes(decorator)) add_decorator_route(qualified_name, route);
      if (auto route = find_decorator_route(decorator)) add_decorator_route(qualified_name, *route);
    }
    pending_decorators_.clear();

    TSTreeCursor* children = scratch_.get();
    ts_tree_cursor_reset(children, node);
    for (bool more = ts_tree_cursor_goto_first_child(children); more;
         more = ts_tree_cursor_goto_next_sibling(children)) {
      const TSNode child = ts_tree_cursor_current_node(children);
      if (!(kinds_.of(child) & kDecoratorNode)) continue;
      const std::string_view decorator = text(child);
      if (auto route = find_decorator_route(decorator)) add_decorator_route(qualified_name, *route);
      for (RouteRecord& route : find_call_routes(decorator)) add_decorator_route(qualified_name, route);
    }

    add_definition(node, name, std::move(qualified_name), label);
  }

  void enter_class(TSNode node, uint16_t kind, std::string_view name) {
    NodeLabel label = NodeLabel::Class;
    if (kind & kEnumDeclaration) label = NodeLabel::Enum;
    if (kind & kInterfaceDeclaration) label = NodeLabel::Interface;
    pending_decorators_.clear();  // decorators of a class produce nothing
    class_like_names_.insert(name);
    add_definition(node, name, qualified(name), label);
  }

  void add_definition(TSNode node, std::string_view name, std::string qualified_name, NodeLabel label) {
    result_.definitions.push_back(DefinitionRecord{std::string(name), std::move(qualified_name),
                                                   ts_node_start_point(node).row + 1,
                                                   ts_node_end_point(node).row + 1, label});
    push_scope(name);
  }

  void add_decorator_route(const std::string& handler_qn, RouteRecord& route) {
    result_.route_candidates.push_back(
        RouteCandidate{handler_qn, std::string(), std::move(route.path), std::move(route.method)});
  }

  void record_call(TSNode node) {
    TSNode callee = ts_node_child_by_field_id(node, kinds_.function_field);
    if (ts_node_is_null(callee)) callee = ts_node_child(node, 0);
    if (ts_node_is_null(callee)) return;
    const std::string_view callee_text = text(callee);
    const std::string_view called_name = after_last_dot(callee_text);
    if (called_name.size() != callee_text.size() && is_http_method_name(called_name)) {
      record_call_route(node, called_name);
    }
    std::optional<std::string> caller;
    if (!scope_names_.empty()) caller = scope_qn_;
    result_.calls.push_back(CallRecord{std::string(called_name), std::move(caller)});
  }

  // app.get('/users', listUsers): a path first (a string starting with '/'), then optionally the
  // handler as an identifier or a member expression's property.
  void record_call_route(TSNode call, std::string_view method) {
    const TSNode arguments = ts_node_child_by_field_id(call, kinds_.arguments_field);
    if (ts_node_is_null(arguments)) return;
    std::optional<std::string_view> path;
    std::string_view handler;
    TSTreeCursor* children = scratch_.get();
    ts_tree_cursor_reset(children, arguments);
    int position = 0;
    for (bool more = ts_tree_cursor_goto_first_child(children); more && position < 2;
         more = ts_tree_cursor_goto_next_sibling(children)) {
      const TSNode argument = ts_tree_cursor_current_node(children);
      const uint16_t kind = kinds_.of(argument);
      if (kind & kArgumentPunctuation) continue;
      if (position == 0 && (kind & kRoutePathKind)) {
        const std::string_view trimmed = trim_quotes(text(argument));
        if (!trimmed.empty() && trimmed.front() == '/') path = trimmed;
      } else if (position == 1 && (kind & kIdentifier)) {
        handler = text(argument);
      } else if (position == 1 && (kind & kMemberExpression)) {
        const TSNode property = ts_node_child_by_field_id(argument, kinds_.property_field);
        if (!ts_node_is_null(property)) handler = text(property);
      }
      ++position;
    }
    if (!path) return;
    result_.route_candidates.push_back(
        RouteCandidate{std::string(), std::string(handler), std::string(*path), to_upper_unicode(method)});
  }

  void record_from_import(TSNode node) {
    const TSNode module = ts_node_child_by_field_id(node, kinds_.module_name_field);
    const std::string_view module_name = ts_node_is_null(module) ? std::string_view() : text(module);
    ImportRecord record{std::string(module_name), {}};
    TSTreeCursor* children = scratch_.get();
    ts_tree_cursor_reset(children, node);
    for (bool more = ts_tree_cursor_goto_first_child(children); more;
         more = ts_tree_cursor_goto_next_sibling(children)) {
      const TSNode child = ts_tree_cursor_current_node(children);
      if (!(kinds_.of(child) & kImportedNameKind)) continue;
      const std::string_view name = text(child);
      if (name != module_name) record.names.emplace_back(name);
    }
    result_.imports.push_back(std::move(record));
  }

  std::string qualified(std::string_view name) const {
    std::string qualified_name;
    qualified_name.reserve(scope_qn_.size() + 2 + name.size());
    qualified_name.append(scope_qn_);
    append_definition_name(qualified_name, name, scope_names_.empty());
    return qualified_name;
  }

  void push_scope(std::string_view name) {
    scope_marks_.push_back(scope_qn_.size());
    append_definition_name(scope_qn_, name, scope_names_.empty());
    scope_names_.push_back(name);
  }

  void pop_scope() {
    scope_qn_.resize(scope_marks_.back());
    scope_marks_.pop_back();
    scope_names_.pop_back();
  }

  std::string_view source_;
  const SyntaxKinds& kinds_;
  Cursor scratch_;  // for looking at one node's direct children without moving the walk

  std::string scope_qn_;             // the module's qualified name and the open scopes
  std::vector<size_t> scope_marks_;  // scope_qn_'s length before each open scope
  std::vector<std::string_view> scope_names_;
  std::vector<std::string_view> pending_decorators_;
  // Names of the class-like definitions recorded so far: a function directly inside a scope of
  // such a name is a method.
  std::unordered_set<std::string_view> class_like_names_;
  std::vector<Frame> frames_;  // the path from the root to the node being visited, each with children
  std::vector<std::unique_ptr<Cursor>> wide_cursors_;
  size_t wide_cursors_in_use_ = 0;
  FileExtraction result_;
};

}  // namespace

FileExtraction walk_syntax_tree(TSNode root, std::string_view source, const SyntaxKinds& kinds,
                                std::string_view project, std::string_view rel_path) {
  VELTRA_REQUIRE(ts_node_end_byte(root) <= source.size());
  return SyntaxWalk(root, source, kinds, project, rel_path).run(root);
}

}  // namespace veltra

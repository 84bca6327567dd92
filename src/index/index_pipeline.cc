#include "index/index_pipeline.h"

#include <sys/stat.h>
#include <time.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "common/worker_pool.h"
#include "enrich/enrichment.h"
#include "extract/discovery.h"
#include "extract/extractor.h"
#include "graph/code_graph.h"
#include "index/extraction_cache.h"
#include "index/index_request.h"
#include "index/staged_database.h"
#include "model/file_stamp.h"
#include "model/qualified_name.h"
#include "resolve/symbol_registry.h"
#include "store/graph_store.h"

namespace veltra {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t elapsed_ms_since(Clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string name_of(std::string_view path) { return std::string(path_file_name(path).value_or(path)); }

void add_containment(CodeGraph& graph, std::string_view container_qn, uint64_t contained_id, EdgeType type) {
  if (const Node* container = graph.find_node(container_qn)) {
    graph.add_edge(Edge{container->id, contained_id, type, std::nullopt, {}});
  }
}

// The project node, then per file its File node and the Folder nodes first needed for it.
class StructureBuilder {
 public:
  StructureBuilder(CodeGraph& graph, std::string_view project) : graph_(graph), project_(project) {
    graph_.add_node(Node::make(NodeLabel::Project, project_, project_, std::nullopt, 0, 0));
  }

  void add_file(const DiscoveredFile& file) {
    const uint64_t file_id =
        graph_.add_node(Node::make(NodeLabel::File, name_of(file.rel_path),
                                   file_qualified_name(project_, file.rel_path), file.path, 0, 0));
    const std::string container = ensure_folder(parent_folder(file.rel_path));
    add_containment(graph_, container, file_id, EdgeType::ContainsFile);
  }

 private:
  // The qualified name of what holds things in `folder`. New folders are added innermost first;
  // their ContainsFolder edges then run from the outermost new one down.
  std::string ensure_folder(std::string_view folder) {
    std::vector<std::pair<std::string, uint64_t>> added;
    std::string_view current = folder;
    std::string holder = project_;
    while (!current.empty()) {
      std::string key = folder_qualified_name(project_, current);
      if (folders_seen_.contains(key)) {
        holder = std::move(key);
        break;
      }
      const uint64_t id =
          graph_.add_node(Node::make(NodeLabel::Folder, name_of(current), key, std::nullopt, 0, 0));
      folders_seen_.insert(key);
      added.emplace_back(std::move(key), id);
      current = parent_folder(current);
    }
    for (auto entry = added.rbegin(); entry != added.rend(); ++entry) {
      add_containment(graph_, holder, entry->second, EdgeType::ContainsFolder);
      holder = entry->first;
    }
    return holder;
  }

  CodeGraph& graph_;
  std::string project_;
  std::unordered_set<std::string> folders_seen_;
};

// How long a file must have been left alone before its extraction is recorded: a write within one
// tick of the file system's clock after it was read could otherwise keep the key it was read under.
int64_t settle_window_ns() {
  struct timespec resolution {};
  if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return 100'000'000;
  const int64_t tick = int64_t{resolution.tv_sec} * 1'000'000'000 + resolution.tv_nsec;
  return std::max<int64_t>(2 * tick, 10'000'000);
}

int64_t realtime_ns() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// One file's extraction, and what the next cache records for it: the key it was read or reused
// under and its encoded form (none when it changed while it was read, or only just before).
struct FileOutcome {
  FileExtraction extraction;
  std::optional<ExtractionKey> key;
  std::string encoded;                   // a parsed file's
  std::optional<std::string_view> kept;  // a reused file's, inside the previous cache
  bool reused = false;
};

// Reuses the cached extraction of an unchanged file, or reads and parses the file.
Result<FileOutcome> extract_one(const DiscoveredFile& file, const std::string& project,
                                const ExtractionCache& cache, int64_t settle_ns, RunControl& control) {
  FileOutcome outcome;
  const std::optional<ExtractionKey> before = extraction_key_of(file.os_path);
  if (before) {
    if (const std::optional<std::string_view> cached = cache.find(file.rel_path, *before)) {
      if (auto decoded = decode_file_extraction(*cached); decoded.ok()) {
        outcome.extraction = std::move(decoded).value();
        outcome.key = before;
        outcome.kept = cached;
        outcome.reused = true;
        return outcome;
      }
    }
  }
  auto extracted = extract_file(file, project, &control);
  if (!extracted) return std::move(extracted).error();
  outcome.extraction = std::move(extracted).value();
  const int64_t read_ns = realtime_ns();
  if (before && before->ctime_ns + settle_ns <= read_ns && extraction_key_of(file.os_path) == before) {
    outcome.key = before;
    encode_file_extraction(outcome.extraction, outcome.encoded);
  }
  return outcome;
}

// Every file is extracted on the worker threads; the first failure in discovery order wins. Once a
// file has failed no later file is started: every earlier one is already under way.
Result<std::vector<FileOutcome>> extract_all(const std::vector<DiscoveredFile>& files,
                                             const std::string& project, const ExtractionCache& cache,
                                             RunControl& control) {
  std::vector<std::optional<Result<FileOutcome>>> results(files.size());
  std::vector<std::exception_ptr> faults(files.size());
  const int64_t settle_ns = settle_window_ns();
  auto finished = for_each_index_in_parallel(files.size(), online_cpu_count(), [&](size_t index) {
    if (!control.keep_going()) return false;
    try {
      results[index].emplace(extract_one(files[index], project, cache, settle_ns, control));
      control.advance();
      return results[index]->ok();
    } catch (...) {
      faults[index] = std::current_exception();
      return false;
    }
  });
  if (!finished) return std::move(finished).error();
  if (!control.keep_going()) return cancelled_error();

  std::vector<FileOutcome> outcomes;
  outcomes.reserve(files.size());
  for (size_t index = 0; index < files.size(); ++index) {
    if (faults[index]) std::rethrow_exception(faults[index]);
    if (!results[index]->ok()) {
      control.note_failed_file(files[index].rel_path);
      return std::move(*results[index]).error();
    }
    outcomes.push_back(std::move(*results[index]).value());
  }
  return outcomes;
}

// The cache of exactly the current files, as far as each could be recorded, written to a staged
// file at once so that neither the encoded extractions nor the previous cache need be held for the
// rest of the run. The caller moves the staged file over the previous cache once the database is in
// place; until then, and on any failure, the previous cache stays. None when it cannot be written:
// the previous cache then stays, and its entries still match only the files they were made from.
// The encoded extractions are freed either way.
std::optional<StagedDatabase> stage_cache(const std::string& cache_path, const std::string& project,
                                          const std::vector<DiscoveredFile>& files,
                                          std::vector<FileOutcome>& outcomes) {
  std::vector<ExtractionCacheEntry> entries;
  entries.reserve(files.size());
  for (size_t index = 0; index < files.size(); ++index) {
    const FileOutcome& outcome = outcomes[index];
    if (!outcome.key) continue;
    entries.push_back({files[index].rel_path, *outcome.key, outcome.kept ? *outcome.kept : outcome.encoded});
  }
  auto staged = stage_extraction_cache(cache_path, project, entries);
  entries.clear();
  for (FileOutcome& outcome : outcomes) {
    outcome.kept.reset();
    std::string().swap(outcome.encoded);
  }
  if (!staged) return std::nullopt;
  return std::move(staged).value();
}

void add_definitions(CodeGraph& graph, SymbolRegistry& registry, std::string_view project,
                     const std::vector<DiscoveredFile>& files, const std::vector<FileExtraction>& extractions,
                     const RunControl& control) {
  for (size_t index = 0; index < files.size(); ++index) {
    if (!control.keep_going()) return;  // the graph is discarded
    const DiscoveredFile& file = files[index];
    const Node* file_node = graph.find_node(file_qualified_name(project, file.rel_path));
    const uint64_t file_id = file_node ? file_node->id : 0;  // ids start at 1
    for (const DefinitionRecord& definition : extractions[index].definitions) {
      registry.register_name(definition.qualified_name);
      const uint64_t id =
          graph.add_node(Node::make(definition.label, definition.name, definition.qualified_name,
                                    file.rel_path, definition.line_start, definition.line_end));
      if (file_id != 0) graph.add_edge(Edge{file_id, id, EdgeType::ContainsFile, std::nullopt, {}});
    }
  }
}

// The first Function or Method of each name in node order. Built once, after every definition
// node exists; the route stage adds no nodes, so the positions stay valid.
class HandlerIndex {
 public:
  explicit HandlerIndex(const CodeGraph& graph) : graph_(graph) {
    for (size_t position = 0; position < graph.nodes().size(); ++position) {
      const Node& node = graph.nodes()[position];
      if (node.label == NodeLabel::Function || node.label == NodeLabel::Method) {
        position_by_name_.try_emplace(node.name, position);
      }
    }
  }

  const std::string* find(std::string_view name) const {
    const auto found = position_by_name_.find(name);
    return found == position_by_name_.end() ? nullptr : &graph_.nodes()[found->second].qualified_name;
  }

 private:
  const CodeGraph& graph_;
  std::unordered_map<std::string_view, size_t> position_by_name_;
};

void apply_route(CodeGraph& graph, const std::string& handler_qn, const RouteCandidate& candidate) {
  if (!graph.set_node_property(handler_qn, "route_path", candidate.route_path)) return;
  const PropertyMap& properties = graph.find_node(handler_qn)->properties;
  const auto method = properties.find("route_method");
  if (method == properties.end() || method->second.empty()) {
    graph.set_node_property(handler_qn, "route_method", candidate.route_method);
  } else if (method->second.find(candidate.route_method) == std::string::npos) {
    graph.set_node_property(handler_qn, "route_method", method->second + "," + candidate.route_method);
  }
}

void apply_route_candidates(CodeGraph& graph, const std::vector<FileExtraction>& extractions) {
  std::optional<HandlerIndex> handlers;
  for (const FileExtraction& extraction : extractions) {
    for (const RouteCandidate& candidate : extraction.route_candidates) {
      if (!candidate.handler_qn.empty()) {
        apply_route(graph, candidate.handler_qn, candidate);
        continue;
      }
      if (candidate.handler_name.empty()) continue;
      if (!handlers) handlers.emplace(graph);
      // Copied: setting properties below must not depend on the index's view of the node.
      if (const std::string* handler_qn = handlers->find(candidate.handler_name)) {
        apply_route(graph, std::string(*handler_qn), candidate);
      }
    }
  }
}

void add_calls(CodeGraph& graph, const SymbolRegistry& registry, std::string_view project,
               const std::vector<DiscoveredFile>& files, const std::vector<FileExtraction>& extractions,
               const RunControl& control) {
  for (size_t index = 0; index < files.size(); ++index) {
    if (!control.keep_going()) return;  // the graph is discarded
    const DiscoveredFile& file = files[index];
    const FileExtraction& extraction = extractions[index];
    const std::string key = file_qualified_name(project, file.rel_path);
    for (const CallRecord& call : extraction.calls) {
      const std::string_view caller_key =
          call.caller ? std::string_view(*call.caller) : std::string_view(key);
      const std::optional<Resolution> resolution =
          registry.resolve(call.callee, file.rel_path, caller_key, project, extraction.imports);
      if (!resolution) continue;
      const Node* caller = graph.find_node(caller_key);
      const Node* target = graph.find_node(resolution->target);
      if (caller && target) {
        graph.add_edge(Edge{caller->id, target->id, EdgeType::Calls, resolution->confidence, {}});
      }
    }
  }
}

// Hands the free memory of the heap back to the system. The extraction's many small blocks, freed
// once the graph holds what it needs of them, would otherwise stay resident beside the large blocks
// that follow, which the allocator maps afresh rather than building from those holes.
void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Opening the database proves that nobody holds it and that it is one; a path with no readable
// metadata counts as no database. Nothing is opened through a symbolic link: one at the database
// or its side files fails the index, and what it points to is never touched.
Result<void> check_database_free(const std::string& db_path) {
  if (auto no_links = GraphStore::check_no_links(db_path); !no_links) return no_links;
  struct stat status;
  if (lstat(db_path.c_str(), &status) != 0) return {};
  auto store = GraphStore::open_no_follow(db_path);
  if (!store) return std::move(store).error();
  return {};
}

std::vector<std::pair<std::string, FileStamp>> file_stamps(const std::vector<DiscoveredFile>& files) {
  std::vector<std::pair<std::string, FileStamp>> stamps;
  stamps.reserve(files.size());
  for (const DiscoveredFile& file : files) {
    if (std::optional<FileStamp> stamp = stamp_of(file.os_path)) stamps.emplace_back(file.rel_path, *stamp);
  }
  return stamps;
}

// The new database is written completely beside the old one and only then moved over it, so a
// failure at any point leaves the previous index exactly as it was. The rename replaces the file
// whoever has it open at that moment: a reader keeps the old file it opened, and the next open finds
// the new one.
Result<void> write_database(const CodeGraph& graph, const std::vector<DiscoveredFile>& files,
                            const std::string& project, const std::string& db_path,
                            const RunControl& control) {
  auto staged = StagedDatabase::create(db_path);
  if (!staged) return std::move(staged).error();
  {
    auto store = staged->open_store();
    if (!store) return std::move(store).error();
    if (auto written = store->write_graph(graph.nodes(), graph.edges(), &control); !written) return written;
    if (!control.keep_going()) return cancelled_error();
    if (auto written = store->write_file_hashes(project, file_stamps(files)); !written) return written;
  }
  if (!control.keep_going()) return cancelled_error();
  return staged->replace_target();
}

}  // namespace

Result<IndexResult> IndexPipeline::run(const std::string& repo_path, const std::string& db_path, bool fast,
                                       RunControl* control, bool reuse_extractions) {
  const Clock::time_point start = Clock::now();
  RunControl unwatched;
  RunControl& watch = control != nullptr ? *control : unwatched;
  IndexResult result;
  result.project_name = project_name_from_path(repo_path);
  const std::string& project = result.project_name;

  watch.begin_phase(RunPhase::Discover, 0);
  auto discovered = discover_files(repo_path, fast);
  if (!discovered) return std::move(discovered).error();
  if (!watch.keep_going()) return cancelled_error();
  const std::vector<DiscoveredFile>& files = *discovered;
  if (files.empty()) {
    result.elapsed_ms = elapsed_ms_since(start);
    return result;
  }
  if (auto free = check_database_free(db_path); !free) return std::move(free).error();

  CodeGraph graph(project);
  StructureBuilder structure(graph, project);
  for (const DiscoveredFile& file : files) structure.add_file(file);

  const std::string cache_path = extraction_cache_path(db_path);
  ExtractionCache cache = reuse_extractions ? ExtractionCache::load(cache_path, project) : ExtractionCache();
  watch.begin_phase(RunPhase::Parse, files.size());
  auto extracted = extract_all(files, project, cache, watch);
  if (!extracted) return std::move(extracted).error();
  std::vector<FileOutcome> outcomes = std::move(extracted).value();
  for (const FileOutcome& outcome : outcomes) ++(outcome.reused ? result.reused_files : result.parsed_files);
  std::optional<StagedDatabase> staged_cache = stage_cache(cache_path, project, files, outcomes);
  cache = ExtractionCache();  // what was reused from it is decoded or staged by now
  watch.begin_phase(RunPhase::Resolve, 0);
  {
    std::vector<FileExtraction> extractions;
    extractions.reserve(outcomes.size());
    for (FileOutcome& outcome : outcomes) extractions.push_back(std::move(outcome.extraction));
    SymbolRegistry registry;
    add_definitions(graph, registry, project, files, extractions, watch);
    if (!watch.keep_going()) return cancelled_error();
    registry.finish_registration();
    apply_route_candidates(graph, extractions);
    add_calls(graph, registry, project, files, extractions, watch);
    if (!watch.keep_going()) return cancelled_error();
  }
  return_free_memory();

  if (auto enriched = run_enrichment(graph, repo_path, &watch); !enriched) return std::move(enriched).error();
  if (!watch.keep_going()) return cancelled_error();
  graph.release_edge_index();  // the graph is complete
  watch.begin_phase(RunPhase::Write, 0);
  if (auto written = write_database(graph, files, project, db_path, watch); !written)
    return std::move(written).error();
  if (staged_cache) (void)staged_cache->replace_target();

  result.node_count = graph.nodes().size();
  result.edge_count = graph.edges().size();
  result.elapsed_ms = elapsed_ms_since(start);
  return result;
}

}  // namespace veltra

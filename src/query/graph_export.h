// Graph export: the stored graph, or the part of it around one node, as plain node and edge records
// for drawing and for graph tools.
//
// Levels:
//   file        The nodes are the File nodes. A file contains the targets of its ContainsFile edges;
//               `definitions` counts them. An edge belongs to the files of its two endpoints (a File
//               node is its own file, any other node the file that contains it); edges with an
//               endpoint in no file (folders, the project, routes) or with both endpoints in one file
//               are left out, the others are counted per (source file, target file, type).
//   definition  Every node (`definitions` as above for File nodes, 0 for the others) and every edge
//               whose two endpoints are nodes of the graph, each with count 1.
// Edge types: only edges of the chosen types are exported and followed; none chosen means every type.
// Around: only the nodes within `depth` steps of the named node, stepping along edges of the chosen
//   types in either direction, and the exported edges among them. At file level the steps go between
//   files, from the file of the named node (none for a node in no file: the answer is then empty).
//   A name with no node gives an empty answer.
// Order: nodes by ascending qualified name; edges by the bytes of their key
//   "{source}:{target}:{STORE_NAME}", as the store orders edges.
//
// Memory: the answer, plus 16 bytes per contained node at file level (which file holds it). Nodes and
// edges are read from the store one at a time and never held as a whole.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/edge.h"
#include "model/node.h"
#include "store/graph_store.h"

namespace veltra {

struct ExportNode {
  uint64_t id = 0;
  NodeLabel label = NodeLabel::File;
  std::string name;
  std::string qualified_name;
  std::optional<std::string> file_path;  // as stored; absent for nodes without one
  uint64_t definitions = 0;
};

struct ExportEdge {
  uint64_t source = 0;
  uint64_t target = 0;
  EdgeType type = EdgeType::Calls;
  uint64_t count = 0;
};

// Receives the answer as it is produced: every node, then every edge, each in the order above.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual void node(const ExportNode& node) = 0;
  virtual void edge(const ExportEdge& edge) = 0;
};

enum class ExportLevel { File, Definition };

using EdgeTypeSet = std::bitset<kEdgeTypeCount>;

struct ExportOptions {
  ExportLevel level = ExportLevel::File;
  EdgeTypeSet edge_types;  // empty: every type
  std::optional<std::string> around;
  uint32_t depth = 2;
};

// On error the sink may have seen part of the answer; the caller discards it.
// An `around` name that several nodes answer equally well fails with a Walk error that lists them.
Result<void> export_graph(GraphStore& store, const ExportOptions& options, ExportSink& sink);

// The qualified names a name given by a person stands for: a name holding "::" is a qualified name,
// taken as it is (one candidate when a node has it). Otherwise the nodes named exactly so, or failing
// those the nodes whose lower-cased name holds it lower-cased, or failing those (for a dotted name,
// "Cart.checkout") the nodes whose qualified name ends with "::" and it, are candidates, and those of
// the best label win: Function, then Method, then Class, then any other. Several winners (in qualified-name
// order, at most `limit` of them) mean the name is ambiguous; none, that no node has it.
Result<std::vector<std::string>> name_candidates(GraphStore& store, const std::string& name, size_t limit);

}  // namespace veltra

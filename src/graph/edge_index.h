// EdgeIndex: the edge-key set of a CodeGraph, kept as an open-addressing table of positions into the
// graph's edge list rather than as copies of the triples. Each 64-bit slot holds 32 bits of the
// triple's hash above the position plus one (0 marks an empty slot), so a probe reads the edge itself
// only when those bits match. Linear probing, at most 70% of the slots in use, doubling when full.
//
// The index holds positions 0 .. size()-1 of the edge list it is handed on every call; that list
// may grow between calls (and move in memory) but never reorders or drops edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/edge.h"

namespace veltra {

class EdgeIndex {
 public:
  // The position of the edge of `edge`'s triple in `edges`, or, when there is none, `edges.size()`
  // after recording that position for the triple: the caller must then append `edge`.
  // Requires: the index holds exactly the positions of `edges`, fewer than 2^32 - 1 of them.
  size_t find_or_claim(const std::vector<Edge>& edges, const Edge& edge);
  // Takes back the position that the last find_or_claim gave `edge`, when appending it failed.
  void release_last_claim(const Edge& edge);
  // Sizes the table for `edge_count` edges, so that it does not grow until there are more.
  void reserve(const std::vector<Edge>& edges, size_t edge_count);

 private:
  void rebuild(const std::vector<Edge>& edges, size_t capacity_log2);
  void place(uint64_t hash, size_t position);

  std::vector<uint64_t> slots_;
  size_t capacity_log2_ = 0;
  size_t used_ = 0;
};

}  // namespace veltra

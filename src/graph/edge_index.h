// EdgeIndex: the edge-key set of a CodeGraph, kept as an open-addressing table of positions into the
// graph's edge list rather than as copies of the triples. Each 64-bit slot holds 32 bits of the
// triple's hash above the position plus one (0 marks an empty slot), so a probe reads the edge itself
// only when those bits match. Linear probing, at most 70% of the slots in use, doubling when full.
//
// The index holds some of the positions of the edge list it is handed on every call, each with a
// distinct triple; that list may grow between calls (and move in memory) but never reorders or drops
// edges. Which positions it holds is the caller's business: a lookup finds only those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/edge.h"

namespace veltra {

class EdgeIndex {
 public:
  // The position of the held edge of `edge`'s triple in `edges`, or, when none is held,
  // `edges.size()` after recording that position for the triple: the caller must then append `edge`.
  // Requires: fewer than 2^32 - 1 edges in `edges`.
  size_t find_or_claim(const std::vector<Edge>& edges, const Edge& edge);
  // Takes back the position that the last find_or_claim recorded for `edge`, when appending it failed.
  void release_last_claim(const Edge& edge);
  // Records `position` of `edges`, whose triple no held position has.
  void insert_new(const std::vector<Edge>& edges, size_t position);
  // Sizes the table for `entry_count` positions, so that it does not grow until it holds more.
  void reserve(const std::vector<Edge>& edges, size_t entry_count);
  // Forgets every position and frees the table.
  void clear();
  // The number of positions held.
  size_t size() const { return used_; }

 private:
  void rebuild(const std::vector<Edge>& edges, size_t capacity_log2);
  void place(uint64_t hash, size_t position);
  void make_room(const std::vector<Edge>& edges, size_t edge_count);

  std::vector<uint64_t> slots_;
  size_t capacity_log2_ = 0;
  size_t used_ = 0;
  size_t last_claim_ = 0;
};

}  // namespace veltra

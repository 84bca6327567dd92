// The decimal texts of the ids at either end of a list of edges, each formed once. Writing a graph
// forms every edge's key three times (its row and its two list entries) and orders ids by their
// text; looking a text up costs less than forming it again.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/edge.h"

namespace veltra {

class IdTexts {
 public:
  explicit IdTexts(std::span<const Edge> edges);

  // Requires: `id` is the source or target of one of the edges.
  std::string_view of(uint64_t id) const;

 private:
  struct Text {
    char digits[20];
    uint8_t size;
  };
  static Text text_of(uint64_t id);

  // Graphs number their nodes 1, 2, 3, ...: a table indexed by id then holds every text, at 21
  // bytes per id; otherwise each distinct id has an entry of its own.
  std::vector<Text> by_small_id_;
  std::unordered_map<uint64_t, Text> by_id_;
};

}  // namespace veltra

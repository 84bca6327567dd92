/*
 * Forms each edge end's decimal id text once and hands out views of it, from a table indexed by id
 * when ids are small, else from a map keyed by id.
 */
#include "store/id_texts.h"

#include <algorithm>
#include <charconv>

#include "common/require.h"

namespace veltra {

IdTexts::IdTexts(std::span<const Edge> edges) {
  uint64_t largest = 0;
  for (const Edge& edge : edges) largest = std::max({largest, edge.source_id, edge.target_id});
  // Dense when the largest id is at most the edge count plus 65536: 1000 edges with largest id 500
  // give 501 texts, ids 0 to 500.
  if (largest <= edges.size() + (uint64_t{1} << 16)) {
    by_small_id_.reserve(largest + 1);
    for (uint64_t id = 0; id <= largest; ++id) by_small_id_.push_back(text_of(id));
    return;
  }
  for (const Edge& edge : edges) {
    for (const uint64_t id : {edge.source_id, edge.target_id}) {
      if (!by_id_.contains(id)) by_id_.emplace(id, text_of(id));
    }
  }
}

IdTexts::Text IdTexts::text_of(uint64_t id) {
  Text text{};
  // Twenty digits hold any uint64_t, so to_chars never runs out of room.
  text.size = static_cast<uint8_t>(std::to_chars(text.digits, text.digits + sizeof text.digits, id).ptr -
                                   text.digits);
  return text;
}

std::string_view IdTexts::of(uint64_t id) const {
  const Text* text;
  if (!by_small_id_.empty()) {
    VELTRA_REQUIRE(id < by_small_id_.size());
    text = &by_small_id_[id];
  } else {
    text = &by_id_.at(id);
  }
  return {text->digits, text->size};
}

}  // namespace veltra

#include "graph/edge_index.h"

#include <algorithm>
#include <stdexcept>

#include "common/require.h"

namespace veltra {
namespace {

constexpr size_t kSmallestCapacityLog2 = 4;
constexpr uint64_t kPositionMask = 0xFFFF'FFFFULL;
// Positions are stored plus one in 32 bits, and all ones stays unused.
constexpr size_t kMostEdges = kPositionMask - 1;

// The finaliser of MurmurHash3: every input bit reaches every output bit.
uint64_t mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  value ^= value >> 33;
  return value;
}

uint64_t triple_hash(const Edge& edge) {
  const uint64_t target_and_type = mix(edge.target_id ^ (static_cast<uint64_t>(edge.edge_type) << 56));
  return mix(edge.source_id * 0x9e3779b97f4a7c15ULL + target_and_type);
}

bool same_triple(const Edge& a, const Edge& b) {
  return a.source_id == b.source_id && a.target_id == b.target_id && a.edge_type == b.edge_type;
}

// True when `count` entries fill a table of 2^capacity_log2 slots beyond 70%.
bool too_full(size_t count, size_t capacity_log2) { return count > ((size_t{1} << capacity_log2) / 10) * 7; }

}  // namespace

void EdgeIndex::place(uint64_t hash, size_t position) {
  // The top bits choose the slot; the low 32 bits are kept as the slot's tag.
  const size_t mask = slots_.size() - 1;
  size_t slot = static_cast<size_t>(hash >> (64 - capacity_log2_));
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = (hash << 32) | (position + 1);
}

void EdgeIndex::rebuild(const std::vector<Edge>& edges, size_t capacity_log2) {
  std::vector<uint64_t> held(size_t{1} << capacity_log2, 0);  // a failure here changes nothing
  held.swap(slots_);
  capacity_log2_ = capacity_log2;
  for (const uint64_t entry : held) {
    if (entry == 0) continue;
    const size_t position = static_cast<size_t>((entry & kPositionMask) - 1);
    place(triple_hash(edges[position]), position);
  }
}

void EdgeIndex::reserve(const std::vector<Edge>& edges, size_t entry_count) {
  size_t capacity_log2 = std::max(capacity_log2_, kSmallestCapacityLog2);
  while (too_full(entry_count, capacity_log2)) ++capacity_log2;
  if (capacity_log2 != capacity_log2_) rebuild(edges, capacity_log2);
}

void EdgeIndex::clear() {
  std::vector<uint64_t>().swap(slots_);
  capacity_log2_ = 0;
  used_ = 0;
}

void EdgeIndex::make_room(const std::vector<Edge>& edges, size_t edge_count) {
  if (edge_count >= kMostEdges) throw std::length_error("too many edges in one graph");
  VELTRA_REQUIRE(used_ <= edge_count);
  if (slots_.empty() || too_full(used_ + 1, capacity_log2_)) reserve(edges, used_ + 1);
}

size_t EdgeIndex::find_or_claim(const std::vector<Edge>& edges, const Edge& edge) {
  make_room(edges, edges.size());
  const uint64_t hash = triple_hash(edge);
  const uint64_t tag = hash << 32;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = static_cast<size_t>(hash >> (64 - capacity_log2_));; slot = (slot + 1) & mask) {
    const uint64_t entry = slots_[slot];
    if (entry == 0) {
      slots_[slot] = tag | (edges.size() + 1);
      ++used_;
      last_claim_ = edges.size();
      return edges.size();
    }
    if ((entry & ~kPositionMask) == tag) {
      const size_t position = static_cast<size_t>((entry & kPositionMask) - 1);
      if (same_triple(edges[position], edge)) return position;
    }
  }
}

void EdgeIndex::insert_new(const std::vector<Edge>& edges, size_t position) {
  make_room(edges, edges.size());
  place(triple_hash(edges[position]), position);
  ++used_;
}

void EdgeIndex::release_last_claim(const Edge& edge) {
  // Every other entry was placed while this slot was empty, so no probe sequence runs across it:
  // emptying it again restores the table as it was before the claim.
  const uint64_t hash = triple_hash(edge);
  const uint64_t last = (hash << 32) | (last_claim_ + 1);
  const size_t mask = slots_.size() - 1;
  for (size_t slot = static_cast<size_t>(hash >> (64 - capacity_log2_)); slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    if (slots_[slot] == last) {
      slots_[slot] = 0;
      --used_;
      return;
    }
  }
}

}  // namespace veltra

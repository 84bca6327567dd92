/*
 * Implements a small string-to-string map as a vector of pairs behind a pointer that stays null
 * while the map is empty, so an empty map costs only one pointer. Entries keep insertion order,
 * keys stay unique, and lookups scan linearly; storage() allocates the vector on the first write.
 */
#include "model/property_map.h"

#include <algorithm>
#include <stdexcept>

namespace veltra {

// An empty source leaves the copy with no vector rather than allocating an empty one.
PropertyMap::PropertyMap(const PropertyMap& other)
    : entries_(other.empty() ? nullptr : std::make_unique<std::vector<value_type>>(*other.entries_)) {}

PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
  if (this != &other) *this = PropertyMap(other);
  return *this;
}

std::vector<PropertyMap::value_type>& PropertyMap::storage() {
  if (!entries_) entries_ = std::make_unique<std::vector<value_type>>();
  return *entries_;
}

void PropertyMap::reserve(size_t count) {
  // A count of zero does not allocate, so the map keeps its null pointer.
  if (count > 0) storage().reserve(count);
}

PropertyMap::PropertyMap(std::initializer_list<value_type> entries) {
  reserve(entries.size());
  // emplace keeps the first value of a repeated key: {{"k","1"},{"k","2"}} holds k=1.
  for (const value_type& entry : entries) emplace(entry.first, entry.second);
}

PropertyMap PropertyMap::from_entries(std::vector<value_type> entries) {
  constexpr size_t kFewEntries = 16;
  PropertyMap map;
  // Up to 16 entries go through insert_or_assign: the last value of a repeated key wins, at the
  // place where that key first appeared.
  if (entries.size() <= kFewEntries) {
    map.reserve(entries.size());
    for (value_type& entry : entries) map.insert_or_assign(std::move(entry.first), std::move(entry.second));
    return map;
  }
  // Sorting positions by key, latest first among equal keys, brings each key's winner to the front
  // of its run; the winners then keep the order in which they came.
  std::vector<size_t> by_key(entries.size());
  for (size_t position = 0; position < by_key.size(); ++position) by_key[position] = position;
  std::sort(by_key.begin(), by_key.end(), [&](size_t a, size_t b) {
    const int order = entries[a].first.compare(entries[b].first);
    return order != 0 ? order < 0 : a > b;
  });
  std::vector<bool> kept(entries.size(), false);
  // Keys b, a, b at positions 0, 1, 2 sort to positions 1, 2, 0; ranks 0 and 1 start runs, so
  // positions 1 and 2 are kept and the map holds a, then b with the value from position 2.
  for (size_t rank = 0; rank < by_key.size(); ++rank) {
    if (rank == 0 || entries[by_key[rank]].first != entries[by_key[rank - 1]].first)
      kept[by_key[rank]] = true;
  }
  // More than 16 entries reach this point, so reserve has allocated entries_ and the push_back
  // below has a vector to fill.
  map.reserve(entries.size());
  for (size_t position = 0; position < entries.size(); ++position) {
    if (kept[position]) map.entries_->push_back(std::move(entries[position]));
  }
  return map;
}

PropertyMap::iterator PropertyMap::find(std::string_view key) {
  return std::find_if(begin(), end(), [&](const value_type& entry) { return entry.first == key; });
}

PropertyMap::const_iterator PropertyMap::find(std::string_view key) const {
  return std::find_if(begin(), end(), [&](const value_type& entry) { return entry.first == key; });
}

std::string& PropertyMap::at(std::string_view key) {
  const iterator found = find(key);
  if (found == end()) throw std::out_of_range("no property " + std::string(key));
  return found->second;
}

const std::string& PropertyMap::at(std::string_view key) const {
  const const_iterator found = find(key);
  if (found == end()) throw std::out_of_range("no property " + std::string(key));
  return found->second;
}

std::pair<PropertyMap::iterator, bool> PropertyMap::emplace(std::string key, std::string value) {
  if (const iterator found = find(key); found != end()) return {found, false};
  storage().emplace_back(std::move(key), std::move(value));
  return {std::prev(end()), true};
}

std::pair<PropertyMap::iterator, bool> PropertyMap::insert_or_assign(std::string key, std::string value) {
  if (const iterator found = find(key); found != end()) {
    found->second = std::move(value);
    return {found, false};
  }
  storage().emplace_back(std::move(key), std::move(value));
  return {std::prev(end()), true};
}

std::string& PropertyMap::operator[](std::string key) {
  // A missing key is inserted with an empty value.
  return emplace(std::move(key), std::string()).first->second;
}

bool PropertyMap::operator==(const PropertyMap& other) const {
  // Order does not matter: keys are unique, so equal sizes plus every key found with the same
  // value means both maps hold the same entries.
  if (size() != other.size()) return false;
  return std::all_of(begin(), end(), [&](const value_type& entry) {
    const const_iterator found = other.find(entry.first);
    return found != other.end() && found->second == entry.second;
  });
}

}  // namespace veltra

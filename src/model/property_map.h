// PropertyMap: the free-form text attributes of a node or an edge, a map from key to value with
// unique keys and no order: nobody may depend on the order in which its entries are visited.
//
// Kept as one vector of entries searched linearly, behind a pointer that stays null while the map is
// empty: graphs hold millions of edges whose maps are empty or hold two or three entries, and an
// empty map costs one word. Copies are deep; a moved-from map is empty.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltra {

class PropertyMap {
 public:
  using value_type = std::pair<std::string, std::string>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  PropertyMap() = default;
  PropertyMap(const PropertyMap& other);
  PropertyMap& operator=(const PropertyMap& other);
  PropertyMap(PropertyMap&&) noexcept = default;
  PropertyMap& operator=(PropertyMap&&) noexcept = default;
  ~PropertyMap() = default;
  // A repeated key keeps its first value, as inserting the entries one by one would.
  PropertyMap(std::initializer_list<value_type> entries);
  // The map of `entries` where a repeated key keeps its last value; n log n for any number of them.
  static PropertyMap from_entries(std::vector<value_type> entries);

  iterator begin() { return entries_ ? entries_->data() : nullptr; }
  iterator end() { return entries_ ? entries_->data() + entries_->size() : nullptr; }
  const_iterator begin() const { return entries_ ? entries_->data() : nullptr; }
  const_iterator end() const { return entries_ ? entries_->data() + entries_->size() : nullptr; }
  size_t size() const { return entries_ ? entries_->size() : 0; }
  bool empty() const { return size() == 0; }
  void reserve(size_t count);

  // Lookups by key; end() when absent. at() throws std::out_of_range when the key is absent.
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
  std::string& at(std::string_view key);
  const std::string& at(std::string_view key) const;

  // Insertions. emplace keeps an existing value; insert_or_assign replaces it; operator[] adds an
  // empty value when the key is absent. The bool is true when the key was new.
  std::pair<iterator, bool> emplace(std::string key, std::string value);
  std::pair<iterator, bool> insert_or_assign(std::string key, std::string value);
  std::string& operator[](std::string key);

  // The same keys with the same values, in whatever order.
  bool operator==(const PropertyMap& other) const;

 private:
  // The entries, created by the first insertion (or a reservation).
  std::vector<value_type>& storage();

  std::unique_ptr<std::vector<value_type>> entries_;
};

}  // namespace veltra

/*
 * Tests PropertyMap's map-like contract: unique keys, the return values of emplace and
 * insert_or_assign, equality that ignores order, from_entries keeping the last value of a repeated
 * key, and copy and move behaviour. The sorted helper turns any PropertyMap into a std::map, so
 * each check compares contents without depending on iteration order.
 */
#include "model/property_map.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace veltra {
namespace {

// Copies into an ordered std::map so tests can compare whole contents whatever order PropertyMap
// iterates in.
std::map<std::string, std::string> sorted(const PropertyMap& properties) {
  return {properties.begin(), properties.end()};
}

TEST(PropertyMapTest, InsertionsKeepKeysUnique) {
  // The repeated "a" in the initializer list is dropped: the first value wins, so the size is 2
  // and "a" stays "1".
  PropertyMap properties{{"a", "1"}, {"b", "2"}, {"a", "ignored"}};
  EXPECT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties.at("a"), "1");
  // emplace on an existing key reports false and keeps the old value; insert_or_assign also
  // reports false but overwrites, which is why "b" reads "3" below.
  EXPECT_FALSE(properties.emplace("b", "ignored").second);
  EXPECT_FALSE(properties.insert_or_assign("b", "3").second);
  EXPECT_TRUE(properties.insert_or_assign("c", "4").second);
  // operator[] on a missing key inserts an empty string, as the expected {"d", ""} shows.
  properties["d"];
  properties["a"] = "5";
  EXPECT_EQ(sorted(properties),
            (std::map<std::string, std::string>{{"a", "5"}, {"b", "3"}, {"c", "4"}, {"d", ""}}));
  EXPECT_EQ(properties.count("d"), 1u);
  EXPECT_EQ(properties.find("e"), properties.end());
  EXPECT_THROW(properties.at("e"), std::out_of_range);
}

TEST(PropertyMapTest, EqualityIgnoresOrder) {
  EXPECT_EQ((PropertyMap{{"a", "1"}, {"b", "2"}}), (PropertyMap{{"b", "2"}, {"a", "1"}}));
  EXPECT_NE((PropertyMap{{"a", "1"}, {"b", "2"}}), (PropertyMap{{"a", "1"}, {"b", "3"}}));
  EXPECT_NE((PropertyMap{{"a", "1"}}), (PropertyMap{{"a", "1"}, {"b", "2"}}));
}

TEST(PropertyMapTest, FromEntriesKeepsTheLastValueOfARepeatedKey) {
  // Few entries and many (which take the sorting path), each against an ordered map as oracle.
  for (size_t count : {0, 3, 16, 17, 500}) {
    std::vector<PropertyMap::value_type> entries;
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < count; ++i) {
      // Multiples of 7 keep their own key and the rest fold onto "0" to "4", so keys repeat. For
      // count 16, key "0" comes from i = 0, 5, 10 and 15, and the expected value is "15".
      std::string key = std::to_string(i % 7 == 0 ? i : i % 5);
      entries.emplace_back(key, std::to_string(i));
      // insert_or_assign makes the oracle keep the last value per key, the rule from_entries must
      // match.
      expected.insert_or_assign(key, std::to_string(i));
    }
    const PropertyMap properties = PropertyMap::from_entries(entries);
    EXPECT_EQ(properties.size(), expected.size()) << count;
    EXPECT_EQ(sorted(properties), expected) << count;
  }
}

TEST(PropertyMapTest, CopiesAreIndependentAndAMovedFromMapIsEmpty) {
  const PropertyMap empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty.find("a"), empty.end());
  EXPECT_EQ(empty, PropertyMap{});

  PropertyMap original{{"a", "1"}};
  PropertyMap copy = original;
  copy["a"] = "2";
  copy["b"] = "3";
  EXPECT_EQ(sorted(original), (std::map<std::string, std::string>{{"a", "1"}}));
  PropertyMap assigned;
  assigned = copy;
  // Self-assignment must leave the contents intact, which the next check confirms.
  assigned = assigned;
  EXPECT_EQ(assigned, copy);
  assigned = empty;
  EXPECT_TRUE(assigned.empty());

  PropertyMap moved = std::move(copy);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from maps are empty
  // A moved-from map must still accept inserts and lookups.
  copy.emplace("c", "4");
  EXPECT_EQ(copy.at("c"), "4");
}

}  // namespace
}  // namespace veltra

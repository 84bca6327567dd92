/*
 * Tests the binary codec for FileExtraction and the per-project cache of encoded extractions that
 * is built on it. The codec must round-trip every field and reject truncation, a trailing byte, a
 * bad label, invalid UTF-8, an oversized count and a bad optional tag. ExtractionCacheBuilder
 * collects entries and finish serialises them; decode or load reads them back and finds an entry
 * only by relative path, full ExtractionKey and project name. Further tests check that the cache
 * file is written privately, that a symbolic link or foreign file is never read or removed, and
 * how staging replaces the previous cache.
 */
#include "index/extraction_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;

// Fills every list once: a non-ASCII name, a call with no caller, an import without names, and
// route candidates that give either the qualified handler or only the bare handler name.
FileExtraction sample_extraction() {
  FileExtraction extraction;
  extraction.definitions = {{"save", "p.m.User.save", 2, 3, NodeLabel::Method},
                            {"User", "p.m.User", 1, 3, NodeLabel::Class},
                            {"éte", "p.m.éte", 5, 6, NodeLabel::Function}};
  extraction.calls = {{"store", std::string("p.m.User.save")}, {"print", std::nullopt}};
  extraction.imports = {{"os.path", {}}, {"pkg.models", {"User", "store"}}};
  extraction.route_candidates = {{"p.m.index", "", "/users", "GET"}, {"", "list_users", "/list", "POST"}};
  return extraction;
}

// Wraps the out-parameter encoder so the tests can use the encoded bytes as a value.
std::string encoded(const FileExtraction& extraction) {
  std::string out;
  encode_file_extraction(extraction, out);
  return out;
}

// Compares field by field, and the ASSERT on each size stops the loop before it indexes past the
// shorter list.
void expect_same(const FileExtraction& a, const FileExtraction& b) {
  ASSERT_EQ(a.definitions.size(), b.definitions.size());
  for (size_t i = 0; i < a.definitions.size(); ++i) {
    EXPECT_EQ(a.definitions[i].name, b.definitions[i].name);
    EXPECT_EQ(a.definitions[i].qualified_name, b.definitions[i].qualified_name);
    EXPECT_EQ(a.definitions[i].line_start, b.definitions[i].line_start);
    EXPECT_EQ(a.definitions[i].line_end, b.definitions[i].line_end);
    EXPECT_EQ(a.definitions[i].label, b.definitions[i].label);
  }
  ASSERT_EQ(a.calls.size(), b.calls.size());
  for (size_t i = 0; i < a.calls.size(); ++i) {
    EXPECT_EQ(a.calls[i].callee, b.calls[i].callee);
    EXPECT_EQ(a.calls[i].caller, b.calls[i].caller);
  }
  ASSERT_EQ(a.imports.size(), b.imports.size());
  for (size_t i = 0; i < a.imports.size(); ++i) {
    EXPECT_EQ(a.imports[i].text, b.imports[i].text);
    EXPECT_EQ(a.imports[i].names, b.imports[i].names);
  }
  ASSERT_EQ(a.route_candidates.size(), b.route_candidates.size());
  for (size_t i = 0; i < a.route_candidates.size(); ++i) {
    EXPECT_EQ(a.route_candidates[i].handler_qn, b.route_candidates[i].handler_qn);
    EXPECT_EQ(a.route_candidates[i].handler_name, b.route_candidates[i].handler_name);
    EXPECT_EQ(a.route_candidates[i].route_path, b.route_candidates[i].route_path);
    EXPECT_EQ(a.route_candidates[i].route_method, b.route_candidates[i].route_method);
  }
}

TEST(ExtractionCodecTest, RoundTripsEveryField) {
  const FileExtraction extraction = sample_extraction();
  auto decoded = decode_file_extraction(encoded(extraction));
  ASSERT_TRUE(decoded.ok());
  expect_same(decoded.value(), extraction);
  // An empty extraction must decode too, so a count of zero is valid input.
  ASSERT_TRUE(decode_file_extraction(encoded(FileExtraction{})).ok());
}

// Every strict prefix, including the empty one, must fail, so no cut point in the format still
// decodes.
TEST(ExtractionCodecTest, EveryShorterPrefixAndAnyTrailingByteFail) {
  const std::string bytes = encoded(sample_extraction());
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decode_file_extraction(std::string_view(bytes).substr(0, length)).ok()) << length;
  }
  EXPECT_FALSE(decode_file_extraction(bytes + '\0').ok());
}

TEST(ExtractionCodecTest, RejectsHostileValues) {
  FileExtraction one;
  one.definitions = {{"f", "p.f", 1, 1, NodeLabel::Function}};
  const std::string good = encoded(one);
  // The label is the last 4 bytes of the definition, before the three empty list counts.
  const size_t label_at = good.size() - 3 * 8 - 4;
  // Each of these label bytes, including zero and the largest byte value, must be rejected.
  for (const uint8_t label : {uint8_t{0}, uint8_t{2}, uint8_t{9}, uint8_t{12}, uint8_t{255}}) {
    std::string bad = good;
    bad[label_at] = static_cast<char>(label);
    EXPECT_FALSE(decode_file_extraction(bad).ok()) << int{label};
  }
  // Invalid UTF-8 in a name.
  std::string bad_text = good;
  // Offset 16 skips the 8-byte definition count and the name's 8-byte length, so it lands on the
  // first byte of the name "f".
  bad_text[8 + 8] = '\xff';
  EXPECT_FALSE(decode_file_extraction(bad_text).ok());
  // A count far beyond the bytes that follow fails without reserving for it.
  std::string huge(8, '\xff');
  // The first count is all ones, and only 24 zero bytes follow it, far too few for that many
  // entries.
  huge += std::string(24, '\0');
  EXPECT_FALSE(decode_file_extraction(huge).ok());
  // An optional tag other than 0 or 1.
  FileExtraction call;
  call.calls = {{"g", std::nullopt}};
  std::string bad_tag = encoded(call);
  // Offset 25 is the tag byte: it follows the empty definition count, the call count and the
  // callee's length (8 bytes each), then the one-byte callee "g".
  bad_tag[8 + 8 + 8 + 1] = '\2';
  EXPECT_FALSE(decode_file_extraction(bad_tag).ok());
}

TEST(ExtractionCacheTest, FindsAnEntryOnlyUnderItsPathKeyAndProject) {
  // The last two key fields are beyond the signed 32-bit range, and the last one is beyond 32
  // bits, so the cache has to keep them at full width.
  const ExtractionKey key{1, 2, 3, 4'000'000'001, 5'000'000'002};
  ExtractionCacheBuilder builder("proj");
  builder.add("a.py", key, encoded(sample_extraction()));
  builder.add("b.py", ExtractionKey{1, 9, 3, 4, 5}, encoded(FileExtraction{}));
  // finish takes the builder as an rvalue, so the builder is moved from and is not used again.
  const std::string bytes = std::move(builder).finish();

  std::optional<ExtractionCache> cache = ExtractionCache::decode(bytes, "proj");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->size(), 2u);
  const std::optional<std::string_view> found = cache->find("a.py", key);
  ASSERT_TRUE(found);
  expect_same(decode_file_extraction(*found).value(), sample_extraction());
  // Each of these keys differs from the stored one in a single field, some by only one, and each
  // lookup must miss.
  for (const ExtractionKey& other : {ExtractionKey{9, 2, 3, 4'000'000'001, 5'000'000'002},
                                     ExtractionKey{1, 9, 3, 4'000'000'001, 5'000'000'002},
                                     ExtractionKey{1, 2, 9, 4'000'000'001, 5'000'000'002},
                                     ExtractionKey{1, 2, 3, 4'000'000'000, 5'000'000'002},
                                     ExtractionKey{1, 2, 3, 4'000'000'001, 5'000'000'003}}) {
    EXPECT_FALSE(cache->find("a.py", other));
  }
  EXPECT_FALSE(cache->find("c.py", key));
  // A cache built for one project does not decode under another project's name.
  EXPECT_FALSE(ExtractionCache::decode(bytes, "other"));
  // Like the codec, the cache format rejects every truncation and a trailing byte, while an empty
  // builder's output still decodes.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(ExtractionCache::decode(bytes.substr(0, length), "proj")) << length;
  }
  EXPECT_FALSE(ExtractionCache::decode(bytes + "x", "proj"));
  EXPECT_TRUE(ExtractionCache::decode(std::move(ExtractionCacheBuilder("proj")).finish(), "proj"));
}

TEST(ExtractionCacheTest, IsWrittenPrivatelyAndRemovedOnlyWhenItIsOne) {
  testing::TempDir dir;
  // The cache path is the database path with ".extractions" appended.
  const std::string path = extraction_cache_path((dir.path() / "proj.db").string());
  EXPECT_EQ(fs::path(path).filename(), "proj.db.extractions");
  ExtractionCacheBuilder builder("proj");
  builder.add("a.py", ExtractionKey{1, 2, 3, 4, 5}, encoded(sample_extraction()));
  ASSERT_TRUE(write_extraction_cache(path, std::move(builder).finish()).ok());
  struct stat status;
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  // Masking with 07777 also catches setuid, setgid and sticky bits, so none of them may be set
  // beside 0600.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(ExtractionCache::load(path, "proj").size(), 1u);
  // Only the cache file is in the directory afterwards, so writing left no temporary file beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);

  // A link to a cache is neither read nor removed.
  const std::string link = (dir.path() / "link.db.extractions").string();
  fs::create_symlink(path, link);
  // Loading through a link yields an empty cache, not an error.
  EXPECT_EQ(ExtractionCache::load(link, "proj").size(), 0u);
  remove_extraction_cache(link);
  EXPECT_TRUE(fs::is_symlink(link));

  const std::string other = (dir.path() / "other.db.extractions").string();
  std::ofstream(other) << "not ours";
  // A file whose contents are not a cache is left in place.
  remove_extraction_cache(other);
  EXPECT_TRUE(fs::exists(other));

  remove_extraction_cache(path);
  EXPECT_FALSE(fs::exists(path));
}

TEST(ExtractionCacheTest, AStagedCacheHasTheBuildersBytesAndReplacesThePreviousOneOnlyWhenAsked) {
  testing::TempDir dir;
  const std::string path = extraction_cache_path((dir.path() / "proj.db").string());
  ASSERT_TRUE(write_extraction_cache(path, std::move(ExtractionCacheBuilder("proj")).finish()).ok());
  const auto entries_in_dir = [&] { return std::distance(fs::directory_iterator(dir.path()), {}); };
  // Reads the staged file's raw bytes so they can be compared with the builder's output.
  const auto staged_bytes = [&](const StagedDatabase& staged) {
    std::ifstream in(staged.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // Texts of odd lengths, one longer than any write buffer, against the builder's bytes.
  const std::string sample = encoded(sample_extraction());
  FileExtraction large;
  large.calls.push_back({std::string(3'000'001, 'c'), std::nullopt});
  const std::string large_encoded = encoded(large);
  // The entries are the encoded sample, an empty extraction text under a non-ASCII path, and the
  // large single-call extraction.
  const std::vector<ExtractionCacheEntry> entries = {{"a.py", ExtractionKey{1, 2, 3, 4, 5}, sample},
                                                     {"b/ç.py", ExtractionKey{1, 3, 3, 4, 5}, ""},
                                                     {"c.py", ExtractionKey{1, 4, 3, 4, 5}, large_encoded}};
  ExtractionCacheBuilder builder("proj");
  for (const ExtractionCacheEntry& entry : entries) builder.add(entry.rel_path, entry.key, entry.extraction);
  const std::string expected = std::move(builder).finish();
  {
    // While the staged result is alive it sits beside the cache as a second file and the cache
    // still loads as before; leaving the scope without replace_target removes it.
    Result<StagedDatabase> dropped = stage_extraction_cache(path, "proj", entries);
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(staged_bytes(*dropped), expected);
    EXPECT_EQ(entries_in_dir(), 2);
    // The previous cache came from an empty builder, so a size of zero means it is unchanged.
    EXPECT_EQ(ExtractionCache::load(path, "proj").size(), 0u);
  }
  EXPECT_EQ(entries_in_dir(), 1);
  EXPECT_EQ(ExtractionCache::load(path, "proj").size(), 0u);

  // Staging only the first two entries and then calling replace_target moves the stage over the
  // cache, which leaves one file holding two entries.
  Result<StagedDatabase> kept = stage_extraction_cache(path, "proj", std::span(entries).first(2));
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(kept->replace_target().ok());
  EXPECT_EQ(entries_in_dir(), 1);
  const ExtractionCache cache = ExtractionCache::load(path, "proj");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("a.py", ExtractionKey{1, 2, 3, 4, 5}), std::optional<std::string_view>(sample));
}

}  // namespace
}  // namespace veltra

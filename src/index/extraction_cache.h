// The extraction cache: beside a project's database, what the last successful index extracted from
// each file, so that the next index neither reads nor parses a file that has not changed since.
//
// A file counts as unchanged when its key (device, inode, size, modification and status-change
// times in nanoseconds) is the one recorded: no unprivileged write can keep all of them. The cache
// file is "{database path}.extractions" (it never ends in the database extension, so it is never
// listed as a project), mode 0600, never opened through a symbolic link, and always replaced by a
// rename, so a reader sees the previous file or the next one, never a torn one.
//
// File layout (numbers little-endian, texts as u64 byte length then UTF-8 bytes):
//   magic        the 24 bytes "veltra extraction cache\n"
//   version      u32 format version
//   stamp        text: runtime and grammar versions, grammar patches and extraction code
//   project      text: the project name every qualified name starts with
//   count        u64, then `count` entries:
//     path       text, repository-relative
//     key        device u64, inode u64, size u64, mtime ns i64, ctime ns i64
//     extraction text holding the encoded FileExtraction (below)
//   checksum     u64 over every byte before it
//
//   FileExtraction  definitions list, calls list, imports list, route candidates list; a list is a
//                   u64 count then the elements, each field in declaration order:
//     definition    name text, qualified_name text, line_start u32, line_end u32, label u32
//     call          callee text, caller optional (1 tag byte 0/1, then the text)
//     import        text, names list of texts
//     route         handler_qn, handler_name, route_path, route_method texts
//
// Anything that does not decode exactly (another magic, version, stamp or project, a length past the
// end, a bad checksum, invalid UTF-8, a label out of range) makes the whole cache, or that one entry,
// count as absent: the files are parsed again. Decoding never trusts a count for memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "index/staged_database.h"
#include "model/file_extraction.h"

namespace veltra {

struct ExtractionKey {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const ExtractionKey&) const = default;
};

// The key of the file at `os_path` now, links followed (as reading it does); none when it cannot be
// examined.
std::optional<ExtractionKey> extraction_key_of(const std::string& os_path);

// The cache file of the database at `db_path`.
std::string extraction_cache_path(const std::string& db_path);

void encode_file_extraction(const FileExtraction& extraction, std::string& out);
// Errors -> CoreError::Store saying what was wrong.
Result<FileExtraction> decode_file_extraction(std::string_view bytes);

// A decoded cache: its entries point into the bytes it owns.
class ExtractionCache {
 public:
  ExtractionCache() = default;

  // The cache at `path` for `project`; an empty cache when there is none, when it is a symbolic
  // link or not a regular file, cannot be read, or does not decode for this build and project.
  static ExtractionCache load(const std::string& path, std::string_view project);
  // The cache held in `bytes`; none when they do not decode for this build and project.
  static std::optional<ExtractionCache> decode(std::string bytes, std::string_view project);

  // The encoded extraction recorded for `rel_path` when it was recorded under `key`.
  std::optional<std::string_view> find(std::string_view rel_path, const ExtractionKey& key) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    ExtractionKey key;
    std::string_view extraction;
  };

  std::unique_ptr<const std::string> bytes_;
  std::unordered_map<std::string_view, Entry> entries_;
};

// Builds the bytes of a cache, entry by entry.
class ExtractionCacheBuilder {
 public:
  explicit ExtractionCacheBuilder(std::string_view project);
  // The bytes that add() appends for one entry.
  static size_t entry_size(std::string_view rel_path, std::string_view extraction);
  // `extraction` is an encoded FileExtraction.
  void add(std::string_view rel_path, const ExtractionKey& key, std::string_view extraction);
  std::string finish() &&;

 private:
  std::string bytes_;
  size_t count_offset_ = 0;  // where the entry count goes, written by finish()
  uint64_t count_ = 0;
};

// Writes `bytes` to a new file beside `path` (mode 0600, created exclusively, no link followed) and
// renames it over `path`. Errors -> CoreError::Io; `path` is then untouched.
Result<void> write_extraction_cache(const std::string& path, std::string_view bytes);
// Writes `bytes` to a new file beside `path` as write_extraction_cache does, but leaves it staged:
// its replace_target() moves it over `path`, and dropping it unreplaced removes it, `path` untouched.
// Errors -> CoreError::Io, with no file left.
Result<StagedDatabase> stage_extraction_cache(const std::string& path, std::string_view bytes);

// One entry of a cache to write, by view.
struct ExtractionCacheEntry {
  std::string_view rel_path;
  ExtractionKey key;
  std::string_view extraction;  // an encoded FileExtraction
};
// Stages, as above, the cache of `entries` for `project`: the bytes that an ExtractionCacheBuilder
// given the same entries would make, written through a small buffer rather than held whole.
Result<StagedDatabase> stage_extraction_cache(const std::string& path, std::string_view project,
                                              std::span<const ExtractionCacheEntry> entries);

// Removes the file at `path` when it is a regular file (not a link) that starts with the cache's
// magic; anything else stays. Best effort.
void remove_extraction_cache(const std::string& path);

}  // namespace veltra

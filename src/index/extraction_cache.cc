/*
 * Keeps per-file extraction results between runs, keyed by repository-relative path and a
 * stat-derived key. A cache file is the magic line, a u32 format version, the build stamp, the
 * project name and an entry count, then per entry the path, five u64 key fields and the encoded
 * extraction, closed by a checksum of all earlier bytes; integers are read little-endian and a
 * text is a u64 length plus its bytes. ExtractionCache keeps the file's bytes and maps paths to
 * views into them; ExtractionCacheBuilder and stage_extraction_cache produce such bytes, written
 * through a StagedDatabase.
 */
#include "index/extraction_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "common/little_endian.h"
#include "common/utf8.h"
#include "extraction_stamp.h"
#include "index/staged_database.h"

namespace veltra {
namespace {

constexpr std::string_view kMagic = "veltra extraction cache\n";
constexpr uint32_t kFormatVersion = 1;
constexpr std::string_view kStamp = VELTRA_EXTRACTION_STAMP;
constexpr std::string_view kCacheSuffix = ".extractions";
// Five u64 fields: device, inode, size, and mtime and ctime in nanoseconds.
constexpr size_t kKeyBytes = 5 * 8;

// An empty text still takes 8 bytes, its zero length.
void put_text(std::string_view text, std::string& out) {
  put_u64(text.size(), out);
  out.append(text);
}

void put_key(const ExtractionKey& key, std::string& out) {
  put_u64(key.device, out);
  put_u64(key.inode, out);
  put_u64(key.size, out);
  // Times pass through uint64_t as their bits; Reader::key casts them back, so negative times
  // round-trip.
  put_u64(static_cast<uint64_t>(key.mtime_ns), out);
  put_u64(static_cast<uint64_t>(key.ctime_ns), out);
}

// A 64-bit checksum over whole words; it detects a truncated or damaged file, not an attacker. Fed
// in pieces of any size, it gives what it gives the pieces joined.
class Checksum {
 public:
  // `total_size`: the number of bytes that will be fed in all.
  explicit Checksum(uint64_t total_size) : hash_(0xcbf29ce484222325ULL ^ total_size) {}

  // A partial word left by the previous call is completed first and mixed only once all 8 bytes
  // are there, so any split gives the words of the whole: pieces of 5 and 6 bytes leave 5 pending,
  // then complete one word and leave 3.
  void update(std::string_view bytes) {
    if (pending_size_ > 0) {
      const size_t taken = std::min(sizeof pending_ - pending_size_, bytes.size());
      std::memcpy(pending_ + pending_size_, bytes.data(), taken);
      pending_size_ += taken;
      bytes.remove_prefix(taken);
      if (pending_size_ < sizeof pending_) return;
      mix_word(pending_);
      pending_size_ = 0;
    }
    size_t position = 0;
    for (; position + 8 <= bytes.size(); position += 8) mix_word(bytes.data() + position);
    pending_size_ = bytes.size() - position;
    std::memcpy(pending_, bytes.data() + position, pending_size_);
  }

  uint64_t finish() const {
    uint64_t hash = hash_;
    for (size_t i = 0; i < pending_size_; ++i)
      hash = (hash ^ static_cast<unsigned char>(pending_[i])) * kPrime;
    return hash ^ (hash >> 32);
  }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ULL;

  // The word is taken in the host's byte order, through memcpy so that no alignment is needed.
  void mix_word(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash_ = (hash_ ^ word) * kPrime;
    hash_ ^= hash_ >> 29;
  }

  uint64_t hash_;
  char pending_[8] = {};  // the bytes after the last whole word
  size_t pending_size_ = 0;
};

uint64_t checksum(std::string_view bytes) {
  Checksum sum(bytes.size());
  sum.update(bytes);
  return sum.finish();
}

// The cache's bytes up to its first entry: magic, version, stamp, project and the entry count.
std::string cache_header(std::string_view project, uint64_t count) {
  std::string header(kMagic);
  put_u32(kFormatVersion, header);
  put_text(kStamp, header);
  put_text(project, header);
  // The count is the header's last 8 bytes, which lets ExtractionCacheBuilder write 0 now and
  // patch the real count in finish.
  put_u64(count, header);
  return header;
}

// Retries after EINTR and continues after short writes; a write returning 0 sets no errno, so EIO
// is reported instead.
Result<void> write_all(int file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(file, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return CoreError::io(put < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

// Writes to a file through a buffer of its own, summing what it writes.
class SummingWriter {
 public:
  SummingWriter(int file, uint64_t total_size) : file_(file), sum_(total_size) {
    buffer_.reserve(kBufferBytes);
  }

  // Every byte passed in is summed, buffered or not. A piece that would overflow the buffer
  // flushes it first, keeping file order; a piece of 1 MiB or more then goes straight to the file
  // without being copied.
  Result<void> put(std::string_view bytes) {
    sum_.update(bytes);
    if (buffer_.size() + bytes.size() > kBufferBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= kBufferBytes) return write_all(file_, bytes);
    buffer_.append(bytes);
    return {};
  }

  Result<void> flush() {
    auto written = write_all(file_, buffer_);
    buffer_.clear();
    return written;
  }

  uint64_t sum() const { return sum_.finish(); }

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  int file_;
  Checksum sum_;
  std::string buffer_;
};

// Reads fields from the front of the bytes; the first failure is kept and every later read fails.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool failed() const { return failed_; }
  void fail() { failed_ = true; }
  size_t remaining() const { return rest_.size(); }

  uint64_t u64() { return fixed(8); }
  uint32_t u32() { return static_cast<uint32_t>(fixed(4)); }

  // A one-byte flag: 0 or 1, any other byte fails the reader; after a failure it gives false.
  bool tag() {
    const uint64_t byte = fixed(1);
    if (byte > 1) failed_ = true;
    return !failed_ && byte == 1;
  }

  // The raw bytes of a text, not checked for UTF-8.
  std::string_view bytes() {
    const uint64_t length = u64();
    return take(length);
  }

  // Invalid UTF-8 fails the reader, and any failure yields an empty string.
  std::string text() {
    const std::string_view value = bytes();
    if (!failed_ && find_utf8_fault(value)) failed_ = true;
    return failed_ ? std::string() : std::string(value);
  }

  // A length beyond the remaining bytes fails without consuming anything, so no read goes past the
  // end.
  std::string_view take(size_t count) {
    if (failed_ || count > rest_.size()) {
      failed_ = true;
      return {};
    }
    const std::string_view value = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return value;
  }

  ExtractionKey key() {
    ExtractionKey key;
    key.device = u64();
    key.inode = u64();
    key.size = u64();
    key.mtime_ns = static_cast<int64_t>(u64());
    key.ctime_ns = static_cast<int64_t>(u64());
    return key;
  }

  // A list: calls `element` once per announced element while nothing has failed.
  template <class Element, class Read>
  std::vector<Element> list(size_t min_encoded_size, Read&& element) {
    std::vector<Element> values;
    const uint64_t count = u64();
    if (failed_) return values;
    // The reserve comes from reservation, given the announced count, the bytes left and the
    // smallest element encoding, rather than from the count alone.
    values.reserve(reservation<Element>(count, rest_.size(), min_encoded_size));
    for (uint64_t i = 0; i < count && !failed_; ++i) {
      Element value = element();
      if (!failed_) values.push_back(std::move(value));
    }
    return values;
  }

 private:
  // Byte i gives bits 8i to 8i+7; too few bytes fail and give 0, consuming nothing.
  uint64_t fixed(size_t width) {
    if (failed_ || rest_.size() < width) {
      failed_ = true;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(width);
    return value;
  }

  std::string_view rest_;
  bool failed_ = false;
};

// Only these five labels may come back from the cache; any other value, including one past the
// enum, fails the entry.
bool is_definition_label(uint32_t label) {
  if (label >= kNodeLabelCount) return false;
  switch (static_cast<NodeLabel>(label)) {
    case NodeLabel::Function:
    case NodeLabel::Method:
    case NodeLabel::Class:
    case NodeLabel::Interface:
    case NodeLabel::Enum:
      return true;
    default:
      return false;
  }
}

// The whole content of a regular file opened without following a link; none otherwise.
std::optional<std::string> read_regular_file(const std::string& path) {
  // O_NOFOLLOW refuses a link at the path, O_NONBLOCK keeps opening a FIFO from blocking, and the
  // fstat checks the very descriptor that is then read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat status;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<size_t>(status.st_size));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // shorter than it said: being replaced, or damaged
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace

// stat follows links, so the key describes the file a link points to; 2 s and 5 ns give
// 2000000005.
std::optional<ExtractionKey> extraction_key_of(const std::string& os_path) {
  struct stat status;
  if (::stat(os_path.c_str(), &status) != 0) return std::nullopt;
  ExtractionKey key;
  key.device = static_cast<uint64_t>(status.st_dev);
  key.inode = static_cast<uint64_t>(status.st_ino);
  key.size = static_cast<uint64_t>(status.st_size);
  key.mtime_ns = int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  key.ctime_ns = int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
  return key;
}

std::string extraction_cache_path(const std::string& db_path) { return db_path + std::string(kCacheSuffix); }

namespace {

// The bytes encode_file_extraction appends for `extraction`, so that it can size its output once.
size_t encoded_size(const FileExtraction& extraction) {
  // Mirrors encode_file_extraction: 8 length bytes per text, 12 per definition for its three u32s,
  // 1 tag byte per call and 8 for each import's name count.
  const auto text = [](std::string_view value) { return 8 + value.size(); };
  size_t size = 4 * 8;  // the four list counts
  for (const DefinitionRecord& definition : extraction.definitions) {
    size += text(definition.name) + text(definition.qualified_name) + 3 * 4;
  }
  for (const CallRecord& call : extraction.calls)
    size += text(call.callee) + 1 + (call.caller ? text(*call.caller) : 0);
  for (const ImportRecord& import : extraction.imports) {
    size += text(import.text) + 8;
    for (const std::string& name : import.names) size += text(name);
  }
  for (const RouteCandidate& route : extraction.route_candidates) {
    size +=
        text(route.handler_qn) + text(route.handler_name) + text(route.route_path) + text(route.route_method);
  }
  return size;
}

}  // namespace

void encode_file_extraction(const FileExtraction& extraction, std::string& out) {
  out.reserve(out.size() + encoded_size(extraction));
  put_u64(extraction.definitions.size(), out);
  for (const DefinitionRecord& definition : extraction.definitions) {
    put_text(definition.name, out);
    put_text(definition.qualified_name, out);
    put_u32(definition.line_start, out);
    put_u32(definition.line_end, out);
    put_u32(static_cast<uint8_t>(definition.label), out);
  }
  put_u64(extraction.calls.size(), out);
  for (const CallRecord& call : extraction.calls) {
    put_text(call.callee, out);
    // This one-byte tag says whether a caller text follows.
    out.push_back(call.caller ? '\1' : '\0');
    if (call.caller) put_text(*call.caller, out);
  }
  put_u64(extraction.imports.size(), out);
  for (const ImportRecord& import : extraction.imports) {
    put_text(import.text, out);
    put_u64(import.names.size(), out);
    for (const std::string& name : import.names) put_text(name, out);
  }
  put_u64(extraction.route_candidates.size(), out);
  for (const RouteCandidate& route : extraction.route_candidates) {
    put_text(route.handler_qn, out);
    put_text(route.handler_name, out);
    put_text(route.route_path, out);
    put_text(route.route_method, out);
  }
}

Result<FileExtraction> decode_file_extraction(std::string_view bytes) {
  Reader reader(bytes);
  FileExtraction extraction;
  // Each minimum is the record's smallest encoding: a definition is two empty texts and three
  // u32s, 16 + 12 = 28; a call, an empty callee and its tag, 9; an import, an empty text and a
  // zero count, 16; a route, four empty texts, 32; a name, 8.
  extraction.definitions = reader.list<DefinitionRecord>(28, [&] {
    DefinitionRecord definition;
    definition.name = reader.text();
    definition.qualified_name = reader.text();
    definition.line_start = reader.u32();
    definition.line_end = reader.u32();
    const uint32_t label = reader.u32();
    // A failure here drops the record, so the unchecked cast below never reaches a kept
    // definition.
    if (!reader.failed() && !is_definition_label(label)) reader.fail();
    definition.label = static_cast<NodeLabel>(label);
    return definition;
  });
  extraction.calls = reader.list<CallRecord>(9, [&] {
    CallRecord call;
    call.callee = reader.text();
    if (reader.tag()) call.caller = reader.text();
    return call;
  });
  extraction.imports = reader.list<ImportRecord>(16, [&] {
    ImportRecord import;
    import.text = reader.text();
    import.names = reader.list<std::string>(8, [&] { return reader.text();
  });
  return import;
});
extraction.route_candidates = reader.list<RouteCandidate>(32, [&] {
  RouteCandidate route;
  route.handler_qn = reader.text();
  route.handler_name = reader.text();
  route.route_path = reader.text();
  route.route_method = reader.text();
  return route;
});
// Bytes left after the four lists also reject the entry, so the lengths must account for every
// byte.
if (reader.failed() || reader.remaining() != 0) {
  return CoreError::store("extraction cache entry does not decode");
}
return extraction;
}

// Any failure, from a missing or non-regular file to a wrong checksum, project or layout, gives an
// empty cache rather than an error.
ExtractionCache ExtractionCache::load(const std::string& path, std::string_view project) {
  std::optional<std::string> bytes = read_regular_file(path);
  if (!bytes) return {};
  std::optional<ExtractionCache> cache = decode(std::move(*bytes), project);
  return cache ? std::move(*cache) : ExtractionCache();
}

std::optional<ExtractionCache> ExtractionCache::decode(std::string bytes, std::string_view project) {
  ExtractionCache cache;
  // The bytes sit on the heap behind a unique_ptr, so the views stored in entries_ keep pointing
  // at them when the cache object is moved.
  cache.bytes_ = std::make_unique<const std::string>(std::move(bytes));
  const std::string_view all = *cache.bytes_;
  // The magic and the 8-byte trailer must both fit before the body can be cut from the checksum.
  if (all.size() < kMagic.size() + 8 || !all.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = all.substr(0, all.size() - 8);
  Reader trailer(all.substr(body.size()));
  if (trailer.u64() != checksum(body)) return std::nullopt;

  Reader reader(body.substr(kMagic.size()));
  // A different format version, extraction stamp or project rejects the whole file.
  if (reader.u32() != kFormatVersion || reader.bytes() != kStamp || reader.bytes() != project) {
    return std::nullopt;
  }
  const uint64_t count = reader.u64();
  if (reader.failed()) return std::nullopt;
  // The smallest entry is an empty path, the key and an empty extraction: 8 + 40 + 8 = 56 bytes.
  cache.entries_.reserve(
      reservation<std::pair<std::string_view, Entry>>(count, reader.remaining(), 8 + kKeyBytes + 8));
  for (uint64_t i = 0; i < count && !reader.failed(); ++i) {
    const std::string_view rel_path = reader.bytes();
    const ExtractionKey key = reader.key();
    const std::string_view extraction = reader.bytes();
    if (reader.failed()) break;
    // A repeated path keeps its last entry.
    cache.entries_.insert_or_assign(rel_path, Entry{key, extraction});
  }
  // A count that disagrees with the bytes, with entries missing or bytes left over, rejects the
  // file.
  if (reader.failed() || reader.remaining() != 0) return std::nullopt;
  return cache;
}

std::optional<std::string_view> ExtractionCache::find(std::string_view rel_path,
                                                      const ExtractionKey& key) const {
  const auto found = entries_.find(rel_path);
  // A hit needs the path present and its stored key equal to `key`.
  if (found == entries_.end() || !(found->second.key == key)) return std::nullopt;
  return found->second.extraction;
}

ExtractionCacheBuilder::ExtractionCacheBuilder(std::string_view project) : bytes_(cache_header(project, 0)) {
  // count_offset_ marks the header's last 8 bytes, where finish patches the count.
  count_offset_ = bytes_.size() - 8;
}

// Matches what add appends: path "a.py" and a 100-byte extraction give 8 + 4 + 40 + 8 + 100 = 160.
size_t ExtractionCacheBuilder::entry_size(std::string_view rel_path, std::string_view extraction) {
  return 8 + rel_path.size() + kKeyBytes + 8 + extraction.size();
}

void ExtractionCacheBuilder::add(std::string_view rel_path, const ExtractionKey& key,
                                 std::string_view extraction) {
  put_text(rel_path, bytes_);
  put_key(key, bytes_);
  put_text(extraction, bytes_);
  ++count_;
}

std::string ExtractionCacheBuilder::finish() && {
  // The count is patched little-endian, byte i holding bits 8i to 8i+7, before the checksum is
  // taken over all earlier bytes.
  for (int i = 0; i < 8; ++i) bytes_[count_offset_ + i] = static_cast<char>(count_ >> (8 * i));
  put_u64(checksum(bytes_), bytes_);
  return std::move(bytes_);
}

// Writes prebuilt bytes to a staged file; the target is replaced only by write_extraction_cache's
// replace_target call.
Result<StagedDatabase> stage_extraction_cache(const std::string& path, std::string_view bytes) {
  auto staged = StagedDatabase::create(path);
  if (!staged) return std::move(staged).error();
  const FileDescriptor file(::open(staged->path().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return CoreError::io(errno);
  if (auto written = write_all(file.get(), bytes); !written) return std::move(written).error();
  return std::move(staged).value();
}

Result<StagedDatabase> stage_extraction_cache(const std::string& path, std::string_view project,
                                              std::span<const ExtractionCacheEntry> entries) {
  const std::string header = cache_header(project, entries.size());
  // The checksum is seeded with the total size, so that size is computed before any write and must
  // equal the bytes the writer is then given.
  uint64_t total_size = header.size();
  for (const ExtractionCacheEntry& entry : entries) {
    total_size += ExtractionCacheBuilder::entry_size(entry.rel_path, entry.extraction);
  }
  auto staged = StagedDatabase::create(path);
  if (!staged) return std::move(staged).error();
  const FileDescriptor file(::open(staged->path().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return CoreError::io(errno);
  SummingWriter writer(file.get(), total_size);
  if (auto put = writer.put(header); !put) return std::move(put).error();
  std::string fields;
  for (const ExtractionCacheEntry& entry : entries) {
    fields.clear();
    put_text(entry.rel_path, fields);
    put_key(entry.key, fields);
    // Only the extraction's length goes into fields; its bytes are put separately and never copied
    // into fields.
    put_u64(entry.extraction.size(), fields);
    if (auto put = writer.put(fields); !put) return std::move(put).error();
    if (auto put = writer.put(entry.extraction); !put) return std::move(put).error();
  }
  std::string trailer;
  // The sum is taken before the trailer is put, so it covers exactly the bytes before it, as
  // decode checks.
  put_u64(writer.sum(), trailer);
  if (auto put = writer.put(trailer); !put) return std::move(put).error();
  // The final flush pushes the buffered tail, trailer included; until then the staged file is
  // short.
  if (auto flushed = writer.flush(); !flushed) return std::move(flushed).error();
  return std::move(staged).value();
}

Result<void> write_extraction_cache(const std::string& path, std::string_view bytes) {
  auto staged = stage_extraction_cache(path, bytes);
  if (!staged) return std::move(staged).error();
  return staged->replace_target();
}

// Deletes the path only when it opens as a regular file starting with the cache's magic; any
// failure returns silently and leaves it.
void remove_extraction_cache(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return;
  struct stat status;
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  char head[kMagic.size()];
  size_t filled = 0;
  while (filled < sizeof head) {
    const ssize_t got = ::read(file.get(), head + filled, sizeof head - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    filled += static_cast<size_t>(got);
  }
  if (std::string_view(head, sizeof head) != kMagic) return;
  ::unlink(path.c_str());
}

}  // namespace veltra

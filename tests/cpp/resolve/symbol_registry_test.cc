/*
 * Checks how SymbolRegistry turns a callee's simple name into one registered qualified name with a
 * confidence. The tests pin down these tiers: an applying import record whose module text a
 * candidate contains gives 0.95. A candidate that starts with the caller file's module name gives
 * 0.9. A single candidate gives 0.75. Otherwise the candidate sharing the longest character prefix
 * with the caller key gives 0.55. Names are registered and finish_registration is called before
 * any resolve, and called again after later registrations; the last test compares resolve with a
 * plain reference scan over random paths.
 */
#include "resolve/symbol_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "model/qualified_name.h"

namespace veltra {
namespace {

// Registers the names in the given order, which matters: the import and same-module tiers take the
// first match, while equal prefix scores go to the later registered name.
SymbolRegistry registry_of(std::initializer_list<const char*> qualified_names) {
  SymbolRegistry registry;
  for (const char* name : qualified_names) registry.register_name(name);
  registry.finish_registration();
  return registry;
}

// ASSERT_TRUE only leaves this helper, so the calling test goes on after a missing resolution;
// confidences compare exactly because they are fixed constants.
void expect_resolution(const std::optional<Resolution>& resolution, std::string_view target,
                       double confidence) {
  ASSERT_TRUE(resolution.has_value());
  EXPECT_EQ(resolution->target, target);
  EXPECT_EQ(resolution->confidence, confidence);
}

TEST(SymbolRegistryTest, SimpleNameIsTheDefinitionsOwnName) {
  // The result is the text after the final "::" and then after the final '.', so dots in the path
  // never count; a name with neither separator comes back whole.
  EXPECT_EQ(simple_name("P::src/app.py::Order.total"), "total");
  EXPECT_EQ(simple_name("P::src/app.py::main"), "main");
  EXPECT_EQ(simple_name("P::a.b.ts::Outer.inner.leaf"), "leaf");
  EXPECT_EQ(simple_name("plain"), "plain");
}

TEST(SymbolRegistryTest, FromImportNamingTheCalleeResolvesThroughItsModule) {
  const SymbolRegistry registry = registry_of({"P::other/util.py::load", "P::util.py::load"});
  // The "os" record names nothing and is skipped; the "util" record lists "load" among its names
  // and so applies.
  const std::vector<ImportRecord> imports = {{"os", {}}, {"util", {"dump", "load"}}};
  // Both candidates contain "util"; the first registered one wins.
  expect_resolution(registry.resolve("load", "main.py", "P::main.py::__file__", "P", imports),
                    "P::other/util.py::load", 0.95);
}

TEST(SymbolRegistryTest, DottedModuleDoesNotMatchAPathAndFallsToTheUniqueName) {
  // "pkg.util" is not text found in "P::pkg/util.py::load", so the import tier fails; as the only
  // candidate named load it gets 0.75.
  const SymbolRegistry registry = registry_of({"P::pkg/util.py::load"});
  const std::vector<ImportRecord> imports = {{"pkg.util", {"load"}}};
  expect_resolution(registry.resolve("load", "main.py", "P::main.py::__file__", "P", imports),
                    "P::pkg/util.py::load", 0.75);
}

TEST(SymbolRegistryTest, ImportRecordsThatCannotApply) {
  const SymbolRegistry registry = registry_of({"P::a/x.py::load", "P::b/y.py::load"});
  // An aliased name never equals the callee, and a plain import carries no names: both fall through
  // to the prefix score against the caller.
  const std::vector<ImportRecord> unused = {{"b", {"load as l"}}, {"import b.y", {}}};
  // The caller key shares "P::a/" (5 characters) with the first candidate and only "P::" (3) with
  // the second.
  expect_resolution(registry.resolve("load", "a/main.py", "P::a/main.py::f", "P", unused), "P::a/x.py::load",
                    0.55);
  // An empty module text matches any candidate: the first registered.
  const std::vector<ImportRecord> empty_module = {{"", {"load"}}};
  // The 0.95 shows the import tier is tried before the same-module and prefix tiers.
  expect_resolution(registry.resolve("load", "b/main.py", "P::b/main.py::f", "P", empty_module),
                    "P::a/x.py::load", 0.95);
  // An applying record whose module no candidate contains gives way to the next record.
  const std::vector<ImportRecord> second_applies = {{"c", {"load"}}, {"b", {"load"}}};
  // Neither candidate contains "c", so the search moves on to the "b" record, which only the
  // second candidate contains.
  expect_resolution(registry.resolve("load", "m.py", "P::m.py::__file__", "P", second_applies),
                    "P::b/y.py::load", 0.95);
}

TEST(SymbolRegistryTest, SameFileDefinitionWinsOverOthers) {
  const SymbolRegistry registry = registry_of({"P::b.py::g", "P::a.py::C.g", "P::a.py::g"});
  // The tier follows the caller's file: both a.py definitions start with its module name, and the
  // one registered first wins.
  expect_resolution(registry.resolve("g", "a.py", "P::a.py::f", "P", {}), "P::a.py::C.g", 0.9);
  // A recursive function reaches itself.
  expect_resolution(registry.resolve("g", "b.py", "P::b.py::g", "P", {}), "P::b.py::g", 0.9);
}

TEST(SymbolRegistryTest, SameModulePrefixNeedsNoSeparator) {
  const SymbolRegistry registry = registry_of({"P::other.ts::render", "P::src/view.tsx::render"});
  // The module name is a plain text prefix with no "::" after it, so a .tsx definition counts as
  // the same module as a .ts caller.
  expect_resolution(registry.resolve("render", "src/view.ts", "P::src/view.ts::main", "P", {}),
                    "P::src/view.tsx::render", 0.9);
}

TEST(SymbolRegistryTest, NearestDirectoryWinsAndTheLaterRegisteredBreaksTies) {
  const SymbolRegistry registry = registry_of({"P::a/x.py::run", "P::a/y.py::run", "P::b/z.py::run"});
  // Scores 5, 5 and 3 against "P::a/w.py::main".
  expect_resolution(registry.resolve("run", "a/w.py", "P::a/w.py::main", "P", {}), "P::a/y.py::run", 0.55);
  expect_resolution(registry.resolve("run", "a/y.py", "P::a/y.py::main", "P", {}), "P::a/y.py::run", 0.9);
  // "P::b/" gives the third candidate 5 characters against 3 for both others.
  expect_resolution(registry.resolve("run", "b/w.py", "P::b/w.py::__file__", "P", {}), "P::b/z.py::run",
                    0.55);
}

TEST(SymbolRegistryTest, MethodsOfTwoClassesElsewhereAreChosenByCommonPrefix) {
  const SymbolRegistry registry =
      registry_of({"P::models/user.py::User.save", "P::store/cache.py::Cache.save"});
  // "P::store/" gives the cache method 9 characters against 3 for the models one, so the caller's
  // directory decides.
  expect_resolution(registry.resolve("save", "store/api.py", "P::store/api.py::Api.put", "P", {}),
                    "P::store/cache.py::Cache.save", 0.55);
}

TEST(SymbolRegistryTest, PrefixScoreCountsCharactersNotBytes) {
  // "\xC3\xA9" is e-acute and "\xC3\xA8" e-grave: they share a byte but no character, so both
  // candidates score 3 and the later registered wins.
  const SymbolRegistry registry = registry_of({"P::\xC3\xA8/x.py::run", "P::q/x.py::run"});
  expect_resolution(registry.resolve("run", "\xC3\xA9/w.py", "P::\xC3\xA9/w.py::main", "P", {}),
                    "P::q/x.py::run", 0.55);
  const SymbolRegistry reversed = registry_of({"P::\xC3\xA9\xC3\xA9/x.py::run", "P::\xC3\xA9/y.py::run"});
  // Here the score outweighs order: the first candidate shares 6 characters with the caller, the
  // second only 4, because its '/' meets a two-byte character.
  expect_resolution(reversed.resolve("run", "\xC3\xA9\xC3\xA9/w.py", "P::\xC3\xA9\xC3\xA9/w.py::f", "P", {}),
                    "P::\xC3\xA9\xC3\xA9/x.py::run", 0.55);
}

TEST(SymbolRegistryTest, ClassNamesAreTargetsAndUnknownNamesResolveToNothing) {
  SymbolRegistry registry = registry_of({"P::models.py::Foo", "P::models.py::Foo.__init__"});
  // The constructor's simple name is "__init__", so Foo is unique and gets 0.75.
  expect_resolution(registry.resolve("Foo", "app.py", "P::app.py::Service.build", "P", {}),
                    "P::models.py::Foo", 0.75);
  EXPECT_FALSE(registry.resolve("print", "app.py", "P::app.py::__file__", "P", {}).has_value());
  // A name registered twice is a candidate twice: no longer unique.
  registry.register_name("P::models.py::Foo");
  // Calling this again after another registration makes the duplicate visible to resolve.
  registry.finish_registration();
  // The two equal candidates tie on prefix score, so the target is unchanged but the confidence
  // drops to 0.55.
  expect_resolution(registry.resolve("Foo", "app.py", "P::app.py::Service.build", "P", {}),
                    "P::models.py::Foo", 0.55);
}

// The stated rule read literally: every candidate scanned in registration order.
std::optional<Resolution> resolve_by_scanning(const std::vector<std::string>& candidates,
                                              std::string_view rel_path, std::string_view caller_key) {
  if (candidates.empty()) return std::nullopt;
  const std::string module_prefix = module_qualified_name("P", rel_path);
  for (const std::string& candidate : candidates) {
    // The first candidate in registration order that carries the caller file's module prefix wins.
    if (candidate.starts_with(module_prefix)) return Resolution{candidate, 0.9};
  }
  // Duplicates count: a name registered twice makes size 2 and skips this tier.
  if (candidates.size() == 1) return Resolution{candidates.front(), 0.75};
  const auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
  const std::string* best = nullptr;
  size_t best_score = 0;
  for (const std::string& candidate : candidates) {
    size_t shared = static_cast<size_t>(
        std::mismatch(candidate.begin(), candidate.end(), caller_key.begin(), caller_key.end()).first -
        candidate.begin());
    // A mismatch can fall inside a character only when both texts go on past it. With two-byte
    // characters sharing a lead byte, it lands on the second byte, and the loop steps back so the
    // lead byte is not counted. When either text ends there, nothing is undone, so a trailing lone
    // lead byte still counts.
    if (shared < candidate.size() && shared < caller_key.size()) {
      while (shared > 0 && is_continuation(candidate[shared])) --shared;
    }
    // Counting only bytes that are not continuation bytes turns the byte prefix into a character
    // count.
    const size_t score = static_cast<size_t>(std::count_if(
        candidate.begin(), candidate.begin() + shared, [&](char byte) { return !is_continuation(byte); }));
    // With >=, a later candidate with an equal score replaces the earlier one.
    if (best == nullptr || score >= best_score) {
      best = &candidate;
      best_score = score;
    }
  }
  return Resolution{*best, 0.55};
}

// Random paths over a few pieces, multi-byte characters that share their first byte and a lone
// lead byte among them, so that prefixes part inside characters, at them and at the ends.
TEST(SymbolRegistryTest, ResolvesAsScanningEveryCandidateInRegistrationOrder) {
  const std::vector<std::string> pieces = {
      "a", "b", "/", ".py", "::", "\xC3\xA9", "\xC3\xA8", "\xE2\x82\xAC", "\xC3", "_"};
  // The fixed seed makes each round reproducible, so the round in a failure message can be
  // replayed.
  std::mt19937 random(5);
  const auto path = [&](size_t most) {
    std::string text;
    // Between 0 and `most` pieces, so empty paths occur too.
    for (size_t count = random() % (most + 1); count > 0; --count) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> candidates;
    SymbolRegistry registry;
    // Each round has at least one candidate, and every candidate ends in "::run", so all share the
    // simple name and the reference never returns empty.
    for (size_t count = 1 + random() % 40; count > 0; --count) {
      // Some candidates repeat an earlier one.
      candidates.push_back(!candidates.empty() && random() % 8 == 0 ? candidates[random() % candidates.size()]
                                                                    : "P::" + path(6) + "::run");
      registry.register_name(candidates.back());
    }
    registry.finish_registration();
    for (int call = 0; call < 20; ++call) {
      const std::string rel_path = path(4);
      // One caller in four is arbitrary text without "P::", so even the first bytes may differ.
      const std::string caller = random() % 4 == 0 ? path(8) : "P::" + path(6) + "::f";
      const std::optional<Resolution> expected = resolve_by_scanning(candidates, rel_path, caller);
      const std::optional<Resolution> found = registry.resolve("run", rel_path, caller, "P", {});
      // This must match before the next lines dereference both results.
      ASSERT_EQ(found.has_value(), expected.has_value());
      EXPECT_EQ(found->target, expected->target) << "caller " << caller << ", round " << round;
      EXPECT_EQ(found->confidence, expected->confidence) << "caller " << caller << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace veltra

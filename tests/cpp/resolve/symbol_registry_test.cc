#include "resolve/symbol_registry.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace veltra {
namespace {

SymbolRegistry registry_of(std::initializer_list<const char*> qualified_names) {
  SymbolRegistry registry;
  for (const char* name : qualified_names) registry.register_name(name);
  return registry;
}

void expect_resolution(const std::optional<Resolution>& resolution, std::string_view target,
                       double confidence) {
  ASSERT_TRUE(resolution.has_value());
  EXPECT_EQ(resolution->target, target);
  EXPECT_EQ(resolution->confidence, confidence);
}

TEST(SymbolRegistryTest, SimpleNameIsTheDefinitionsOwnName) {
  EXPECT_EQ(simple_name("P::src/app.py::Order.total"), "total");
  EXPECT_EQ(simple_name("P::src/app.py::main"), "main");
  EXPECT_EQ(simple_name("P::a.b.ts::Outer.inner.leaf"), "leaf");
  EXPECT_EQ(simple_name("plain"), "plain");
}

TEST(SymbolRegistryTest, FromImportNamingTheCalleeResolvesThroughItsModule) {
  const SymbolRegistry registry = registry_of({"P::other/util.py::load", "P::util.py::load"});
  const std::vector<ImportRecord> imports = {{"os", {}}, {"util", {"dump", "load"}}};
  // Both candidates contain "util"; the first registered one wins.
  expect_resolution(registry.resolve("load", "main.py", "P::main.py::__file__", "P", imports),
                    "P::other/util.py::load", 0.95);
}

TEST(SymbolRegistryTest, DottedModuleDoesNotMatchAPathAndFallsToTheUniqueName) {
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
  expect_resolution(registry.resolve("load", "a/main.py", "P::a/main.py::f", "P", unused), "P::a/x.py::load",
                    0.55);
  // An empty module text matches any candidate: the first registered.
  const std::vector<ImportRecord> empty_module = {{"", {"load"}}};
  expect_resolution(registry.resolve("load", "b/main.py", "P::b/main.py::f", "P", empty_module),
                    "P::a/x.py::load", 0.95);
  // An applying record whose module no candidate contains gives way to the next record.
  const std::vector<ImportRecord> second_applies = {{"c", {"load"}}, {"b", {"load"}}};
  expect_resolution(registry.resolve("load", "m.py", "P::m.py::__file__", "P", second_applies),
                    "P::b/y.py::load", 0.95);
}

TEST(SymbolRegistryTest, SameFileDefinitionWinsOverOthers) {
  const SymbolRegistry registry = registry_of({"P::b.py::g", "P::a.py::C.g", "P::a.py::g"});
  expect_resolution(registry.resolve("g", "a.py", "P::a.py::f", "P", {}), "P::a.py::C.g", 0.9);
  // A recursive function reaches itself.
  expect_resolution(registry.resolve("g", "b.py", "P::b.py::g", "P", {}), "P::b.py::g", 0.9);
}

TEST(SymbolRegistryTest, SameModulePrefixNeedsNoSeparator) {
  const SymbolRegistry registry = registry_of({"P::other.ts::render", "P::src/view.tsx::render"});
  expect_resolution(registry.resolve("render", "src/view.ts", "P::src/view.ts::main", "P", {}),
                    "P::src/view.tsx::render", 0.9);
}

TEST(SymbolRegistryTest, NearestDirectoryWinsAndTheLaterRegisteredBreaksTies) {
  const SymbolRegistry registry = registry_of({"P::a/x.py::run", "P::a/y.py::run", "P::b/z.py::run"});
  // Scores 5, 5 and 3 against "P::a/w.py::main".
  expect_resolution(registry.resolve("run", "a/w.py", "P::a/w.py::main", "P", {}), "P::a/y.py::run", 0.55);
  expect_resolution(registry.resolve("run", "a/y.py", "P::a/y.py::main", "P", {}), "P::a/y.py::run", 0.9);
  expect_resolution(registry.resolve("run", "b/w.py", "P::b/w.py::__file__", "P", {}), "P::b/z.py::run",
                    0.55);
}

TEST(SymbolRegistryTest, MethodsOfTwoClassesElsewhereAreChosenByCommonPrefix) {
  const SymbolRegistry registry =
      registry_of({"P::models/user.py::User.save", "P::store/cache.py::Cache.save"});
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
  expect_resolution(reversed.resolve("run", "\xC3\xA9\xC3\xA9/w.py", "P::\xC3\xA9\xC3\xA9/w.py::f", "P", {}),
                    "P::\xC3\xA9\xC3\xA9/x.py::run", 0.55);
}

TEST(SymbolRegistryTest, ClassNamesAreTargetsAndUnknownNamesResolveToNothing) {
  SymbolRegistry registry = registry_of({"P::models.py::Foo", "P::models.py::Foo.__init__"});
  expect_resolution(registry.resolve("Foo", "app.py", "P::app.py::Service.build", "P", {}),
                    "P::models.py::Foo", 0.75);
  EXPECT_FALSE(registry.resolve("print", "app.py", "P::app.py::__file__", "P", {}).has_value());
  // A name registered twice is a candidate twice: no longer unique.
  registry.register_name("P::models.py::Foo");
  expect_resolution(registry.resolve("Foo", "app.py", "P::app.py::Service.build", "P", {}),
                    "P::models.py::Foo", 0.55);
}

}  // namespace
}  // namespace veltra

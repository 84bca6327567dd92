/*
 * Tests `extract_file`: each case writes a source file into a temporary directory, extracts it
 * under the project prefix "P", and turns the definitions, calls, imports and route candidates
 * into one-line strings that are compared with expected tables. `check_cases` drives most of the
 * tests, and a field left as `std::nullopt` skips that comparison. Qualified names take the form
 * prefix::rel_path::dotted scope, as the expected strings show. The remaining tests cover read
 * failures, opening by raw path bytes, deep nesting on a worker-sized stack, concurrent extraction
 * and `is_http_method_name`.
 */
#include "extract/extractor.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/worker_stack.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::TempDir;

// Compact one-line forms of the records, so a case reads as a table.
std::string label_text(NodeLabel label) {
  // Any label not listed here prints "?", so an unexpected label makes a comparison fail instead
  // of going unnoticed.
  switch (label) {
    case NodeLabel::Function:
      return "Function";
    case NodeLabel::Method:
      return "Method";
    case NodeLabel::Class:
      return "Class";
    case NodeLabel::Interface:
      return "Interface";
    case NodeLabel::Enum:
      return "Enum";
    default:
      return "?";
  }
}

// Each definition becomes "Label qualified_name start-end". " name=" is added only when the
// qualified name does not end with the plain name. "P::a.py::C.m" with name "m" gets no suffix.
// The check is a plain suffix test, so "P::x::am" with name "m" would also get none.
Lines definitions_of(const FileExtraction& extraction) {
  Lines lines;
  for (const auto& d : extraction.definitions) {
    lines.push_back(label_text(d.label) + " " + d.qualified_name + " " + std::to_string(d.line_start) + "-" +
                    std::to_string(d.line_end) +
                    (d.qualified_name.ends_with(d.name) ? "" : " name=" + d.name));
  }
  return lines;
}

Lines calls_of(const FileExtraction& extraction) {
  Lines lines;
  // A call with no enclosing definition, such as one at module level, has no caller and prints
  // "(none)".
  for (const auto& c : extraction.calls) lines.push_back(c.callee + " <- " + c.caller.value_or("(none)"));
  return lines;
}

Lines imports_of(const FileExtraction& extraction) {
  Lines lines;
  for (const auto& i : extraction.imports) {
    std::string line = i.text;
    // The first name is preceded by " | " and the rest by ", ". Text "a.b" with names {"c", "d as
    // e"} gives "a.b | c, d as e". With no names the line is just the text.
    for (size_t n = 0; n < i.names.size(); ++n) line += (n == 0 ? " | " : ", ") + i.names[n];
    lines.push_back(line);
  }
  return lines;
}

Lines routes_of(const FileExtraction& extraction) {
  Lines lines;
  for (const auto& r : extraction.route_candidates) {
    // An empty handler_qn or handler_name leaves "qn=" or "handler=" with nothing after it, which
    // is how the expectations mark routes from calls and from decorators.
    lines.push_back(r.route_method + " " + r.route_path + " qn=" + r.handler_qn +
                    " handler=" + r.handler_name);
  }
  return lines;
}

// Writes `content` to `rel_path` below `root` and describes it as discovery would.
DiscoveredFile write_file(const fs::path& root, const std::string& rel_path, Language language,
                          const std::string& content) {
  const fs::path full = root / rel_path;
  fs::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  // Fields in order are path, rel_path, language and os_path. The name here is plain text, so the
  // full path serves as both path and os_path.
  return DiscoveredFile{full.string(), rel_path, language, full.string()};
}

// For each optional list, `std::nullopt` means "not checked" and an empty `Lines` means "expect
// none".
struct ExtractionCase {
  const char* name;
  Language language;
  std::string rel_path;
  std::string source;
  std::optional<Lines> definitions;
  std::optional<Lines> calls;
  std::optional<Lines> imports;
  std::optional<Lines> routes;
};

// One directory serves every case. Each case writes its file just before extracting it, so reusing
// a rel_path only overwrites a file that is already done with. A failed ASSERT returns from this
// helper, which skips the rest of the cases in the table.
void check_cases(const std::vector<ExtractionCase>& cases) {
  TempDir dir;
  for (const auto& test : cases) {
    // Labels every failure below with the case name, since all the cases share one test.
    SCOPED_TRACE(test.name);
    const DiscoveredFile file = write_file(dir.path(), test.rel_path, test.language, test.source);
    // "P" is the project prefix that opens every qualified name.
    const Result<FileExtraction> extraction = extract_file(file, "P");
    ASSERT_TRUE(extraction.ok()) << extraction.error().display();
    if (test.definitions) {
      EXPECT_EQ(definitions_of(*extraction), *test.definitions);
    }
    if (test.calls) {
      EXPECT_EQ(calls_of(*extraction), *test.calls);
    }
    if (test.imports) {
      EXPECT_EQ(imports_of(*extraction), *test.imports);
    }
    if (test.routes) {
      EXPECT_EQ(routes_of(*extraction), *test.routes);
    }
  }
}

TEST(ExtractorTest, PythonDefinitionsCallsAndScopes) {
  check_cases({
      {"classes, methods and nested functions", Language::Python, "pkg/a.py",
       "class C:\n"
       "    def m(self):\n"
       "        self.repo.save(x)\n"
       "        def helper():\n"
       "            pass\n"
       "\n"
       "def outer():\n"
       "    def inner():\n"
       "        print(x)\n"
       "print(y)\n",
       Lines{"Class P::pkg/a.py::C 1-5", "Method P::pkg/a.py::C.m 2-5",
             "Function P::pkg/a.py::C.m.helper 4-5", "Function P::pkg/a.py::outer 7-9",
             "Function P::pkg/a.py::outer.inner 8-9"},
       Lines{"save <- P::pkg/a.py::C.m", "print <- P::pkg/a.py::outer.inner", "print <- (none)"}, Lines{},
       Lines{}},
      {"nested calls: outer call first, then its arguments, left to right", Language::Python, "f.py",
       "f(g(x), h(k(y)))\nobj.a.b.c()\n(lambda: z)()\n", Lines{},
       Lines{"f <- (none)", "g <- (none)", "h <- (none)", "k <- (none)", "c <- (none)",
             "(lambda: z) <- (none)"},
       std::nullopt, Lines{}},
      {"a method is found by the plain name of an earlier class", Language::Python, "m.py",
       "class K:\n    pass\n"
       "def K():\n    def f():\n        pass\n"
       "class Outer:\n    class K:\n        def g(self):\n            pass\n",
       Lines{"Class P::m.py::K 1-2", "Function P::m.py::K 3-5", "Method P::m.py::K.f 4-5",
             "Class P::m.py::Outer 6-9", "Class P::m.py::Outer.K 7-9", "Method P::m.py::Outer.K.g 8-9"},
       std::nullopt, std::nullopt, std::nullopt},
      {"syntax errors: what the parser recovers is extracted", Language::Python, "broken.py",
       "def ok():\n    run()\n\ndef broken(:\n    pass\n\nclass Fine:\n    def m(self):\n        pass\n",
       Lines{"Function P::broken.py::ok 1-2", "Function P::broken.py::broken 4-5",
             "Class P::broken.py::Fine 7-9", "Method P::broken.py::Fine.m 8-9"},
       Lines{"run <- P::broken.py::ok"}, std::nullopt, Lines{}},
  });
}

// Wide nodes (many children) are walked differently from narrow ones; the order must not change.
TEST(ExtractorTest, WideNodesKeepTheWalkOrder) {
  // Thirty elements of the form cN(dN()), so the expected calls alternate c0, d0, c1, d1 and so
  // on, each inside the last method m.
  std::string array = "[";
  std::string methods;
  Lines expected_calls;
  Lines expected_definitions = {"Class P::w.js::Wide 1-17"};
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    array.append("c").append(n).append("(d").append(n).append("()), ");
    expected_calls.push_back(std::string("c").append(n).append(" <- P::w.js::Wide.m"));
    expected_calls.push_back(std::string("d").append(n).append(" <- P::w.js::Wide.m"));
  }
  array += "]";
  for (int i = 0; i < 15; ++i) {
    const std::string n = std::to_string(i);
    const std::string line = std::to_string(i + 2);
    methods.append("  m").append(n).append("() {}\n");
    expected_definitions.push_back(
        std::string("Method P::w.js::Wide.m").append(n).append(" ").append(line).append("-").append(line));
  }
  expected_definitions.push_back("Method P::w.js::Wide.m 17-17");
  expected_definitions.push_back("Function P::w.js::after 18-18");
  // The extractor records this `const` statement as an imports entry even inside a method, just as
  // it does for the JavaScript declarations in the JavaScript test.
  const std::string declaration = std::string("const all = ").append(array).append(";");
  check_cases({
      {"a class body and an array with many children", Language::JavaScript, "w.js",
       std::string("class Wide {\n")
           .append(methods)
           .append("  m() { ")
           .append(declaration)
           .append(" }}\nfunction after() {}\n"),
       expected_definitions, expected_calls, Lines{declaration}, Lines{}},
  });
}

TEST(ExtractorTest, PythonDecoratorsArePendingUntilTheNextDefinition) {
  // `@dataclass` and `@app.get('/never')` are taken up by class D and dropped, so neither D nor
  // D.first gets the /never route. For login, the `methods=['GET', 'post']` list yields both
  // methods in upper case. `@auth.required` yields nothing, and the decorator route /both comes
  // after the call routes. Decorator routes carry a qn and an empty handler name.
  check_cases({
      {"route decorators, class decorators and decorator calls", Language::Python, "f.py",
       "@app.get('/items')\n"
       "def list_items():\n"
       "    pass\n"
       "\n"
       "@dataclass\n"
       "@app.get('/never')\n"
       "class D:\n"
       "    def first(self):\n"
       "        pass\n"
       "\n"
       "@bp.route('/login', methods=['GET', 'post'])\n"
       "@auth.required(level=call())\n"
       "@Get('/both')\n"
       "def login():\n"
       "    pass\n"
       "\n"
       "class V:\n"
       "    @router.post('/v')\n"
       "    async def create(self):\n"
       "        pass\n",
       Lines{"Function P::f.py::list_items 2-3", "Class P::f.py::D 7-9", "Method P::f.py::D.first 8-9",
             "Function P::f.py::login 14-15", "Class P::f.py::V 17-20", "Method P::f.py::V.create 19-20"},
       // Nothing inside a decorator is walked.
       Lines{}, Lines{},
       // Pending decorators give the call routes first, then the decorator route.
       Lines{"GET /items qn=P::f.py::list_items handler=", "GET /login qn=P::f.py::login handler=",
             "POST /login qn=P::f.py::login handler=", "GET /both qn=P::f.py::login handler=",
             "POST /v qn=P::f.py::V.create handler="}},
  });
}

TEST(ExtractorTest, RoutesFromCalls) {
  // A route needs an HTTP method name called on an object, with a quoted or template path starting
  // with "/". `path` as a variable, 'users' without a slash, a bare `get(...)` call and
  // `app.route` all give none, and so does `options` with a comment before its path. The method
  // name is matched in any case. An identifier handler keeps its name, `ctrl.create` in JavaScript
  // gives its last part, and an arrow function or no handler gives an empty name. In Python,
  // `ctrl.create` leaves the handler empty and an f-string path gives no route.
  check_cases({
      {"javascript call arguments", Language::JavaScript, "r.js",
       "app.get('/users', listUsers);\n"
       "router.post('/items', ctrl.create);\n"
       "app.put(`/tmpl`, h);\n"
       "app.delete('/only');\n"
       "app.patch('/p', () => {});\n"
       "app.get(path, handler);\n"
       "app.get('users', h);\n"
       "get('/no-dot', h);\n"
       "app.route('/r', h);\n"
       "app.GET(\"/upper\", h);\n"
       "app.options(/* note */ '/o', h);\n",
       std::nullopt,
       Lines{"get <- (none)", "post <- (none)", "put <- (none)", "delete <- (none)", "patch <- (none)",
             "get <- (none)", "get <- (none)", "get <- (none)", "route <- (none)", "GET <- (none)",
             "options <- (none)"},
       Lines{},
       Lines{"GET /users qn= handler=listUsers", "POST /items qn= handler=create", "PUT /tmpl qn= handler=h",
             "DELETE /only qn= handler=", "PATCH /p qn= handler=", "GET /upper qn= handler=h"}},
      {"python call arguments", Language::Python, "r.py",
       "app.get('/users', list_users)\n"
       "app.post(\"/items\", ctrl.create)\n"
       "app.head(f'/f', h)\n",
       std::nullopt, std::nullopt, Lines{},
       Lines{"GET /users qn= handler=list_users", "POST /items qn= handler="}},
  });
}

TEST(ExtractorTest, PythonImports) {
  // A plain import keeps its whole statement text and no names. A from-import keeps the module
  // text and then its names. `from x import x` and the wildcard import both come out as the module
  // text alone. The import inside f is recorded as well.
  check_cases({
      {"plain and from-imports", Language::Python, "i.py",
       "import os, sys as s\n"
       "from a.b import c, d as e\n"
       "from x import x\n"
       "from m import *\n"
       "from . import y\n"
       "from .rel import (p, q as r)\n"
       "def f():\n"
       "    import json\n",
       std::nullopt, Lines{},
       Lines{"import os, sys as s", "a.b | c, d as e", "x", "m", ". | y", ".rel | p, q as r", "import json"},
       Lines{}},
  });
}

TEST(ExtractorTest, JavaScript) {
  // An arrow function stored in a const is not a definition, so `work` has no caller. A named
  // function expression is defined by its own name (inner), not by the variable's name. An
  // object-literal method is a plain Function with no object in its scope. The anonymous
  // default-exported class gives no definition. Export statements and variable declarations show
  // up among the imports, but the bare `function*` and class declarations do not. In the second
  // case, m's range starts at its first decorator, the decorator routes come first, and the walked
  // call `app.post('/y')` adds a third route with an empty qn.
  check_cases({
      {"functions, classes, exports and declarations", Language::JavaScript, "web/x.js",
       "import { a } from './a';\n"
       "const handler = () => { work(); };\n"
       "export function f() { g(h(x)); }\n"
       "function* gen() {}\n"
       "let named = function inner() { deep(); };\n"
       "class A {\n"
       "  m() { this.repo.save(1); }\n"
       "  static s() {}\n"
       "}\n"
       "const obj = { method() {} };\n"
       "export default class extends A {}\n"
       "const K = class Named {};\n",
       Lines{"Function P::web/x.js::f 3-3", "Function P::web/x.js::gen 4-4",
             "Function P::web/x.js::inner 5-5", "Class P::web/x.js::A 6-9", "Method P::web/x.js::A.m 7-7",
             "Method P::web/x.js::A.s 8-8", "Function P::web/x.js::method 10-10",
             "Class P::web/x.js::Named 12-12"},
       Lines{"work <- (none)", "g <- P::web/x.js::f", "h <- P::web/x.js::f", "deep <- P::web/x.js::inner",
             "save <- P::web/x.js::A.m"},
       Lines{"import { a } from './a';", "const handler = () => { work(); };",
             "export function f() { g(h(x)); }", "let named = function inner() { deep(); };",
             "const obj = { method() {} };", "export default class extends A {}",
             "const K = class Named {};"},
       Lines{}},
      // JavaScript has no pending decorators: a method's own decorators are examined for routes
      // (decorator route first) and then walked as ordinary children inside the method's scope.
      {"decorators are children of the method", Language::JavaScript, "d.js",
       "@Controller('c')\n"
       "class A {\n"
       "  @Get('/x')\n"
       "  @app.post('/y')\n"
       "  m() { f(); }\n"
       "}\n",
       Lines{"Class P::d.js::A 1-6", "Method P::d.js::A.m 3-5"},
       Lines{"Controller <- P::d.js::A", "Get <- P::d.js::A.m", "post <- P::d.js::A.m", "f <- P::d.js::A.m"},
       // The walked call app.post('/y') is a call route as well.
       Lines{},
       Lines{"GET /x qn=P::d.js::A.m handler=", "POST /y qn=P::d.js::A.m handler=", "POST /y qn= handler="}},
  });
}

TEST(ExtractorTest, TypeScript) {
  // Type aliases and namespaces are labelled Class, and a function inside a namespace becomes a
  // Method of it. Abstract and interface member signatures give no definition, but an overload
  // signature and an ambient declaration each count as a Function. In the second case, `@Post()`
  // with no argument gives the path "/", and ':id' is accepted without a leading slash. `@Input()`
  // on a property waits and goes with `find`, adding no route. `@Controller` is dropped by the
  // class.
  check_cases({
      {"class-like labels, signatures and overloads", Language::TypeScript, "t.ts",
       "enum E { A }\n"
       "interface I { m(): void; p: number; }\n"
       "type T = { a: number };\n"
       "namespace N { function inN() {} }\n"
       "abstract class Q { abstract z(): void; run() {} }\n"
       "function over(a: string): void;\n"
       "function over(a: any) {}\n"
       "declare function ambient(): void;\n",
       Lines{"Enum P::t.ts::E 1-1", "Interface P::t.ts::I 2-2", "Class P::t.ts::T 3-3",
             "Class P::t.ts::N 4-4", "Method P::t.ts::N.inN 4-4", "Class P::t.ts::Q 5-5",
             "Method P::t.ts::Q.run 5-5", "Function P::t.ts::over 6-6", "Function P::t.ts::over 7-7",
             "Function P::t.ts::ambient 8-8"},
       Lines{}, Lines{}, Lines{}},
      // Decorators in a class body precede their member and wait for the next method; nothing
      // inside them is walked, and a class consumes and drops what is pending.
      {"decorators are pending and never walked", Language::TypeScript, "c.ts",
       "@Controller('items')\n"
       "export class Ctl {\n"
       "  @Input() name: string;\n"
       "  @Get(':id')\n"
       "  find(@Param('id') id: string) { return this.svc.find(id); }\n"
       "  @Post()\n"
       "  @HttpCode(204)\n"
       "  create() {}\n"
       "}\n",
       Lines{"Class P::c.ts::Ctl 2-9", "Method P::c.ts::Ctl.find 5-5", "Method P::c.ts::Ctl.create 8-8"},
       Lines{"find <- P::c.ts::Ctl.find"}, std::nullopt,
       Lines{"GET :id qn=P::c.ts::Ctl.find handler=", "POST / qn=P::c.ts::Ctl.create handler="}},
  });
}

// A .tsx file parses with the TypeScript grammar: the JSX comes out as error nodes and what the
// parser recovers around it is still extracted.
TEST(ExtractorTest, TsxIsParsedAsTypeScript) {
  TempDir dir;
  const DiscoveredFile file = write_file(dir.path(), "ui/App.tsx", Language::Tsx,
                                         "import React from 'react';\n"
                                         "export function App() {\n"
                                         "  const x = useState(0);\n"
                                         "  return <div onClick={() => go()}>{x}</div>;\n"
                                         "}\n"
                                         "function after() { later(); }\n");
  const Result<FileExtraction> extraction = extract_file(file, "P");
  ASSERT_TRUE(extraction.ok());
  const Lines definitions = definitions_of(*extraction);
  ASSERT_FALSE(definitions.empty());
  EXPECT_EQ(definitions.front(), "Function P::ui/App.tsx::App 2-6");
  EXPECT_EQ(extraction->definitions.back().name, "after");
  const Lines calls = calls_of(*extraction);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "useState <- P::ui/App.tsx::App");
  EXPECT_EQ(extraction->calls.back().callee, "later");
  EXPECT_EQ(imports_of(*extraction).front(), "import React from 'react';");
}

TEST(ExtractorTest, ReadFailuresAreIoErrors) {
  TempDir dir;
  // Returns "ok" on success, or else the displayed error text, so successes and failures can be
  // compared with one EXPECT.
  const auto failure = [](const DiscoveredFile& file) {
    const Result<FileExtraction> extraction = extract_file(file, "P");
    return extraction.ok() ? std::string("ok") : extraction.error().display();
  };
  // Bad bytes, a surrogate, an overlong '/', a code point above U+10FFFF, a lone continuation byte
  // and a character cut off by the end of the file.
  for (const std::string bad : {"x = '\xff\xfe'\n", "x = '\xed\xa0\x80'\n", "x = '\xc0\xaf'\n",
                                "x = '\xf4\x90\x80\x80'\n", "x = 1 # \x80\n", "s = '\xe2\x82"}) {
    // The same bad.py is overwritten on each pass, so each invalid sequence is checked alone.
    const DiscoveredFile file = write_file(dir.path(), "bad.py", Language::Python, bad);
    EXPECT_EQ(failure(file), "IO error: stream did not contain valid UTF-8") << bad;
  }
  // Valid multibyte sequences must pass the same check that rejects the ones above.
  const DiscoveredFile good = write_file(dir.path(), "good.py", Language::Python,
                                         "s = '\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf \xc2\x80'\n");
  EXPECT_EQ(failure(good), "ok");

  DiscoveredFile missing{(dir.path() / "gone.py").string(), "gone.py", Language::Python,
                         (dir.path() / "gone.py").string()};
  // A path that does not exist and a directory both come back as IO errors with the system error
  // text and number.
  EXPECT_EQ(failure(missing), "IO error: No such file or directory (os error 2)");
  fs::create_directory(dir.path() / "dir.py");
  DiscoveredFile directory{(dir.path() / "dir.py").string(), "dir.py", Language::Python,
                           (dir.path() / "dir.py").string()};
  EXPECT_EQ(failure(directory), "IO error: Is a directory (os error 21)");

  // Beyond the parser's 32-bit offsets: refused before anything is read (a sparse file).
  const fs::path huge = dir.path() / "huge.py";
  // Writes one byte so that `resize_file` extends an existing file.
  std::ofstream(huge).put('\n');
  std::error_code resize_error;
  // 2^32 + 1 bytes is one more than 32-bit offsets can count. Where the filesystem refuses to make
  // a file this size, the check is skipped instead of failing.
  fs::resize_file(huge, (uint64_t{1} << 32) + 1, resize_error);
  if (!resize_error) {
    EXPECT_EQ(failure(DiscoveredFile{huge.string(), "huge.py", Language::Python, huge.string()}),
              "IO error: File too large (os error 27)");
  }
}

TEST(ExtractorTest, FileIsReadByItsRawPathBytes) {
  TempDir dir;
  // A name that is not UTF-8: path and rel_path carry U+FFFD, os_path the real bytes.
  const std::string raw_name = "caf\xe9.py";
  // The file exists only under its raw-byte name, so a successful extraction shows that
  // `extract_file` opens os_path and not path.
  std::ofstream(dir.path() / raw_name) << "def f():\n    pass\n";
  const DiscoveredFile file{(dir.path() / "caf\xEF\xBF\xBD.py").string(), "caf\xEF\xBF\xBD.py",
                            Language::Python, (dir.path() / raw_name).string()};
  const Result<FileExtraction> extraction = extract_file(file, "P");
  ASSERT_TRUE(extraction.ok()) << extraction.error().display();
  // The qualified name uses rel_path, so it carries the replacement character and not the raw
  // byte.
  EXPECT_EQ(definitions_of(*extraction), Lines{"Function P::caf\xEF\xBF\xBD.py::f 1-2"});
}

TEST(ExtractorTest, EmptyAndBinaryLikeFiles) {
  check_cases({
      {"empty file", Language::Python, "e.py", "", Lines{}, Lines{}, Lines{}, Lines{}},
      {"NUL bytes are text", Language::JavaScript, "n.js", std::string("f(\0);\ng();\n", 11), std::nullopt,
       std::nullopt, std::nullopt, Lines{}},
      {"byte order mark", Language::Python, "b.py",
       "\xEF\xBB\xBF"
       "def f():\n    pass\n",
       Lines{"Function P::b.py::f 1-2"}, Lines{}, Lines{}, Lines{}},
  });
}

TEST(ExtractorTest, IsHttpMethodName) {
  // The match ignores case and includes "all".
  for (const char* word : {"get", "GET", "Put", "all", "POST", "head", "pAtCh", "delete", "OPTIONS"}) {
    EXPECT_TRUE(is_http_method_name(word)) << word;
  }
  // The match is exact, so prefixes and longer words fail. "trace" and "connect" are not in the
  // set, and neither is the empty string.
  for (const char* word : {"", "gets", "route", "trace", "connect", "ge", "del", "\xC3\xA9get"}) {
    EXPECT_FALSE(is_http_method_name(word)) << word;
  }
}

// Runs `work` on a thread with the worker pool's stack size.
void run_on_worker_stack(const std::function<void()>& work) {
  // pthread is used directly because std::thread offers no way to set a thread's stack size. The
  // stack size is the worker pool's, kWorkerStackBytes.
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kWorkerStackBytes), 0);
  pthread_t thread;
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // pthread takes a non-const void*. `entry` only casts it back and calls it. `work` outlives the
  // thread because the join comes before this function returns.
  ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

std::string repeated(const std::string& text, size_t count) {
  std::string out;
  // Reserving once avoids repeated reallocation when count is 100000.
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// Minified code nests deeply; neither the walk, nor parsing, nor freeing the tree may use stack in
// proportion to the depth.
TEST(ExtractorTest, DeeplyNestedFilesExtractOnAWorkerStack) {
  // 100000 levels of nesting: the Python call chain gives exactly that many calls, all inside g,
  // and the parenthesised and bracketed expressions add depth without any calls.
  constexpr size_t kDepth = 100000;
  TempDir dir;
  const DiscoveredFile python =
      write_file(dir.path(), "deep.py", Language::Python,
                 "def g():\n    return " + repeated("f(", kDepth) + repeated(")", kDepth) +
                     "\nx = " + repeated("(", kDepth) + "1" + repeated(")", kDepth) + "\n");
  const DiscoveredFile javascript =
      write_file(dir.path(), "deep.js", Language::JavaScript,
                 "const a = " + repeated("[", kDepth) + repeated("]", kDepth) + ";\nfunction h() { k(); }\n");
  // ASSERTs inside the lambda return only from the lambda, which still ends the worker thread
  // normally.
  run_on_worker_stack([&] {
    const Result<FileExtraction> deep_python = extract_file(python, "P");
    ASSERT_TRUE(deep_python.ok());
    EXPECT_EQ(definitions_of(*deep_python), Lines{"Function P::deep.py::g 1-2"});
    ASSERT_EQ(deep_python->calls.size(), kDepth);
    EXPECT_EQ(deep_python->calls.back().caller, "P::deep.py::g");

    const Result<FileExtraction> deep_javascript = extract_file(javascript, "P");
    ASSERT_TRUE(deep_javascript.ok());
    EXPECT_EQ(definitions_of(*deep_javascript), Lines{"Function P::deep.js::h 2-2"});
    EXPECT_EQ(calls_of(*deep_javascript), Lines{"k <- P::deep.js::h"});
    // The single import is the `const a = ...` declaration with the nested arrays.
    EXPECT_EQ(deep_javascript->imports.size(), 1u);
  });
}

TEST(ExtractorTest, ConcurrentExtractionsAgree) {
  TempDir dir;
  const DiscoveredFile file = write_file(dir.path(), "c.py", Language::Python,
                                         "class A:\n    @app.get('/a')\n    def m(self):\n        f(g())\n");
  // Extracted once on this thread to give the reference result that each thread's 150 runs are
  // compared with.
  const Result<FileExtraction> expected = extract_file(file, "P");
  ASSERT_TRUE(expected.ok());
  std::vector<std::thread> threads;
  // Each thread counts only in its own element, so no two threads write the same counter.
  std::vector<int> agreed(3, 0);
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const Result<FileExtraction> again = extract_file(file, "P");
        // Imports are not compared here; the fixture has none.
        if (again.ok() && definitions_of(*again) == definitions_of(*expected) &&
            calls_of(*again) == calls_of(*expected) && routes_of(*again) == routes_of(*expected)) {
          ++agreed[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(agreed, std::vector<int>(3, 50));
}

TEST(ExtractorTest, PythonDefinitionsAgreeWithPythonsParse) {
  TempDir dir;
  // Decorated defs start at their def line, not the decorator (value spans 8-9), unlike
  // JavaScript, where a method's range starts at its decorator. Defs under if/else take no scope
  // from the branch, a def inside a match case is scoped under generator, and a lambda is not a
  // definition. fetch's signature spans two lines and its range is 12-15.
  const DiscoveredFile fixture = write_file(dir.path(), "pkg/mod.py", Language::Python,
                                            "import functools\n"
                                            "\n"
                                            "class Base:\n"
                                            "    \"\"\"Doc.\"\"\"\n"
                                            "    x: int = 1\n"
                                            "\n"
                                            "    @property\n"
                                            "    def value(self):\n"
                                            "        return self.x\n"
                                            "\n"
                                            "    @staticmethod\n"
                                            "    async def fetch(url,\n"
                                            "                    timeout=10):\n"
                                            "        async with session(url) as r:\n"
                                            "            return await r.json()\n"
                                            "\n"
                                            "    class Inner(Exception):\n"
                                            "        def __init__(self, *args):\n"
                                            "            super().__init__(*args)\n"
                                            "\n"
                                            "def decorate(fn):\n"
                                            "    @functools.wraps(fn)\n"
                                            "    def wrapper(*a, **k):\n"
                                            "        return fn(*a, **k)\n"
                                            "    return wrapper\n"
                                            "\n"
                                            "if True:\n"
                                            "    def conditional():\n"
                                            "        lambda y: y\n"
                                            "else:\n"
                                            "    class Conditional: pass\n"
                                            "\n"
                                            "def generator():\n"
                                            "    yield from (i for i in range(3))\n"
                                            "    match command:\n"
                                            "        case [x]:\n"
                                            "            def in_case(): pass\n");
  // As Python's own parser (ast) reads the fixture: names, nesting, labels and line ranges. The
  // stdlib oracle in tests/python holds the same rules against real code.
  const Lines expected = {
      "Class P::pkg/mod.py::Base 3-19",
      "Method P::pkg/mod.py::Base.value 8-9",
      "Method P::pkg/mod.py::Base.fetch 12-15",
      "Class P::pkg/mod.py::Base.Inner 17-19",
      "Method P::pkg/mod.py::Base.Inner.__init__ 18-19",
      "Function P::pkg/mod.py::decorate 21-25",
      "Function P::pkg/mod.py::decorate.wrapper 23-24",
      "Function P::pkg/mod.py::conditional 28-29",
      "Class P::pkg/mod.py::Conditional 31-31",
      "Function P::pkg/mod.py::generator 33-37",
      "Function P::pkg/mod.py::generator.in_case 37-37",
  };
  const Result<FileExtraction> extraction = extract_file(fixture, "P");
  ASSERT_TRUE(extraction.ok());
  EXPECT_EQ(definitions_of(*extraction), expected);
}

}  // namespace
}  // namespace veltra

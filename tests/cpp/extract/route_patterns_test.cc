#include "extract/route_patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace veltra {

void PrintTo(const RouteRecord& route, std::ostream* out) {
  *out << "(" << route.method << ", " << route.path << ")";
}

namespace {

struct CallRoutesCase {
  std::string decorator;
  std::vector<RouteRecord> expected;
};

TEST(RoutePatternsTest, FindCallRoutes) {
  const CallRoutesCase cases[] = {
      {"@app.get('/items/{id}')", {{"GET", "/items/{id}"}}},
      {"@bp.route('/login', methods=['GET', 'post'])", {{"GET", "/login"}, {"POST", "/login"}}},
      {"@app.route('/')", {{"GET", "/"}}},
      {"@app.get('')", {}},                               // the path needs one character
      {"@app.route('/x', methods=[])", {{"GET", "/x"}}},  // an empty list is no list
      {"@app.route('/x', methods=[GET])", {}},            // a list without a quoted word
      {"@APP.GET('/a')", {{"GET", "/a"}}},                // case-insensitive after the '.'
      {"@router.Delete( \"/a/b\" )", {{"DELETE", "/a/b"}}},
      {"@app.all('x')", {{"ALL", "x"}}},  // any non-empty path, with or without '/'
      {"@app.getter('/x')", {}},
      {"@app.get(path)", {}},
      {"@app.route(\"/r\", methods = [ \"put\" ,'Patch', 'x-y', \"head\"])",
       {{"PUT", "/r"}, {"PATCH", "/r"}, {"HEAD", "/r"}}},
      // A method call wins over a route call that comes first in the text.
      {"@app.route('/r', x=app.post('/p'))", {{"POST", "/p"}}},
      // The first quoted string after the call is the path, even if a quote ends it early.
      {"@app.get('/a\"b')", {{"GET", "/a"}}},
      // The path may span lines: the negated class takes any character but a quote.
      {"@app.get('/a\n/b')", {{"GET", "/a\n/b"}}},
      {"@app.route('/m', methods=['GET'], other=['POST'])", {{"GET", "/m"}}},
      {"@Get('/x')", {}},
      {"@app.ROUTE('/x')", {}},  // only the method names are case-insensitive
      // Unicode: a word in another script and full upper-casing, a letter number, a no-break space
      // (U+00A0), an ideographic space (U+3000), and the long s that folds to 's'.
      {"@bp.route('/u', methods=['\xD0\xBF\xD0\xBE\xD1\x81\xD1\x82', 'stra\xC3\x9F"
       "e', '\xE2\x85\xB7'])",
       {{"\xD0\x9F\xD0\x9E\xD0\xA1\xD0\xA2", "/u"}, {"STRASSE", "/u"}, {"\xE2\x85\xA7", "/u"}}},
      {"@app.get(\xC2\xA0'/nbsp')", {{"GET", "/nbsp"}}},
      {"@app.route\xE3\x80\x80('/ideo')", {{"GET", "/ideo"}}},
      {"@app.po\xC5\xBFt('/long-s')", {{"POST", "/long-s"}}},
      {"@bp.route('/w', methods=['GE\xE2\x80\x8BT'])", {}},  // a zero-width space is not a word character
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.decorator);
    EXPECT_EQ(find_call_routes(test.decorator), test.expected);
  }
}

struct DecoratorRouteCase {
  std::string decorator;
  std::optional<RouteRecord> expected;
};

TEST(RoutePatternsTest, FindDecoratorRoute) {
  const DecoratorRouteCase cases[] = {
      {"@Post()", RouteRecord{"POST", "/"}},
      {"@Get(':id')", RouteRecord{"GET", ":id"}},
      {"@All()", RouteRecord{"ALL", "/"}},
      {"@Get()", RouteRecord{"GET", "/"}},
      {"@Get('')", RouteRecord{"GET", "/"}},
      {"@get(\"/lower\")", RouteRecord{"GET", "/lower"}},
      {"@OPTIONS ( '/o' ) ", RouteRecord{"OPTIONS", "/o"}},
      {"@Patch(\xC2\xA0'/p'\xC2\xA0)", RouteRecord{"PATCH", "/p"}},
      {"@Get(path)", std::nullopt},       // an argument that is not a string literal
      {"@Get('/a', 'b')", std::nullopt},  // the literal must close the call
      {"@Getter()", std::nullopt},
      {"@app.get('/x')", std::nullopt},
      {"@Controller('/c')", std::nullopt},
      {"@Get", std::nullopt},
      // The search is not anchored: a later "@Put(...)" in the text is found.
      {"@Decorate(@Put('/later'))", RouteRecord{"PUT", "/later"}},
      {"@Head('/a\"b')", std::nullopt},  // the path ends at the first quote, which must close the call
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.decorator);
    EXPECT_EQ(find_decorator_route(test.decorator), test.expected);
  }
}

// The compiled patterns are built by whichever thread comes first and then shared.
TEST(RoutePatternsTest, ConcurrentSearchesAgree) {
  std::vector<std::thread> threads;
  std::vector<int> matches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &matches] {
      for (int i = 0; i < 200; ++i) {
        if (find_call_routes("@bp.route('/l', methods=['GET', 'POST'])").size() == 2 &&
            find_decorator_route("@Get(':id')").has_value()) {
          ++matches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(4, 200));
}

}  // namespace
}  // namespace veltra

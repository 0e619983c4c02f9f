/*
 * Checks the router on a fixture whose SetUp registers four signed-in routes, two of them with
 * {name} parameters. The table test calls match for each method and path and compares the matched
 * route's pattern and extracted parameters, or expects no route at all. The other two tests cover
 * a known path asked for with another method, which sets other_method, and an added pattern that
 * would shadow an existing one, which throws std::logic_error.
 */
#include <gtest/gtest.h>

#include "http/reply.hpp"
#include "http/router.hpp"

namespace keldra {
namespace {

// A handler that ignores its context; these tests only look at which route matches and never call
// it.
http::Response ok(RequestContext&) { return no_content(); }

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router.add("GET", "/asset/codes", Access::signed_in(), ok);
    router.add("GET", "/asset/codes/next", Access::signed_in(), ok);
    router.add("GET", "/asset/codes/{id}", Access::signed_in(), ok);
    router.add("POST", "/workorder/workorders/{id}/transition/{code}", Access::signed_in(), ok);
  }
  Router router;
};

TEST_F(RouterTest, MatchesPatternsAndExtractsParameters) {
  struct Case {
    const char* method;
    const char* path;
    const char* pattern;  // nullptr: no route
    http::Pairs params;
  };
  const Case cases[] = {
      {"GET", "/asset/codes", "/asset/codes", {}},
      {"GET", "/asset/codes/", "/asset/codes", {}},
      {"GET", "/asset/codes/42", "/asset/codes/{id}", {{"id", "42"}}},
      {"GET", "/asset/codes/next", "/asset/codes/next", {}},  // a literal beats a parameter
      {"POST", "/workorder/workorders/7/transition/START", "/workorder/workorders/{id}/transition/{code}",
       {{"id", "7"}, {"code", "START"}}},
      {"GET", "/asset/codes/42/extra", nullptr, {}},
      {"GET", "/asset", nullptr, {}},
  };
  for (const auto& c : cases) {
    auto m = router.match(c.method, c.path);
    if (!c.pattern) {
      EXPECT_EQ(m.route, nullptr) << c.path;
      continue;
    }
    // ASSERT rather than EXPECT, since m.route is dereferenced on the next lines and a null route
    // would crash the loop.
    ASSERT_NE(m.route, nullptr) << c.path;
    EXPECT_EQ(m.route->pattern, c.pattern) << c.path;
    EXPECT_EQ(m.params, c.params) << c.path;
  }
}

TEST_F(RouterTest, ReportsAnotherMethodOnAKnownPath) {
  auto m = router.match("DELETE", "/asset/codes");
  EXPECT_EQ(m.route, nullptr);
  EXPECT_TRUE(m.other_method);
}

TEST_F(RouterTest, RefusesRoutesThatShadowEachOther) {
  // {other} differs from the registered {id} only in its name, so it would match exactly the same
  // paths, and add refuses it.
  EXPECT_THROW(router.add("GET", "/asset/codes/{other}", Access::signed_in(), ok), std::logic_error);
}

}  // namespace
}  // namespace keldra

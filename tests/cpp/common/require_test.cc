/*
 * Checks VELTRA_REQUIRE in both build modes. Under NDEBUG the condition is not even evaluated.
 * Otherwise a failed requirement aborts with a message naming the file, line and expression.
 */
#include "common/require.h"

#include <gtest/gtest.h>

#include "common/path_text.h"
#include "common/result.h"

namespace veltra {
namespace {

#ifdef NDEBUG

TEST(RequireTest, ChecksAreCompiledOutOfReleaseBuilds) {
  int evaluated = 0;
  // The side effect in the condition shows whether it was evaluated.
  VELTRA_REQUIRE(++evaluated == 0);
  EXPECT_EQ(evaluated, 0);
}

#else

TEST(RequireDeathTest, AFailedRequirementNamesItselfAndAborts) {
  EXPECT_DEATH(
      {
        const Result<int> failed = CoreError::walk("no value");
        static_cast<void>(failed.value());
      },
      "result.h:[0-9]+: requirement failed: ok\\(\\)");
  // parent_folder requires a path with no '.' or '..' components.
  EXPECT_DEATH(static_cast<void>(parent_folder("a/../b.py")),
               "requirement failed: has_no_dot_components\\(rel_path\\)");
  // A requirement that holds costs nothing more.
  EXPECT_EQ(parent_folder("a/b.py"), "a");
}

#endif

}  // namespace
}  // namespace veltra

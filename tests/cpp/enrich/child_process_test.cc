/*
 * Tests run_and_capture, which runs a ChildCommand of arguments, working directory and
 * environment. It returns the standard output only when the child exits successfully. Per the
 * cases, standard error is dropped, standard input is empty and every child is reaped. Output
 * larger than a pipe buffer is read whole. A missing program, an empty argument list or a missing
 * working directory gives nullopt.
 */
#include "enrich/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

namespace veltra {
namespace {

ChildCommand shell(std::string script, std::string working_directory = ".") {
  // Runs `script` through sh -c, with a PATH that finds sh and the tools, and with GREETING to
  // show that the environment reaches the child.
  return {{"sh", "-c", std::move(script)},
          std::move(working_directory),
          {"PATH=/usr/bin:/bin", "GREETING=hello"}};
}

TEST(RunAndCaptureTest, CapturesStandardOutputOnSuccessOnly) {
  struct Case {
    const char* script;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"printf 'a\\nb'", "a\nb"},
      {"echo \"$GREETING\"; echo noise >&2", "hello\n"},  // environment passed, standard error dropped
      {"cat", ""},                                        // standard input is empty
      {"echo partial; exit 3", std::nullopt},
      {"kill -9 $$", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(run_and_capture(shell(c.script)), c.expected) << c.script;
  // Every child has been reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunAndCaptureTest, RunsInTheWorkingDirectory) {
  EXPECT_EQ(run_and_capture(shell("pwd", "/")), "/\n");
  EXPECT_EQ(run_and_capture(shell("pwd", "/nonexistent/veltra")), std::nullopt);
}

TEST(RunAndCaptureTest, OutputLargerThanAPipeIsReadInFull) {
  // 4 MiB on standard output, while the same amount goes to the discarded standard error.
  const std::optional<std::string> output =
      run_and_capture(shell("head -c 4194304 /dev/zero | tr '\\0' x; head -c 4194304 /dev/zero >&2"));
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->size(), 4194304u);
  EXPECT_EQ(output->find_first_not_of('x'), std::string::npos);
}

TEST(RunAndCaptureTest, MissingProgramGivesNothing) {
  EXPECT_EQ(run_and_capture({{"veltra-no-such-program"}, ".", {}}), std::nullopt);
  // An empty argument vector is treated like a missing program.
  EXPECT_EQ(run_and_capture({{}, ".", {}}), std::nullopt);
}

}  // namespace
}  // namespace veltra

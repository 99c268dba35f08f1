// osarun_test.cpp: the script runner as people and scripts use it: source text, script files
// (source and stored), handler calls, exit status and messages.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/support.h"

namespace {

// Builds argv with OSARUN_TOOL as the program name followed by the given arguments, and returns
// the run's status, stdout and stderr.
testsupport::ProgramRun osarun(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {OSARUN_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProgram(argv);
}

TEST(Osarun, RunsSourceText) {
  // The value of the script's last expression is printed, with a list shown in braces and
  // separated by commas.
  auto r = osarun({"-e", "set L to {}\nrepeat with i from 1 to 3\nset end of L to i * i\nend repeat\nL"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "{1, 4, 9}\n");
  r = osarun({"-e", "\"text without quotes\""});
  EXPECT_EQ(r.out, "text without quotes\n");
  r = osarun({"-e", "global g"});  // no value: nothing printed
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "");
  // A script error exits with status 1, prints nothing on stdout, and writes the message and error
  // number to stderr.
  r = osarun({"-e", "error \"went wrong\" number 12"});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "osarun: went wrong (12)\n");
  // A compile error is reported in the same format and with the same status as a runtime error.
  r = osarun({"-e", "set x to"});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.err, "osarun: Expected expression but found end of script. (-2741)\n");
}

TEST(Osarun, CompilesStoresAndRunsFiles) {
  testsupport::ScratchDir dir;
  std::string stored = dir.path() + "/s.scpt", source = dir.path() + "/s.applescript";
  // Asserted rather than expected because every later step reads the stored file.
  auto r = osarun({"-c", "on run\nreturn \"stored\"\nend run\non add(a, b)\nreturn a + b\nend add", "-o", stored});
  ASSERT_EQ(r.status, 0) << r;
  r = osarun({stored});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "stored\n");
  // Trailing arguments arrive as text, so "2" and "40" are coerced to numbers before being added.
  r = osarun({"-h", "add", stored, "2", "40"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "42\n");
  r = osarun({"-h", "add", stored, "a", "b"});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.err, "osarun: Can't make \"a\" into type number. (-1700)\n");
  r = osarun({"-h", "missing", stored});
  EXPECT_EQ(r.status, 1) << r;
  testsupport::writeFile(source, "3 * 4");
  r = osarun({source});
  EXPECT_EQ(r.out, "12\n");
  r = osarun({"-c", "1 +", "-o", stored});  // a syntax error stores nothing
  EXPECT_EQ(r.status, 1) << r;
  // The stored script from before still runs, so the failed compile did not overwrite it.
  EXPECT_EQ(osarun({stored}).out, "stored\n");
}

TEST(Osarun, BadUsageAndFiles) {
  // Status 2 covers usage and file errors, as opposed to 1 for script errors.
  EXPECT_EQ(osarun({}).status, 2);
  EXPECT_EQ(osarun({"-x"}).status, 2);
  EXPECT_EQ(osarun({"/no/such/file"}).status, 2);
  EXPECT_EQ(osarun({"-c", "1", "-o", "/no/such/dir/x.scpt"}).status, 2);
}

}  // namespace

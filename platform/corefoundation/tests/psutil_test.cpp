// psutil_test.cpp: the helpers every layer shares (CoreFoundation/PSUtil.hpp): UTF-8 of code
// points at every length boundary, a string's UTF-8 text, paths of strings and file URLs,
// whole-file reads with and without a size limit, and programs found and started detached.
#include <CoreFoundation/PSUtil.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::ScratchDir;

// Each case pairs a code point with its UTF-8 bytes, taken from both sides of each length change
// in the UTF-8 standard (0x7F and 0x80 for one to two bytes, 0x7FF and 0x800 for two to three,
// 0xFFFF and 0x10000 for three to four) and ending at 0x10FFFF, the highest code point. An
// off-by-one in any threshold therefore fails a case.
TEST(PSUtilUTF8, EncodesEachLengthAtItsBoundaries) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xE9, "\xC3\xA9"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.cp));
    // Four bytes holds the longest UTF-8 form, and only the first n bytes, the count encodeUTF8
    // returns, are compared.
    char buf[4] = {};
    int n = ps::encodeUTF8(c.cp, buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.bytes);
    // Starting from "x" shows that appendUTF8 adds after existing text rather than replacing it.
    std::string appended = "x";
    ps::appendUTF8(appended, c.cp);
    EXPECT_EQ(appended, "x" + c.bytes);
  }
}

// A null string gives nullopt, while an empty one gives an empty std::string, so callers can tell
// "no string" from "empty string".
TEST(PSUtilUTF8, StringTextIsStrict) {
  EXPECT_EQ(ps::utf8(nullptr), std::nullopt);
  EXPECT_EQ(ps::utf8(CFSTR("")), std::string());
  EXPECT_EQ(ps::utf8(cfString("caf\xC3\xA9 \xF0\x9F\x98\x80")), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // An unpaired surrogate has no UTF-8 form.
  const UniChar lone[] = {'a', 0xD800, 'b'};
  // The string is built from UTF-16 units directly, so the surrogate reaches utf8 without any
  // UTF-8 decoding in between.
  CFRef<CFStringRef> broken(CFStringCreateWithCharacters(nullptr, lone, 3));
  EXPECT_EQ(ps::utf8(broken), std::nullopt);
  // The text ends at its first NUL character, as a C string does.
  const UniChar withNul[] = {'a', 0, 'b'};
  CFRef<CFStringRef> nul(CFStringCreateWithCharacters(nullptr, withNul, 3));
  // The result is "a", not "a" followed by a NUL and "b": everything after the NUL is dropped.
  EXPECT_EQ(ps::utf8(nul), "a");
}

TEST(PSUtilPaths, StringAndURLPaths) {
  // fsPath has both CFStringRef and CFURLRef overloads, so the cast of nullptr picks the one under
  // test.
  EXPECT_EQ(ps::fsPath(static_cast<CFStringRef>(nullptr)), std::nullopt);
  // Unlike utf8, an empty string yields no path at all rather than an empty one.
  EXPECT_EQ(ps::fsPath(CFSTR("")), std::nullopt);
  // Spaces, a colon and non-ASCII bytes pass through unchanged, because a string path is not
  // URL-decoded.
  EXPECT_EQ(ps::fsPath(cfString("/tmp/caf\xC3\xA9 a:b")), "/tmp/caf\xC3\xA9 a:b");

  struct Case {
    const char *url;
    const char *base;
    bool resolve;
    std::optional<std::string> path;
  };
  // Each case gives a URL, an optional base to resolve it against, the resolve flag and the
  // expected path. With resolve true, "c/d" joins its base to give "/a/b/c/d". With false, only
  // the relative part is returned. nullopt marks URLs that have no local path: a scheme other than
  // file, or a host other than localhost.
  const Case cases[] = {
      {"file:///tmp/a%20b/", nullptr, true, "/tmp/a b"},  // escapes decoded, a folder's last '/' dropped
      {"file://localhost/etc/hosts", nullptr, true, "/etc/hosts"},
      {"c/d", "file:///a/b/", true, "/a/b/c/d"},
      {"c/d", "file:///a/b/", false, "c/d"},
      {"http://host/tmp/x", nullptr, true, std::nullopt},
      {"file://elsewhere/tmp/x", nullptr, true, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    // The base is created first and passed in so that url stays relative to it, which is what the
    // resolve flag acts on.
    CFRef<CFURLRef> base(c.base ? CFURLCreateWithString(nullptr, cfString(c.base), nullptr) : nullptr);
    CFRef<CFURLRef> url(CFURLCreateWithString(nullptr, cfString(c.url), base));
    // Stopping on a null url keeps a failed URL from reaching fsPath, where its nullopt could pass
    // for an expected refusal.
    ASSERT_TRUE(url);
    EXPECT_EQ(ps::fsPath(url.get(), c.resolve), c.path);
    // The C call answers the same, given room.
    UInt8 buf[256];
    // The C call must agree with fsPath on whether a path exists and on its bytes; 256 bytes
    // leaves room for every path in the table.
    Boolean ok = CFURLGetFileSystemRepresentation(url, c.resolve, buf, sizeof buf);
    EXPECT_EQ(ok != 0, c.path.has_value());
    // buf is compared only on success, because its contents are not specified after a failure.
    if (ok && c.path) {
      EXPECT_EQ(reinterpret_cast<const char *>(buf), *c.path);
    }
  }
  EXPECT_EQ(ps::fsPath(static_cast<CFURLRef>(nullptr)), std::nullopt);
}

// readFile returns an errno value, 0 on success. out starts as "stale", so each case proves that
// out is replaced on success and emptied on failure, never left with old content.
TEST(PSUtilReadFile, LimitsAndRefusals) {
  ScratchDir dir;
  testsupport::writeFile(dir.sub("eight"), "12345678");
  testsupport::writeFile(dir.sub("empty"), "");
  testsupport::makeDirs(dir.sub("folder"));
  struct Case {
    std::string path;
    size_t limit;
    int err;
    std::string bytes;
  };
  // The 8-byte file reads with limit 8 but fails at 7, so a file exactly at the limit is allowed.
  // A directory is refused with EISDIR whether or not a limit is given.
  const Case cases[] = {
      {dir.sub("eight"), ps::kNoSizeLimit, 0, "12345678"},
      {dir.sub("eight"), 8, 0, "12345678"},     // exactly the limit
      {dir.sub("eight"), 7, EFBIG, ""},          // one byte over
      {dir.sub("empty"), 0, 0, ""},
      {dir.sub("missing"), ps::kNoSizeLimit, ENOENT, ""},
      {dir.sub("folder"), ps::kNoSizeLimit, EISDIR, ""},
      {dir.sub("folder"), 64, EISDIR, ""},
      {"/dev/null", ps::kNoSizeLimit, 0, ""},    // anything that reads to an end
      {"/dev/null", 64, EINVAL, ""},             // with a limit, regular files only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    std::string out = "stale";
    EXPECT_EQ(ps::readFile(c.path, out, c.limit), c.err);
    EXPECT_EQ(out, c.bytes);
  }
}

// findProgram searches only the PATH directories for a bare name. It skips a file without execute
// bits and empty PATH entries, and it never matches a directory. An empty PATH finds nothing, and
// so does an empty name. A name containing a slash is checked as a path in its own right, so the
// non-executable file is still refused.
TEST(PSUtilPrograms, FoundThroughPathOnly) {
  ScratchDir scratch;
  // The expected paths are built from this directory, so they have to equal findProgram's result
  // byte for byte.
  const std::string dir = testsupport::realPath(scratch.path());
  testsupport::makeDirs(dir + "/a");
  testsupport::makeDirs(dir + "/b");
  testsupport::writeFile(dir + "/a/tool", "#!/bin/sh\n");  // not executable: passed over
  testsupport::writeFile(dir + "/b/tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod((dir + "/b/tool").c_str(), 0755), 0);
  testsupport::makeDirs(dir + "/b/folder");
  // With execute bits on the folder, "folder" can only be refused because it is a directory, not
  // because of its mode.
  ASSERT_EQ(chmod((dir + "/b/folder").c_str(), 0755), 0);
  struct Case {
    std::string path, name, found;  // found "" : nullopt
  };
  const Case cases[] = {
      {dir + "/a:" + dir + "/b", "tool", dir + "/b/tool"},
      {dir + "/a", "tool", ""},
      {"::" + dir + "/b:", "tool", dir + "/b/tool"},
      {dir + "/b", "folder", ""},
      {"", "tool", ""},
      {dir + "/b", dir + "/b/tool", dir + "/b/tool"},  // a path is itself
      {dir + "/b", dir + "/a/tool", ""},
      {dir + "/b", "", ""},
  };
  for (const Case &c : cases) {
    // PATH is set for this iteration only, and value_or("") turns a nullopt result into the ""
    // that the cases use for "not found".
    testsupport::ScopedEnv path("PATH", c.path.c_str());
    EXPECT_EQ(ps::findProgram(c.name).value_or(""), c.found) << "PATH=" << c.path << " name=" << c.name;
  }
}

// spawnDetached returns an errno value and reports how the program ended through status: its exit
// code, 128 plus the signal number if it was killed, or kStillRunning if it did not finish within
// the given wait or never started.
TEST(PSUtilPrograms, StartsDetachedAndReportsHowItEnded) {
  ScratchDir scratch;
  const std::string dir = testsupport::realPath(scratch.path());
  // The helper uses EXPECT rather than ASSERT for chmod, because gtest's ASSERT macros only work
  // in functions that return void.
  auto script = [&](const std::string &name, const std::string &body) {
    testsupport::writeFile(dir + "/" + name, "#!/bin/sh\n" + body + "\n");
    EXPECT_EQ(chmod((dir + "/" + name).c_str(), 0755), 0);
    return dir + "/" + name;
  };
  struct Case {
    std::vector<std::string> argv;
    int err, status;
  };
  // The args script succeeds only if it receives exactly two arguments, "a b" and "$x;",
  // unchanged. So argv must reach the program without being split or expanded by a shell.
  const Case cases[] = {
      {{script("ok", "exit 0")}, 0, 0},
      {{script("seven", "exit 7")}, 0, 7},
      {{script("killed", "kill -9 $$")}, 0, 128 + 9},
      {{script("args", "[ \"$1\" = 'a b' ] && [ \"$2\" = '$x;' ] && [ $# = 2 ]"), "a b", "$x;"}, 0, 0},
      {{dir + "/missing"}, ENOENT, ps::kStillRunning},
      {{}, EINVAL, ps::kStillRunning},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
    // 12345 matches no expected status, so every case proves that status was written.
    int status = 12345;
    EXPECT_EQ(ps::spawnDetached(c.argv, 5000, &status), c.err);
    EXPECT_EQ(status, c.status);
  }
  // A failed exec is reported, not taken for a start: a file that is no program.
  testsupport::writeFile(dir + "/data", "not a program");
  ASSERT_EQ(chmod((dir + "/data").c_str(), 0755), 0);
  // The file has execute bits but is not a runnable format, so exec fails with ENOEXEC and that
  // error is returned in place of 0; a null status pointer is accepted.
  EXPECT_EQ(ps::spawnDetached({dir + "/data"}, 0, nullptr), ENOEXEC);
  testsupport::writeFile(dir + "/badinterp", "#!/nonexistent/sh\n");
  ASSERT_EQ(chmod((dir + "/badinterp").c_str(), 0755), 0);
  // The script file exists, but the interpreter named on its #! line does not, so exec reports
  // ENOENT.
  EXPECT_EQ(ps::spawnDetached({dir + "/badinterp"}, 0, nullptr), ENOENT);

  // The wait is bounded: a program still running is left to run, and nothing is left to reap.
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  // With a 3-second sleep and a 200 bound, the call must return before the script ends: status
  // stays kStillRunning, and the elapsed time checked next stays under 2 seconds.
  EXPECT_EQ(ps::spawnDetached({script("slow", "sleep 3"), "x"}, 200, &status), 0);
  EXPECT_EQ(status, ps::kStillRunning);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // -1 with ECHILD from waitpid(-1, WNOHANG) means this process has no children, so no started
  // program is left for this process to reap.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PSUtilPrograms, ReportsTheProgramsProcessID) {
  ScratchDir scratch;
  const std::string dir = testsupport::realPath(scratch.path());
  const std::string prog = dir + "/pid", mark = dir + "/mark";
  // The script writes its own PID to a temporary file and then renames it into place, so the mark
  // appears whole and is never read half-written.
  testsupport::writeFile(prog, "#!/bin/sh\necho $$ > '" + mark + ".tmp'; mv '" + mark + ".tmp' '" + mark + "'\n");
  ASSERT_EQ(chmod(prog.c_str(), 0755), 0);
  // With or without awaiting the start, the pid handed back must be the one the program itself
  // sees.
  for (bool awaitStart : {true, false}) {
    SCOPED_TRACE(awaitStart);
    // Removing the previous run's mark makes the poll below wait for this run's write.
    unlink(mark.c_str());
    pid_t pid = -7;
    ASSERT_EQ(ps::spawnDetached({prog}, 0, nullptr, &pid, awaitStart), 0);
    ASSERT_GT(pid, 0);
    // The poll runs at most 500 times at 10 ms each, about 5 seconds, before reading the mark.
    for (int i = 0; i < 500 && !testsupport::exists(mark); ++i) usleep(10000);
    EXPECT_EQ(testsupport::readIfExists(mark), std::to_string(pid) + "\n");
  }
  // A failed exec names no process when it is waited for; without the wait it goes unseen.
  pid_t pid = -7;
  // When the start is awaited, which is the default here, a failed exec returns its errno and
  // resets pid to 0.
  EXPECT_EQ(ps::spawnDetached({dir + "/missing"}, 0, nullptr, &pid), ENOENT);
  EXPECT_EQ(pid, 0);
  // Without the wait, the call returns 0 and a positive pid, because the exec failure is not
  // observed.
  EXPECT_EQ(ps::spawnDetached({dir + "/missing"}, 0, nullptr, &pid, false), 0);
  EXPECT_GT(pid, 0);
  // An empty argv is refused with EINVAL and pid 0 even without the wait, since there is nothing
  // to start.
  EXPECT_EQ(ps::spawnDetached({}, 0, nullptr, &pid, false), EINVAL);
  EXPECT_EQ(pid, 0);
}

}  // namespace

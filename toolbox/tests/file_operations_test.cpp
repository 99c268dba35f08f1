// file_operations_test.cpp: strings as paths to act on, sent by message as a host sends them:
// path order and text, the tests, opening and revealing through the desktop seams, removing,
// creating and copying, listing, sizes and the application's temporary folder.
#include <CoreServices/Resources.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include "PathFixture.hpp"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::textOf;

namespace {

class FileOperations : public PathFixture {
 protected:
  static std::vector<std::string> texts(const NSArray *a) {
    std::vector<std::string> out;
    if (a)
      for (id o : *a) out.push_back(textOf(static_cast<const NSString *>(o)));
    return out;
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Every name in a folder, hidden ones included, sorted.
  static std::vector<std::string> namesIn(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return sorted(out);
  }
};

TEST_F(FileOperations, PathOrderAndText) {
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"/b", "/a/c", -1},  // fewer elements first, whatever the text
      {"/a/c", "/b", 1},
      {"/a/b", "/a/c", -1},
      {"/a/b", "/a/b", 0},
      {"a/b", "/a", 1},  // "/" counts as an element: a/b and /a both have two
  };
  for (const Case &c : cases) EXPECT_EQ(compareAsPath_(s(c.a), s(c.b)), c.order) << c.a << " " << c.b;
  EXPECT_EQ(compareAsPath_(s("/a"), nullptr), 2147483647);

  struct Count {
    const char *path;
    UInt32 n;
  } counts[] = {{"/a/b", 3}, {"a/b", 2}, {"/", 1}, {"", 0}};
  for (const Count &c : counts) EXPECT_EQ(pathComponentsCount(s(c.path)), c.n) << c.path;

  EXPECT_EQ(textOf(HFSPath(s("/usr/lib"))), textOf(HFSPath(s("/"))) + "usr:lib");
  EXPECT_EQ(textOf(displayName(s(file(root + "/report.txt")))), "report.txt");
}

TEST_F(FileOperations, TestsExpandTheTilde) {
  file(home + "/readable");
  folder(home + "/dir");
  file(root + "/~"); // a file literally named "~" must not be what "~" means
  struct Case {
    const char *path;
    bool exists, directory, readable, writable, deletable;
  } cases[] = {
      {"~/readable", true, false, true, true, true},
      {"~/dir", true, true, true, true, true},
      {"~", true, true, true, true, true},
      {"~/missing", false, false, false, false, false},
  };
  for (const Case &c : cases) {
    NSString *p = s(c.path);
    EXPECT_EQ(bool(exists(p)), c.exists) << c.path;
    EXPECT_EQ(bool(existsDirectory(p)), c.directory) << c.path;
    EXPECT_EQ(bool(isReadableFile(p)), c.readable) << c.path;
    EXPECT_EQ(bool(isWritableFile(p)), c.writable) << c.path;
    EXPECT_EQ(bool(isDeletableFile(p)), c.deletable) << c.path;
  }
  std::string tool = file(home + "/tool", "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  EXPECT_TRUE(isExecutableFile(s("~/tool")));
  EXPECT_FALSE(isExecutableFile(s("~/readable")));
}

TEST_F(FileOperations, OpenAndShowGoThroughTheDesktop) {
  std::string doc = file(home + "/notes.zzz");
  EXPECT_TRUE(open(s("~/notes.zzz")));
  EXPECT_EQ(recorded("open"), "[" + doc + "]\n");
  EXPECT_TRUE(show(s("~/notes.zzz")));
  EXPECT_EQ(recorded("reveal"), "[" + doc + "]\n");
  EXPECT_FALSE(open(s("~/missing.zzz")));
  EXPECT_EQ(recorded("open"), "[" + doc + "]\n");  // nothing more was opened
}

TEST_F(FileOperations, RemoveNeverReachesTheRootOrTheHomeFolder) {
  file(folder(home + "/tree/sub") + "/f");
  file(root + "/outside");
  ASSERT_EQ(symlink((root + "/outside").c_str(), (home + "/link").c_str()), 0);
  ASSERT_EQ(symlink("/", (home + "/to-root").c_str()), 0);
  ASSERT_EQ(symlink(home.c_str(), (root + "/to-home").c_str()), 0);
  for (const std::string &refused : {std::string("/"), std::string("~"), std::string("~/"), home, root,
                                     home + "/to-root/..", home + "/tree/..", root + "/to-home/.", home + "/.",
                                     std::string("///")})
    EXPECT_FALSE(remove(s(refused))) << refused;
  EXPECT_TRUE(testsupport::exists(home + "/tree/sub/f"));

  EXPECT_TRUE(remove(s("~/link")));  // the link, not what it points at
  EXPECT_FALSE(testsupport::exists(home + "/link"));
  EXPECT_TRUE(testsupport::exists(root + "/outside"));
  EXPECT_TRUE(remove(s(root + "/to-home")));  // a link to the home folder is only a link
  EXPECT_TRUE(testsupport::exists(home + "/tree/sub/f"));
  EXPECT_TRUE(remove(s("~/tree")));
  EXPECT_FALSE(testsupport::exists(home + "/tree"));
  EXPECT_FALSE(remove(s("~/tree")));
}

TEST_F(FileOperations, CreatingDirectories) {
  std::string f = file(root + "/file");
  folder(root + "/dir");
  struct Case {
    std::string path;
    bool result;
    std::string made;  // a directory that exists afterwards, or ""
  } cases[] = {
      {root + "/dir", true, root + "/dir"},
      {f, false, ""},
      {root + "/new", true, root + "/new"},
      {root + "/no/parent", false, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bool(createDirectory(s(c.path))), c.result) << c.path;
    if (!c.made.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(c.made)) << c.path;
    }
  }
  EXPECT_EQ(testsupport::readFile(f), "x");
  EXPECT_FALSE(testsupport::exists(root + "/no"));

  struct Chain {
    std::string path;
    bool result;
  } chains[] = {
      {"", true},
      {root + "/dir", true},
      {root + "/a/b/c", true},
      {root + "/file/below", false},
      {"~/made/here", true},
  };
  for (const Chain &c : chains) EXPECT_EQ(bool(createDirectories(s(c.path))), c.result) << c.path;
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(home + "/made/here"));
}

TEST_F(FileOperations, CopyReplacesTheDestinationOnlyWhenTheCopyIsWhole) {
  std::string src = file(folder(root + "/src/inner") + "/data", "new");
  // Into a folder that does not exist yet.
  EXPECT_TRUE(createCopyOfPath_(s(root + "/src"), s(root + "/deep/er/copy")));
  EXPECT_EQ(testsupport::readFile(root + "/deep/er/copy/inner/data"), "new");
  // Over an existing destination of another kind.
  std::string dst = file(root + "/dst", "old");
  EXPECT_TRUE(createCopyOfPath_(s(root + "/src"), s(dst)));
  EXPECT_EQ(testsupport::readFile(dst + "/inner/data"), "new");
  // A file over itself keeps its bytes.
  EXPECT_TRUE(createCopyOfPath_(s(src), s(src)));
  EXPECT_EQ(testsupport::readFile(src), "new");

  // A copy that cannot be made leaves the destination as it was and nothing beside it.
  std::string kept = file(folder(root + "/keep") + "/kept", "old");
  EXPECT_FALSE(createCopyOfPath_(s(root + "/missing"), s(kept)));
  // A copy that fails halfway: files may not grow past 4 KiB, and one inside is 64 KiB.
  file(root + "/src/inner/large", std::string(64 * 1024, 'L'));
  {
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    BOOL copied = createCopyOfPath_(s(root + "/src"), s(kept));
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(copied);
  }
  EXPECT_EQ(testsupport::readFile(kept), "old");
  EXPECT_EQ(namesIn(root + "/keep"), std::vector<std::string>{"kept"});

  EXPECT_FALSE(createCopyOfPath_(s(src), nullptr));
  for (const char *refused : {"/", "~"}) EXPECT_FALSE(createCopyOfPath_(s(src), s(refused))) << refused;
  EXPECT_TRUE(std::filesystem::is_directory(home));
}

TEST_F(FileOperations, CreateEmptyFile) {
  EXPECT_TRUE(createEmptyFile(s("~/empty")));
  EXPECT_EQ(testsupport::readFile(home + "/empty"), "");
  file(home + "/full", "bytes");
  EXPECT_TRUE(createEmptyFile(s("~/full")));
  EXPECT_EQ(testsupport::readFile(home + "/full"), "");
  EXPECT_FALSE(createEmptyFile(s("~/no/such/folder/file")));
}

TEST_F(FileOperations, SubfilepathsTakesPackagesAsOneItem) {
  std::string top = folder(root + "/top");
  application(top + "/Tool.app", "tbdoc", "true");
  file(top + "/Tool.app.zip");
  file(folder(top + "/sub") + "/file");
  file(top + "/sub/.hidden");
  file(top + "/.invisible");
  file(folder(top + "/.Hidden.app/Contents") + "/inside");  // an invisible package: its items count
  EXPECT_EQ(sorted(texts(subfilepaths(s(top)))),
            (std::vector<std::string>{".Hidden.app/Contents/inside", "Tool.app", "Tool.app.zip", "sub/file"}));
  NSMutableArray *none = subfilepaths(s(root + "/missing"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count(), 0u);
}

TEST_F(FileOperations, LogicalSizeAddsDataAndResourceForks) {
  EXPECT_EQ(logicalSize(s(folder(root + "/empty"))), 0u);
  std::string f = file(folder(root + "/sized") + "/forked", "12345");
  SInt16 refNum = openResourceFork_(s(f), YES);
  ASSERT_GE(refNum, 0);
  Handle h = nullptr;
  PtrToHand("resource bytes", &h, 14);
  AddResource(h, PS_FOURCC('T', 'E', 'S', 'T'), 128, nullptr);
  CloseResFile(refNum);
  FSCatalogInfo info;
  ASSERT_TRUE(getFSCatalogInfo_ofBitmap_(s(f), &info, kFSCatInfoRsrcSizes));
  UInt64 resourceSize = info.rsrcLogicalSize;
  EXPECT_GT(resourceSize, 14u);
  EXPECT_EQ(logicalSize(s(f)), 5 + resourceSize);
  file(root + "/sized/.more", "123");
  EXPECT_EQ(logicalSize(s(root + "/sized")), 5 + resourceSize + 3);
  EXPECT_EQ(logicalSizeNumber(s(root + "/sized"))->unsignedLongLongValue(), 5 + resourceSize + 3);
  EXPECT_EQ(logicalSize(s(root + "/missing")), 0u);
}

TEST_F(FileOperations, ApplicationTemporaryFolder) {
  // The test program's main bundle has no identifier: the folder is named after the program.
  std::string expected = tmp + "/" + std::filesystem::path(testsupport::realPath("/proc/self/exe")).filename().string();
  NSString *first = stringWithApplicationTemporary(NSMutableString::class_());
  EXPECT_EQ(textOf(first), expected);
  EXPECT_FALSE(first->isKindOfClass(NSMutableString::class_()));
  struct stat before, after;
  ASSERT_EQ(stat(expected.c_str(), &before), 0);
  EXPECT_EQ(textOf(stringWithApplicationTemporary(NSString::class_())), expected);
  ASSERT_EQ(stat(expected.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mode & 0777, 0700u);

  // Somebody else's folder or a link in its place is not used.
  rmdir(expected.c_str());
  ASSERT_EQ(symlink(root.c_str(), expected.c_str()), 0);
  EXPECT_FALSE(stringWithApplicationTemporary(NSString::class_()));
}

}  // namespace

// nsfilemanager_test.cpp: the file manager on real temporary trees: tests, the deep listing,
// creating, copying, moving and removing items with their sidecars, display names, and
// NSData's and NSString's file I/O.
#include <Foundation/Foundation.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/support.h"

using testsupport::ScratchDir;

namespace {

// Resolves links to an absolute path, or answers "" on failure. The buffer from realpath is
// malloc'd, so it is freed after being copied.
std::string real(const std::string &p) {
  char *r = realpath(p.c_str(), nullptr);
  std::string s = r ? r : "";
  free(r);
  return s;
}

// The string is autoreleased into the fixture's pool, so callers never release it.
const NSString *ns(const std::string &s) {
  CFStringRef str = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
  return static_cast<const NSString *>(ps::obj(str)->autorelease());
}

// Answers "(nil)" for null and "(unconvertible)" when the text does not fit the 1024-byte buffer
// as UTF-8.
std::string utf8(CFStringRef s) {
  if (!s) return "(nil)";
  char buf[1024];
  return CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8) ? buf : "(unconvertible)";
}

// A null array gives an empty vector, because the loop's guard checks a first.
std::vector<std::string> strings(const NSArray *a) {
  std::vector<std::string> out;
  for (CFIndex i = 0; a && i < CFArrayGetCount(a); ++i)
    out.push_back(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, i))));
  return out;
}

// A sidecar as Core Services writes it: header, Finder information, resource fork.
std::string sidecar(const std::string &type, const std::string &fork) {
  std::string s("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  s += "Mac OS X        ";
  s += std::string("\x00\x02", 2);
  s += std::string("\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x00\x20", 12);
  // The fork's length goes into a single byte, so a fork must stay under 256 bytes. The type and
  // fork bytes are then appended as given.
  s += std::string("\x00\x00\x00\x02\x00\x00\x00\x52\x00\x00\x00", 11) + char(fork.size());
  s += type + std::string(28, '\0') + fork;
  return s;
}

// link chooses lstat, so a symbolic link's own time is read rather than its target's.
struct timespec mtimeOf(const std::string &p, bool link = false) {
  struct stat st;
  EXPECT_EQ(link ? lstat(p.c_str(), &st) : stat(p.c_str(), &st), 0) << p;
  return st.st_mtim;
}

std::string readlinkTarget(const std::string &p) {
  char buf[4096];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, size_t(n));
}

// Uses lstat and keeps the permission, setuid, setgid and sticky bits (07777), so a link's own
// mode is read.
mode_t modeOf(const std::string &p) {
  struct stat st;
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets both the access and modification times, and AT_SYMLINK_NOFOLLOW lets a link's own time be
// set.
void setMtime(const std::string &p, time_t sec, long nsec) {
  struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

class FileManagerTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Members are initialized in declaration order, so scratch exists before its path is resolved
  // here. dir is the resolved path, so it compares equal to paths the manager answers.
  std::string dir = real(scratch.path());
  NSFileManager *fm = NSFileManager::defaultManager();
  uintptr_t pool = 0;
  void SetUp() override { pool = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool); }
};

TEST_F(FileManagerTest, DefaultManagerIsOneObject) {
  EXPECT_EQ(fm, NSFileManager::defaultManager());
  EXPECT_EQ(CFGetTypeID(fm), CFTypeID(kPSTypeIDFileManager));
  EXPECT_TRUE(fm->respondsToSelector(PS_SEL("subpathsAtPath:")));
  EXPECT_TRUE(ps::send<BOOL>(fm, "fileExistsAtPath:", ns(dir)));
}

TEST_F(FileManagerTest, ExistenceAndKind) {
  testsupport::writeFile(dir + "/file", "x");
  testsupport::makeDirs(dir + "/folder");
  ASSERT_EQ(symlink("folder", (dir + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
  struct Case {
    std::string path;
    BOOL exists, isDir;
  };
  const Case cases[] = {
      {dir + "/file", YES, NO},     {dir + "/folder", YES, YES}, {dir + "/dirlink", YES, YES},
      {dir + "/dangling", NO, NO},  {dir + "/missing", NO, NO},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // 0x5A is a marker: if it is still there afterwards, the call did not write isDirectory.
    BOOL isDir = 0x5A;
    // dirlink counts as an existing folder because the link is followed, while the dangling link
    // counts as missing.
    EXPECT_EQ(fm->fileExistsAtPath_(ns(c.path)), c.exists);
    EXPECT_EQ(fm->fileExistsAtPath_isDirectory_(ns(c.path), &isDir), c.exists);
    EXPECT_EQ(isDir, c.exists ? c.isDir : BOOL(0x5A));  // written only when the item exists
  }
  EXPECT_EQ(fm->fileExistsAtPath_(nullptr), NO);
  // A null isDirectory pointer is accepted and only the existence answer is given.
  EXPECT_EQ(fm->fileExistsAtPath_isDirectory_(ns(dir), nullptr), YES);
}

TEST_F(FileManagerTest, AccessTests) {
  std::string file = dir + "/file";
  testsupport::writeFile(file, "x");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_TRUE(fm->isReadableFileAtPath_(ns(file)));
  EXPECT_TRUE(fm->isWritableFileAtPath_(ns(file)));
  EXPECT_FALSE(fm->isExecutableFileAtPath_(ns(file)));
  EXPECT_TRUE(fm->isDeletableFileAtPath_(ns(file)));
  ASSERT_EQ(chmod(file.c_str(), 0755), 0);
  EXPECT_TRUE(fm->isExecutableFileAtPath_(ns(file)));
  // The same missing and nil paths are run through all four tests by member-function pointer; each
  // must answer false.
  for (auto test : {&NSFileManager::isReadableFileAtPath_, &NSFileManager::isWritableFileAtPath_,
                    &NSFileManager::isExecutableFileAtPath_, &NSFileManager::isDeletableFileAtPath_}) {
    EXPECT_FALSE((fm->*test)(ns(dir + "/missing")));
    EXPECT_FALSE((fm->*test)(nullptr));
  }
  if (geteuid() != 0) {  // the administrator may read, write and remove anything
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    EXPECT_FALSE(fm->isReadableFileAtPath_(ns(file)));
    EXPECT_FALSE(fm->isWritableFileAtPath_(ns(file)));
    // With the folder at 0555, no entry can be removed from it, so the file is not deletable. The
    // mode is restored afterwards so the scratch folder can still be cleaned up.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_FALSE(fm->isDeletableFileAtPath_(ns(file)));
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
}

TEST_F(FileManagerTest, SubpathsAreSortedDeepAndHideSidecars) {
  testsupport::makeDirs(dir + "/tree/a/inner");
  testsupport::writeFile(dir + "/tree/a/x", "1");
  testsupport::writeFile(dir + "/tree/a/._x", sidecar("TEXT", ""));
  testsupport::writeFile(dir + "/tree/a/inner/y", "2");
  testsupport::writeFile(dir + "/tree/a-b", "3");
  testsupport::writeFile(dir + "/tree/b", "4");
  testsupport::writeFile(dir + "/tree/._b", sidecar("TEXT", ""));
  testsupport::writeFile(dir + "/tree/.dot", "5");
  testsupport::makeDirs(dir + "/tree/empty");
  ASSERT_EQ(symlink("a", (dir + "/tree/link").c_str()), 0);
  // The listing is depth-first over each folder's sorted names: a's whole subtree comes before
  // "a-b", although plain byte order would put "a-b" before "a/inner". ._ sidecars are left out
  // while .dot stays, and link is listed without being followed.
  const std::vector<std::string> expected = {".dot", "a", "a/inner", "a/inner/y", "a/x", "a-b", "b", "empty", "link"};
  EXPECT_EQ(strings(fm->subpathsAtPath_(ns(dir + "/tree"))), expected);
  // directoryContentsAtPath_ lists only the top level, in the same order and with the sidecars
  // still hidden.
  EXPECT_EQ(strings(fm->directoryContentsAtPath_(ns(dir + "/tree"))),
            (std::vector<std::string>{".dot", "a", "a-b", "b", "empty", "link"}));

  NSArray *empty = fm->subpathsAtPath_(ns(dir + "/tree/empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CFArrayGetCount(empty), 0);
  // An empty folder gives an empty array, but a plain file, a missing path or nil give nullptr.
  EXPECT_EQ(fm->subpathsAtPath_(ns(dir + "/tree/b")), nullptr);
  EXPECT_EQ(fm->subpathsAtPath_(ns(dir + "/missing")), nullptr);
  EXPECT_EQ(fm->subpathsAtPath_(nullptr), nullptr);
}

TEST_F(FileManagerTest, CopyKeepsModesDatesLinksAndSidecars) {
  std::string src = dir + "/tree", dst = dir + "/copy";
  testsupport::makeDirs(src + "/sub");
  testsupport::writeFile(src + "/file", "contents");
  testsupport::writeFile(src + "/._file", sidecar("TEXT", "fork"));
  testsupport::writeFile(src + "/sub/deep", "deep");
  ASSERT_EQ(symlink("file", (src + "/link").c_str()), 0);
  // The tree folder's own sidecar sits beside it in dir, so the copy is expected to write ._copy
  // there.
  testsupport::writeFile(dir + "/._tree", sidecar("fold", ""));
  ASSERT_EQ(chmod((src + "/file").c_str(), 0640), 0);
  ASSERT_EQ(chmod((src + "/sub").c_str(), 0750), 0);
  // The times are set after every item is written, and src last, because adding entries to a
  // folder changes that folder's time.
  setMtime(src + "/file", 1000000000, 123456789);
  setMtime(src + "/link", 1100000000, 5);
  setMtime(src + "/sub", 1200000000, 0);
  setMtime(src, 1300000000, 42);

  ASSERT_TRUE(fm->copyPath_toPath_handler_(ns(src), ns(dst), nullptr));
  EXPECT_EQ(testsupport::readFile(dst + "/file"), "contents");
  EXPECT_EQ(testsupport::readFile(dst + "/sub/deep"), "deep");
  EXPECT_EQ(testsupport::readFile(dst + "/._file"), sidecar("TEXT", "fork"));
  EXPECT_EQ(testsupport::readFile(dir + "/._copy"), sidecar("fold", ""));
  char target[64] = {};
  ASSERT_GT(readlink((dst + "/link").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "file");
  EXPECT_EQ(modeOf(dst + "/file"), 0640u);
  EXPECT_EQ(modeOf(dst + "/sub"), 0750u);
  struct Expect {
    std::string path;
    time_t sec;
    long nsec;
    bool link;
  };
  // The nanoseconds must survive the copy too, and the link is checked with lstat for its own
  // time.
  for (const Expect &e : {Expect{dst + "/file", 1000000000, 123456789, false}, Expect{dst + "/link", 1100000000, 5, true},
                          Expect{dst + "/sub", 1200000000, 0, false}, Expect{dst, 1300000000, 42, false}}) {
    struct timespec t = mtimeOf(e.path, e.link);
    EXPECT_EQ(t.tv_sec, e.sec) << e.path;
    EXPECT_EQ(t.tv_nsec, e.nsec) << e.path;
  }
  // The source is untouched.
  EXPECT_EQ(testsupport::readFile(dir + "/._tree"), sidecar("fold", ""));

  // Copying onto an existing item fails, and so does copying a folder into itself, which leaves
  // nothing behind inside it.
  EXPECT_FALSE(fm->copyPath_toPath_handler_(ns(src + "/file"), ns(dst + "/file"), nullptr));  // taken
  EXPECT_FALSE(fm->copyPath_toPath_handler_(ns(src), ns(src + "/sub/inside"), nullptr));      // into itself
  EXPECT_FALSE(testsupport::exists(src + "/sub/inside"));
  EXPECT_FALSE(fm->copyPath_toPath_handler_(ns(dir + "/missing"), ns(dir + "/x"), nullptr));
  EXPECT_FALSE(fm->copyPath_toPath_handler_(nullptr, ns(dir + "/x"), nullptr));
}

TEST_F(FileManagerTest, SidecarRulesOnTheTopItem) {
  // A stale sidecar at the destination goes when the source has none...
  testsupport::writeFile(dir + "/plain", "x");
  // The source has no sidecar, so the stale ._copy1 at the destination is removed.
  testsupport::writeFile(dir + "/._copy1", sidecar("OLD ", ""));
  ASSERT_TRUE(fm->copyPath_toPath_handler_(ns(dir + "/plain"), ns(dir + "/copy1"), nullptr));
  EXPECT_FALSE(testsupport::exists(dir + "/._copy1"));
  // ...and a file that only has a sidecar's name is neither carried nor replaced nor removed.
  testsupport::writeFile(dir + "/._plain", "my own notes");
  testsupport::writeFile(dir + "/._copy2", "also mine");
  ASSERT_TRUE(fm->copyPath_toPath_handler_(ns(dir + "/plain"), ns(dir + "/copy2"), nullptr));
  EXPECT_EQ(testsupport::readFile(dir + "/._copy2"), "also mine");
  ASSERT_TRUE(fm->movePath_toPath_handler_(ns(dir + "/plain"), ns(dir + "/moved"), nullptr));
  EXPECT_EQ(testsupport::readFile(dir + "/._plain"), "my own notes");
  EXPECT_FALSE(testsupport::exists(dir + "/._moved"));
  ASSERT_TRUE(fm->removeFileAtPath_handler_(ns(dir + "/copy2"), nullptr));
  EXPECT_EQ(testsupport::readFile(dir + "/._copy2"), "also mine");
}

TEST_F(FileManagerTest, MoveCarriesTheSidecar) {
  testsupport::makeDirs(dir + "/to");
  testsupport::writeFile(dir + "/doc", "x");
  testsupport::writeFile(dir + "/._doc", sidecar("TEXT", "fork"));
  // The move takes ._doc along and renames it to match doc2 in its new folder.
  ASSERT_TRUE(fm->movePath_toPath_handler_(ns(dir + "/doc"), ns(dir + "/to/doc2"), nullptr));
  EXPECT_FALSE(testsupport::exists(dir + "/doc"));
  EXPECT_FALSE(testsupport::exists(dir + "/._doc"));
  EXPECT_EQ(testsupport::readFile(dir + "/to/doc2"), "x");
  EXPECT_EQ(testsupport::readFile(dir + "/to/._doc2"), sidecar("TEXT", "fork"));

  testsupport::writeFile(dir + "/other", "y");
  // The destination already exists, so the move fails and the existing file's contents stay.
  EXPECT_FALSE(fm->movePath_toPath_handler_(ns(dir + "/other"), ns(dir + "/to/doc2"), nullptr));
  EXPECT_EQ(testsupport::readFile(dir + "/to/doc2"), "x");
  EXPECT_FALSE(fm->movePath_toPath_handler_(ns(dir + "/to"), ns(dir + "/to/inside"), nullptr));
}

TEST_F(FileManagerTest, MoveToAnotherFileSystemCopiesThenRemoves) {
  struct stat here, shm;
  // Skipped when /dev/shm is missing or lies on the same device as dir, because the move must
  // cross file systems.
  if (stat("/dev/shm", &shm) != 0 || stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system to move to";
  testsupport::ScopedEnv tmp("TMPDIR", "/dev/shm");
  ScratchDir other;
  testsupport::makeDirs(dir + "/tree/sub");
  testsupport::writeFile(dir + "/tree/sub/f", "payload");
  testsupport::writeFile(dir + "/tree/sub/._f", sidecar("TEXT", "fork"));
  testsupport::writeFile(dir + "/._tree", sidecar("fold", ""));
  ASSERT_EQ(chmod((dir + "/tree/sub/f").c_str(), 0604), 0);
  setMtime(dir + "/tree/sub/f", 1000000000, 7);
  std::string dst = other.path() + "/moved";
  // Across devices the move copies and then removes the originals. The top item's and the inner
  // items' sidecars go with it, and the mode and time are kept.
  ASSERT_TRUE(fm->movePath_toPath_handler_(ns(dir + "/tree"), ns(dst), nullptr));
  EXPECT_FALSE(testsupport::exists(dir + "/tree"));
  EXPECT_FALSE(testsupport::exists(dir + "/._tree"));
  EXPECT_EQ(testsupport::readFile(dst + "/sub/f"), "payload");
  EXPECT_EQ(testsupport::readFile(dst + "/sub/._f"), sidecar("TEXT", "fork"));
  EXPECT_EQ(testsupport::readFile(other.path() + "/._moved"), sidecar("fold", ""));
  EXPECT_EQ(modeOf(dst + "/sub/f"), 0604u);
  EXPECT_EQ(mtimeOf(dst + "/sub/f").tv_sec, 1000000000);
}

TEST_F(FileManagerTest, RemoveTreesWithTheirSidecars) {
  testsupport::makeDirs(dir + "/tree/a/b");
  testsupport::writeFile(dir + "/tree/a/b/c", "x");
  testsupport::writeFile(dir + "/tree/a/._b", sidecar("fold", ""));
  // The link points back at dir; if it were followed, the whole scratch folder would go.
  ASSERT_EQ(symlink(dir.c_str(), (dir + "/tree/up").c_str()), 0);  // removed, not followed
  testsupport::writeFile(dir + "/._tree", sidecar("fold", ""));
  testsupport::writeFile(dir + "/keep", "x");
  ASSERT_TRUE(fm->removeFileAtPath_handler_(ns(dir + "/tree"), nullptr));
  EXPECT_FALSE(testsupport::exists(dir + "/tree"));
  EXPECT_FALSE(testsupport::exists(dir + "/._tree"));
  EXPECT_TRUE(testsupport::exists(dir + "/keep"));
  EXPECT_FALSE(fm->removeFileAtPath_handler_(ns(dir + "/tree"), nullptr));
  // A path ending in "." is refused, and dir itself survives.
  EXPECT_FALSE(fm->removeFileAtPath_handler_(ns(dir + "/."), nullptr));
  EXPECT_FALSE(fm->removeFileAtPath_handler_(nullptr, nullptr));
  EXPECT_TRUE(testsupport::exists(dir));
}

TEST_F(FileManagerTest, CreateDirectoriesAndFiles) {
  // The attributes hold one entry, the permissions 0700, as a CFNumber of int type.
  const void *keys[1] = {NSFilePosixPermissions};
  int mode = 0700;
  ps::CFRef<CFNumberRef> m(CFNumberCreate(nullptr, kCFNumberIntType, &mode));
  const void *values[1] = {m.get()};
  ps::CFRef<CFDictionaryRef> attrs(
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  ASSERT_TRUE(fm->createDirectoryAtPath_attributes_(ns(dir + "/made"), attrs));
  EXPECT_EQ(modeOf(dir + "/made"), 0700u);
  // Creating an existing folder fails, and so does creating one whose parent is missing; no
  // intermediate folders are made.
  EXPECT_FALSE(fm->createDirectoryAtPath_attributes_(ns(dir + "/made"), nullptr));
  EXPECT_FALSE(fm->createDirectoryAtPath_attributes_(ns(dir + "/no/parent"), nullptr));

  ps::CFRef<CFDataRef> bytes(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("abc"), 3));
  ASSERT_TRUE(fm->createFileAtPath_contents_attributes_(ns(dir + "/made/f"), bytes, attrs));
  EXPECT_EQ(testsupport::readFile(dir + "/made/f"), "abc");
  EXPECT_EQ(modeOf(dir + "/made/f"), 0700u);
  // An existing file is replaced by empty contents. Its mode stays 0700 even though no attributes
  // are given.
  ASSERT_TRUE(fm->createFileAtPath_contents_attributes_(ns(dir + "/made/f"), nullptr, nullptr));  // replaced
  EXPECT_EQ(testsupport::readFile(dir + "/made/f"), "");
  EXPECT_EQ(modeOf(dir + "/made/f"), 0700u);

  // An empty file reads as empty data rather than nullptr; a folder or a missing path gives
  // nullptr.
  NSData *read = fm->contentsAtPath_(ns(dir + "/made/f"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(CFDataGetLength(read), 0);
  // 200000 bytes come back whole from a single contentsAtPath_ call.
  testsupport::writeFile(dir + "/big", std::string(200000, 'z'));
  read = fm->contentsAtPath_(ns(dir + "/big"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(CFDataGetLength(read), 200000);
  EXPECT_EQ(fm->contentsAtPath_(ns(dir + "/made")), nullptr);
  EXPECT_EQ(fm->contentsAtPath_(ns(dir + "/missing")), nullptr);
}

// A sidecar holding only Finder information (entry 9, 32 bytes) whose finderFlags are given.
std::string flagsSidecar(uint16_t flags, uint32_t finderInfoOffset = 38) {
  // The default offset of 38 is this header's own length: 8 + 16 + 2 bytes, plus 12 for the single
  // entry. So by default the 32 bytes of information follow the header directly.
  std::string s("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  s += "Mac OS X        ";
  s += std::string("\x00\x01", 2);
  s += std::string("\x00\x00\x00\x09", 4);
  // The offset is written high byte first, four bytes in all.
  for (int i = 3; i >= 0; --i) s += char((finderInfoOffset >> (8 * i)) & 0xFF);
  s += std::string("\x00\x00\x00\x20", 4);
  std::string info = "TEXTttxt";
  info += char(flags >> 8);
  info += char(flags & 0xFF);
  // Eight type bytes, two flag bytes (high byte first) and 22 zero bytes make the 32 bytes.
  return s + info + std::string(22, '\0');
}

TEST_F(FileManagerTest, DisplayNames) {
  // The root volume's name is the one HFS paths give "/".
  ps::CFRef<CFURLRef> root(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>("/"), 1, true));
  // The root volume's name is read from the HFS-style path of "/", and its trailing ":" is dropped
  // below.
  std::string hfsRoot = utf8(ps::CFRef<CFStringRef>(CFURLCopyFileSystemPath(root, kCFURLHFSPathStyle)));
  ASSERT_FALSE(hfsRoot.empty());
  if (hfsRoot.back() == ':') hfsRoot.pop_back();
  EXPECT_NE(hfsRoot, "/");

  // A trailing slash is ignored, "/" and "//" give the volume name, a relative path gives its last
  // part, and ":" is shown as "/".
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"/", hfsRoot}, {"//", hfsRoot}, {"rel/name", "name"}, {"/a/x:y", "x/y"},
  };
  for (const auto &[path, name] : cases) EXPECT_EQ(utf8(fm->displayNameAtPath_(ns(path))), name) << path;
  EXPECT_EQ(fm->displayNameAtPath_(nullptr), nullptr);
}

TEST_F(FileManagerTest, DisplayNamesHideExtensionsTheFinderHides) {
  struct Case {
    std::string name, sidecar, shown;
    bool folder;
  };
  // The extension is hidden only with flag 0x0010 and valid information. The last dot goes, so
  // "archive.tar.gz" becomes "archive.tar". A name with no extension, or one that starts or ends
  // with the dot, is shown whole.
  const Case cases[] = {
      {"Report.pdf", flagsSidecar(0x0010), "Report", false},
      {"archive.tar.gz", flagsSidecar(0x0010 | 0x4000), "archive.tar", false},  // with other flags
      {"Plain.pdf", flagsSidecar(0x4000), "Plain.pdf", false},                 // not hidden
      {"NoSidecar.pdf", "", "NoSidecar.pdf", false},
      {"README", flagsSidecar(0x0010), "README", false},                        // no extension to hide
      {".profile", flagsSidecar(0x0010), ".profile", false},
      {"trailing.", flagsSidecar(0x0010), "trailing.", false},
      {"Pictures.app", flagsSidecar(0x0010), "Pictures", true},                 // folders too
      {"Broken.pdf", flagsSidecar(0x0010, 200), "Broken.pdf", false},          // entry past the end: no information
      {"Foreign.pdf", std::string(64, '\x10'), "Foreign.pdf", false},           // not a sidecar at all
  };
  for (const Case &c : cases) {
    std::string path = dir + "/" + c.name;
    if (c.folder)
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    else
      testsupport::writeFile(path, "x");
    // The sidecar is written beside the item as "._" plus its name; an empty sidecar case writes
    // none.
    if (!c.sidecar.empty()) testsupport::writeFile(dir + "/._" + c.name, c.sidecar);
    EXPECT_EQ(utf8(fm->displayNameAtPath_(ns(path))), c.shown) << c.name;
  }
}

TEST_F(FileManagerTest, StringsToFiles) {
  const std::string file = dir + "/text";
  // The 11 bytes contain "é", a NUL and a four-byte character, so the check shows that the NUL is
  // written and no byte-order mark is added.
  ps::CFRef<CFStringRef> text(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>("h\xC3\xA9llo\0\xF0\x9F\x98\x80\n"),
                                                      11, kCFStringEncodingUTF8, false));
  const NSString *s = text;
  const std::string utf8Bytes("h\xC3\xA9llo\0\xF0\x9F\x98\x80\n", 11);  // no byte-order mark, the NUL kept

  // Atomically: a new file replaces the old one, whose mode it keeps.
  testsupport::writeFile(file, "old contents");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(s->writeToFile_atomically_(ns(file), YES));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // The atomic write puts a new file in place, so the inode changes while the old mode of 0600 is
  // kept.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(testsupport::readFile(file), utf8Bytes);

  // In place: the same file, truncated.
  testsupport::writeFile(file, std::string(100, 'z'));
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(s->writeToFile_atomically_(ns(file), NO));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // The in-place write truncates and rewrites the same inode: 100 bytes become the 11.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testsupport::readFile(file), utf8Bytes);

  // New files: 0666 less the umask either way.
  mode_t old = umask(027);
  EXPECT_TRUE(s->writeToFile_atomically_(ns(dir + "/new1"), YES));
  EXPECT_TRUE(s->writeToFile_atomically_(ns(dir + "/new2"), NO));
  umask(old);
  EXPECT_EQ(modeOf(dir + "/new1"), 0640u);
  EXPECT_EQ(modeOf(dir + "/new2"), 0640u);

  // Failures write nothing.
  const UniChar lone[] = {'a', 0xD800, 'b'};
  ps::CFRef<CFStringRef> broken(CFStringCreateWithCharacters(nullptr, lone, 3));
  for (BOOL atomically : {YES, NO}) {
    SCOPED_TRACE(atomically ? "atomically" : "in place");
    EXPECT_FALSE(broken.get()->writeToFile_atomically_(ns(file), atomically));
    EXPECT_EQ(testsupport::readFile(file), utf8Bytes);
    EXPECT_FALSE(s->writeToFile_atomically_(nullptr, atomically));
    EXPECT_FALSE(s->writeToFile_atomically_(ns(""), atomically));
    EXPECT_FALSE(s->writeToFile_atomically_(ns(dir + "/no/such/folder/f"), atomically));
    EXPECT_FALSE(s->writeToFile_atomically_(ns(dir), atomically));  // a folder
  }
  // The atomic write neither follows nor replaces a link at the name.
  ASSERT_EQ(symlink("text", (dir + "/link").c_str()), 0);
  // The atomic write fails at a symbolic link, and the link still points at "text".
  EXPECT_FALSE(s->writeToFile_atomically_(ns(dir + "/link"), YES));
  EXPECT_EQ(readlinkTarget(dir + "/link"), "text");
}

// A handler that records what it is told and lets the operation go on after errors.
struct Recorder {
  std::vector<std::string> processed, errors;
};
// Must point at a live Recorder while a handler can be called; the test clears it afterwards.
Recorder *gRecorder = nullptr;

class Handler : public NSObject {
 public:
  // Each of the two classes is built once, by its static initializer, and proceed picks which one.
  static const NSClass *cls(bool proceed) {
    static const NSClass *goOn = make("TestProceedingHandler", true);
    static const NSClass *stop = make("TestStoppingHandler", false);
    return proceed ? goOn : stop;
  }
  explicit Handler(bool proceed) : NSObject(cls(proceed)) {}

 private:
  static const NSClass *make(const char *name, bool proceed) {
    // The class object is never deleted; the static pointers keep it for the life of the process.
    auto *c = new NSClass(name, NSObject::class_(), kPSTypeIDFirstHost);
    // Delegate methods with the platform's signatures: void and BOOL results.
    c->addMethod(PS_SEL("fileManager:willProcessPath:"), +[](id, SEL, id, NSString *path) {
      gRecorder->processed.push_back(utf8(path));
    });
    // The two lambdas differ only in the BOOL they answer. The unary + gives both branches the
    // same function-pointer type.
    auto onError = proceed ? +[](id, SEL, id, NSDictionary *d) -> BOOL {
      // The error dictionary's "Path" entry names the item that failed.
      gRecorder->errors.push_back(utf8(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("Path")))));
      return YES;
    }
                           : +[](id, SEL, id, NSDictionary *d) -> BOOL {
      gRecorder->errors.push_back(utf8(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("Path")))));
      return NO;
    };
    c->addMethod(PS_SEL("fileManager:shouldProceedAfterError:"), onError);
    return c;
  }
};

TEST_F(FileManagerTest, HandlersHearOfEveryItemAndDecideAfterErrors) {
  // A socket cannot be copied: the copy reports it and goes on or stops as the handler says.
  std::string src = dir + "/tree";
  testsupport::makeDirs(src);
  testsupport::writeFile(src + "/a", "1");
  testsupport::writeFile(src + "/z", "2");
  // Binding a Unix socket leaves a socket file at the path after the descriptor is closed; that
  // file cannot be copied.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string sock = src + "/m.sock";
  // sun_path has a fixed size, so the path must fit with its terminating NUL before strcpy.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
  close(s);

  Recorder rec;
  gRecorder = &rec;
  Handler proceeding(true), stopping(false);
  EXPECT_TRUE(fm->copyPath_toPath_handler_(ns(src), ns(dir + "/c1"), &proceeding));
  // The handler hears of each item in sorted order, the root folder first and m.sock between a and
  // z.
  EXPECT_EQ(rec.processed, (std::vector<std::string>{src, src + "/a", sock, src + "/z"}));
  EXPECT_EQ(rec.errors, std::vector<std::string>{sock});
  // The proceeding handler answers YES after the socket error, so z is still copied and the copy
  // succeeds.
  EXPECT_TRUE(testsupport::exists(dir + "/c1/z"));

  rec = Recorder();
  EXPECT_FALSE(fm->copyPath_toPath_handler_(ns(src), ns(dir + "/c2"), &stopping));
  EXPECT_EQ(rec.errors, std::vector<std::string>{sock});
  // The stopping handler answers NO at m.sock, so z, which sorts after it, is never copied.
  EXPECT_FALSE(testsupport::exists(dir + "/c2/z"));
  // Without a handler, an error makes the copy fail.
  EXPECT_FALSE(fm->copyPath_toPath_handler_(ns(src), ns(dir + "/c3"), nullptr));
  gRecorder = nullptr;
}

TEST_F(FileManagerTest, DataFromAndToFiles) {
  std::string file = dir + "/data";
  // The 11 bytes include a NUL in the middle, which the write and reads must keep.
  ps::CFRef<CFDataRef> bytes(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("hello\0world"), 11));
  const NSData *d = bytes;
  ASSERT_TRUE(d->writeToFile_atomically_(ns(file), YES));
  EXPECT_EQ(testsupport::readFile(file), std::string("hello\0world", 11));
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ps::CFRef<CFDataRef> shorter(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("hi"), 2));
  // The in-place write reuses the inode and truncates the 11 bytes to "hi".
  ASSERT_TRUE(shorter.get()->writeToFile_atomically_(ns(file), NO));  // in place: same file
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testsupport::readFile(file), "hi");
  // The atomic write replaces the file but keeps its mode of 0600.
  ASSERT_TRUE(d->writeToFile_atomically_(ns(file), YES));  // replaced, mode kept
  EXPECT_EQ(modeOf(file), 0600u);

  // dataWithContentsOfFile_ answers an autoreleased object, while alloc and init give one the test
  // owns and must release.
  NSData *pooled = NSData::dataWithContentsOfFile_(ns(file));
  ASSERT_NE(pooled, nullptr);
  EXPECT_TRUE(pooled->isEqualToData_(d));
  NSData *owned = NSData::alloc()->initWithContentsOfFile_(ns(file));
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->length(), 11u);
  owned->release();
  EXPECT_EQ(NSData::dataWithContentsOfFile_(ns(dir + "/missing")), nullptr);
  // A folder, like a missing path or nil, reads as no data.
  EXPECT_EQ(NSData::dataWithContentsOfFile_(ns(dir)), nullptr);
  EXPECT_EQ(NSData::alloc()->initWithContentsOfFile_(nullptr), nullptr);
  EXPECT_FALSE(d->writeToFile_atomically_(ns(dir + "/no/such/folder/f"), YES));
  EXPECT_FALSE(d->writeToFile_atomically_(ns(dir + "/no/such/folder/f"), NO));
  EXPECT_FALSE(d->writeToFile_atomically_(nullptr, YES));
}

}  // namespace

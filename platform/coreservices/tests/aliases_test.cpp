// aliases_test.cpp: alias records found again after renames, moves and replacements, in both
// lookup orders; malformed records refused; alias files (symbolic links, Finder alias files,
// chains of both) resolved in place, with loops and over-long chains failing.
#include <CoreServices/Aliases.h>
#include <CoreServices/Resources.h>

#include <random>

#include "cs_test_support.hpp"

using namespace cstest;
using testsupport::makeDirs;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::writeFile;

namespace {

const std::u16string kRsrc = u"RESOURCE_FORK";
constexpr ResType kAlis = PS_FOURCC('a', 'l', 'i', 's');

// Owns an alias handle.
struct Alias {
  AliasHandle h = nullptr;
  Alias() = default;
  explicit Alias(AliasHandle a) : h(a) {}
  Alias(const Alias &) = delete;
  Alias &operator=(const Alias &) = delete;
  ~Alias() {
    if (h) DisposeHandle(reinterpret_cast<Handle>(h));
  }
  std::string bytes() const {
    return std::string(reinterpret_cast<const char *>(*h), size_t(GetHandleSize(reinterpret_cast<Handle>(h))));
  }
};

Alias aliasOf(const FSRef &target) {
  AliasHandle h = nullptr;
  EXPECT_EQ(FSNewAlias(nullptr, &target, &h), noErr);
  return Alias(h);
}

Alias aliasOfBytes(const std::string &bytes) {
  Handle h = nullptr;
  EXPECT_EQ(PtrToHand(bytes.data(), &h, long(bytes.size())), noErr);
  return Alias(reinterpret_cast<AliasHandle>(h));
}

struct Resolved {
  OSErr err;
  std::string path;
  bool changed;
};

Resolved resolve(const Alias &a, unsigned long flags = 0) {
  FSRef ref = {};
  Boolean changed = 2;
  OSErr err = FSResolveAliasWithMountFlags(nullptr, a.h, &ref, &changed, flags);
  return {err, err == noErr ? pathOf(ref) : "", changed == 1};
}

// Makes a Finder alias file through the public calls: an alias record of target as resource
// 'alis' 0 in the file's resource fork, and kIsAlias in its Finder flags.
void makeFinderAlias(const std::string &path, const std::string &targetPath) {
  writeFile(path, "");
  FSRef file = linkRefOf(path), target = linkRefOf(targetPath);
  ASSERT_EQ(FSCreateResourceFork(&file, kRsrc.size(), uc(kRsrc), 0), noErr);
  AliasHandle record = nullptr;
  ASSERT_EQ(FSNewAlias(nullptr, &target, &record), noErr);
  ResFileRefNum res = FSOpenResFile(&file, fsRdWrPerm);
  ASSERT_NE(res, kResFileNotOpened);
  AddResource(reinterpret_cast<Handle>(record), kAlis, 0, nullptr);  // the resource owns it now
  ASSERT_EQ(ResError(), noErr);
  CloseResFile(res);
  ASSERT_EQ(ResError(), noErr);
  FSCatalogInfo info = {};
  FileInfo finder = {};
  finder.finderFlags = kIsAlias;
  memcpy(info.finderInfo, &finder, sizeof finder);
  ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoFinderInfo, &info), noErr);
}

class AliasTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
};

// ---- Alias records -----------------------------------------------------------------------

// Each case starts from <case>/a/item (a file, or a folder for "folder") and changes the
// disk; the alias made before must find what the case expects ("" for nothing).
struct ResolveCase {
  const char *name;
  bool folder;
  void (*change)(const std::string &c);
  const char *expect;  // relative to the case's folder
  OSErr err;
  bool changed;
};

void mv(const std::string &from, const std::string &to) { ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << to; }

const ResolveCase kResolveCases[] = {
    {"in_place", false, [](const std::string &) {}, "a/item", noErr, false},
    {"renamed", false, [](const std::string &c) { mv(c + "/a/item", c + "/a/renamed"); }, "a/renamed", noErr, true},
    {"to_sibling_folder", false,
     [](const std::string &c) {
       makeDirs(c + "/b");
       mv(c + "/a/item", c + "/b/moved");
     },
     "b/moved", noErr, true},
    {"up_a_level", false, [](const std::string &c) { mv(c + "/a/item", c + "/item"); }, "item", noErr, true},
    {"parent_renamed", false, [](const std::string &c) { mv(c + "/a", c + "/z"); }, "z/item", noErr, true},
    {"deep_below", false,
     [](const std::string &c) {
       makeDirs(c + "/d1/d2/d3/d4/d5/d6/d7");
       mv(c + "/a/item", c + "/d1/d2/d3/d4/d5/d6/d7/item");
     },
     "d1/d2/d3/d4/d5/d6/d7/item", noErr, true},
    {"past_depth_limit", false,
     [](const std::string &c) {
       makeDirs(c + "/d1/d2/d3/d4/d5/d6/d7/d8");
       mv(c + "/a/item", c + "/d1/d2/d3/d4/d5/d6/d7/d8/item");
     },
     "", fnfErr, false},
    // Reached only through a symbolic link, which the search never follows (the real folder
    // lies deeper than the volume's search goes).
    {"behind_a_link", false,
     [](const std::string &c) {
       makeDirs(c + "/h/h/h/h/h/h/h/h/hidden");
       mv(c + "/a/item", c + "/h/h/h/h/h/h/h/h/hidden/item");
       ASSERT_EQ(symlink((c + "/h/h/h/h/h/h/h/h/hidden").c_str(), (c + "/shortcut").c_str()), 0);
     },
     "", fnfErr, false},
    {"replaced", false,
     [](const std::string &c) {
       ASSERT_EQ(unlink((c + "/a/item").c_str()), 0);
       writeFile(c + "/a/item", "new");
     },
     "a/item", noErr, true},
    // The item moved away and another took its name: the item itself wins.
    {"moved_and_replaced", false,
     [](const std::string &c) {
       mv(c + "/a/item", c + "/a/old");
       writeFile(c + "/a/item", "new");
     },
     "a/old", noErr, true},
    {"deleted", false, [](const std::string &c) { ASSERT_EQ(unlink((c + "/a/item").c_str()), 0); }, "", fnfErr, false},
    // A FIFO where the parent folder was: listing it must not wait for a writer.
    {"parent_now_a_fifo", false,
     [](const std::string &c) {
       ASSERT_EQ(unlink((c + "/a/item").c_str()), 0);
       ASSERT_EQ(rmdir((c + "/a").c_str()), 0);
       ASSERT_EQ(mkfifo((c + "/a").c_str(), 0600), 0);
     },
     "", fnfErr, false},
    {"folder_renamed", true, [](const std::string &c) { mv(c + "/a/item", c + "/a/box"); }, "a/box", noErr, true},
};

class ResolveTest : public AliasTest, public ::testing::WithParamInterface<unsigned long> {};

TEST_P(ResolveTest, FindsTheItemAfterEachChange) {
  for (const ResolveCase &k : kResolveCases) {
    SCOPED_TRACE(k.name);
    std::string c = dir + "/" + k.name;
    makeDirs(c + "/a");
    if (k.folder)
      makeDirs(c + "/a/item");
    else
      writeFile(c + "/a/item", "x");
    Alias a = aliasOf(refOf(c + "/a/item"));
    ASSERT_TRUE(a.h);
    std::string before = a.bytes();
    k.change(c);
    Resolved r = resolve(a, GetParam());
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(r.path, *k.expect ? c + "/" + k.expect : "");
    if (r.err == noErr) {
      EXPECT_EQ(r.changed, k.changed);
    }
    EXPECT_EQ(a.bytes(), before) << "resolution changed the record";
  }
}

// The identity-first order finds the same items; the other flags change nothing.
INSTANTIATE_TEST_SUITE_P(MountFlags, ResolveTest,
                         ::testing::Values(0ul, kResolveAliasTryFileIDFirst,
                                           kResolveAliasFileNoUI | kResolveAliasTryFileIDFirst | 0x80000000ul));

// A move out of the parent's parent is found by the search of the whole volume. It runs on a
// small tmpfs volume, where that search is sure to reach the item within its bounds.
TEST_F(AliasTest, MoveAcrossTheVolumeIsFound) {
  struct stat shm, dev;
  if (stat("/dev/shm", &shm) != 0 || stat("/dev", &dev) != 0 || shm.st_dev == dev.st_dev ||
      access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable volume of its own at /dev/shm";
  ScopedEnv tmp("TMPDIR", "/dev/shm");
  ScratchDir small;
  std::string c = realPath(small.path());
  makeDirs(c + "/p1/p2/a");
  makeDirs(c + "/elsewhere");
  writeFile(c + "/p1/p2/a/item", "x");
  Alias a = aliasOf(refOf(c + "/p1/p2/a/item"));
  mv(c + "/p1/p2/a/item", c + "/elsewhere/item");
  Resolved r = resolve(a);
  EXPECT_EQ(r.err, noErr);
  EXPECT_EQ(r.path, c + "/elsewhere/item");
  EXPECT_TRUE(r.changed);
}

TEST_F(AliasTest, HandleHoldsExactlyTheRecord) {
  writeFile(dir + "/f", "x");
  Alias a = aliasOf(refOf(dir + "/f"));
  Handle h = reinterpret_cast<Handle>(a.h);
  EXPECT_EQ(GetAliasSize(a.h), GetHandleSize(h));
  EXPECT_EQ(GetAliasUserType(a.h), 0u);
  // The header is big-endian: aliasSize in bytes 4 and 5.
  const auto *b = reinterpret_cast<const uint8_t *>(*h);
  EXPECT_EQ(Size((b[4] << 8) | b[5]), GetHandleSize(h));

  // The caller's type changes nothing else and survives a copy.
  SetAliasUserType(a.h, PS_FOURCC('t', 'e', 's', 't'));
  Handle copy = h;
  ASSERT_EQ(HandToHand(&copy), noErr);
  Alias c(reinterpret_cast<AliasHandle>(copy));
  EXPECT_EQ(GetAliasUserType(c.h), PS_FOURCC('t', 'e', 's', 't'));
  EXPECT_EQ(resolve(c).path, dir + "/f");

  // A reference to relate the alias to is accepted and changes nothing.
  FSRef from = refOf(dir), target = refOf(dir + "/f");
  AliasHandle rel = nullptr;
  ASSERT_EQ(FSNewAlias(&from, &target, &rel), noErr);
  Alias r(rel);
  EXPECT_EQ(r.bytes(), a.bytes().replace(0, 4, std::string(4, '\0')));
}

TEST_F(AliasTest, TheRootAndSymbolicLinksAreRecordedAsThemselves) {
  Alias root = aliasOf(refOf("/"));
  Resolved r = resolve(root);
  EXPECT_EQ(r.err, noErr);
  EXPECT_EQ(r.path, "/");
  EXPECT_FALSE(r.changed);

  // An alias of a link names the link, not what it points at.
  writeFile(dir + "/target", "x");
  ASSERT_EQ(symlink("target", (dir + "/link").c_str()), 0);
  Alias link = aliasOf(linkRefOf(dir + "/link"));
  mv(dir + "/link", dir + "/link2");
  r = resolve(link);
  EXPECT_EQ(r.path, dir + "/link2");
  EXPECT_TRUE(r.changed);
}

// Damaged records are refused with paramErr, whatever the damage.
TEST_F(AliasTest, MalformedRecordsAreRefused) {
  writeFile(dir + "/f", "x");
  Alias good = aliasOf(refOf(dir + "/f"));
  const std::string rec = good.bytes();
  ASSERT_GT(rec.size(), 66u);
  auto setSize = [](std::string s) {
    s[4] = char(s.size() >> 8);
    s[5] = char(s.size());
    return s;
  };
  auto with = [&](size_t at, std::string bytes) {
    std::string s = rec;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const size_t pathLen = size_t(uint8_t(rec[56]) << 8 | uint8_t(rec[57]));
  struct Damage {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", rec.substr(0, 6)},
      {"size says one more", with(4, {char((rec.size() + 1) >> 8), char(rec.size() + 1)})},
      {"size says one less", with(4, {char((rec.size() - 1) >> 8), char(rec.size() - 1)})},
      {"trailing byte", setSize(rec + "x")},
      {"version 0", with(6, {0, 0})},
      {"version 2", with(6, {0, 2})},
      {"unknown kind", with(8, {0, 9})},
      {"unknown flag", with(10, {0, 3})},
      {"path length past the end", with(56, {char(0xFF), char(0xFF)})},
      {"path length one short", with(56, {char((pathLen - 1) >> 8), char(pathLen - 1)})},
      {"relative path", with(58, "x")},
      {"NUL in the path", with(58 + pathLen - 1, std::string(1, '\0'))},
      {"name disagrees with the path", with(58 + pathLen - 1, "g")},
  };
  for (const Damage &d : cases) {
    SCOPED_TRACE(d.what);
    Alias a = aliasOfBytes(d.bytes);
    FSRef ref;
    memset(&ref, 0x5A, sizeof ref);
    EXPECT_EQ(FSResolveAlias(nullptr, a.h, &ref, nullptr), paramErr);
    EXPECT_EQ(ref.hidden[0], 0x5A) << "a refused record wrote the reference";
  }
  // Every truncation of a sound record.
  for (size_t n = 0; n < rec.size(); ++n) {
    Alias a = aliasOfBytes(rec.substr(0, n));
    FSRef ref;
    EXPECT_EQ(FSResolveAlias(nullptr, a.h, &ref, nullptr), paramErr) << n << " bytes";
  }
  // A handle grown by a byte after the record no longer matches aliasSize.
  Handle h = reinterpret_cast<Handle>(good.h);
  SetHandleSize(h, GetHandleSize(h) + 1);
  FSRef ref;
  EXPECT_EQ(FSResolveAlias(nullptr, good.h, &ref, nullptr), paramErr);
}

// Random bytes and single-byte damage anywhere in a record: an error or some item, never a
// fault.
TEST_F(AliasTest, RandomAndFlippedBytesNeverFault) {
  std::mt19937 rng(20261213);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 400, '\0');
    for (char &ch : s) ch = char(rng());
    if (s.size() >= 6 && (rng() & 1)) {
      s[4] = char(s.size() >> 8);
      s[5] = char(s.size());
      s[6] = 0;
      s[7] = 1;
    }
    Alias a = aliasOfBytes(s);
    FSRef ref;
    EXPECT_EQ(FSResolveAlias(nullptr, a.h, &ref, nullptr), paramErr) << "seed index " << i;
  }
  makeDirs(dir + "/a");
  writeFile(dir + "/a/f", "x");
  Alias good = aliasOf(refOf(dir + "/a/f"));
  const std::string rec = good.bytes();
  for (size_t at = 0; at < rec.size(); ++at) {
    std::string s = rec;
    s[at] = char(s[at] ^ 0x41);
    Alias a = aliasOfBytes(s);
    FSRef ref;
    OSErr err = FSResolveAlias(nullptr, a.h, &ref, nullptr);
    EXPECT_TRUE(err == noErr || err == paramErr || err == fnfErr) << "byte " << at << ": " << err;
  }
}

TEST_F(AliasTest, NullAndForeignArguments) {
  writeFile(dir + "/f", "x");
  FSRef ref = refOf(dir + "/f"), out;
  AliasHandle h = reinterpret_cast<AliasHandle>(1);
  EXPECT_EQ(FSNewAlias(nullptr, nullptr, &h), paramErr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(FSNewAlias(nullptr, &ref, nullptr), paramErr);
  FSRef bogus;
  memset(&bogus, 0, sizeof bogus);
  EXPECT_EQ(FSNewAlias(nullptr, &bogus, &h), errFSBadFSRef);

  Alias a = aliasOf(ref);
  EXPECT_EQ(FSResolveAlias(nullptr, nullptr, &out, nullptr), paramErr);
  EXPECT_EQ(FSResolveAlias(nullptr, a.h, nullptr, nullptr), paramErr);
  // A pointer that is no Memory Manager handle is refused without being read.
  char *notAHandle[1] = {nullptr};
  EXPECT_EQ(FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(notAHandle), &out, nullptr), paramErr);
  Handle empty = NewEmptyHandle();
  EXPECT_EQ(FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(empty), &out, nullptr), paramErr);
  EXPECT_EQ(GetAliasSize(reinterpret_cast<AliasHandle>(empty)), 0);
  DisposeHandle(empty);
  EXPECT_EQ(GetAliasSize(nullptr), 0);
  EXPECT_EQ(GetAliasUserType(reinterpret_cast<AliasHandle>(notAHandle)), 0u);
  SetAliasUserType(reinterpret_cast<AliasHandle>(notAHandle), 1);
  EXPECT_EQ(notAHandle[0], nullptr);

  Boolean flag = 2, folder = 2;
  EXPECT_EQ(FSResolveAliasFile(nullptr, true, &folder, &flag), paramErr);
  EXPECT_EQ(FSIsAliasFile(nullptr, &flag, &folder), paramErr);
  EXPECT_EQ(FSIsAliasFile(&ref, nullptr, &folder), paramErr);
  EXPECT_EQ(FSIsAliasFile(&ref, &flag, nullptr), noErr);
  EXPECT_EQ(FSResolveAliasFile(&ref, true, nullptr, nullptr), noErr);
}

// ---- Alias files ---------------------------------------------------------------------------

struct AliasFileCase {
  const char *start;    // the item resolved (relative to the scratch folder; links not followed)
  bool chains;
  OSErr err;
  const char *expect;   // where theRef ends (the start itself on failure)
  bool folder, aliased;
};

TEST_F(AliasTest, AliasFilesResolveInPlace) {
  makeDirs(dir + "/docs/sub");
  writeFile(dir + "/docs/file", "x");
  writeFile(dir + "/docs/sub/deep", "x");
  ASSERT_EQ(symlink((dir + "/docs/file").c_str(), (dir + "/abs_link").c_str()), 0);
  ASSERT_EQ(symlink("sub/deep", (dir + "/docs/rel_link").c_str()), 0);  // from the link's folder
  ASSERT_EQ(symlink("docs", (dir + "/folder_link").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop_b", (dir + "/loop_a").c_str()), 0);
  ASSERT_EQ(symlink("loop_a", (dir + "/loop_b").c_str()), 0);
  ASSERT_EQ(symlink("self", (dir + "/self").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("fifo", (dir + "/fifo_link").c_str()), 0);
  makeFinderAlias(dir + "/finder_alias", dir + "/docs/file");
  makeFinderAlias(dir + "/folder_alias", dir + "/docs");
  ASSERT_EQ(symlink("finder_alias", (dir + "/link_to_alias").c_str()), 0);  // link → alias → file
  // Finder alias files naming each other.
  writeFile(dir + "/cycle_b", "");
  makeFinderAlias(dir + "/cycle_a", dir + "/cycle_b");
  makeFinderAlias(dir + "/cycle_b", dir + "/cycle_a");  // the same file, rewritten
  // An alias whose target is gone, and a file flagged as an alias that holds no record.
  writeFile(dir + "/doomed", "x");
  makeFinderAlias(dir + "/orphan", dir + "/doomed");
  ASSERT_EQ(unlink((dir + "/doomed").c_str()), 0);
  writeFile(dir + "/flag_only", "x");
  FSRef flagOnly = refOf(dir + "/flag_only");
  FSCatalogInfo info = {};
  FileInfo finder = {};
  finder.finderFlags = kIsAlias;
  memcpy(info.finderInfo, &finder, sizeof finder);
  ASSERT_EQ(FSSetCatalogInfo(&flagOnly, kFSCatInfoFinderInfo, &info), noErr);

  const AliasFileCase cases[] = {
      {"docs/file", true, noErr, "docs/file", false, false},
      {"docs", true, noErr, "docs", true, false},
      {"abs_link", true, noErr, "docs/file", false, true},
      {"docs/rel_link", true, noErr, "docs/sub/deep", false, true},
      {"folder_link", true, noErr, "docs", true, true},
      {"finder_alias", true, noErr, "docs/file", false, true},
      {"folder_alias", true, noErr, "docs", true, true},
      {"link_to_alias", true, noErr, "docs/file", false, true},
      {"link_to_alias", false, noErr, "finder_alias", false, true},
      {"loop_a", false, noErr, "loop_b", false, true},
      {"loop_a", true, paramErr, "loop_a", false, false},
      {"self", true, paramErr, "self", false, false},
      {"cycle_a", false, noErr, "cycle_b", false, true},
      {"cycle_a", true, paramErr, "cycle_a", false, false},
      {"fifo_link", true, noErr, "fifo", false, true},
      {"dangling", true, fnfErr, "dangling", false, false},
      {"orphan", true, fnfErr, "orphan", false, false},
      {"flag_only", true, fnfErr, "flag_only", false, false},
  };
  for (const AliasFileCase &k : cases) {
    SCOPED_TRACE(std::string(k.start) + (k.chains ? " (chains)" : " (one step)"));
    FSRef ref = linkRefOf(dir + "/" + k.start);
    Boolean folder = 2, aliased = 2;
    EXPECT_EQ(FSResolveAliasFile(&ref, k.chains, &folder, &aliased), k.err);
    EXPECT_EQ(pathOf(ref), dir + "/" + k.expect);
    if (k.err == noErr) {
      EXPECT_EQ(folder, k.folder);
      EXPECT_EQ(aliased, k.aliased);
    } else {
      EXPECT_EQ(folder, 2) << "outputs set on failure";
      EXPECT_EQ(aliased, 2);
    }
  }
}

// A chain of 16 links resolves; one of 17 is refused.
TEST_F(AliasTest, ChainsStopAtSixteenSteps) {
  writeFile(dir + "/end", "x");
  std::string prev = "end";
  for (int i = 1; i <= 17; ++i) {
    std::string name = "hop" + std::to_string(i);
    ASSERT_EQ(symlink(prev.c_str(), (dir + "/" + name).c_str()), 0);
    prev = name;
  }
  FSRef ref = linkRefOf(dir + "/hop16");
  EXPECT_EQ(FSResolveAliasFile(&ref, true, nullptr, nullptr), noErr);
  EXPECT_EQ(pathOf(ref), dir + "/end");
  ref = linkRefOf(dir + "/hop17");
  EXPECT_EQ(FSResolveAliasFile(&ref, true, nullptr, nullptr), paramErr);
  EXPECT_EQ(pathOf(ref), dir + "/hop17");
}

TEST_F(AliasTest, IsAliasFile) {
  makeDirs(dir + "/folder");
  writeFile(dir + "/plain", "x");
  ASSERT_EQ(symlink("folder", (dir + "/link").c_str()), 0);
  makeFinderAlias(dir + "/alias", dir + "/plain");
  struct {
    const char *name;
    bool alias, folder;
  } cases[] = {{"plain", false, false}, {"folder", false, true}, {"link", true, false}, {"alias", true, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    FSRef ref = linkRefOf(dir + "/" + k.name);
    Boolean alias = 2, folder = 2;
    EXPECT_EQ(FSIsAliasFile(&ref, &alias, &folder), noErr);
    EXPECT_EQ(alias, k.alias);
    EXPECT_EQ(folder, k.folder);
  }
}

}  // namespace

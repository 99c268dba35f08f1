// path_operations_test.cpp: strings as handles on file-system items, sent by message as a
// host sends them: references and specifications, aliases and the storeable form, catalog
// information, alias files, item kinds with their one-entry cache, resource forks, special
// folders and Launch Services.
#include <CoreServices/Resources.h>

#include <chrono>
#include <thread>

#include "PathFixture.hpp"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::textOf;

namespace {

// Adds to PathFixture an emptied item-kind cache before each test, so a string cached by an
// earlier test cannot answer a query here.
class PathOperations : public PathFixture {
 protected:
  void SetUp() override {
    PathFixture::SetUp();
    // The cache key is the last string that was asked about; nullptr means that nothing is cached.
    TB(gLSLatestLSSelf) = nullptr;
  }
  // A Finder alias file at path pointing at target: the alias record as resource 'alis' 0
  // of its resource fork and the alias flag in its Finder information.
  void finderAlias(const std::string &path, const std::string &target) {
    // A failing ASSERT inside this void helper returns only from the helper, and the test goes on.
    NSData *alias = aliasData(s(target));
    ASSERT_TRUE(alias);
    file(path, "");
    // YES creates the resource fork. The test below shows that opening with NO fails while the
    // file has no fork.
    SInt16 refNum = openResourceFork_(s(path), YES);
    ASSERT_GE(refNum, 0);
    Handle h = nullptr;
    // The alias record is copied into a Handle, so that AddResource can store it as type 'alis',
    // ID 0.
    PtrToHand(alias->bytes(), &h, long(alias->length()));
    AddResource(h, PS_FOURCC('a', 'l', 'i', 's'), 0, nullptr);
    ASSERT_EQ(ResError(), noErr);
    // Closing the fork writes the added resource to disk.
    CloseResFile(refNum);
    FSCatalogInfo info;
    // Read, change and write back: only the alias bit is ORed in, so the other Finder flags stay
    // as they were.
    ASSERT_TRUE(getFSCatalogInfo_ofBitmap_(s(path), &info, kFSCatInfoFinderInfo));
    reinterpret_cast<FileInfo *>(info.finderInfo)->finderFlags |= kIsAlias;
    ASSERT_TRUE(setFSCatalogInfo_ofBitmap_(s(path), &info, kFSCatInfoFinderInfo));
  }
};

// Path strings round-trip through FSRef and FSSpec, and the string class returned is the class
// that received the message.
TEST_F(PathOperations, ReferencesAndSpecificationsRoundTrip) {
  std::string f = file(root + "/é file");
  FSRef ref;
  ASSERT_TRUE(getFSRef_(s(f), &ref));
  EXPECT_EQ(textOf(stringWithFSRef_(NSString::class_(), &ref)), f);
  NSString *mutableOne = stringWithFSRef_(NSMutableString::class_(), &ref);
  EXPECT_TRUE(mutableOne->isKindOfClass(NSMutableString::class_()));
  FSSpec spec;
  ASSERT_TRUE(getFSSpec_(s(f), &spec));
  EXPECT_EQ(textOf(stringWithFSSpec_(NSString::class_(), &spec)), f);

  // No item, no UTF-8 form, a NUL inside, NULL outputs: NO or nil, nothing written.
  const UniChar lone[] = {'/', 0xD800};
  // A lone high surrogate has no UTF-8 form, and an embedded NUL cannot be passed on as a C path.
  // Both must be refused, not cut short.
  const UniChar withNul[] = {'/', 't', 'm', 'p', 0, 'x'};
  // Each bad path makes every call fail: NO, nil, or -1 for the resource fork.
  for (NSString *bad : {s(root + "/missing"), NSString::stringWithCharacters_length_(lone, 2),
                        NSString::stringWithCharacters_length_(withNul, 6), s("")}) {
    EXPECT_FALSE(getFSRef_(bad, &ref)) << textOf(bad);
    EXPECT_FALSE(getFSSpec_(bad, &spec));
    EXPECT_FALSE(aliasHandle(bad));
    EXPECT_FALSE(aliasData(bad));
    EXPECT_EQ(openResourceFork_(bad, NO), -1);
    EXPECT_FALSE(applicationOfRole_(bad, kLSRolesAll));
  }
  // NULL output pointers give NO or nil instead of writing through them.
  EXPECT_FALSE(getFSRef_(s(f), nullptr));
  EXPECT_FALSE(getFSSpec_(s(f), nullptr));
  EXPECT_FALSE(getFSCatalogInfo_ofBitmap_(s(f), nullptr, kFSCatInfoGettableInfo));
  EXPECT_FALSE(setFSCatalogInfo_ofBitmap_(s(f), nullptr, kFSCatInfoFinderInfo));
  EXPECT_FALSE(getLSItemInfoRecord_whichInfo_(s(f), nullptr, kLSRequestAllInfo));
  EXPECT_FALSE(stringWithFSRef_(NSString::class_(), nullptr));
  EXPECT_FALSE(stringWithFSSpec_(NSString::class_(), nullptr));
  EXPECT_FALSE(stringWithAliasData_(NSString::class_(), nullptr));
  EXPECT_FALSE(stringWithStoreableDictionary_resolveAliasFirst_(NSString::class_(), nullptr, YES));
}

TEST_F(PathOperations, LongPathsAndNamesThatAreNotUTF8) {
  // A path of more than 1,024 bytes names an item, but no path string is made of it.
  std::string deep = root;
  // Five components of 240 bytes, each with a slash, add 1,205 bytes to root, so the whole path is
  // longer than 1,024 bytes.
  for (int i = 0; i < 5; ++i) deep += "/" + std::string(240, char('a' + i));
  std::string longFile = file(folder(deep) + "/f");
  ASSERT_GT(longFile.size(), 1024u);
  FSRef ref;
  ASSERT_TRUE(getFSRef_(s(longFile), &ref));
  // The FSRef can be made, but turning it back into a string fails, and so does resolving an alias
  // to that path.
  EXPECT_FALSE(stringWithFSRef_(NSString::class_(), &ref));
  EXPECT_FALSE(stringWithAliasData_(NSString::class_(), aliasData(s(longFile))));
  EXPECT_EQ(logicalSize(s(longFile)), 1u);

  // A name on disk that is not UTF-8: no string for it, and listings and sums go on.
  std::string odd = folder(root + "/odd");
  // Bytes 0xFF and 0xFE never occur in UTF-8, so no string can name this file.
  file(odd + "/bad\xff\xfe", "12");
  file(odd + "/good", "3");
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((odd + "/bad\xff\xfe").c_str()), &ref, nullptr), noErr);
  EXPECT_FALSE(stringWithFSRef_(NSString::class_(), &ref));
  NSMutableArray *listed = subfilepaths(s(odd));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->containsObject_(CFSTR("good")));
  // The folder's size is still summed even though one entry has no string name.
  EXPECT_GE(logicalSize(s(odd)), 1u);

  // Relative paths are taken from the working folder, like any other path.
  EXPECT_FALSE(getFSRef_(s("no/such/relative/item"), &ref));
  EXPECT_FALSE(isContainer(s("no/such/relative/item")));
}

// getFSCatalogInfo_ofBitmap_ zeroes the whole record before it fills in the fields that were asked
// for.
TEST_F(PathOperations, CatalogInformation) {
  std::string f = file(root + "/data", "12345");
  FSCatalogInfo info;
  // Filled with 0xAB so that any field left unwritten would show.
  memset(&info, 0xAB, sizeof info);
  ASSERT_TRUE(getFSCatalogInfo_ofBitmap_(s(f), &info, kFSCatInfoDataSizes));
  EXPECT_EQ(info.dataLogicalSize, 5u);
  EXPECT_EQ(info.rsrcLogicalSize, 0u);  // cleared, not requested
  memset(&info, 0xAB, sizeof info);
  EXPECT_FALSE(getFSCatalogInfo_ofBitmap_(s(root + "/missing"), &info, kFSCatInfoDataSizes));
  // Cleared even when the item is missing and the call fails.
  EXPECT_EQ(info.dataLogicalSize, 0u);  // cleared before the failure
}

// An alias made from a path keeps finding its item after a rename and after a move into another
// folder, and gives nil once the item is gone.
TEST_F(PathOperations, AliasesFollowRenamedAndMovedItems) {
  std::string a = file(folder(root + "/one/two") + "/item", "content");
  AliasHandle h = aliasHandle(s(a));
  NSData *bytes = aliasData(s(a));
  ASSERT_TRUE(h && bytes);
  // The handle and the data hold records of the same length; the caller disposes of the handle.
  EXPECT_EQ(NSUInteger(GetHandleSize(reinterpret_cast<Handle>(h))), bytes->length());
  DisposeHandle(reinterpret_cast<Handle>(h));

  EXPECT_EQ(textOf(stringWithAliasData_(NSString::class_(), bytes)), a);
  ASSERT_EQ(rename(a.c_str(), (root + "/one/two/renamed").c_str()), 0);
  EXPECT_EQ(textOf(stringWithAliasData_(NSString::class_(), bytes)), root + "/one/two/renamed");
  ASSERT_EQ(rename((root + "/one/two/renamed").c_str(), (root + "/one/moved").c_str()), 0);
  EXPECT_EQ(textOf(stringWithAliasData_(NSString::class_(), bytes)), root + "/one/moved");
  unlink((root + "/one/moved").c_str());
  EXPECT_FALSE(stringWithAliasData_(NSString::class_(), bytes));

  // A tilde is expanded before the alias is made.
  file(home + "/in-home");
  EXPECT_EQ(textOf(stringWithAliasData_(NSString::class_(), aliasData(s("~/in-home")))), home + "/in-home");

  // Bytes that are no alias record.
  std::string junk(200, '\x5A');
  // Empty data, 3 bytes, 200 filler bytes, and half of a real record each give nil.
  for (size_t n : {size_t(0), size_t(3), junk.size()})
    EXPECT_FALSE(stringWithAliasData_(NSString::class_(), NSData::dataWithBytes_length_(junk.data(), n))) << n;
  std::string truncated(static_cast<const char *>(bytes->bytes()), bytes->length() / 2);
  EXPECT_FALSE(
      stringWithAliasData_(NSString::class_(), NSData::dataWithBytes_length_(truncated.data(), truncated.size())));
}

// storeableDictionary saves both an alias and a path, and a path under HOME is stored with "~". It
// gives nil for a missing item.
TEST_F(PathOperations, StoreableDictionaryChoosesAliasOrPath) {
  EXPECT_FALSE(storeableDictionary(s(root + "/missing")));
  std::string inHome = file(home + "/kept");
  NSDictionary *d = storeableDictionary(s(inHome));
  ASSERT_TRUE(d);
  EXPECT_EQ(textOf(static_cast<NSString *>(d->objectForKey_(CFSTR("Path")))), "~/kept");
  EXPECT_EQ(d->count(), 2u);

  // The item moves away and a new one takes its place: the alias follows the item, the
  // stored path names the newcomer; the flag decides.
  file(home + "/moved-later");
  // Saved before the rename, so its alias and its path then point at different places.
  NSDictionary *both = storeableDictionary(s(home + "/moved-later"));
  ASSERT_EQ(rename((home + "/moved-later").c_str(), (home + "/new-name").c_str()), 0);
  auto read = [](const NSDictionary *dict, BOOL aliasFirst) {
    return textOf(stringWithStoreableDictionary_resolveAliasFirst_(NSString::class_(), dict, aliasFirst));
  };
  // Worked trace: after the rename, nothing lies at ~/moved-later, so even the path-first read
  // falls back to the alias and gives new-name. Once a new file takes the old name, the path-first
  // read gives moved-later and the alias-first read still gives new-name.
  EXPECT_EQ(read(both, YES), home + "/new-name");
  EXPECT_EQ(read(both, NO), home + "/new-name");  // nothing at the stored path
  file(home + "/moved-later");
  EXPECT_EQ(read(both, YES), home + "/new-name");
  EXPECT_EQ(read(both, NO), home + "/moved-later");

  id alias = both->objectForKey_(CFSTR("Alias"));
  struct Case {
    const char *name;
    NSDictionary *dict;
    std::string aliasFirst, pathFirst;
  } cases[] = {
      {"path only, existing", NSDictionary::dictionaryWithPairs({{CFSTR("Path"), s("~/kept")}}), inHome, inHome},
      {"path only, missing", NSDictionary::dictionaryWithPairs({{CFSTR("Path"), s("~/gone")}}), "<null>", "<null>"},
      {"alias only", NSDictionary::dictionaryWithPairs({{CFSTR("Alias"), alias}}), home + "/new-name",
       home + "/new-name"},
      {"values of other types", NSDictionary::dictionaryWithPairs({{CFSTR("Path"), alias}, {CFSTR("Alias"), s("~")}}),
       "<null>", "<null>"},
      {"empty", NSDictionary::dictionary(), "<null>", "<null>"},
  };
  // A lone path is expanded and used only if the item exists. A lone alias is resolved. Values of
  // the wrong type are ignored, so both reads give nil.
  for (const Case &c : cases) {
    EXPECT_EQ(read(c.dict, YES), c.aliasFirst) << c.name;
    EXPECT_EQ(read(c.dict, NO), c.pathFirst) << c.name;
  }
}

// original follows symbolic links, Finder alias files and chains that mix the two, and gives nil
// for anything it cannot resolve.
TEST_F(PathOperations, OriginalFollowsLinksAliasFilesAndChains) {
  std::string target = file(root + "/target");
  ASSERT_EQ(symlink(target.c_str(), (root + "/link").c_str()), 0);
  finderAlias(root + "/alias", target);
  ASSERT_EQ(symlink((root + "/alias").c_str(), (root + "/link-to-alias").c_str()), 0);
  // An alias to a link: resolving it needs a second step through the link.
  finderAlias(root + "/alias-to-link", root + "/link");
  ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
  // A loop of two links must end with nil instead of following them forever.
  ASSERT_EQ(symlink((root + "/loop-b").c_str(), (root + "/loop-a").c_str()), 0);
  ASSERT_EQ(symlink((root + "/loop-a").c_str(), (root + "/loop-b").c_str()), 0);
  struct Case {
    std::string path, original;
  } cases[] = {
      {target, "<null>"},  // not an alias file: nil, not itself
      {root + "/link", target},
      {root + "/alias", target},
      {root + "/link-to-alias", target},
      {root + "/alias-to-link", target},
      {root + "/dangling", "<null>"},
      {root + "/loop-a", "<null>"},
      {root + "/missing", "<null>"},
  };
  for (const Case &c : cases) EXPECT_EQ(textOf(original(s(c.path))), c.original) << c.path;
}

TEST_F(PathOperations, ItemKinds) {
  folder(root + "/Folder");
  // The table below reads that an application bundle counts as application, package, container and
  // directory, but not as a folder. "/" is a volume and a container, but neither a directory nor a
  // folder.
  application(root + "/Tool.app", "tbdoc", "true");
  file(root + "/.hidden");
  file(root + "/plain");
  struct Case {
    std::string path;
    bool alias, application, container, invisible, package, volume, directory, isFolder;
  } cases[] = {
      {root + "/Folder", false, false, true, false, false, false, true, true},
      {root + "/Tool.app", false, true, true, false, true, false, true, false},
      {root + "/.hidden", false, false, false, true, false, false, false, false},
      {root + "/plain", false, false, false, false, false, false, false, false},
      {"/", false, false, true, false, false, true, false, false},
      {root + "/missing", false, false, false, false, false, false, false, false},
  };
  for (const Case &c : cases) {
    NSString *p = s(c.path);
    EXPECT_EQ(bool(isAlias(p)), c.alias) << c.path;
    EXPECT_EQ(bool(isApplication(p)), c.application) << c.path;
    EXPECT_EQ(bool(isContainer(p)), c.container) << c.path;
    EXPECT_EQ(bool(isInvisible(p)), c.invisible) << c.path;
    EXPECT_EQ(bool(isPackage(p)), c.package) << c.path;
    EXPECT_EQ(bool(isVolume(p)), c.volume) << c.path;
    EXPECT_EQ(bool(isDirectory(p)), c.directory) << c.path;
    EXPECT_EQ(bool(isFolder(p)), c.isFolder) << c.path;
  }
  // With a zero flag, an existing item reports YES; a missing item gives back the default result,
  // YES here.
  EXPECT_TRUE(isLSItemInfoRecordFlagOn_defaultResult_(s(root + "/plain"), 0, NO));
  EXPECT_TRUE(isLSItemInfoRecordFlagOn_defaultResult_(s(root + "/missing"), 0, YES));

  LSItemInfoRecord record;
  ASSERT_TRUE(getLSItemInfoRecord_whichInfo_(s(root + "/Tool.app"), &record, kLSRequestAllInfo));
  // The extension and icon name belong to the caller, who must release them.
  EXPECT_EQ(textOf(record.extension), "app");  // the caller's
  if (record.extension) CFRelease(record.extension);
  if (record.iconFileName) CFRelease(record.iconFileName);
  // Filled with 0xAB so the test can see that a failed call clears the string fields to NULL.
  memset(&record, 0xAB, sizeof record);
  EXPECT_FALSE(getLSItemInfoRecord_whichInfo_(s(root + "/missing"), &record, kLSRequestAllInfo));
  EXPECT_FALSE(record.extension);
  EXPECT_FALSE(record.iconFileName);
}

// The one-entry cache matches on the string object itself, not on its text, and a later query on
// the same object is answered without going to disk.
TEST_F(PathOperations, ItemKindCacheIsKeyedByTheLiveObject) {
  std::string dir = folder(root + "/Folder");
  NSString *asked = s(dir);
  EXPECT_TRUE(isFolder(asked));
  EXPECT_EQ(TB(gLSLatestLSSelf), asked);
  // Answered from the cache, even though the folder is gone now.
  rmdir(dir.c_str());
  // Both answers come from the one cached query, although the folder is gone by now.
  EXPECT_TRUE(isPackage(asked) == NO && isFolder(asked));
  // Another object with the same text asks anew.
  EXPECT_FALSE(isFolder(s(dir)));
  // A failed query empties the cache.
  EXPECT_EQ(TB(gLSLatestLSSelf), nullptr);

  // A string freed after its answer was cached, and a new one at the same address.
  folder(dir);
  // "Fold3r" is as long as "Folder", so a string made from it needs a block of the same size and
  // may take the freed one's address.
  std::string plain = file(root + "/Fold3r");  // a plain file, its path as long as the folder's
  NSString *first = NSString::alloc()->initWithUTF8String_(dir.c_str());
  ASSERT_TRUE(isFolder(first));
  const void *address = first;
  first->release();
  std::vector<NSString *> held;
  NSString *reused = nullptr;
  // Up to 1,000 tries. Strings at other addresses are held until the search ends, so their blocks
  // cannot be handed out again.
  for (int i = 0; i < 1000 && !reused; ++i) {
    NSString *candidate = NSString::alloc()->initWithUTF8String_(plain.c_str());
    if (candidate == address) reused = candidate;
    else held.push_back(candidate);
  }
  for (NSString *h : held) h->release();
  // Without a reused address, the case cannot be set up, so it is skipped and not failed.
  if (!reused) GTEST_SKIP() << "the allocator did not reuse the freed string's address";
  // A cached answer must not carry over to a new object at a freed address; this one is a plain
  // file.
  EXPECT_FALSE(isFolder(reused));
  EXPECT_FALSE(isContainer(reused));
  reused->release();
}

TEST_F(PathOperations, ResourceForksAndSpecialFolders) {
  std::string f = file(home + "/forked");
  // With NO, no fork is created, so a file without one gives -1.
  EXPECT_EQ(openResourceFork_(s("~/forked"), NO), -1);  // no resource fork yet
  SInt16 refNum = openResourceFork_(s("~/forked"), YES);
  ASSERT_GE(refNum, 0);
  CloseResFile(refNum);
  // Once the fork exists, an absolute path opens it as well as the tilde form.
  refNum = openResourceFork_(s(f), NO);
  EXPECT_GE(refNum, 0);
  if (refNum >= 0) CloseResFile(refNum);

  EXPECT_EQ(textOf(stringWithFindFolder_type_createFolder_(NSString::class_(), kUserDomain, kTemporaryFolderType, NO)),
            tmp);
  // An unknown folder type gives nil even when the call may create the folder.
  EXPECT_EQ(textOf(stringWithFindFolder_type_createFolder_(NSString::class_(), kUserDomain, PS_FOURCC('z', 'z', 'z', 'z'),
                                                           YES)),
            "<null>");
}

TEST_F(PathOperations, ApplicationsAndLaunching) {
  std::string marker = root + "/launched";
  // The application's script writes its own path to the marker file, which shows that it really
  // ran.
  std::string app = application(local + "/Applications/Editor.app", "tbdoc", "echo \"$0\" > '" + marker + "'");
  std::string doc = file(root + "/letter.tbdoc");
  EXPECT_EQ(textOf(applicationOfRole_(s(doc), kLSRolesEditor)), app);
  EXPECT_EQ(textOf(applicationOfRole_(s(doc), kLSRolesAll)), app);
  // An application, asked about itself, is its own answer.
  EXPECT_EQ(textOf(applicationOfRole_(s(app), kLSRolesAll)), app);  // an application opens itself
  EXPECT_EQ(textOf(applicationOfRole_(s(file(root + "/other.zzz")), kLSRolesAll)), "<null>");

  EXPECT_FALSE(launchWithLaunchFlags_(s(root + "/missing.app"), kLSLaunchDefaults));
  // A real launch: detached, it writes its marker on its own.
  ASSERT_TRUE(launchWithLaunchFlags_(s(app), kLSLaunchDefaults | kLSLaunchDontSwitch));
  for (int i = 0; i < 500 && !testsupport::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(testsupport::exists(marker));
}

}  // namespace

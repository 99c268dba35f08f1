// foundation_additions_test.cpp: what AppToolbox adds to bundles, data, the file manager,
// threads and user defaults, sent by message as a host sends it.
#include <AppToolbox/NSCollectionAdditions.h>
#include <AppToolbox/NSFoundationAdditions.h>

#include <chrono>

#include "ToolboxTest.hpp"
#include "testsupport/cf.h"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::textOf;

namespace {

// Each test gets its own scratch folder and an autorelease pool that lives from SetUp to TearDown,
// so objects made during the test stay usable until its last check.
class FoundationAdditions : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Declared after scratch, so scratch is already built when this initializer reads its path; the
  // expected paths below are all built on this resolved form.
  std::string dir = realPath(scratch.path());
  void SetUp() override {
    (void)bundle();
    pool_ = NSAutoreleasePool::alloc()->init();
  }
  // TearDown also runs after a failed ASSERT, so the pool is drained even when a test stops early.
  void TearDown() override { pool_->drain(); }
  static NSString *s(const std::string &utf8) { return NSString::stringWithUTF8String_(utf8.c_str()); }

 private:
  NSAutoreleasePool *pool_ = nullptr;
};

// directoryPath is the folder holding the bundle, and neighborPath_ joins a name onto that folder.
// identifiedName gives the CFBundleIdentifier when the Info.plist has one, and otherwise the
// bundle's name without its extension.
TEST_F(FoundationAdditions, PathsBesideABundleAndItsName) {
  // Only the Contents folders are made, so X.bundle has no Info.plist and its name must come from
  // the path.
  for (const char *b : {"/A/B/X.bundle/Contents", "/A/B/Y.bundle/Contents"}) testsupport::makeDirs(dir + b);
  testsupport::writeFile(dir + "/A/B/Y.bundle/Contents/Info.plist",
                         "<plist><dict><key>CFBundleIdentifier</key><string>test.y</string></dict></plist>");
  NSBundle *x = NSBundle::bundleWithPath_(s(dir + "/A/B/X.bundle"));
  NSBundle *y = NSBundle::bundleWithPath_(s(dir + "/A/B/Y.bundle"));
  ASSERT_TRUE(x && y);
  EXPECT_EQ(textOf(directoryPath(x)), dir + "/A/B");
  EXPECT_EQ(textOf(neighborPath_(x, s("Z"))), dir + "/A/B/Z");
  // A nil name gives nil, which textOf shows as "<null>".
  EXPECT_EQ(textOf(neighborPath_(x, nullptr)), "<null>");
  EXPECT_EQ(textOf(identifiedName(x)), "X");
  EXPECT_EQ(textOf(identifiedName(y)), "test.y");
}

TEST_F(FoundationAdditions, DataOfPropertyListsAndDroppedHeads) {
  NSDictionary *plist = NSDictionary::dictionaryWithPairs(
      {{CFSTR("name"), CFSTR("value")}, {CFSTR("list"), NSArray::arrayWithObjects_({CFSTR("a"), CFSTR("b")})}});
  // The class receives the message, and the result is an instance of that class, as the mutable
  // case below checks.
  NSData *xml = dataWithPropertyList_(NSData::class_(), plist);
  ASSERT_TRUE(xml);
  NSDictionary *back = dictionaryWithXMLData_(NSDictionary::class_(), xml);
  EXPECT_TRUE(back && back->isEqualToDictionary_(plist));
  EXPECT_TRUE(dataWithPropertyList_(NSMutableData::class_(), plist)->isKindOfClass(NSMutableData::class_()));
  // Nil input and an object that is no property list both give nil rather than empty data.
  EXPECT_FALSE(dataWithPropertyList_(NSData::class_(), nullptr));
  EXPECT_FALSE(dataWithPropertyList_(NSData::class_(), NSBundle::mainBundle()));  // not a property list

  struct Case {
    NSUInteger count;
    std::string left;
  } cases[] = {{3, "\x04\x05"}, {5, ""}, {9, ""}, {0, "\x01\x02\x03\x04\x05"}};
  for (const Case &c : cases) {
    // Fresh data for each case, since deleteHead_ changes the data in place.
    NSMutableData *d = NSMutableData::dataWithBytes_length_("\x01\x02\x03\x04\x05", 5);
    deleteHead_(d, c.count);
    EXPECT_EQ(std::string(static_cast<const char *>(d->bytes()), d->length()), c.left) << c.count;
  }
  // Dropping a head from empty data leaves it empty.
  NSMutableData *empty = NSMutableData::dataWithBytes_length_("", 0);
  deleteHead_(empty, 3);
  EXPECT_EQ(empty->length(), 0u);
}

// State handed to visit through the userdata pointer; seen records each subpath in the order the
// walk delivers them.
struct Walk {
  std::vector<std::string> seen;
  int stopAfter = -1;        // answer 0 at this call (0-based); -1 never
  std::string removeFirst;   // a file the first call removes
};

SInt32 visit(NSString *base, NSString *subpath, void *userdata) {
  auto *w = static_cast<Walk *>(userdata);
  // Only on the first call, a file is deleted from disk to show that the walk does not reread the
  // folder after it has started.
  if (w->seen.empty() && !w->removeFirst.empty()) unlink((textOf(base) + "/" + w->removeFirst).c_str());
  w->seen.push_back(textOf(subpath));
  // The return value is whether to go on. With stopAfter 0, the first call sees size 1, so 1 - 1
  // == 0 and the walk stops after one item.
  return int(w->seen.size()) - 1 == w->stopAfter ? 0 : 1;
}

TEST_F(FoundationAdditions, SubpathWalk) {
  testsupport::makeDirs(dir + "/top/sub");
  for (const char *f : {"/top/a", "/top/sub/b", "/top/z"}) testsupport::writeFile(dir + f, "x");
  NSFileManager *fm = NSFileManager::defaultManager();
  Walk all;
  all.removeFirst = "z";  // the listing was taken before: z is still visited
  enumerateSubpathsAtPath_withFunction_userdata_(fm, s(dir + "/top"), visit, &all);
  // Subpaths are relative to the start folder, and a folder's contents follow the folder itself.
  EXPECT_EQ(all.seen, (std::vector<std::string>{"a", "sub", "sub/b", "z"}));
  Walk first;
  first.stopAfter = 0;
  enumerateSubpathsAtPath_withFunction_userdata_(fm, s(dir + "/top"), visit, &first);
  EXPECT_EQ(first.seen.size(), 1u);
  Walk none;
  // A nil function, a nil path and a missing folder each end the walk without a single call.
  enumerateSubpathsAtPath_withFunction_userdata_(fm, s(dir + "/top"), nullptr, &none);
  enumerateSubpathsAtPath_withFunction_userdata_(fm, nullptr, visit, &none);
  enumerateSubpathsAtPath_withFunction_userdata_(fm, s(dir + "/missing"), visit, &none);
  EXPECT_TRUE(none.seen.empty());
}

TEST_F(FoundationAdditions, SleepForTimeInterval) {
  auto start = std::chrono::steady_clock::now();
  sleepForTimeInterval_(NSThread::class_(), 0.05);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  start = std::chrono::steady_clock::now();
  // A negative interval returns at once; the one-second bound only leaves room for a slow machine.
  sleepForTimeInterval_(NSThread::class_(), -5);  // a moment in the past: at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(FoundationAdditions, UserDefaultsForms) {
  // HOME points at the scratch folder, and the shared defaults are reset so that a new instance is
  // built under it.
  ScopedEnv home("HOME", dir.c_str());
  NSUserDefaults::resetStandardUserDefaults();
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // The preferences file is named after the running executable and lies in Library/Preferences
  // under HOME.
  std::string file = dir + "/Library/Preferences/" +
                     std::filesystem::path(realPath("/proc/self/exe")).filename().string() + ".plist";

  // Clearing defaults that hold nothing still writes them.
  removeAllObject(defaults);
  EXPECT_TRUE(testsupport::exists(file));

  // A mutable string inside the array lets the test show that changing an element of the copy
  // leaves the stored value alone.
  defaults->setObject_forKey_(NSArray::arrayWithObjects_({NSMutableString::stringWithUTF8String_("one")}), s("list"));
  defaults->setObject_forKey_(NSDictionary::dictionaryWithPairs({{CFSTR("k"), CFSTR("v")}}), s("table"));
  defaults->setObject_forKey_(CFSTR("words"), s("string"));  // boolForKey: NO (not Y, T or a digit)
  defaults->setBool_forKey_(YES, s("on"));

  // mutableArrayForKey_ returns a copy that goes down into the elements. Neither the appended text
  // nor the added element reaches the stored array.
  NSMutableArray *list = mutableArrayForKey_(defaults, s("list"));
  ASSERT_EQ(list->count(), 1u);
  static_cast<NSMutableString *>(list->objectAtIndex_(0))->appendString_(CFSTR(" changed"));
  list->addObject_(CFSTR("two"));
  EXPECT_EQ(textOf(static_cast<NSString *>(defaults->arrayForKey_(s("list"))->objectAtIndex_(0))), "one");
  EXPECT_EQ(defaults->arrayForKey_(s("list"))->count(), 1u);
  NSMutableDictionary *table = mutableDictionaryForKey_(defaults, s("table"));
  table->setObject_forKey_(CFSTR("w"), CFSTR("k"));
  EXPECT_EQ(textOf(static_cast<NSString *>(defaults->dictionaryForKey_(s("table"))->objectForKey_(CFSTR("k")))), "v");
  // A value of another type, a missing key and a nil key each give an empty but non-nil container,
  // so callers can add to it without a check.
  for (NSString *key : {s("string"), s("missing"), static_cast<NSString *>(nullptr)}) {
    NSMutableArray *a = mutableArrayForKey_(defaults, key);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->count(), 0u);
    NSMutableDictionary *d = mutableDictionaryForKey_(defaults, key);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count(), 0u);
  }
  // 1 for YES, and 0 both for a missing key and for a string that boolForKey reads as NO.
  EXPECT_EQ(cellStateForBoolKey_(defaults, s("on")), 1);
  EXPECT_EQ(cellStateForBoolKey_(defaults, s("missing")), 0);
  EXPECT_EQ(cellStateForBoolKey_(defaults, s("string")), 0);

  // After clearing, no value is left in memory, and the file on disk holds an empty dictionary.
  removeAllObject(defaults);
  EXPECT_FALSE(defaults->objectForKey_(s("list")));
  NSDictionary *onDisk = NSDictionary::dictionaryWithContentsOfFile_(s(file));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(onDisk->count(), 0u);
  // Dropping the shared instance keeps later tests from using defaults that point at this scratch
  // folder.
  NSUserDefaults::resetStandardUserDefaults();
}

}  // namespace

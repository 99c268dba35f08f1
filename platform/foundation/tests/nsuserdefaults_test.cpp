// nsuserdefaults_test.cpp: user defaults in a scratch home: the getters over every stored
// type, the search list (the argument domain through a child program), the file on disk,
// writers in two processes, damaged files, refused values, a missing Preferences folder and
// the lock.
#include <Foundation/Foundation.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/cf.h"
#include "testsupport/support.h"

namespace {

using ps::CFRef;
using testsupport::cfString;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::textOf;

const std::string kProbe = std::string(PS_TEST_BIN_DIR) + "/defaults_probe";

// Reads the /proc/self/exe link and keeps what follows the last slash; the application's defaults
// file and its lock file are both named after this result, as appFile and the lock test show.
std::string exeName() {
  char buf[PATH_MAX];
  // readlink adds no terminating NUL, so the returned length sizes the string; on failure n is -1
  // and the path is empty.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? size_t(n) : 0);
  // With an empty path rfind gives npos, npos + 1 wraps to 0, and the empty string comes back
  // whole.
  return p.substr(p.rfind('/') + 1);
}

// A property list from its XML text (NULL when it does not read).
CFRef<CFPropertyListRef> plistOf(const std::string &xml) {
  return CFRef<CFPropertyListRef>(
      CFPropertyListCreateFromXMLData(nullptr, testsupport::cfData(xml).get(), kCFPropertyListImmutable, nullptr));
}

// Builds the files the tests place on disk.
std::string xmlOf(CFPropertyListRef p) {
  CFRef<CFDataRef> d(CFPropertyListCreateXMLData(nullptr, p));
  return d ? std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), size_t(CFDataGetLength(d))) : "";
}

// Each number keeps the CFNumber type it was made with (long long or double), so CFEqual against
// values read back from files compares like with like.
CFRef<CFNumberRef> num(long long v) { return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberLongLongType, &v)); }
CFRef<CFNumberRef> real(double v) { return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberDoubleType, &v)); }

// A dictionary from string keys and values.
CFRef<CFDictionaryRef> dict(std::initializer_list<std::pair<const char *, CFTypeRef>> entries) {
  // The CF type callbacks retain keys and values, so the caller's temporaries may be released once
  // the dictionary is built.
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (auto &[k, v] : entries) CFDictionarySetValue(d, cfString(k).get(), v);
  return CFRef<CFDictionaryRef>(d);
}

// Only the permission bits are returned, so the file-type bits do not disturb comparisons such as
// 0700.
mode_t modeOf(const std::string &p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets its own scratch home with HOME pointed at it, so the Preferences folder, the
// application file and the lock all live under the scratch folder.
class UserDefaultsTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Members initialize in declaration order: scratch first, then home, prefs and appFile, each
  // built from the one before.
  std::string home = scratch.sub("home");
  std::string prefs = home + "/Library/Preferences";
  std::string appFile = prefs + "/" + exeName() + ".plist";
  // Held by pointer so HOME can be set in SetUp, after the home folder has been made.
  std::unique_ptr<ScopedEnv> env;
  uintptr_t pool = 0;

  // The shared object is reset after HOME changes, so the next standardUserDefaults call reads
  // under the scratch home; the pool catches objects the getters hand back.
  void SetUp() override {
    testsupport::makeDirs(home);
    env = std::make_unique<ScopedEnv>("HOME", home.c_str());
    NSUserDefaults::resetStandardUserDefaults();
    pool = PSAutoreleasePoolPush();
  }
  void TearDown() override {
    // The pool is popped before the shared object is reset, the reverse of SetUp's order.
    PSAutoreleasePoolPop(pool);
    NSUserDefaults::resetStandardUserDefaults();
  }
  NSUserDefaults *defaults() { return NSUserDefaults::standardUserDefaults(); }
  // A new shared object, which reads the files again.
  NSUserDefaults *fresh() {
    NSUserDefaults::resetStandardUserDefaults();
    return defaults();
  }
  // The application's file as this process would read it, or NULL.
  CFRef<CFPropertyListRef> appFileContents() { return plistOf(testsupport::readIfExists(appFile)); }
};

// Each case stores one value under its own name and checks every typed getter against its row: the
// text "42.5" gives integer 42, double 42.5 and YES, while "hello" gives 0, 0.0 and NO.
TEST_F(UserDefaultsTest, GettersAnswerForEveryStoredType) {
  CFRef<CFDataRef> data = testsupport::cfData("\x01\x02");
  const void *items[] = {CFSTR("a")};
  CFRef<CFArrayRef> array(CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks));
  CFRef<CFDictionaryRef> dictionary = dict({{"k", CFSTR("v")}});
  CFRef<CFDateRef> date(CFDateCreate(nullptr, 1000.0));
  CFRef<CFNumberRef> seven = num(7), zero = num(0), negative = real(-2.5);
  enum Kind { kOther, kString, kArray, kDict, kData };
  struct Case {
    const char *name;
    CFTypeRef value;
    Kind kind;
    const char *string;  // stringForKey:, nullptr for nil
    long integer;
    double real;
    BOOL boolean;
  };
  // The "missing" row passes a null value, after which objectForKey is expected to answer nil.
  const Case cases[] = {
      {"text", CFSTR("hello"), kString, "hello", 0, 0, NO},
      {"numeric text", CFSTR("42.5"), kString, "42.5", 42, 42.5, YES},
      {"integer", seven.get(), kOther, "7", 7, 7, YES},
      {"zero", zero.get(), kOther, "0", 0, 0, NO},
      {"real", negative.get(), kOther, "-2.5", -2, -2.5, YES},
      {"true", kCFBooleanTrue, kOther, "1", 1, 1, YES},
      {"false", kCFBooleanFalse, kOther, "0", 0, 0, NO},
      {"data", data.get(), kData, nullptr, 0, 0, NO},
      {"array", array.get(), kArray, nullptr, 0, 0, NO},
      {"dictionary", dictionary.get(), kDict, nullptr, 0, 0, NO},
      {"date", date.get(), kOther, nullptr, 0, 0, NO},
      {"missing", nullptr, kOther, nullptr, 0, 0, NO},
  };
  NSUserDefaults *d = defaults();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CFRef<CFStringRef> key = cfString(c.name);
    d->setObject_forKey_(static_cast<const NSObject *>(c.value), key.get());
    id got = d->objectForKey_(key.get());
    // Present values are compared with CFEqual, not by pointer, because the stored value is a copy
    // (see StoredValuesAreCopies).
    EXPECT_TRUE(c.value ? got && CFEqual(got, c.value) : got == nil);
    NSString *s = d->stringForKey_(key.get());
    EXPECT_EQ(s ? textOf(s) : "(nil)", c.string ? c.string : "(nil)");
    EXPECT_EQ(d->integerForKey_(key.get()), c.integer);
    EXPECT_DOUBLE_EQ(d->doubleForKey_(key.get()), c.real);
    // The float getter is checked against the double expectation narrowed to float, so -2.5 and
    // 42.5 must come through exactly.
    EXPECT_FLOAT_EQ(d->floatForKey_(key.get()), float(c.real));
    EXPECT_EQ(d->boolForKey_(key.get()), c.boolean);
    EXPECT_EQ(d->arrayForKey_(key.get()) != nil, c.kind == kArray);
    EXPECT_EQ(d->dictionaryForKey_(key.get()) != nil, c.kind == kDict);
    EXPECT_EQ(d->dataForKey_(key.get()) != nil, c.kind == kData);
  }
  // A null key gives nil and NO instead of throwing.
  EXPECT_EQ(d->objectForKey_(nullptr), nil);
  EXPECT_EQ(d->boolForKey_(nullptr), NO);
}

TEST_F(UserDefaultsTest, BoolForKeyReadsStringsAsBoolValueDoes) {
  // Leading blanks and signs are read as numbers ("  7" and "-1" are YES, "00" is NO); the empty
  // string, "false" and unrecognized words are NO.
  const std::pair<const char *, BOOL> cases[] = {
      {"YES", YES}, {"yes", YES}, {"Y", YES}, {"true", YES}, {"1", YES},   {"  7", YES},  {"-1", YES},
      {"NO", NO},   {"no", NO},   {"0", NO},  {"00", NO},    {"", NO},     {"false", NO}, {"maybe", NO},
  };
  NSUserDefaults *d = defaults();
  for (auto &[text, expected] : cases) {
    // One key is overwritten on each pass, so each check sees only the latest string.
    d->setObject_forKey_(cfString(text).get(), CFSTR("flag"));
    EXPECT_EQ(d->boolForKey_(CFSTR("flag")), expected) << '"' << text << '"';
  }
}

// The values go to the file and are read back through a new shared object: LONG_MIN tests the
// integer range, 0.1 a double with no exact binary form, and 1.25f a float.
TEST_F(UserDefaultsTest, ScalarSettersKeepTheirValuesThroughTheFile) {
  NSUserDefaults *d = defaults();
  d->setBool_forKey_(YES, CFSTR("b"));
  d->setInteger_forKey_(LONG_MIN, CFSTR("i"));
  d->setFloat_forKey_(1.25f, CFSTR("f"));
  d->setDouble_forKey_(0.1, CFSTR("d"));
  ASSERT_TRUE(d->synchronize());
  d = fresh();
  // The Boolean must come back as the kCFBooleanTrue singleton itself, so it is compared by
  // pointer.
  EXPECT_EQ(static_cast<CFTypeRef>(d->objectForKey_(CFSTR("b"))), static_cast<CFTypeRef>(kCFBooleanTrue));
  EXPECT_EQ(d->integerForKey_(CFSTR("i")), LONG_MIN);
  EXPECT_EQ(d->floatForKey_(CFSTR("f")), 1.25f);
  EXPECT_EQ(d->doubleForKey_(CFSTR("d")), 0.1);
}

// Argument > application > global > registration, with the argument domain read from the
// command line of a child program.
TEST_F(UserDefaultsTest, SearchListPrecedence) {
  testsupport::makeDirs(prefs);
  // The child's application file is named for the probe program, not for this test binary.
  testsupport::writeFile(prefs + "/defaults_probe.plist",
                         xmlOf(dict({{"A", CFSTR("app")}, {"B", CFSTR("app")}}).get()));
  testsupport::writeFile(prefs + "/.GlobalPreferences.plist",
                         xmlOf(dict({{"A", CFSTR("global")}, {"B", CFSTR("global")}, {"C", CFSTR("global")}}).get()));
  // After "print" and the keys to show, "-Key value" pairs form the argument domain: "(x, y)"
  // reads as an array, the XML integer as 5, and "two words" stays one string; "-Dangling" has no
  // value and appears nowhere in the expected answer.
  testsupport::ProgramRun run = testsupport::runProgram(
      {kProbe, "print", "A", "B", "C", "D", "Arr", "Num", "Text", "-A", "argument", "-Arr", "(x, y)", "-Num",
       "<integer>5</integer>", "-Text", "two words", "-Dangling"},
      {{"HOME", home.c_str()}});
  ASSERT_EQ(run.status, 0) << run;
  const void *xy[] = {CFSTR("x"), CFSTR("y")};
  CFRef<CFArrayRef> arr(CFArrayCreate(nullptr, xy, 2, &kCFTypeArrayCallBacks));
  // D is in no file and no argument, so "registration" can only come from the registration domain.
  CFRef<CFDictionaryRef> expected = dict({{"A", CFSTR("argument")},
                                          {"B", CFSTR("app")},
                                          {"C", CFSTR("global")},
                                          {"D", CFSTR("registration")},
                                          {"Arr", arr.get()},
                                          {"Num", num(5).get()},
                                          {"Text", CFSTR("two words")}});
  // The child prints its answers as a property list on standard output.
  CFRef<CFPropertyListRef> got = plistOf(run.out);
  ASSERT_TRUE(got) << run;
  EXPECT_TRUE(CFEqual(got.get(), expected.get())) << run.out;

  // The same order in this process's merged view (no arguments of its own here).
  testsupport::writeFile(appFile, xmlOf(dict({{"B", CFSTR("app")}}).get()));
  NSUserDefaults *d = fresh();
  // B is also registered, but the application value wins.
  d->registerDefaults_(dict({{"B", CFSTR("registration")}, {"D", CFSTR("registration")}}).get());
  NSDictionary *all = d->dictionaryRepresentation();
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFDictionaryGetValue(all, CFSTR("B")))), "app");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFDictionaryGetValue(all, CFSTR("C")))), "global");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFDictionaryGetValue(all, CFSTR("D")))), "registration");
  d->removeObjectForKey_(CFSTR("B"));  // the global value shows through
  EXPECT_EQ(textOf(d->stringForKey_(CFSTR("B"))), "global");
}

TEST_F(UserDefaultsTest, SynchronizeWritesTheFileAndKeepsOtherProcessesChanges) {
  NSUserDefaults *d = defaults();
  d->setObject_forKey_(CFSTR("kept"), CFSTR("mine"));
  d->setObject_forKey_(CFSTR("gone"), CFSTR("removed"));
  d->removeObjectForKey_(CFSTR("removed"));
  EXPECT_FALSE(testsupport::exists(prefs));  // nothing is written before synchronize
  ASSERT_TRUE(d->synchronize());
  // The save creates the folder as 0700 and the file as 0600.
  EXPECT_EQ(modeOf(prefs), 0700u);
  EXPECT_EQ(modeOf(appFile), 0600u);
  EXPECT_TRUE(CFEqual(appFileContents().get(), dict({{"mine", CFSTR("kept")}}).get())) << testsupport::readIfExists(appFile);

  // Another process saves a key and changes ours; this one removes a key of the file and sets
  // another. Only its own changes go on top of what the file holds by then.
  testsupport::writeFile(appFile, xmlOf(dict({{"mine", CFSTR("changed elsewhere")},
                                              {"theirs", CFSTR("new")},
                                              {"old", CFSTR("x")}}).get()));
  d->setInteger_forKey_(3, CFSTR("count"));
  d->removeObjectForKey_(CFSTR("old"));
  // The save reads the file again and applies only this process's pending changes: "mine" keeps
  // the other writer's text, "old" is removed, and "count" (3) is added.
  ASSERT_TRUE(d->synchronize());
  CFRef<CFDictionaryRef> expected =
      dict({{"mine", CFSTR("changed elsewhere")}, {"theirs", CFSTR("new")}, {"count", num(3).get()}});
  EXPECT_TRUE(CFEqual(appFileContents().get(), expected.get())) << testsupport::readIfExists(appFile);
  EXPECT_EQ(textOf(d->stringForKey_(CFSTR("theirs"))), "new");  // and this process sees theirs
  // The domain named after this program is the application domain and equals what was just saved.
  EXPECT_TRUE(CFEqual(d->persistentDomainForName_(cfString(exeName()).get()), expected.get()));

  // Without changes, synchronize reads what others saved.
  testsupport::writeFile(appFile, xmlOf(dict({{"mine", CFSTR("third")}}).get()));
  // With nothing pending, synchronize only rereads, so "count" vanishes along with the file's
  // copy.
  ASSERT_TRUE(d->synchronize());
  EXPECT_EQ(textOf(d->stringForKey_(CFSTR("mine"))), "third");
  EXPECT_EQ(d->objectForKey_(CFSTR("count")), nil);

  // Other domains by name; names that are no file in the Preferences folder give nil.
  testsupport::writeFile(prefs + "/com.example.other.plist", xmlOf(dict({{"k", CFSTR("v")}}).get()));
  EXPECT_TRUE(CFEqual(d->persistentDomainForName_(CFSTR("com.example.other")), dict({{"k", CFSTR("v")}}).get()));
  // Names that climb out of the folder, already carry the .plist suffix, or are empty give nil, as
  // does a null name.
  for (const char *name : {"missing", "../Preferences/com.example.other", ".GlobalPreferences.plist", ""})
    EXPECT_EQ(d->persistentDomainForName_(cfString(name).get()), nil) << name;
  EXPECT_EQ(d->persistentDomainForName_(nullptr), nil);
}

// The probe sets a value and exits with the change still pending; the file must hold it
// afterwards.
TEST_F(UserDefaultsTest, ChangesStillWaitingAtExitAreWritten) {
  testsupport::ProgramRun run =
      testsupport::runProgram({kProbe, "set-and-exit", "late", "value"}, {{"HOME", home.c_str()}});
  ASSERT_EQ(run.status, 0) << run;
  EXPECT_TRUE(CFEqual(plistOf(testsupport::readIfExists(prefs + "/defaults_probe.plist")).get(),
                      dict({{"late", CFSTR("value")}}).get()));
}

// Both children start before either is waited on, so they save concurrently; each writes 25 keys
// with its own prefix, and Library is removed each round so the folder is made again.
TEST_F(UserDefaultsTest, WritersInTwoProcessesKeepEachOthersKeys) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    testsupport::removeTree(home + "/Library");
    testsupport::Child a({kProbe, "set", "a", "25"}, {{"HOME", home.c_str()}});
    testsupport::Child b({kProbe, "set", "b", "25"}, {{"HOME", home.c_str()}});
    testsupport::ProgramRun ra = a.wait(), rb = b.wait();
    ASSERT_EQ(ra.status, 0) << ra;
    ASSERT_EQ(rb.status, 0) << rb;
    CFRef<CFPropertyListRef> file = plistOf(testsupport::readFile(prefs + "/defaults_probe.plist"));
    ASSERT_TRUE(file && CFGetTypeID(file) == CFDictionaryGetTypeID());
    auto d = static_cast<CFDictionaryRef>(file.get());
    // 50 = 25 keys from each writer, so neither save dropped the other's keys.
    EXPECT_EQ(CFDictionaryGetCount(d), 50);
    for (const char *prefix : {"a", "b"})
      for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(CFDictionaryContainsKey(d, cfString(prefix + std::to_string(i)).get())) << prefix << i;
  }
}

TEST_F(UserDefaultsTest, DamagedFileReadsEmptyAndIsKeptAsideBeforeTheFirstSave) {
  // A text that is no property list, a valid list whose root is a string rather than a dictionary,
  // and XML cut short (a key without a value, the dictionary unclosed).
  const std::string cases[] = {"not a property list <<<", xmlOf(CFSTR("a string root")),
                               "<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>"};
  for (const std::string &damaged : cases) {
    SCOPED_TRACE(damaged);
    testsupport::makeDirs(prefs);
    // An older leftover copy must be replaced by the new damaged text.
    testsupport::writeFile(appFile + ".damaged", "an older damaged file");
    testsupport::writeFile(appFile, damaged);
    NSUserDefaults *d = fresh();
    // A damaged file reads as an empty domain.
    EXPECT_EQ(CFDictionaryGetCount(d->persistentDomainForName_(cfString(exeName()).get())), 0);
    d->setObject_forKey_(CFSTR("v"), CFSTR("k"));
    BOOL ok = NO;
    std::string log = testsupport::captureStderr([&] { ok = d->synchronize(); });
    ASSERT_TRUE(ok);
    // The damaged text is kept aside verbatim, replacing the older copy.
    EXPECT_EQ(testsupport::readFile(appFile + ".damaged"), damaged);
    EXPECT_TRUE(CFEqual(appFileContents().get(), dict({{"k", CFSTR("v")}}).get()));
    EXPECT_NE(log.find(".damaged"), std::string::npos) << log;
    d->setObject_forKey_(CFSTR("w"), CFSTR("k2"));
    log = testsupport::captureStderr([&] { ok = d->synchronize(); });
    EXPECT_TRUE(ok);
    // A second save on the same object writes nothing to standard error and leaves the kept copy
    // unchanged.
    EXPECT_EQ(log, "");  // said once
    EXPECT_EQ(testsupport::readFile(appFile + ".damaged"), damaged);
  }
}

// Each refused value must throw, both from the direct call and from a message send, and the
// earlier "before" value must stay.
TEST_F(UserDefaultsTest, ValuesThatAreNoPropertyListsAreRefused) {
  CFRef<CFURLRef> url(CFURLCreateWithString(nullptr, CFSTR("file:///tmp"), nullptr));
  const void *withNull[] = {CFSTR("a"), kCFNull};
  CFRef<CFArrayRef> arrayWithNull(CFArrayCreate(nullptr, withNull, 2, &kCFTypeArrayCallBacks));
  CFRef<CFNumberRef> one = num(1);
  const void *numberKey[] = {one.get()};
  const void *value[] = {CFSTR("v")};
  CFRef<CFDictionaryRef> dictWithNumberKey(
      CFDictionaryCreate(nullptr, numberKey, value, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFRef<CFTypeRef> uid(PSKeyedArchiverUIDCreate(nullptr, 3));
  // 0xD800 is a high surrogate with no low surrogate after it.
  const UniChar lone[] = {'a', 0xD800};
  CFRef<CFStringRef> unpaired(CFStringCreateWithCharacters(nullptr, lone, 2));
  CFRef<CFDateRef> endless(CFDateCreate(nullptr, 1e300));
  CFRef<CFMutableArrayRef> cycle(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // The array holds itself, so the property-list check has to stop rather than recurse forever.
  CFArrayAppendValue(cycle.get(), cycle.get());
  const std::pair<const char *, CFTypeRef> cases[] = {
      {"null", kCFNull},          {"URL", url.get()},       {"array holding null", arrayWithNull.get()},
      {"number key", dictWithNumberKey.get()}, {"archive UID", uid.get()}, {"unpaired surrogate", unpaired.get()},
      {"date beyond the XML form", endless.get()}, {"cycle", cycle.get()},
  };
  NSUserDefaults *d = defaults();
  d->setObject_forKey_(CFSTR("before"), CFSTR("key"));
  for (auto &[name, v] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(d->setObject_forKey_(static_cast<const NSObject *>(v), CFSTR("key")), NSException);
    EXPECT_THROW(ps::send<void>(d, "setObject:forKey:", ps::obj(v), static_cast<const NSString *>(CFSTR("key"))),
                 NSException);
    EXPECT_EQ(textOf(d->stringForKey_(CFSTR("key"))), "before");
  }
  // Emptying the array breaks the self-reference so it can be freed when the CFRef lets go of it.
  CFArrayRemoveAllValues(cycle.get());
  // None of the refused values reached the pending changes; only key = "before" is saved.
  EXPECT_TRUE(d->synchronize());
  EXPECT_TRUE(CFEqual(appFileContents().get(), dict({{"key", CFSTR("before")}}).get()));
}

TEST_F(UserDefaultsTest, StoredValuesAreCopies) {
  CFRef<CFMutableStringRef> text(CFStringCreateMutable(nullptr, 0));
  CFStringAppend(text.get(), CFSTR("first"));
  NSUserDefaults *d = defaults();
  d->setObject_forKey_(text.get(), CFSTR("k"));
  // The mutable source is changed after the set; the answer stays "first".
  CFStringAppend(text.get(), CFSTR(" changed"));
  EXPECT_EQ(textOf(d->stringForKey_(CFSTR("k"))), "first");
}

// A plain file stands where the Preferences folder belongs, so the save fails; the value stays in
// memory and pending, and once the file is removed the next save writes it.
TEST_F(UserDefaultsTest, NoPreferencesFolderMeansNoAndNothingLost) {
  testsupport::makeDirs(home + "/Library");
  testsupport::writeFile(prefs, "a file where the folder should be");
  NSUserDefaults *d = defaults();
  d->setObject_forKey_(CFSTR("v"), CFSTR("k"));
  EXPECT_FALSE(d->synchronize());
  EXPECT_EQ(textOf(d->stringForKey_(CFSTR("k"))), "v");
  ASSERT_EQ(unlink(prefs.c_str()), 0);
  ASSERT_TRUE(d->synchronize());  // the change waited
  EXPECT_TRUE(CFEqual(appFileContents().get(), dict({{"k", CFSTR("v")}}).get()));
}

TEST_F(UserDefaultsTest, FileThatCannotBeReadIsNeverReplaced) {
  testsupport::makeDirs(prefs);
  {
    SCOPED_TRACE("a FIFO at the file's name: not read (nor waited on), not replaced");
    // A FIFO at the file's name: the save must neither block opening it nor replace it.
    ASSERT_EQ(mkfifo(appFile.c_str(), 0600), 0);
    NSUserDefaults *d = fresh();
    d->setObject_forKey_(CFSTR("v"), CFSTR("k"));
    EXPECT_FALSE(d->synchronize());
    struct stat st;
    ASSERT_EQ(lstat(appFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(textOf(d->stringForKey_(CFSTR("k"))), "v");
    // Removed so the next part starts without the FIFO.
    ASSERT_EQ(unlink(appFile.c_str()), 0);
  }
  if (geteuid() != 0) {  // the administrator reads any file
    SCOPED_TRACE("a file this user may not read");
    testsupport::writeFile(appFile, xmlOf(dict({{"secret", CFSTR("kept")}}).get()));
    // With mode 0 the file cannot be read, so the save fails instead of writing a file holding
    // only this process's key.
    ASSERT_EQ(chmod(appFile.c_str(), 0), 0);
    NSUserDefaults *d = fresh();
    d->setObject_forKey_(CFSTR("v"), CFSTR("k"));
    EXPECT_FALSE(d->synchronize());
    ASSERT_EQ(chmod(appFile.c_str(), 0600), 0);
    ASSERT_TRUE(d->synchronize());
    // Once access returns, the save merges the file's "secret" with the pending "k".
    EXPECT_TRUE(CFEqual(appFileContents().get(), dict({{"secret", CFSTR("kept")}, {"k", CFSTR("v")}}).get()));
  }
}

TEST_F(UserDefaultsTest, TheLockIsWaitedForBoundedlyAndNeverThroughALink) {
  // The wait for the lock is bounded at 0.3 seconds through the environment; the check below
  // allows 0.25 for timer slack.
  ScopedEnv timeout("PLATFORM_DEFAULTS_LOCK_TIMEOUT", "0.3");
  testsupport::makeDirs(prefs);
  std::string lockPath = prefs + "/." + exeName() + ".plist.lock";
  int held = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // A flock taken through a separate open of the file conflicts even within this process, so the
  // save must wait for it.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  NSUserDefaults *d = fresh();
  d->setObject_forKey_(CFSTR("v"), CFSTR("k"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(d->synchronize());
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.25);
  EXPECT_FALSE(testsupport::exists(appFile));
  // Closing the descriptor releases the flock, so the next save gets the lock.
  close(held);
  ASSERT_TRUE(d->synchronize());

  ASSERT_EQ(unlink(lockPath.c_str()), 0);
  // The lock name now points through a symbolic link to a path that does not exist; the save must
  // refuse rather than create the target.
  ASSERT_EQ(symlink((scratch.path() + "/elsewhere").c_str(), lockPath.c_str()), 0);
  d->setObject_forKey_(CFSTR("w"), CFSTR("k"));
  EXPECT_FALSE(d->synchronize());
  EXPECT_FALSE(testsupport::exists(scratch.path() + "/elsewhere"));
  EXPECT_EQ(textOf(d->stringForKey_(CFSTR("k"))), "w");
}

// C++ calls and message sends must reach the same shared object and the same stored values.
TEST_F(UserDefaultsTest, SharedObjectAnswersByMessage) {
  NSUserDefaults *d = defaults();
  EXPECT_EQ(d, NSUserDefaults::standardUserDefaults());
  EXPECT_EQ(ps::send<NSUserDefaults *>(NSUserDefaults::class_(), "standardUserDefaults"), d);
  ps::send<void>(d, "setInteger:forKey:", NSInteger(9), static_cast<const NSString *>(CFSTR("n")));
  EXPECT_EQ(ps::send<NSInteger>(d, "integerForKey:", static_cast<const NSString *>(CFSTR("n"))), 9);
  EXPECT_EQ(ps::send<BOOL>(d, "synchronize"), YES);
}

}  // namespace

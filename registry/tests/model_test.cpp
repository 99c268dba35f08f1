// model_test.cpp: the record model, the validity rules, loading and saving the root, and the
// platform utilities, through the loaded bundle.
#include "ledger_support.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.hpp>
#include <CoreServices/CoreServices.h>
#include "testsupport/cf.h"

using namespace ledgertest;
using ps::CFRef;
using testsupport::cfString;

namespace {

// Builds a CFNumber for a test value, stored as a signed 32-bit number when it fits and as a
// 64-bit one otherwise, so cases can hand the code values a record field cannot hold: 5000000000
// is above INT32_MAX (2147483647) and so is stored as kCFNumberSInt64Type.
CFRef<CFNumberRef> longNumber(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) {
    int32_t x = static_cast<int32_t>(v);
    return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &x));
  }
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &v));
}


// The CF type callbacks make the dictionary retain its keys and values; the returned CFRef owns
// the dictionary and releases it.
CFRef<CFMutableDictionaryRef> newDict() {
  return CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// A record dictionary with the five keys; pass nullptr to leave one out.
CFRef<CFMutableDictionaryRef> recordDict(CFTypeRef name, CFTypeRef region, CFTypeRef language, CFTypeRef version,
                                         CFTypeRef information) {
  auto d = newDict();
  const std::pair<const char *, CFTypeRef> kv[] = {
      {"name", name}, {"region", region}, {"language", language}, {"version", version}, {"information", information}};
  // Null entries are skipped, so a left-out key is absent from the dictionary rather than present
  // with a null value.
  for (const auto &p : kv)
    if (p.second) CFDictionarySetValue(d, cfString(p.first), p.second);
  return d;
}

// Reads a number as a signed 32-bit value; a null or non-number fails the current test and yields
// 0, so later checks compare against 0 instead of reading garbage.
int32_t numberValue(CFTypeRef n) {
  int32_t v = 0;
  EXPECT_TRUE(n && CFGetTypeID(n) == CFNumberGetTypeID());
  if (n) CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberSInt32Type, &v);
  return v;
}

// Unlike numberValue this does not fail the test on a null or non-string value; it just answers
// false, so callers can assert absence or a wrong type with the same helper.
bool sameText(CFTypeRef s, const char *text) {
  if (!s || CFGetTypeID(s) != CFStringGetTypeID()) return false;
  return CFEqual(s, cfString(text));
}

// Each test gets its own LocalDomain, so registry files and folders written by one test cannot be
// seen by the next.
class ModelTest : public ::testing::Test {
 protected:
  LocalDomain domain;
};

}  // namespace

// Logging starts off, and both priority tables hold the same two names in the same order.
TEST(ExportedData, InitialValues) {
  EXPECT_EQ(enableLog(), 0);
  // The exported flag must stay exactly one byte wide, as the symbol is read through that size.
  static_assert(sizeof(gEnableLog) == 1, "gEnableLog is one byte");
  auto products = static_cast<const char *const *>(symbol("kReadPriorityProducts"));
  auto names = static_cast<const char *const *>(symbol("kReadPriorityNames"));
  EXPECT_STREQ(products[0], "Lumenfold");
  EXPECT_STREQ(products[1], "Talvo Darkroom");
  EXPECT_STREQ(names[0], "Lumenfold");
  EXPECT_STREQ(names[1], "Talvo Darkroom");
}

// The four-byte fields are stored most significant byte first on this little-endian host, and
// the information word as its (signed 32-bit) value.
TEST_F(ModelTest, FieldsArePackedMostSignificantByteFirst) {
  // 0x80000001 sets bit 31, so the information word only round-trips if it is stored as its signed
  // 32-bit value and read back bit for bit.
  MCARec r = rec("Packed", "JPN", "ja", "420", 0x80000001u);
  ASSERT_EQ(PL(MCARecWrite)("Lumenfold", &r), 1);
  CFRef<CFMutableDictionaryRef> root(PL(MCARootCopyFromFile)(false, nullptr));
  ASSERT_TRUE(root);
  auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(root, cfString("Lumenfold")));
  ASSERT_TRUE(array);
  auto d = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, 0));
  // "420" packed most significant byte first: '4' is 0x34, '2' is 0x32, '0' is 0x30 and the
  // terminator is 0, giving 0x34323000.
  EXPECT_EQ(numberValue(CFDictionaryGetValue(d, cfString("version"))), 0x34323000);
  // "JPN" becomes 0x4A 0x50 0x4E then the zero terminator, so 0x4A504E00; a two-letter language
  // such as "ja" leaves two zero bytes, 0x6A610000.
  EXPECT_EQ(numberValue(CFDictionaryGetValue(d, cfString("region"))), 0x4A504E00);
  EXPECT_EQ(numberValue(CFDictionaryGetValue(d, cfString("language"))), 0x6A610000);
  // numberValue reads the field as signed, so the cast back to unsigned recovers the written bits
  // 0x80000001.
  EXPECT_EQ(static_cast<uint32_t>(numberValue(CFDictionaryGetValue(d, cfString("information")))), 0x80000001u);
  // 875704320 is 0x34323000 in decimal: the saved file holds the version as a plain integer, not
  // as text.
  EXPECT_NE(domain.registry().find("<integer>875704320</integer>"), std::string::npos);
}

TEST_F(ModelTest, RecordFromDictionary) {
  auto name = cfString("Lumenfold");
  auto longName = cfString("ThisNameIsThirtyTwoBytesLong0123");  // 32 bytes: does not fit with its terminator
  auto r = longNumber(packed("USA"));
  auto l = longNumber(packed("EN"));
  auto v = longNumber(packed("420"));
  // INT32_MIN is written as -2147483647 - 1 because 2147483648 is not an int literal; as a 32-bit
  // word it is 0x80000000, the value each successful case expects in information.
  auto info = longNumber(-2147483647 - 1);
  // Five billion needs more than 32 bits, so decoding must refuse it and leave information as it
  // was.
  auto tooBig = longNumber(5000000000LL);
  auto text = cfString("420");
  // Each case records which fields the decode should have written, so one failing key shows
  // whether it stops the others or not.
  struct Case {
    const char *label;
    CFRef<CFMutableDictionaryRef> dict;
    bool ok;
    const char *name;  // expected name field afterwards
    bool regionSet, versionSet, infoSet;
  } cases[] = {
      {"complete", recordDict(name, r, l, v, info), true, "Lumenfold", true, true, true},
      {"name too long", recordDict(longName, r, l, v, info), false, "previous", true, true, true},
      {"name not a string", recordDict(v, r, l, v, info), false, "previous", true, true, true},
      {"region missing", recordDict(name, nullptr, l, v, info), false, "Lumenfold", false, true, true},
      {"version is a string", recordDict(name, r, l, text, info), false, "Lumenfold", true, false, true},
      {"information beyond 32 bits", recordDict(name, r, l, v, tooBig), false, "Lumenfold", true, true, false},
  };
  // Every case starts from the same preset record. The table shows each key is decoded on its own:
  // a missing region, a string version or an oversized information value leaves only that field at
  // its preset and still writes the rest, while the call returns false.
  for (auto &c : cases) {
    SCOPED_TRACE(c.label);
    MCARec out = rec("previous", "xxx", "yy", "999", 7);
    EXPECT_EQ(PL(MCARecSetValueFromDictionary)(&out, c.dict), c.ok);
    EXPECT_STREQ(out.name, c.name);
    // The preset region "xxx" survives only when the region key is missing; language is present in
    // every case, hence the fixed "EN" check below.
    EXPECT_EQ(std::string(out.region, 4), c.regionSet ? std::string("USA\0", 4) : std::string("xxx\0", 4));
    EXPECT_EQ(std::string(out.language, 4), std::string("EN\0\0", 4));
    EXPECT_EQ(std::string(out.version, 4), c.versionSet ? std::string("420\0", 4) : std::string("999\0", 4));
    EXPECT_EQ(out.information, c.infoSet ? 0x80000000u : 7u);
  }
  // A null record or a null dictionary gives false and no crash.
  MCARec out = rec("x");
  EXPECT_FALSE(PL(MCARecSetValueFromDictionary)(nullptr, recordDict(name, r, l, v, info)));
  EXPECT_FALSE(PL(MCARecSetValueFromDictionary)(&out, nullptr));
}

// Writing a record into a dictionary sets the five record keys and keeps any unrelated key already
// present, here "appinfo".
TEST_F(ModelTest, DictionaryFromRecordKeepsOtherKeys) {
  auto d = newDict();
  CFDictionarySetValue(d, cfString("appinfo"), cfString("kept"));
  MCARec r = rec("Writer", "FRA", "fr", "510", 0x04000000u);
  EXPECT_TRUE(PL(CFDictionarySetValueFromMCARec)(d, &r));
  EXPECT_TRUE(sameText(CFDictionaryGetValue(d, cfString("name")), "Writer"));
  // The version goes in packed, the same way the file stores it.
  EXPECT_EQ(numberValue(CFDictionaryGetValue(d, cfString("version"))), packed("510"));
  EXPECT_EQ(numberValue(CFDictionaryGetValue(d, cfString("information"))), 0x04000000);
  EXPECT_TRUE(sameText(CFDictionaryGetValue(d, cfString("appinfo")), "kept"));

  // A name field without a terminator is not text: the name stays unset, the numbers are set.
  auto d2 = newDict();
  MCARec bad = rec("x");
  // Filling the whole name field with 'A' leaves no terminator inside it, so it cannot be read as
  // a C string.
  std::memset(bad.name, 'A', sizeof bad.name);
  // The call fails because the name could not be written, but the numeric keys are still set, as
  // the version check below shows.
  EXPECT_FALSE(PL(CFDictionarySetValueFromMCARec)(d2, &bad));
  EXPECT_FALSE(CFDictionaryGetValue(d2, cfString("name")));
  EXPECT_TRUE(CFDictionaryGetValue(d2, cfString("version")));
  // A null dictionary is refused.
  EXPECT_FALSE(PL(CFDictionarySetValueFromMCARec)(nullptr, &r));
}

TEST_F(ModelTest, RecordCopyAndPriorityMembers) {
  // The guard area after the buffer catches any write past sizeof(MCARec).
  testsupport::Guarded g(sizeof(MCARec));
  MCARec src = rec("Source", "USA", "EN", "420", 9);
  // Filling the reserved bytes with 0x5C makes the memcmp below prove that the copy also carries
  // them, not just the named fields.
  std::memset(src.reserved, 0x5C, sizeof src.reserved);
  auto *dst = reinterpret_cast<MCARec *>(g.data());
  EXPECT_EQ(PL(MCARecCopy)(&src, dst), dst);
  EXPECT_EQ(std::memcmp(&src, dst, sizeof src), 0);
  EXPECT_TRUE(g.guardIntact());
  // With a null source the destination pointer is still returned.
  EXPECT_EQ(PL(MCARecCopy)(nullptr, dst), dst);

  MCARec target = rec("Target", "GER", "de", "300", 3);
  MCARec prio = rec("Prio", "JPN", "ja", "999", 0xFFFFFFFFu);
  // Only region and language come over from the priority record; name, version and the information
  // word 3 keep the target's values, as the expected record shows.
  PL(MACRecCopyPriorityMember)(&target, &prio);
  MCARec expected = rec("Target", "JPN", "ja", "300", 3);
  EXPECT_EQ(std::memcmp(&target, &expected, sizeof target), 0);
  // A null target is accepted without a crash.
  PL(MACRecCopyPriorityMember)(nullptr, &prio);
}

TEST_F(ModelTest, IsEqualInKeyMatchesNamesExactly) {
  // The record dictionary for the equality cases holds the name and a packed version; noName is
  // the same dictionary without a name key.
  auto d = recordDict(cfString("Lumenfold"), longNumber(0), longNumber(0), longNumber(packed("420")), longNumber(0));
  auto noName = recordDict(nullptr, longNumber(0), longNumber(0), longNumber(packed("420")), longNumber(0));
  MCARec unterminated = rec("x");
  // A name field filled with 'L' and no terminator cannot compare equal to anything.
  std::memset(unterminated.name, 'L', sizeof unterminated.name);
  struct Case {
    const char *label;
    MCARec r;
    CFDictionaryRef dict;
    const char *key;
    bool equal;
  } cases[] = {
      {"same name", rec("Lumenfold"), d, "name", true},
      {"case differs", rec("lumenfold"), d, "name", false},
      {"other key with equal values", rec("Lumenfold", "USA", "EN", "420"), d, "version", false},
      {"dictionary without name", rec("Lumenfold"), noName, "name", false},
      {"name field without terminator", unterminated, d, "name", false},
  };
  // Only the key "name" compares, and it compares exactly: a case difference fails, and asking for
  // "version" fails even though both versions are "420". A dictionary without the key, or a name
  // field without a terminator, also gives false.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PL(MCARecIsEqualInKey)(&c.r, c.dict, cfString(c.key)), c.equal);
  }
  MCARec r = rec("Lumenfold");
  // Any null argument gives false.
  EXPECT_FALSE(PL(MCARecIsEqualInKey)(nullptr, d, cfString("name")));
  EXPECT_FALSE(PL(MCARecIsEqualInKey)(&r, nullptr, cfString("name")));
  EXPECT_FALSE(PL(MCARecIsEqualInKey)(&r, d, nullptr));
}

// The four packed bytes are read as decimal digits, most significant first. For example
// packed("4190") has the bytes '4','1','9','0', which give 4190; a non-digit byte contributes a
// zero digit in the cases shown.
TEST_F(ModelTest, NumberGetInteger) {
  struct Case {
    int64_t stored;
    uint32_t expected;
  } cases[] = {
      {packed("420"), 4200},           // '4','2','0',0: the zero byte reads as '0'
      {packed("4190"), 4190},
      {packed("4\x80" "2" "1"), 4021},  // bytes 0x80 and above read as '0'
      {packed("ab12"), 12},
      {0, 0},
      {5000000000LL, 0xFFFFFFFFu},  // not a 32-bit value
  };
  // Each stored value is wrapped by longNumber, so the five-billion case reaches the code as a
  // 64-bit number and reads back as 0xFFFFFFFF, the same value a null number gives.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(PL(MCANumberGetInteger)(longNumber(c.stored)), c.expected);
  }
  EXPECT_EQ(PL(MCANumberGetInteger)(nullptr), 0xFFFFFFFFu);
}

// Only a record whose name is exactly the second priority name and whose version is a readable
// number below packed "420" is invalid. A different name or case, a version that is not a number,
// or a number too wide to read leaves the record valid.
TEST_F(ModelTest, DarkroomRecordsBelowMinimumVersionAreInvalid) {
  struct Case {
    const char *name;
    CFRef<CFTypeRef> version;
    bool valid;
  } cases[] = {
      {"Talvo Darkroom", CFRef<CFTypeRef>(longNumber(packed("419")).release()), false},
      {"Talvo Darkroom", CFRef<CFTypeRef>(longNumber(packed("420")).release()), true},
      {"Talvo Darkroom", CFRef<CFTypeRef>(longNumber(packed("999")).release()), true},
      {"Talvo Darkroom", CFRef<CFTypeRef>(longNumber(5000000000LL).release()), true},  // unreadable: valid
      {"Talvo Darkroom", CFRef<CFTypeRef>(cfString("419").release()), true},                // not a number
      {"talvo darkroom", CFRef<CFTypeRef>(longNumber(packed("419")).release()), true},
      {"Lumenfold", CFRef<CFTypeRef>(longNumber(packed("419")).release()), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Only name and version are set; the validity rule under test looks at no other key.
    auto d = recordDict(cfString(c.name), nullptr, nullptr, c.version.get(), nullptr);
    EXPECT_EQ(PL(MCADictionaryIsValid)(d), c.valid);
  }
  // A null dictionary counts as valid.
  EXPECT_TRUE(PL(MCADictionaryIsValid)(nullptr));
}

// The application is created with creator code "TvLf", so only an appinfo with an existing path
// and that exact creator string is valid.
TEST_F(ModelTest, AppInfoValidity) {
  const std::string app = domain.productsDir() + "/Lumenfold.app";
  makeApp(app, "TvLf", shortVersion("4.2.0"));
  auto appInfo = [](CFTypeRef path, CFTypeRef creator) {
    auto info = newDict();
    if (path) CFDictionarySetValue(info, cfString("path"), path);
    if (creator) CFDictionarySetValue(info, cfString("creator"), creator);
    auto d = newDict();
    CFDictionarySetValue(d, cfString("appinfo"), info);
    return d;
  };
  // An "appinfo" value that is a string rather than a dictionary is treated like no appinfo at
  // all.
  auto notDict = newDict();
  CFDictionarySetValue(notDict, cfString("appinfo"), cfString("/somewhere"));
  struct Case {
    const char *label;
    CFRef<CFMutableDictionaryRef> dict;
    bool valid;
    bool has;
  } cases[] = {
      {"no appinfo", newDict(), true, false},
      {"appinfo not a dictionary", notDict, true, false},
      {"installed with its creator", appInfo(cfString(app.c_str()), cfString("TvLf")), true, true},
      {"creator differs", appInfo(cfString(app.c_str()), cfString("TdRm")), false, true},
      {"application gone", appInfo(cfString((app + "x").c_str()), cfString("TvLf")), false, true},
      {"path missing", appInfo(nullptr, cfString("TvLf")), false, true},
      {"creator not a string", appInfo(cfString(app.c_str()), longNumber(1)), false, true},
  };
  // "has" is set only when "appinfo" holds a dictionary; validity is then decided by the path
  // existing and the creator matching.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The sentinel 0x77 shows that the flag is written in every case, as 0 or 1, rather than left
    // alone.
    Boolean has = 0x77;
    EXPECT_EQ(PL(MCADictionaryIsValidAppInfo)(c.dict, &has), c.valid);
    EXPECT_EQ(has, c.has);
    // The flag pointer may be null; the result is the same.
    EXPECT_EQ(PL(MCADictionaryIsValidAppInfo)(c.dict, nullptr), c.valid);
  }
  Boolean untouched = 0x77;
  // A null dictionary is valid and the flag is not touched, which the unchanged 0x77 shows.
  EXPECT_TRUE(PL(MCADictionaryIsValidAppInfo)(nullptr, &untouched));
  EXPECT_EQ(untouched, 0x77);
}

// With no registry file, asking for a mutable root yields a new empty dictionary and asking for an
// immutable one yields null; in both cases exists reports false.
TEST_F(ModelTest, RootLoading) {
  Boolean exists = 0x77;
  CFRef<CFMutableDictionaryRef> empty(PL(MCARootCopyFromFile)(true, &exists));
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFDictionaryGetCount(empty), 0);
  EXPECT_FALSE(exists);
  // Loading must not create the file even when it hands back a new root.
  EXPECT_FALSE(domain.registryExists());  // nothing written by loading

  exists = 0x77;
  EXPECT_FALSE(CFRef<CFMutableDictionaryRef>(PL(MCARootCopyFromFile)(false, &exists)));
  EXPECT_FALSE(exists);

  struct Case {
    const char *label;
    std::string file;
    bool loads;
  } cases[] = {
      {"dictionary root", rootXml({{"Lumenfold", recordXml("Lumenfold")}}), true},
      {"array root", plistXml("<array><string>x</string></array>"), false},
      {"string root", plistXml("<string>x</string>"), false},
      {"not a property list", "this is not XML", false},
      {"truncated", rootXml({{"Lumenfold", recordXml("Lumenfold")}}).substr(0, 60), false},
  };
  // Each file is loaded both ways. exists reports the file being present even when its content
  // fails to load, and only a dictionary root loads; an array or string root, non-XML text and a
  // truncated file all give null.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    domain.writeRegistry(c.file);
    for (Boolean mut : {Boolean(0), Boolean(1)}) {
      exists = 0x77;
      CFRef<CFMutableDictionaryRef> root(PL(MCARootCopyFromFile)(mut, &exists));
      EXPECT_EQ(bool(root), c.loads);
      EXPECT_TRUE(exists);
    }
  }
}

// A null root is refused without writing anything.
TEST_F(ModelTest, SaveThenLoadRoundTrip) {
  EXPECT_FALSE(PL(MCARootSaveToFile)(nullptr));
  auto root = newDict();
  auto array = CFRef<CFMutableArrayRef>(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  MCARec r = rec("Saved");
  // The record is appended as a dictionary to the array stored under the key, then the whole root
  // is written out.
  ASSERT_TRUE(PL(MCAArrayAppendMCARec)(array, &r));
  CFDictionarySetValue(root, cfString("Lumenfold"), array);
  ASSERT_TRUE(PL(MCARootSaveToFile)(root));
  EXPECT_TRUE(domain.registryExists());
  // The slot carries the name only, so the read, which matches by name, must fill every other
  // field for the memcmp to pass.
  MCARec out = rec("Saved", "", "", "", 0);
  EXPECT_EQ(PL(MCARecRead)("Lumenfold", &out), 1);
  EXPECT_EQ(std::memcmp(&out, &r, sizeof r), 0);
}

// A non-array value is planted under its own key to show how lookup and delete treat a key that
// exists but holds no array.
TEST_F(ModelTest, RootArrays) {
  domain.writeRegistry(rootXml({{"Lumenfold", recordXml("Lumenfold")}}));
  CFRef<CFMutableDictionaryRef> root(PL(MCARootCopyFromFile)(true, nullptr));
  ASSERT_TRUE(root);
  CFDictionarySetValue(root, cfString("Scalar"), cfString("not an array"));

  Boolean contains = 0x77;
  CFArrayRef a = PL(MCARootGetArrayForName)(root, "Lumenfold", false, &contains);
  ASSERT_TRUE(a);
  EXPECT_EQ(CFArrayGetCount(a), 1);
  EXPECT_TRUE(contains);

  EXPECT_FALSE(PL(MCARootGetArrayForName)(root, "Absent", false, &contains));
  EXPECT_FALSE(contains);
  // With creation asked for, an absent key gets a new empty array; contains still reports false,
  // since it describes the root before the call.
  CFArrayRef created = PL(MCARootGetArrayForName)(root, "Absent", true, &contains);
  ASSERT_TRUE(created);
  EXPECT_FALSE(contains);  // it was absent when asked
  EXPECT_EQ(CFArrayGetCount(created), 0);

  // An existing value that is not an array is not replaced: no array comes back, contains is true
  // and the string stays.
  EXPECT_FALSE(PL(MCARootGetArrayForName)(root, "Scalar", true, &contains));
  EXPECT_TRUE(contains);
  EXPECT_TRUE(sameText(CFDictionaryGetValue(root, cfString("Scalar")), "not an array"));

  contains = 0x77;
  // With a null root the flag is not written; it keeps 0x77, which is truthy.
  EXPECT_FALSE(PL(MCARootGetArrayForName)(nullptr, "Lumenfold", false, &contains));
  EXPECT_TRUE(contains);

  // Delete gives 1 when it removes an array and 0 when the key is absent; for the non-array key it
  // gives 0 yet the key is gone afterwards, as the next check shows. Null arguments give -1.
  EXPECT_EQ(PL(MCARootDeleteArrayForName)(root, "Lumenfold"), 1);
  EXPECT_EQ(PL(MCARootDeleteArrayForName)(root, "Lumenfold"), 0);
  EXPECT_EQ(PL(MCARootDeleteArrayForName)(root, "Scalar"), 0);
  EXPECT_FALSE(CFDictionaryGetValue(root, cfString("Scalar")));
  EXPECT_EQ(PL(MCARootDeleteArrayForName)(nullptr, "Lumenfold"), -1);
  EXPECT_EQ(PL(MCARootDeleteArrayForName)(root, nullptr), -1);
}

// ---- Platform utilities -----------------------------------------------------------------

TEST_F(ModelTest, GenericCStrings) {
  // The system encoding is tried first, then UTF-8.
  struct Case {
    // The name of the encoding pinned as the system encoding for this case.
    const char *system;
    // The expected string length in characters after decoding.
    CFIndex length;
  } orders[] = {{"ASCII", 4}, {"UTF-8", 4}, {"MacRoman", 5}};
  // The bytes "caf" plus two high bytes are valid UTF-8 for four characters. ASCII rejects the
  // high bytes, so UTF-8 is tried next and gives 4; MacRoman maps every byte to its own character
  // and gives 5.
  for (const auto &c : orders) {
    // ScopedEnv sets the variable for this loop pass only and restores it when pin goes out of
    // scope.
    testsupport::ScopedEnv pin("PLATFORM_SYSTEM_ENCODING", c.system);
    CFRef<CFStringRef> s(PL(CFStringCreateWithGenericCString)("caf\xC3\xA9"));
    ASSERT_TRUE(s) << c.system;
    EXPECT_EQ(CFStringGetLength(s), c.length) << c.system;
  }
  EXPECT_FALSE(PL(CFStringCreateWithGenericCString)(nullptr));

  // Too small for the text in every encoding: false, and nothing past the buffer.
  testsupport::Guarded small(4);
  // The nine-letter name needs ten bytes with its terminator, so four bytes fail and the guard
  // shows nothing was written past them.
  EXPECT_FALSE(PL(CFStringGetGenericCString)(cfString("Lumenfold"), small.chars(), 4));
  EXPECT_TRUE(small.guardIntact());
  testsupport::Guarded fits(10);
  EXPECT_TRUE(PL(CFStringGetGenericCString)(cfString("Lumenfold"), fits.chars(), 10));
  EXPECT_STREQ(fits.chars(), "Lumenfold");
  EXPECT_TRUE(fits.guardIntact());
  // A zero-length buffer always fails, whatever the text.
  EXPECT_FALSE(PL(CFStringGetGenericCString)(cfString("x"), fits.chars(), 0));
  EXPECT_FALSE(PL(CFStringGetGenericCString)(nullptr, fits.chars(), 10));

  auto held = cfString("Lumenfold");
  // The pointer form returns the text without a caller buffer; it is only used while held is
  // alive.
  const char *p = PL(CFStringGetGenericCStringPtr)(held);
  ASSERT_TRUE(p);
  EXPECT_STREQ(p, "Lumenfold");
  EXPECT_FALSE(PL(CFStringGetGenericCStringPtr)(nullptr));
}

// The four bytes of the code become characters most significant first, and a zero byte ends the
// text: 0x54006162 yields only "T", and a zero code yields an empty string rather than null.
TEST_F(ModelTest, StringsFromTypeCodes) {
  struct Case {
    OSType code;
    const char *text;
  } cases[] = {{0x54764C66u, "TvLf"}, {0x54006162u, "T"}, {0, ""}};
  for (const auto &c : cases) {
    CFRef<CFStringRef> s(PL(CFStringCreateWithOSType)(c.code));
    ASSERT_TRUE(s);
    EXPECT_TRUE(sameText(s, c.text)) << c.text;
  }
}

TEST_F(ModelTest, FoldersAndURLs) {
  // With the create flag the preferences folder is made on disk if missing.
  CFRef<CFURLRef> prefs(PL(CFURLCreateFromFindFolder)(kLocalDomain, kPreferencesFolderType, true, nullptr, false));
  ASSERT_TRUE(prefs);
  EXPECT_TRUE(testsupport::exists(domain.prefsDir()));

  // The subpath is appended to the URL, but "Missing" is not created on disk even with the last
  // flag set.
  CFRef<CFURLRef> sub(PL(CFURLCreateFromFindFolder)(kLocalDomain, kPreferencesFolderType, true, cfString("Missing/Deeper"), true));
  ASSERT_TRUE(sub);
  CFRef<CFStringRef> subPath(CFURLCopyFileSystemPath(sub, kCFURLPOSIXPathStyle));
  EXPECT_TRUE(sameText(subPath, (domain.prefsDir() + "/Missing/Deeper").c_str()));
  EXPECT_FALSE(testsupport::exists(domain.prefsDir() + "/Missing"));

  // Without the create flag a missing folder is not found.
  EXPECT_FALSE(CFRef<CFURLRef>(PL(CFURLCreateFromFindFolder)(kLocalDomain, kApplicationsFolderType, false, nullptr, false)));

  // The answer is the shared CF boolean constant, so it is compared by pointer; a null URL or name
  // yields null rather than false.
  EXPECT_EQ(PL(CFURLContainerIsExists)(prefs, cfString("com.talvo.MCA.plist"), false), kCFBooleanFalse);
  // Writing an empty root creates the registry file in the preferences folder, which turns the
  // answer to kCFBooleanTrue.
  domain.writeRegistry(rootXml({}));
  EXPECT_EQ(PL(CFURLContainerIsExists)(prefs, cfString("com.talvo.MCA.plist"), false), kCFBooleanTrue);
  EXPECT_EQ(PL(CFURLContainerIsExists)(nullptr, cfString("x"), false), nullptr);
  EXPECT_EQ(PL(CFURLContainerIsExists)(prefs, nullptr, false), nullptr);

  // A text prefix test: X2 lies "in" X.
  testsupport::makeDirs(domain.scratch("X2/item"));
  // X2 exists before X, so the prefix match below cannot depend on one folder being made first.
  testsupport::makeDirs(domain.scratch("X"));
  auto url = [](const std::string &p, bool dir) {
    return CFRef<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, cfString(p.c_str()), kCFURLPOSIXPathStyle, dir));
  };
  // Containment is a text prefix test on the paths, so X2/item counts as inside X.
  EXPECT_TRUE(PL(CFURLIsInURL)(url(domain.scratch("X2/item"), true), url(domain.scratch("X"), true)));
  // The inner item need not exist on disk for the test to pass.
  EXPECT_TRUE(PL(CFURLIsInURL)(url(domain.scratch("X/a"), false), url(domain.scratch("X"), true)));
  EXPECT_FALSE(PL(CFURLIsInURL)(url(domain.scratch("Y"), true), url(domain.scratch("X"), true)));
  EXPECT_FALSE(PL(CFURLIsInURL)(nullptr, url(domain.scratch("X"), true)));

  const std::string app = domain.productsDir() + "/Lumenfold.app";
  makeApp(app, "TvLf", "<key>CFBundleIdentifier</key><string>com.talvo.lumenfold</string>");
  // The identifier comparison is case-sensitive: changing one letter's case fails, and a null
  // identifier fails.
  EXPECT_TRUE(PL(CFURLBundleIdentifierIsEqual)(url(app, true), cfString("com.talvo.lumenfold")));
  EXPECT_FALSE(PL(CFURLBundleIdentifierIsEqual)(url(app, true), cfString("com.talvo.Lumenfold")));
  EXPECT_FALSE(PL(CFURLBundleIdentifierIsEqual)(url(app, true), nullptr));
}

TEST_F(ModelTest, PropertyListFiles) {
  CFRef<CFURLRef> prefs(PL(CFURLCreateFromFindFolder)(kLocalDomain, kPreferencesFolderType, true, nullptr, false));
  ASSERT_TRUE(prefs);
  auto d = newDict();
  CFDictionarySetValue(d, cfString("key"), cfString("value"));
  // Saving then loading by folder and file name must give back an equal property list.
  ASSERT_TRUE(PL(CFPropertyListSaveToFileInURL)(d, prefs, cfString("other.plist")));
  CFRef<CFPropertyListRef> back(PL(CFPropertyListCreateWithFileInURL)(prefs, cfString("other.plist"), false));
  ASSERT_TRUE(back);
  EXPECT_TRUE(CFEqual(back, d));
  EXPECT_FALSE(PL(CFPropertyListCreateWithFileInURL)(prefs, cfString("absent.plist"), false));
  // The key has no value and the dict is never closed, so the file cannot parse; loading gives
  // null even with the third argument set.
  testsupport::writeFile(domain.prefsDir() + "/broken.plist", "<plist><dict><key>a</key></plist>");
  EXPECT_FALSE(PL(CFPropertyListCreateWithFileInURL)(prefs, cfString("broken.plist"), true));
  // A null property list is refused.
  EXPECT_FALSE(PL(CFPropertyListSaveToFileInURL)(nullptr, prefs, cfString("x.plist")));
}

TEST_F(ModelTest, ItemsOnDisk) {
  const std::string app = domain.productsDir() + "/Lumenfold.app";
  makeApp(app, "TvLf", shortVersion("4.2.0"));
  // A name that is not plain ASCII is still found.
  const std::string accented = domain.productsDir() + "/Lumi\xC3\xA8re.app";
  // The name holds a two-byte UTF-8 letter, so path lookups must pass the text through an encoding
  // that keeps it.
  makeApp(accented, "TvLf", shortVersion("4.2.0"));

  FSRef ref;
  // A path resolves to a reference only when the item exists; a null path fails.
  EXPECT_TRUE(PL(CFStringGetFSRef)(cfString(app.c_str()), &ref));
  EXPECT_TRUE(PL(CFStringGetFSRef)(cfString(accented.c_str()), &ref));
  EXPECT_FALSE(PL(CFStringGetFSRef)(cfString((app + "x").c_str()), &ref));
  EXPECT_FALSE(PL(CFStringGetFSRef)(nullptr, &ref));

  LSItemInfoRecord info;
  std::memset(&info, 0, sizeof info);
  // The record's creator must be asked for explicitly with kLSRequestTypeCreator; 0x54764C66 is
  // the code makeApp wrote as "TvLf".
  ASSERT_TRUE(PL(CFStringCopyItemInfoRecord)(cfString(app.c_str()), kLSRequestAllFlags | kLSRequestTypeCreator, &info));
  EXPECT_TRUE(info.flags & kLSItemInfoIsApplication);
  EXPECT_EQ(info.creator, 0x54764C66u);
  // The info record may hand back CF strings the caller owns, so they are released here.
  if (info.extension) CFRelease(info.extension);
  if (info.iconFileName) CFRelease(info.iconFileName);

  // Both the plain and the accented application report the creator makeApp gave them.
  for (const std::string &p : {app, accented}) {
    CFRef<CFStringRef> creator(PL(CFStringCopyHFSCreator)(cfString(p.c_str())));
    EXPECT_TRUE(sameText(creator, "TvLf")) << p;
  }
  EXPECT_FALSE(PL(CFStringCopyHFSCreator)(cfString((app + "x").c_str())));

  // The POSIX path of the item a file specification names.
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(app.c_str()), &ref, nullptr), noErr);
  FSSpec spec;
  // The FSSpec is taken from the catalog info of the real application, so its path must come back
  // unchanged.
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  CFRef<CFStringRef> path(PL(CFStringCreateWithFSSpec)(&spec));
  EXPECT_TRUE(sameText(path, app.c_str()));
  FSSpec missing = spec;
  // The name is a Pascal string: a length byte of 7 and seven letters, eight bytes in all, naming
  // a sibling that does not exist, so no path is built.
  std::memcpy(missing.name, "\x07Nothing", 8);
  EXPECT_FALSE(PL(CFStringCreateWithFSSpec)(&missing));
  EXPECT_FALSE(PL(CFStringCreateWithFSSpec)(nullptr));
}

// plist_binary_test.cpp: binary property lists: hand-assembled files read, corrupt and
// hostile files refused, and the binary writer's output read back.
#include "plist_support.hpp"

#include <testsupport/support.h>

#include <functional>

using namespace plisttest;

namespace {

std::string be(uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A bplist00 file made of the given objects (their bytes, in index order), with offsets of
// offsetSize bytes; the trailer's fields may be overridden to make corrupt files.
struct Layout {
  std::vector<std::string> objects;
  uint64_t top = 0;
  int offsetSize = 1;
  int refSize = 1;
  int64_t numObjects = -1;    // -1: the real count
  int64_t tableOffset = -1;   // -1: the real place
};

std::string assemble(const Layout &l) {
  std::string file = "bplist00";
  std::vector<uint64_t> offsets;
  for (const std::string &o : l.objects) {
    offsets.push_back(file.size());
    file += o;
  }
  uint64_t table = file.size();
  for (uint64_t off : offsets) file += be(off, l.offsetSize);
  file += std::string(6, '\0');
  file.push_back(static_cast<char>(l.offsetSize));
  file.push_back(static_cast<char>(l.refSize));
  file += be(l.numObjects < 0 ? l.objects.size() : static_cast<uint64_t>(l.numObjects), 8);
  file += be(l.top, 8);
  file += be(l.tableOffset < 0 ? table : static_cast<uint64_t>(l.tableOffset), 8);
  return file;
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// A dictionary of every kind of object, in one-byte references.
Layout everyKind() {
  Layout l;
  l.objects = {
      bytes({0xD6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),   // 0: dict, keys 1-6, values 7-12
      "\x53int", "\x54real", "\x54" "date", "\x54" "data", "\x54list", "\x53uni",
      bytes({0x11, 0x01, 0x00}),                              // 7: 256
      bytes({0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),             // 8: 1.5
      bytes({0x33, 0x41, 0xD2, 0x65, 0x80, 0x84, 0x00, 0x00, 0x00}),  // 9: date 1234567696
      bytes({0x42, 0xAB, 0xCD}),                              // 10: two bytes of data
      bytes({0xA5, 13, 14, 15, 16, 17}),                      // 11: array
      bytes({0x62, 0x00, 0xE9, 0x00, 0x21}),                  // 12: "é!" in UTF-16
      bytes({0x09}), bytes({0x08}),                           // 13, 14: true, false
      bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),  // 15: -1
      "\x5F\x10\x14" "abcdefghijklmnopqrst",                  // 16: 20 characters, count as an integer
      bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}),  // 17: 5 in 16 bytes
  };
  return l;
}

TEST(PlistBinary, ReadsEveryKindOfObject) {
  std::string error;
  auto p = parse(assemble(everyKind()), kCFPropertyListImmutable, &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(xmlOf(p), wrap("<dict>\n"
                           "\t<key>data</key>\n\t<data>\n\tq80=\n\t</data>\n"
                           "\t<key>date</key>\n\t<date>2040-02-14T23:28:16Z</date>\n"
                           "\t<key>int</key>\n\t<integer>256</integer>\n"
                           "\t<key>list</key>\n\t<array>\n\t\t<true/>\n\t\t<false/>\n\t\t<integer>-1</integer>\n"
                           "\t\t<string>abcdefghijklmnopqrst</string>\n\t\t<integer>5</integer>\n\t</array>\n"
                           "\t<key>real</key>\n\t<real>1.5</real>\n"
                           "\t<key>uni</key>\n\t<string>\xC3\xA9!</string>\n"
                           "</dict>\n"));
  CFPropertyListFormat format = 0;
  CFRef<CFPropertyListRef> q(CFPropertyListCreateWithData(nullptr, cfData(assemble(everyKind())), 0, &format, nullptr));
  EXPECT_TRUE(q);
  EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);

  // Wider offsets and references read the same.
  Layout wide = everyKind();
  wide.offsetSize = 4;
  EXPECT_EQ(xmlOf(parse(assemble(wide))), xmlOf(p));
  Layout scalar;
  scalar.objects = {"\x55hello"};
  EXPECT_EQ(xmlOf(parse(assemble(scalar))), wrap("<string>hello</string>\n"));
}

// Keyed-archive UIDs read as UID objects; XML holds them as {"CF$UID": n}, which reads back
// as a UID, so both formats keep them. The old text form has no place for them.
TEST(PlistBinary, KeyedArchiveUIDsReadAndWriteInBothFormats) {
  Layout l;
  l.objects = {bytes({0xA3, 1, 2, 3}), bytes({0x80, 0x05}), bytes({0x81, 0x01, 0x00}), bytes({0x83, 0xFF, 0xFF, 0xFF, 0xFF})};
  std::string error;
  auto p = parse(assemble(l), kCFPropertyListImmutable, &error);
  ASSERT_TRUE(p) << error;
  CFArrayRef a = static_cast<CFArrayRef>(p.get());
  const UInt32 values[] = {5, 256, UINT32_MAX};
  for (CFIndex i = 0; i < 3; ++i) {
    CFTypeRef uid = CFArrayGetValueAtIndex(a, i);
    EXPECT_EQ(CFGetTypeID(uid), PSKeyedArchiverUIDGetTypeID());
    EXPECT_EQ(PSKeyedArchiverUIDGetValue(uid), values[i]);
  }
  const std::string xml = xmlOf(p);
  EXPECT_EQ(xml, wrap("<array>\n\t<dict>\n\t\t<key>CF$UID</key>\n\t\t<integer>5</integer>\n\t</dict>\n"
                      "\t<dict>\n\t\t<key>CF$UID</key>\n\t\t<integer>256</integer>\n\t</dict>\n"
                      "\t<dict>\n\t\t<key>CF$UID</key>\n\t\t<integer>4294967295</integer>\n\t</dict>\n</array>\n"));
  auto fromXml = parse(xml);
  ASSERT_TRUE(fromXml);
  EXPECT_TRUE(CFEqual(fromXml, p));
  CFRef<CFDataRef> binary(CFPropertyListCreateData(nullptr, p, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(binary);
  EXPECT_TRUE(CFEqual(parse(bytesOf(binary)), p));
  EXPECT_TRUE(CFPropertyListIsValid(p, kCFPropertyListBinaryFormat_v1_0));
  EXPECT_FALSE(CFPropertyListIsValid(p, kCFPropertyListOpenStepFormat));

  // Only the exact form is a UID: another key beside it, or a value that is no 32-bit
  // unsigned integer, leaves a dictionary.
  for (const char *body : {"<dict><key>CF$UID</key><integer>1</integer><key>x</key><true/></dict>",
                           "<dict><key>CF$UID</key><integer>-1</integer></dict>",
                           "<dict><key>CF$UID</key><integer>4294967296</integer></dict>",
                           "<dict><key>CF$UID</key><string>1</string></dict>"}) {
    auto d = parse(wrap(body));
    ASSERT_TRUE(d) << body;
    EXPECT_EQ(CFGetTypeID(d), CFDictionaryGetTypeID()) << body;
  }
}

TEST(PlistBinary, MutabilityOptionsApply) {
  Layout l;
  l.objects = {bytes({0xA2, 1, 1}), "\x51x"};  // the same string twice
  auto immutable = parse(assemble(l), kCFPropertyListImmutable);
  auto a = static_cast<CFMutableArrayRef>(const_cast<void *>(immutable.get()));
  CFArrayAppendValue(a, kCFBooleanTrue);
  EXPECT_EQ(CFArrayGetCount(a), 2);
  auto leaves = parse(assemble(l), kCFPropertyListMutableContainersAndLeaves);
  auto m = static_cast<CFMutableArrayRef>(const_cast<void *>(leaves.get()));
  CFArrayAppendValue(m, kCFBooleanTrue);
  EXPECT_EQ(CFArrayGetCount(m), 3);
  ASSERT_NE(CFArrayGetValueAtIndex(m, 0), CFArrayGetValueAtIndex(m, 1));
  CFStringAppend(static_cast<CFMutableStringRef>(const_cast<void *>(CFArrayGetValueAtIndex(m, 0))), cfString("y"));
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(m, 0))), "xy");
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(m, 1))), "x");
}

TEST(PlistBinary, CorruptFilesAreRefused) {
  auto with = [](std::function<void(Layout &)> change) {
    Layout l = everyKind();
    change(l);
    return assemble(l);
  };
  std::string valid = assemble(everyKind());
  std::string badOffset = valid;
  badOffset[valid.size() - 32 - 18 + 3] = static_cast<char>(0xF0);  // object 3's offset points into the table
  // 600 arrays, each holding the next.
  Layout deep;
  for (int i = 0; i < 600; ++i) deep.objects.push_back(i < 599 ? std::string("\xA1") + be(i + 1, 2) : "\xA0");
  deep.refSize = 2;
  deep.offsetSize = 2;

  struct Case {
    const char *name;
    std::string file;
    const char *message;
  } cases[] = {
      {"header only", "bplist00", "too short"},
      {"unknown version", "bplist01" + valid.substr(8), "unknown version"},
      {"top object out of range", with([](Layout &l) { l.top = 99; }), "top object"},
      {"offset size zero", with([](Layout &l) { l.offsetSize = 0; }), "offset size"},
      {"reference size nine", with([](Layout &l) { l.refSize = 9; }), "reference size"},
      {"no objects", with([](Layout &l) { l.numObjects = 0; }), "no object"},
      {"huge object count", with([](Layout &l) { l.numObjects = INT64_MAX; }), "count does not fit"},
      {"table past the end", with([](Layout &l) { l.tableOffset = 1 << 30; }), "offset table"},
      {"table over the header", with([](Layout &l) { l.tableOffset = 4; }), "offset table"},
      {"offset into the table", badOffset, "offset is out of range"},
      {"reference out of range", with([](Layout &l) { l.objects[11] = bytes({0xA1, 77}); }), "reference is out of range"},
      {"array holds itself", with([](Layout &l) { l.objects[11] = bytes({0xA1, 11}); }), "contains itself"},
      {"indirect cycle", with([](Layout &l) { l.objects[11] = bytes({0xA1, 0}); }), "contains itself"},
      {"data past the end", with([](Layout &l) { l.objects[10] = bytes({0x4F, 0x11, 0x7F, 0xFF}); }), "runs past"},
      {"array count huge", with([](Layout &l) {
         l.objects[11] = bytes({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
       }), "runs past"},
      {"negative count", with([](Layout &l) {
         l.objects[11] = bytes({0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
       }), "negative"},
      {"count not an integer", with([](Layout &l) { l.objects[11] = bytes({0xAF, 0x51, 'x'}); }), "not an integer"},
      {"key not a string", with([](Layout &l) { l.objects[0][1] = 7; }), "key is not a string"},
      {"null object", with([](Layout &l) { l.objects[13] = bytes({0x00}); }), "type that property lists do not have"},
      {"uid past 32 bits", with([](Layout &l) { l.objects[13] = bytes({0x87, 0, 0, 0, 1, 0, 0, 0, 0}); }),
       "32-bit range"},
      {"set object", with([](Layout &l) { l.objects[13] = bytes({0xC0}); }), "type that property lists do not have"},
      {"integer of 32 bytes", with([](Layout &l) { l.objects[7] = bytes({0x15, 0}); }), "invalid size"},
      {"integer past 64 bits", with([](Layout &l) {
         l.objects[17] = bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5});
       }), "64-bit range"},
      {"real of 2 bytes", with([](Layout &l) { l.objects[8] = bytes({0x21, 0, 0}); }), "invalid size"},
      {"non-ASCII in an ASCII string", with([](Layout &l) { l.objects[1] = "\x53i\xC3t"; }), "above 0x7F"},
      {"UTF-16 string cut", with([](Layout &l) { l.objects[12] = bytes({0x6F, 0x10, 0x7F, 0, 'a'}); }),
       "runs past"},
      {"nested too deeply", assemble(deep), "nested too deeply"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(parse(c.file, kCFPropertyListImmutable, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(PlistBinary, EveryTruncationIsRefusedSafely) {
  // (Shorter than "bplist" it would be a word of the old text form.)
  std::string valid = assemble(everyKind());
  for (size_t n = 6; n < valid.size(); ++n) {
    std::string error;
    EXPECT_FALSE(parse(valid.substr(0, n), kCFPropertyListImmutable, &error)) << n;
  }
}

TEST(PlistBinary, SharedReferencesCannotExplode) {
  // Object i is an array holding object i+1 twice: a tree of 2^41 nodes from a file of 200
  // bytes. Sharing makes it cheap to read immutable, but everything that walks it afterwards
  // (writing, copying, comparing) would not end, so it is refused in every mode.
  Layout l;
  for (int i = 0; i < 40; ++i) l.objects.push_back(bytes({0xA2, i + 1, i + 1}));
  l.objects.push_back("\x51x");
  std::string file = assemble(l);
  for (CFOptionFlags option : {0, 1, 2}) {
    std::string error;
    EXPECT_FALSE(parse(file, option, &error));
    EXPECT_NE(error.find("too many objects"), std::string::npos) << error;
  }
  // A modest amount of sharing is read in every mode.
  l.objects.erase(l.objects.begin(), l.objects.begin() + 32);
  for (int i = 0; i < 8; ++i) l.objects[static_cast<size_t>(i)] = bytes({0xA2, i + 1, i + 1});
  for (CFOptionFlags option : {0, 1, 2}) EXPECT_TRUE(parse(assemble(l), option));
}

TEST(PlistBinary, WrittenFilesReadBack) {
  for (const char *name : {"all_types.plist", "registry.plist"}) {
    SCOPED_TRACE(name);
    std::string xml = testsupport::readFile(testsupport::sourcePath(std::string("platform/corefoundation/tests/data/plist/") + name));
    auto p = parse(xml);
    ASSERT_TRUE(p);
    CFRef<CFDataRef> bin(CFPropertyListCreateData(nullptr, p, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    ASSERT_TRUE(bin);
    EXPECT_EQ(bytesOf(bin).substr(0, 8), "bplist00");
    std::string error;
    auto back = parse(bytesOf(bin), kCFPropertyListImmutable, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(xmlOf(back), xml);
  }
  // Strings the XML form cannot carry (an unpaired surrogate) survive the binary one.
  const UniChar lone[] = {'a', 0xD800};
  CFRef<CFStringRef> s(CFStringCreateWithCharacters(nullptr, lone, 2));
  CFRef<CFDataRef> bin(CFPropertyListCreateData(nullptr, s, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  auto back = parse(bytesOf(bin));
  EXPECT_TRUE(CFEqual(back, s));
}

}  // namespace

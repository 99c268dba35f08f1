// The objects the property-list readers make: they live in the readers' arena and are still
// ordinary objects (they outlive their tree, die one by one, on any thread), and the
// compact forms of strings and dictionaries behave as every other form does.
#include "plist_support.hpp"

#include <algorithm>
#include <thread>

using namespace plisttest;

namespace {

// A tree of n records, each with a name unique to it and a number.
std::string records(int n, const char *tag) {
  std::string body = "<array>\n";
  for (int i = 0; i < n; ++i)
    body += "<dict><key>name</key><string>" + std::string(tag) + " record " + std::to_string(i) +
            "</string><key>n</key><integer>" + std::to_string(i * 7919) + "</integer></dict>\n";
  return wrap(body + "</array>\n");
}

std::string nameOf(CFTypeRef record) {
  return textOf(static_cast<CFStringRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(record), CFSTR("name"))));
}

}  // namespace

TEST(ParsedTrees, ObjectsOutliveTheirTreeAndDieOneByOneOnAnyThread) {
  std::vector<CFTypeRef> kept;
  {
    CFRef<CFPropertyListRef> tree = parse(records(3000, "first"));
    ASSERT_TRUE(tree);
    auto a = static_cast<CFArrayRef>(tree.get());
    for (CFIndex i : {0L, 1500L, 2999L}) kept.push_back(CFRetain(CFArrayGetValueAtIndex(a, i)));
    kept.push_back(CFRetain(CFDictionaryGetValue(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(a, 7)), CFSTR("n"))));
  }
  // Other trees come and go around the survivors, made and released on two threads.
  std::thread other([] {
    for (int round = 0; round < 5; ++round) {
      CFRef<CFPropertyListRef> t = parse(records(2000, "other"));
      ASSERT_TRUE(t);
    }
  });
  for (int round = 0; round < 5; ++round) {
    CFRef<CFPropertyListRef> t = parse(records(2000, "again"));
    ASSERT_TRUE(t);
  }
  other.join();
  EXPECT_EQ(nameOf(kept[0]), "first record 0");
  EXPECT_EQ(nameOf(kept[1]), "first record 1500");
  EXPECT_EQ(nameOf(kept[2]), "first record 2999");
  int64_t n = 0;
  ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(kept[3]), kCFNumberSInt64Type, &n));
  EXPECT_EQ(n, 7 * 7919);

  // A tree made on one thread and released piece by piece on another.
  CFRef<CFPropertyListRef> shared = parse(records(1000, "shared"));
  ASSERT_TRUE(shared);
  std::vector<CFTypeRef> pieces;
  for (CFIndex i = 0; i < 1000; ++i) pieces.push_back(CFRetain(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(shared.get()), i)));
  shared.reset();
  std::thread releaser([&pieces] {
    for (CFTypeRef p : pieces) CFRelease(p);
  });
  for (int round = 0; round < 3; ++round) EXPECT_TRUE(parse(records(1000, "meanwhile")));
  releaser.join();
  for (CFTypeRef k : kept) CFRelease(k);
}

TEST(ParsedTrees, TheirMemoryGoesBackWhenTheyDie) {
  ASSERT_TRUE(parse(records(1, "probe")));
  CFIndex inUseBefore = 0, keptBefore = 0;
  PSPropertyListGetArenaUsage(&inUseBefore, &keptBefore);
  if (inUseBefore == 0 && keptBefore == 0) GTEST_SKIP() << "objects come from the heap in this build";
  // A thread's current chunk is settled when the thread ends, so a tree made and released on
  // a thread of its own leaves nothing in use behind it.
  CFIndex inUseDuring = 0;
  std::thread t([&inUseDuring] {
    CFRef<CFPropertyListRef> tree = parse(records(40000, "large"));
    ASSERT_TRUE(tree);
    PSPropertyListGetArenaUsage(&inUseDuring, nullptr);
  });
  t.join();
  CFIndex inUseAfter = 0, keptAfter = 0;
  PSPropertyListGetArenaUsage(&inUseAfter, &keptAfter);
  EXPECT_GT(inUseDuring, inUseBefore + (8 << 20));
  EXPECT_LE(inUseAfter, inUseBefore);
  EXPECT_LE(keptAfter, CFIndex(32) << 20);
}

// Every way of making a string gives the same text, equality and hash, whatever form it is
// kept in (one byte a character for ASCII, UTF-16, or a mutable vector).
TEST(Strings, EveryFormAgreesOnTextEqualityAndHash) {
  const std::u16string texts[] = {u"", u"name", std::u16string(u"a\0b", 3), u"\u00dcn\u00efc\u00f8d\u00e9",
                                  u"\u30d4\u30af\u30bb\u30eb", std::u16string(300, u'x'), u"\U0001F600 smile"};
  for (const std::u16string &t : texts) {
    SCOPED_TRACE(testing::PrintToString(std::string(t.begin(), t.end())));
    const auto *units = reinterpret_cast<const UniChar *>(t.data());
    const CFIndex n = static_cast<CFIndex>(t.size());
    CFRef<CFStringRef> fromUnits(CFStringCreateWithCharacters(nullptr, units, n));
    CFRef<CFMutableStringRef> mutableCopy(CFStringCreateMutableCopy(nullptr, 0, fromUnits));
    CFRef<CFStringRef> backFromMutable(CFStringCreateCopy(nullptr, mutableCopy));
    CFRef<CFDataRef> utf8(CFStringCreateExternalRepresentation(nullptr, fromUnits, kCFStringEncodingUTF8, 0));
    ASSERT_TRUE(utf8);
    CFRef<CFStringRef> fromUTF8(CFStringCreateWithBytes(nullptr, CFDataGetBytePtr(utf8), CFDataGetLength(utf8),
                                                        kCFStringEncodingUTF8, false));
    std::vector<CFStringRef> forms = {fromUnits, mutableCopy, backFromMutable, fromUTF8};
    CFRef<CFPropertyListRef> parsed;
    if (t.find(u'\0') == std::u16string::npos) {  // NUL has no XML form
      CFRef<CFMutableArrayRef> a = array();
      CFArrayAppendValue(a, fromUnits);
      parsed = parse(xmlOf(a));
      ASSERT_TRUE(parsed);
      forms.push_back(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(parsed.get()), 0)));
    }
    for (CFStringRef s : forms) {
      ASSERT_TRUE(s);
      EXPECT_TRUE(CFEqual(s, fromUnits));
      EXPECT_EQ(CFHash(s), CFHash(fromUnits));
      ASSERT_EQ(CFStringGetLength(s), n);
      std::u16string back(static_cast<size_t>(n), u'\0');
      CFStringGetCharacters(s, CFRangeMake(0, n), reinterpret_cast<UniChar *>(back.data()));
      EXPECT_EQ(back, t);
      if (const UniChar *direct = CFStringGetCharactersPtr(s)) {
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(direct), static_cast<size_t>(n)), t);
      }
      bool ascii = std::all_of(t.begin(), t.end(), [](char16_t c) { return c > 0 && c < 0x80; });
      const char *c = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
      EXPECT_EQ(c != nullptr, ascii);
      if (c) {
        EXPECT_EQ(std::string(c), std::string(t.begin(), t.end()));
      }
    }
    // An edit of the mutable form changes it alone.
    CFStringAppend(mutableCopy, CFSTR("!"));
    EXPECT_FALSE(CFEqual(mutableCopy, fromUnits));
    EXPECT_EQ(CFStringGetLength(fromUnits), n);
  }
}

// Dictionaries of every size, made every way, find their keys by equal (not identical) keys,
// and a later duplicate key wins.
TEST(Dictionaries, EveryMakerFindsEqualKeysAndTheLastDuplicateWins) {
  for (int size : {0, 1, 8, 9, 64, 1000}) {
    SCOPED_TRACE(size);
    std::vector<CFRef<CFStringRef>> keys;
    std::vector<CFRef<CFNumberRef>> values;
    for (int i = 0; i < size; ++i) {
      keys.push_back(cfString("key " + std::to_string(i)));
      values.push_back(integer(i));
    }
    // The first key once more at the end, with another value.
    std::vector<const void *> k, v;
    for (int i = 0; i < size; ++i) {
      k.push_back(keys[static_cast<size_t>(i)].get());
      v.push_back(values[static_cast<size_t>(i)].get());
    }
    CFRef<CFNumberRef> last = integer(-1);
    if (size) {
      k.push_back(keys[0].get());
      v.push_back(last.get());
    }
    CFRef<CFDictionaryRef> created(CFDictionaryCreate(nullptr, k.data(), v.data(), static_cast<CFIndex>(k.size()),
                                                      &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    std::string body = "<dict>";
    for (size_t i = 0; i < k.size(); ++i) {
      int64_t value = 0;
      CFNumberGetValue(static_cast<CFNumberRef>(v[i]), kCFNumberSInt64Type, &value);
      body += "<key>" + textOf(static_cast<CFStringRef>(k[i])) + "</key><integer>" + std::to_string(value) + "</integer>";
    }
    CFRef<CFPropertyListRef> parsed = parse(wrap(body + "</dict>\n"));
    CFRef<CFMutableDictionaryRef> mutableCopy(CFDictionaryCreateMutableCopy(nullptr, 0, created));
    for (CFDictionaryRef d : {created.get(), static_cast<CFDictionaryRef>(parsed.get()),
                              static_cast<CFDictionaryRef>(mutableCopy.get())}) {
      ASSERT_TRUE(d);
      ASSERT_EQ(CFDictionaryGetCount(d), size);
      for (int i = 0; i < size; ++i) {
        CFRef<CFStringRef> probe = cfString("key " + std::to_string(i));  // equal, not the same object
        CFNumberRef got = static_cast<CFNumberRef>(CFDictionaryGetValue(d, probe));
        ASSERT_TRUE(got);
        int64_t value = 0;
        CFNumberGetValue(got, kCFNumberSInt64Type, &value);
        EXPECT_EQ(value, i == 0 ? -1 : i);
      }
      EXPECT_FALSE(CFDictionaryGetValue(d, CFSTR("absent")));
      EXPECT_TRUE(CFEqual(d, created));
    }
    if (size) {
      CFDictionaryRemoveValue(mutableCopy, keys[0]);
      EXPECT_EQ(CFDictionaryGetCount(mutableCopy), size - 1);
      EXPECT_FALSE(CFDictionaryGetValue(mutableCopy, keys[0]));
      if (size > 1) {
        EXPECT_TRUE(CFDictionaryGetValue(mutableCopy, keys.back()));
      }
    }
  }
}

// Every reader, with every option, keeps one entry for a key given twice (the last value),
// including a strings table whose keys are read before they are known to be keys.
TEST(Dictionaries, EveryReaderKeepsTheLastOfADuplicateKey) {
  const std::string texts[] = {
      wrap("<dict><key>greeting</key><string>a</string><key>greeting</key><string>b</string></dict>\n"),
      "\"greeting\" = \"a\";\n\"greeting\" = \"b\";\n",
      "{ greeting = a; greeting = b; }",
  };
  for (const std::string &text : texts)
    for (CFOptionFlags option : {kCFPropertyListImmutable, kCFPropertyListMutableContainers,
                                 kCFPropertyListMutableContainersAndLeaves}) {
      SCOPED_TRACE(text + " option " + std::to_string(option));
      CFRef<CFPropertyListRef> d = parse(text, option);
      ASSERT_TRUE(d);
      EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(d.get())), 1);
      EXPECT_EQ(textOf(static_cast<CFStringRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(d.get()), CFSTR("greeting")))), "b");
    }
}

// A parsed key with the text of a constant string is that constant, so lookups with CFSTR
// keys match by pointer; other keys are ordinary strings.
TEST(Dictionaries, ParsedKeysShareTheConstantsOfTheirText) {
  const CFStringRef name = CFSTR("name");  // made before the parse
  CFRef<CFPropertyListRef> d = parse(wrap("<dict><key>name</key><integer>1</integer><key>unlikely key 7</key><integer>2</integer></dict>\n"));
  ASSERT_TRUE(d);
  const void *keys[2] = {};
  CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(d.get()), keys, nullptr);
  EXPECT_EQ(keys[0], name);
  EXPECT_LT(CFGetRetainCount(keys[1]), 100);
  EXPECT_TRUE(CFDictionaryGetValue(static_cast<CFDictionaryRef>(d.get()), name));
}

// The writer sizes its output from the last one on the thread: outputs that grow, shrink and
// grow again come out whole.
TEST(PlistWrite, OutputsOfChangingSizesOnOneThreadComeOutWhole) {
  for (int n : {2000, 1, 0, 5000, 3}) {
    SCOPED_TRACE(n);
    std::string text = records(n, "sized");
    CFRef<CFPropertyListRef> tree = parse(text);
    ASSERT_TRUE(tree);
    std::string once = xmlOf(tree), twice = xmlOf(tree);
    EXPECT_EQ(once, twice);
    CFRef<CFPropertyListRef> back = parse(once);
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back, tree));
  }
}

// plist_xml_test.cpp: XML property lists: exact bytes written, round trips, the reader's
// refusals, mutability options, deep copies and validity.
#include "plist_support.hpp"

#include <testsupport/support.h>

#include <cmath>
#include <limits>

using namespace plisttest;

namespace {

// Bytes 0, 1, …, n-1 in order, so each data value has a predictable base64 form. The largest n
// used here is 100, which stays below 256, so no byte value repeats.
CFRef<CFDataRef> counting(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return cfData(s);
}

// at is an absolute time: seconds from the 2001-01-01 00:00:00 UTC reference date.
CFRef<CFDateRef> date(double at) { return CFRef<CFDateRef>(CFDateCreate(nullptr, at)); }

// The tree of data/plist/all_types.plist, built by hand.
CFRef<CFMutableDictionaryRef> allTypes() {
  // Insertion order does not matter. The golden file holds the keys in the writer's sorted order,
  // as the notes on the last four keys show.
  auto root = dict();
  auto list = array();
  CFArrayAppendValue(list, integer(1));
  CFArrayAppendValue(list, cfString("two"));
  // Empty containers inside the array check the short <array/> and <dict/> forms at depth.
  CFArrayAppendValue(list, array());
  CFArrayAppendValue(list, dict());
  set(root, "array", list);
  set(root, "data", counting(6));
  set(root, "date", date(0));
  set(root, "date later", date(123456789.75));
  set(root, "date earlier", date(-0.5));
  set(root, "empty data", cfData(""));
  set(root, "empty string", cfString(""));
  set(root, "escaped & <key>", cfString("a & b <c> \"d\" 'e'"));
  set(root, "false", kCFBooleanFalse);
  set(root, "true", kCFBooleanTrue);
  set(root, "integer", integer(-42));
  set(root, "integer max", integer(std::numeric_limits<int64_t>::max()));
  set(root, "integer min", integer(std::numeric_limits<int64_t>::min()));
  set(root, "long data", counting(100));
  // A nested dictionary holding data checks that indentation also applies to base64 lines below
  // the top level.
  auto nested = dict();
  set(nested, "data", counting(60));
  auto inner = array();
  CFArrayAppendValue(inner, kCFBooleanTrue);
  set(nested, "list", inner);
  set(root, "nested", nested);
  set(root, "real", real(0.1));
  set(root, "real big", real(1e100));
  set(root, "real infinity", real(std::numeric_limits<double>::infinity()));
  set(root, "real minus infinity", real(-std::numeric_limits<double>::infinity()));
  set(root, "real nan", real(std::numeric_limits<double>::quiet_NaN()));
  set(root, "real one", real(1.0));
  set(root, "real tiny", real(-2.5e-300));
  set(root, "\xC3\xA9", cfString("\xC3\xA9t\xC3\xA9"));        // é: U+00E9
  set(root, "\xF0\x9F\x98\x80", cfString("\xF0\x9F\x98\x80"));  // U+1F600, a surrogate pair in UTF-16
  set(root, "\xEF\xAC\x81", cfString("\xEF\xAC\x81n"));         // U+FB01, sorts after the pair
  set(root, "Z", cfString("upper case sorts first"));
  return root;
}

// Reads a golden file from the data/plist test folder, given its file name.
std::string fixture(const char *name) {
  return testsupport::readFile(testsupport::sourcePath(std::string("platform/corefoundation/tests/data/plist/") + name));
}

// Exact comparison: key order, indentation, base64 line layout and the text of every real must all
// match the golden file.
TEST(PlistWrite, AllTypesMatchTheGoldenBytes) { EXPECT_EQ(xmlOf(allTypes()), fixture("all_types.plist")); }

TEST(PlistWrite, GoldenFilesReadBackAndWriteTheSameBytes) {
  // Each golden file must read back and then write out to exactly the same bytes.
  for (const char *name : {"all_types.plist", "registry.plist"}) {
    SCOPED_TRACE(name);
    std::string text = fixture(name);
    std::string error;
    auto p = parse(text, kCFPropertyListImmutable, &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(xmlOf(p), text);
  }
  // Every value reads back equal (NaN aside, which equals nothing).
  // Dates keep whole seconds only.
  auto read = parse(fixture("all_types.plist"));
  auto built = allTypes();
  // The parsed tree is immutable. Deep copying with option 1 (mutable containers) lets keys be
  // removed from it.
  auto readCopy = CFRef<CFMutableDictionaryRef>(
      static_cast<CFMutableDictionaryRef>(const_cast<void *>(CFPropertyListCreateDeepCopy(nullptr, read, 1))));
  // NaN never compares equal. The two dates lose their fractional seconds when written, so they
  // are dropped from both trees before the comparison.
  for (const char *k : {"real nan", "date later", "date earlier"}) {
    CFDictionaryRemoveValue(built, cfString(k));
    CFDictionaryRemoveValue(readCopy, cfString(k));
  }
  EXPECT_TRUE(CFEqual(readCopy, built));
  // 123456789.75 was written without its .75, so the value read back is the whole second
  // 123456789.0.
  auto later = static_cast<CFDateRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(read.get()), cfString("date later")));
  EXPECT_EQ(CFDateGetAbsoluteTime(later), 123456789.0);
  double v = 0;
  // NaN cannot be checked with CFEqual, so its value is fetched and tested with isnan instead.
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(read.get()), cfString("real nan"))),
                   kCFNumberFloat64Type, &v);
  EXPECT_TRUE(std::isnan(v));
}

TEST(PlistWrite, ScalarRootsAndEmptyContainers) {
  // Each value is written as the only object under <plist>. body is the exact text expected
  // between the header and the closing tag. 0.999 seconds is written as 2001-01-01T00:00:00Z
  // because sub-second parts are dropped. 57 bytes are 19 groups of three, so they give 76 base64
  // characters with no padding.
  struct Case {
    CFRef<CFPropertyListRef> value;
    const char *body;
  } cases[] = {
      {CFRef<CFPropertyListRef>::retain(cfString("x & y")), "<string>x &amp; y</string>\n"},
      {CFRef<CFPropertyListRef>::retain(integer(0)), "<integer>0</integer>\n"},
      {CFRef<CFPropertyListRef>::retain(kCFBooleanTrue), "<true/>\n"},
      {CFRef<CFPropertyListRef>::retain(array()), "<array/>\n"},
      {CFRef<CFPropertyListRef>::retain(dict()), "<dict/>\n"},
      {CFRef<CFPropertyListRef>::retain(date(-978307200.0)), "<date>1970-01-01T00:00:00Z</date>\n"},
      {CFRef<CFPropertyListRef>::retain(date(0.999)), "<date>2001-01-01T00:00:00Z</date>\n"},
      {CFRef<CFPropertyListRef>::retain(counting(1)), "<data>\nAA==\n</data>\n"},
      {CFRef<CFPropertyListRef>::retain(counting(57)),
       "<data>\nAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\n</data>\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    // The written bytes must match exactly, and the written text must parse back.
    EXPECT_EQ(xmlOf(c.value), wrap(c.body));
    std::string error;
    auto back = parse(xmlOf(c.value), kCFPropertyListImmutable, &error);
    ASSERT_TRUE(back) << error;
    // Dates are skipped because a fraction such as 0.999 is lost in writing, so the reread date is
    // not equal.
    if (CFGetTypeID(c.value) != CFDateGetTypeID()) {
      EXPECT_TRUE(CFEqual(back, c.value));
    }
  }
}

// Each of these must make the writer return null: a null root, kCFNull at the root or inside an
// array, a dictionary keyed by a number, a string that cannot be encoded, a 513-level tree and a
// self-containing array.
TEST(PlistWrite, RefusesWhatIsNoPropertyList) {
  auto withNull = array();
  CFArrayAppendValue(withNull, kCFNull);
  auto numberKey = CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(numberKey, integer(1), cfString("one"));
  auto cycle = array();
  CFArrayAppendValue(cycle, cycle.get());
  // A high surrogate with no low half after it, so the string has no valid UTF-8 form.
  const UniChar lone[] = {'a', 0xD800, 'b'};
  CFRef<CFStringRef> unpaired(CFStringCreateWithCharacters(nullptr, lone, 3));
  // deep is level 1. The loop adds levels 2 to 512 and leaves at pointing to the innermost one.
  auto deep = array();
  CFMutableArrayRef at = deep;
  for (int i = 1; i < 512; ++i) {
    auto next = array();
    CFArrayAppendValue(at, next);
    at = next;
  }
  CFArrayAppendValue(at, array());  // the 513th level
  for (CFTypeRef bad : {static_cast<CFTypeRef>(nullptr), static_cast<CFTypeRef>(kCFNull), static_cast<CFTypeRef>(withNull.get()),
                        static_cast<CFTypeRef>(numberKey.get()), static_cast<CFTypeRef>(unpaired.get()),
                        static_cast<CFTypeRef>(deep.get())}) {
    // Each refusal is a null result, not a partial document.
    EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, bad), nullptr);
  }
  // The cycle: break it afterwards so the array can go.
  EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, cycle), nullptr);
  CFArrayRemoveAllValues(cycle);
  // 512 levels is the most that is written (and read).
  CFArrayRemoveAllValues(at);
  CFRef<CFDataRef> ok(CFPropertyListCreateXMLData(nullptr, deep));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(parse(bytesOf(ok)));
}

// Covers named entities, decimal and hex character references (including one above U+FFFF), CDATA,
// dropped comments, bare carriage returns, control characters, the empty <string/> and multi-byte
// UTF-8. expected is the decoded UTF-8 text.
TEST(PlistRead, TextIsDecodedAndKeptExactly) {
  struct Case {
    const char *xml;
    const char *expected;
  } cases[] = {
      {"<string>a&amp;b&lt;&gt;&quot;&apos;</string>", "a&b<>\"'"},
      {"<string>&#65;&#x42;&#x1F600;</string>", "AB\xF0\x9F\x98\x80"},
      {"<string><![CDATA[<not> &a tag]]>!</string>", "<not> &a tag!"},
      {"<string>a<!-- dropped -->b</string>", "ab"},
      {"<string>line\r\nend\r</string>", "line\r\nend\r"},  // kept as written, so it round-trips
      {"<string>\t ctl \x01 </string>", "\t ctl \x01 "},
      {"<string/>", ""},
      {"<string>\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF</string>", "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.xml);
    std::string error;
    auto p = parse(wrap(c.xml), kCFPropertyListImmutable, &error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(CFGetTypeID(p), CFStringGetTypeID());
    EXPECT_EQ(textOf(static_cast<CFStringRef>(p.get())), c.expected);
    // Write, parse and write again must give the same bytes, so the decoded text survives a full
    // round trip.
    EXPECT_EQ(xmlOf(parse(xmlOf(p))), xmlOf(p));
  }
}

TEST(PlistRead, NumbersDatesAndLayoutsThatAreAccepted) {
  // Covers surrounding spaces, a leading '+', hexadecimal, values above INT64_MAX, 1e400
  // overflowing to infinity, dates both before and after 2001, whitespace inside base64, and
  // layout variants. In the last case the key k appears twice and the later <true/> replaces
  // <false/>.
  struct Case {
    const char *xml;
    const char *rewritten;  // the body written back
  } cases[] = {
      {"<integer> -17 </integer>", "<integer>-17</integer>"},
      {"<integer>+5</integer>", "<integer>5</integer>"},
      {"<integer>0x7fffffffffffffff</integer>", "<integer>9223372036854775807</integer>"},
      {"<integer>-9223372036854775808</integer>", "<integer>-9223372036854775808</integer>"},
      {"<integer>9223372036854775808</integer>", "<integer>9223372036854775808</integer>"},
      {"<integer>18446744073709551615</integer>", "<integer>18446744073709551615</integer>"},
      {"<integer>0xffffffffffffffff</integer>", "<integer>18446744073709551615</integer>"},
      {"<real>-0.5</real>", "<real>-0.5</real>"},
      {"<real>1E3</real>", "<real>1000</real>"},
      {"<real>1e400</real>", "<real>+infinity</real>"},
      {"<real>INF</real>", "<real>+infinity</real>"},
      {"<real>-infinity</real>", "<real>-infinity</real>"},
      {"<date>2024-02-29T23:59:59Z</date>", "<date>2024-02-29T23:59:59Z</date>"},
      {"<date>1601-01-01T00:00:00Z</date>", "<date>1601-01-01T00:00:00Z</date>"},
      {"<data>AA EC\n\tAw</data>", "<data>\nAAECAw==\n</data>"},
      {"<data></data>", "<data>\n</data>"},
      {"<true></true>", "<true/>"},
      {"<dict >\n<key>k</key>\n<false />\n<!-- c -->\n<key>k</key><true/></dict >", "<dict>\n\t<key>k</key>\n\t<true/>\n</dict>"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.xml);
    std::string error;
    auto p = parse(wrap(c.xml), kCFPropertyListImmutable, &error);
    ASSERT_TRUE(p) << error;
    // Every case must write back in the writer's single canonical form, whatever spelling was
    // accepted.
    EXPECT_EQ(xmlOf(p), wrap(std::string(c.rewritten) + "\n"));
  }
  // Integers are 64-bit numbers, reals 64-bit reals.
  auto n = parse(wrap("<integer>7</integer>"));
  EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(n.get())), kCFNumberSInt64Type);
  auto r = parse(wrap("<real>7</real>"));
  EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(r.get())), kCFNumberFloat64Type);
  // Booleans are the shared objects.
  EXPECT_EQ(parse(wrap("<true/>")).get(), static_cast<CFTypeRef>(kCFBooleanTrue));
  EXPECT_EQ(parse(wrap("<false/>")).get(), static_cast<CFTypeRef>(kCFBooleanFalse));
  // No header, no <plist>, BOM, comments and instructions around: still a property list.
  EXPECT_TRUE(parse("<array><string>bare</string></array>"));
  EXPECT_TRUE(parse("\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><!-- c --><?pi x?><plist><true/></plist><!-- e -->\n"));
}

TEST(PlistRead, RefusalsNameTheProblemAndTheLine) {
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n <!ENTITY a \"aaaaaaaaaa\">\n <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n<plist><string>&c;&c;&c;</string></plist>\n";
  struct Case {
    std::string text;
    const char *message;  // part of the error text
  } cases[] = {
      {bomb, "internal subset on line 2"},
      {"<!DOCTYPE plist SYSTEM \"x.dtd\" [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n<plist><string>&e;</string></plist>",
       "internal subset on line 1"},
      {"<!ENTITY e \"x\">\n<plist/>", "markup declaration"},
      {wrap("<string>&e;</string>"), "unknown entity &e; on line 4"},
      {wrap("<string>&#0;</string>"), "invalid character reference"},
      {wrap("<string>&#xD800;</string>"), "invalid character reference"},
      {wrap("<string>a & b</string>"), "malformed entity"},
      {"<plist>\n<dict>\n\t<key>a</key>\n\t<dcit/>\n</dict>\n</plist>", "unknown tag <dcit> on line 4"},
      {wrap("<dict>\n<key>a</key>\n</dict>"), "Value missing for key inside <dict> on line 5"},
      {wrap("<dict><string>a</string></dict>"), "non-key"},
      {wrap("<array></dict>"), "does not match open tag <array>"},
      {wrap("<array>text</array>"), "unexpected character 't'"},
      {wrap("<key>k</key>"), "<key> outside a dictionary"},
      {wrap("<true/><false/>"), "second object"},
      {wrap("<string>a<b/></string>"), "element inside <string>"},
      {"<plist></plist>", "empty <plist>"},
      {"<plist/>", "empty <plist>"},
      {wrap("<true/>") + "x", "junk after the end"},
      {"", "zero-length"},
      {"   \n", "no property list"},
      {wrap("<integer></integer>"), "empty <integer>"},
      {wrap("<integer>18446744073709551616</integer>"), "out of the 64-bit range"},
      {wrap("<integer>-9223372036854775809</integer>"), "out of the 64-bit range"},
      {wrap("<integer>123456789012345678901234567890</integer>"), "out of the 64-bit range"},
      {wrap("<integer>12a</integer>"), "Could not interpret <integer>"},
      {wrap("<integer>--1</integer>"), "Could not interpret <integer>"},
      {wrap("<real>1.5x</real>"), "Could not interpret <real>"},
      {wrap("<real>+-1</real>"), "Could not interpret <real>"},
      {wrap("<date>2024-02-30T00:00:00Z</date>"), "Could not interpret <date>"},
      {wrap("<date>2024-01-01 00:00:00</date>"), "Could not interpret <date>"},
      {wrap("<data>AA*A</data>"), "Could not interpret <data>"},
      {wrap("<data>A</data>"), "Could not interpret <data>"},
      {wrap("<true>yes</true>"), "text inside <true/>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><true/></plist>", "unsupported encoding"},
      {std::string("\xFF\xFE<\0p", 5), "UTF-16 text of the property list is cut short"},
      {std::string("<\0p\0", 4), "neither UTF-8 text nor UTF-16"},
      {"<plist><!-- a -- b --><true/></plist>", "\"--\" inside a comment"},
      {"<plist><!-- open", "unterminated comment"},
      {"<plist><true/></plist><?xml version=\"1.0\"?>", "not at the start"},
      {"<!DOCTYPE plist><!DOCTYPE plist><plist/>", "second DOCTYPE"},
      {wrap("<string>a<![CDATA[b</string>"), "unterminated CDATA"},
      {wrap("<array a=1/>"), "malformed attribute"},
      {"<plist>\n<array>\n<string>cut", "<string> opened on line 3 is not closed"},
      {"<plist>\n<array>\n", "<array> opened on line 2 is not closed"},
      // The quoted tag name is cut inside a character; the message survives it.
      {wrap("<" + std::string(39, 'x') + "\xC3\xA9/>"), "unknown tag <xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx?>"},
  };
  // Each case must fail, and its error text must contain the expected fragment.
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(parse(c.text, kCFPropertyListImmutable, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(PlistRead, UTF16TextAndTheOldTextForm) {
  // Prepends the byte-order mark for the chosen order, then widens each ASCII byte with a zero
  // byte: first for big-endian, second for little-endian.
  auto utf16 = [](const std::string &ascii, bool big) {
    std::string s = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
      if (big) s.push_back('\0');
      s.push_back(c);
      if (!big) s.push_back('\0');
    }
    return s;
  };
  // format is the format the reader reports. The OpenStep cases show sorted output keys, spaces
  // allowed inside <…> data, a bare key such as "same;" whose value is its own name, \U escapes
  // joining a surrogate pair, and octal escapes.
  struct Case {
    std::string text;
    const char *body;  // as written back in XML
    CFPropertyListFormat format;
  } cases[] = {
      {utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>wide</string></plist>", false),
       "<string>wide</string>", kCFPropertyListXMLFormat_v1_0},
      {"{ name = Lumenfold; list = (a, \"b c\", <0fa1 ff>, ()); empty = {}; }",
       "<dict>\n\t<key>empty</key>\n\t<dict/>\n\t<key>list</key>\n\t<array>\n\t\t<string>a</string>\n"
       "\t\t<string>b c</string>\n\t\t<data>\n\t\tD6H/\n\t\t</data>\n\t\t<array/>\n\t</array>\n"
       "\t<key>name</key>\n\t<string>Lumenfold</string>\n</dict>",
       kCFPropertyListOpenStepFormat},
      {"/* a strings table */\n\"greeting\" = \"Hello, \\\"you\\\"\\n\\U00e9\";\n// more\n'bye' = 'Bye';\nsame;\n",
       "<dict>\n\t<key>bye</key>\n\t<string>Bye</string>\n\t<key>greeting</key>\n\t<string>Hello, \"you\"\n\xC3\xA9</string>\n"
       "\t<key>same</key>\n\t<string>same</string>\n</dict>",
       kCFPropertyListOpenStepFormat},
      {utf16("\"k\" = \"v\";", true), "<dict>\n\t<key>k</key>\n\t<string>v</string>\n</dict>", kCFPropertyListOpenStepFormat},
      {"  hello  ", "<string>hello</string>", kCFPropertyListOpenStepFormat},
      {"(\"\\UD83D\\UDE00\", \"\\101\\351\")", "<array>\n\t<string>\xF0\x9F\x98\x80</string>\n\t<string>A\xC3\xA9</string>\n</array>",
       kCFPropertyListOpenStepFormat},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.body);
    CFPropertyListFormat format = 0;
    // Options 0 give an immutable result. A null error pointer is accepted.
    CFRef<CFPropertyListRef> p(CFPropertyListCreateWithData(nullptr, cfData(c.text), 0, &format, nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(xmlOf(p), wrap(std::string(c.body) + "\n"));
  }
  // parse goes through the XML entry point, yet these texts are read as the old text form, so its
  // errors arrive through the same error string.
  struct Refusal {
    std::string text;
    const char *message;
  } refusals[] = {
      {"{ a = 1 }", "Expected ';' on line 1"},
      {"{\n a = (1,\n", "end of file on line 3"},
      {"<0f1>", "odd number of digits"},
      {"\"open", "unterminated quoted string"},
      {std::string(600, '('), "nested deeper than 512"},
      {"a = \"\xC3\x28\";", "invalid UTF-8 byte sequence on line 1"},
      {"(a) b", "junk after the end"},
      {"\"\\UD800\"", "invalid \\U escape"},
  };
  for (auto &r : refusals) {
    SCOPED_TRACE(r.text);
    std::string error;
    EXPECT_FALSE(parse(r.text, kCFPropertyListImmutable, &error));
    EXPECT_NE(error.find(r.message), std::string::npos) << error;
  }
}

TEST(PlistRead, RefusesInvalidUTF8) {
  struct Case {
    const char *bytes;
    int line;
  } cases[] = {
      {"\xC3\x28", 4},          // a lead byte without its continuation
      {"\xC0\xAF", 4},          // an overlong '/'
      {"\xED\xA0\x80", 4},      // a surrogate
      {"\xFF", 4},              // never valid
      {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
      {"\x80", 4},              // a lone continuation byte
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string error;
    EXPECT_FALSE(parse(wrap(std::string("<string>a") + c.bytes + "</string>"), kCFPropertyListImmutable, &error));
    EXPECT_NE(error.find("invalid UTF-8"), std::string::npos) << error;
    EXPECT_NE(error.find("on line " + std::to_string(c.line)), std::string::npos) << error;
  }
  // Cut inside a sequence at the very end.
  std::string error;
  // The input ends two bytes into a three-byte sequence, and there is no closing tag to end the
  // string earlier.
  EXPECT_FALSE(parse("<plist><string>\xE2\x82", kCFPropertyListImmutable, &error));
  EXPECT_NE(error.find("invalid UTF-8"), std::string::npos) << error;
}

TEST(PlistRead, NestingIsCappedAt512Levels) {
  // Arrays and dictionaries in turn around an empty array.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 1; i < levels; ++i) s += i % 2 ? "<dict><key>k</key>" : "<array>";
    s += "<array/>";
    for (int i = levels - 1; i >= 1; --i) s += i % 2 ? "</dict>" : "</array>";
    return s;
  };
  EXPECT_TRUE(parse(nested(512)));
  std::string error;
  EXPECT_FALSE(parse(nested(513), kCFPropertyListImmutable, &error));
  EXPECT_NE(error.find("nested deeper than 512"), std::string::npos) << error;
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_FALSE(parse(nested(100000)));
}

TEST(PlistRead, EveryTruncationOfAFileIsRefused) {
  std::string text = fixture("registry.plist");
  // end points just past "</plist>", leaving out the trailing newline. A prefix of length 0 is the
  // empty input.
  size_t end = text.rfind("</plist>") + std::strlen("</plist>");
  for (size_t n = 0; n < end; ++n) {
    std::string error;
    auto p = parse(text.substr(0, n), kCFPropertyListImmutable, &error);
    EXPECT_FALSE(p) << "accepted a cut after " << n << " bytes";
    EXPECT_FALSE(error.empty());
  }
  // The complete document without its final newline is accepted, so that newline is optional.
  EXPECT_TRUE(parse(text.substr(0, end)));
}

TEST(PlistRead, NullArgumentsAndErrorString) {
  // The error pointer is preset to a non-null dummy so the test can tell that the call writes it:
  // a new error string on failure, null on success.
  CFStringRef err = reinterpret_cast<CFStringRef>(0x1);
  EXPECT_EQ(CFPropertyListCreateFromXMLData(nullptr, nullptr, 0, &err), nullptr);
  ASSERT_NE(err, nullptr);
  CFRelease(err);
  // A null error pointer must be accepted even when reading fails.
  EXPECT_EQ(CFPropertyListCreateFromXMLData(nullptr, nullptr, 0, nullptr), nullptr);
  err = reinterpret_cast<CFStringRef>(0x1);
  CFRef<CFPropertyListRef> p(CFPropertyListCreateFromXMLData(nullptr, cfData(wrap("<true/>")), 0, &err));
  EXPECT_TRUE(p);
  EXPECT_EQ(err, nullptr);
  CFPropertyListFormat format = 0;
  // Like the XML entry, the newer entry clears the CFErrorRef on success and reports the format it
  // read.
  CFErrorRef error = reinterpret_cast<CFErrorRef>(0x1);
  CFRef<CFPropertyListRef> q(CFPropertyListCreateWithData(nullptr, cfData(wrap("<true/>")), 0, &format, &error));
  EXPECT_TRUE(q);
  EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
  EXPECT_EQ(error, nullptr);
  // Writing the old text form is refused with null. Writing XML through this call gives the same
  // bytes as xmlOf.
  EXPECT_EQ(CFPropertyListCreateData(nullptr, q, kCFPropertyListOpenStepFormat, 0, nullptr), nullptr);
  CFRef<CFDataRef> same(CFPropertyListCreateData(nullptr, q, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  EXPECT_EQ(bytesOf(same), wrap("<true/>\n"));
}

// ---- Mutability --------------------------------------------------------------------------

struct Mutability {
  bool containers;
  bool leaves;
};

// Probes each kind of object by trying to change it.
Mutability probe(CFPropertyListRef root) {
  // The document has three keys (a, s and b). Each change below grows one object by one. The
  // checks treat an immutable object as one that stays unchanged, so the counts read 4, 2, 2 and 2
  // only where a change took effect.
  auto d = static_cast<CFMutableDictionaryRef>(const_cast<void *>(root));
  auto a = static_cast<CFMutableArrayRef>(const_cast<void *>(CFDictionaryGetValue(d, cfString("a"))));
  auto s = static_cast<CFMutableStringRef>(const_cast<void *>(CFDictionaryGetValue(d, cfString("s"))));
  auto b = static_cast<CFMutableDataRef>(const_cast<void *>(CFDictionaryGetValue(d, cfString("b"))));
  CFDictionarySetValue(d, cfString("new"), kCFBooleanTrue);
  CFArrayAppendValue(a, kCFBooleanTrue);
  CFStringAppend(s, cfString("!"));
  const UInt8 x = 1;
  CFDataAppendBytes(b, &x, 1);
  bool dictChanged = CFDictionaryGetCount(d) == 4, arrayChanged = CFArrayGetCount(a) == 2;
  bool stringChanged = CFStringGetLength(s) == 2, dataChanged = CFDataGetLength(b) == 2;
  // A container or a leaf must never be mutable without its partner kind being mutable too.
  EXPECT_EQ(dictChanged, arrayChanged);
  EXPECT_EQ(stringChanged, dataChanged);
  return {dictChanged, stringChanged};
}

TEST(PlistMutability, OptionsDecideWhatCanChange) {
  const std::string text = wrap("<dict><key>a</key><array><integer>1</integer></array><key>s</key><string>x</string>"
                                "<key>b</key><data>AA==</data></dict>");
  struct Case {
    CFOptionFlags option;
    Mutability expected;
  } cases[] = {
      {kCFPropertyListImmutable, {false, false}},
      {kCFPropertyListMutableContainers, {true, false}},
      {kCFPropertyListMutableContainersAndLeaves, {true, true}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.option);
    auto p = parse(text, c.option);
    ASSERT_TRUE(p);
    Mutability m = probe(p);
    EXPECT_EQ(m.containers, c.expected.containers);
    EXPECT_EQ(m.leaves, c.expected.leaves);

    // Deep copying an immutable parse with each option must give the same mutability as parsing
    // with that option. Equality is checked before probe, because probe changes the copy.
    CFRef<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, parse(text), c.option));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(CFEqual(copy, parse(text)));
    m = probe(copy);
    EXPECT_EQ(m.containers, c.expected.containers);
    EXPECT_EQ(m.leaves, c.expected.leaves);
  }
}

TEST(PlistMutability, MutableLeavesAreDistinctObjects) {
  // Shared while immutable (the same text gives one object), separate once leaves may change.
  const std::string text = wrap("<array><string>same</string><string>same</string></array>");
  auto shared = parse(text, kCFPropertyListImmutable);
  auto a = static_cast<CFArrayRef>(shared.get());
  // Pointer equality: both elements are the same string object.
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), CFArrayGetValueAtIndex(a, 1));
  auto separate = parse(text, kCFPropertyListMutableContainersAndLeaves);
  auto b = static_cast<CFArrayRef>(separate.get());
  EXPECT_NE(CFArrayGetValueAtIndex(b, 0), CFArrayGetValueAtIndex(b, 1));
  // Changing the first string leaves the second one untouched.
  CFStringAppend(static_cast<CFMutableStringRef>(const_cast<void *>(CFArrayGetValueAtIndex(b, 0))), cfString("r"));
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(b, 1))), "same");
}

// ---- Deep copy and validity -------------------------------------------------------------

TEST(PlistCopy, CopiesAreIndependentAndInvalidTreesGiveNull) {
  auto original = allTypes();
  CFRef<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, original, kCFPropertyListMutableContainersAndLeaves));
  ASSERT_TRUE(copy);
  // The copy writes the same bytes as the original, so nothing was lost in copying.
  EXPECT_EQ(xmlOf(copy), xmlOf(original));
  auto copyDict = static_cast<CFMutableDictionaryRef>(const_cast<void *>(copy.get()));
  // Both a nested dictionary and a top-level string of the copy are changed. The original must
  // still write the golden bytes, so the copy shares none of these objects.
  auto nested = static_cast<CFMutableDictionaryRef>(const_cast<void *>(CFDictionaryGetValue(copyDict, cfString("nested"))));
  CFDictionarySetValue(nested, cfString("added"), kCFBooleanFalse);
  CFStringAppend(static_cast<CFMutableStringRef>(const_cast<void *>(CFDictionaryGetValue(copyDict, cfString("Z")))), cfString("?"));
  EXPECT_EQ(xmlOf(original), fixture("all_types.plist"));

  auto bad = array();
  CFArrayAppendValue(bad, kCFNull);
  // A tree holding kCFNull, a null root and a cycle all give null instead of a copy.
  EXPECT_EQ(CFPropertyListCreateDeepCopy(nullptr, bad, 0), nullptr);
  EXPECT_EQ(CFPropertyListCreateDeepCopy(nullptr, nullptr, 0), nullptr);
  auto cycle = array();
  CFArrayAppendValue(cycle, cycle.get());
  EXPECT_EQ(CFPropertyListCreateDeepCopy(nullptr, cycle, 0), nullptr);
  // Emptying the array breaks the self-reference so the array can be freed.
  CFArrayRemoveAllValues(cycle);
}

TEST(PlistValid, FormatsAndTrees) {
  auto withNull = array();
  CFArrayAppendValue(withNull, kCFNull);
  auto numberKey = CFRef<CFMutableDictionaryRef>(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(numberKey, integer(1), cfString("one"));
  auto strings = dict();
  set(strings, "k", cfString("v"));
  auto shared = array();  // one object twice is no cycle
  auto leaf = array();
  CFArrayAppendValue(shared, leaf);
  CFArrayAppendValue(shared, leaf);
  auto cycle = array();
  auto inner = array();
  CFArrayAppendValue(cycle, inner);
  CFArrayAppendValue(inner, cycle.get());
  auto all = allTypes();
  auto one = integer(1);
  auto s = cfString("s");
  const CFPropertyListFormat xml = kCFPropertyListXMLFormat_v1_0, bin = kCFPropertyListBinaryFormat_v1_0,
                             step = kCFPropertyListOpenStepFormat;
  // An XML or binary format accepts the whole typed tree. The old text form accepts only trees of
  // strings, so any number or boolean makes it invalid. 0 and 101 are not formats, so they are
  // invalid for any value. An object reached twice is valid; a loop through inner is not.
  struct Case {
    CFTypeRef value;
    CFPropertyListFormat format;
    bool valid;
  } cases[] = {
      {all.get(), xml, true},             {all.get(), bin, true},            {all.get(), step, false},
      {strings.get(), step, true},        {one.get(), step, false},          {kCFBooleanTrue, step, false},
      {s.get(), 0, false},                {s.get(), 101, false},             {nullptr, xml, false},
      {kCFNull, xml, false},              {withNull.get(), xml, false},      {numberKey.get(), bin, false},
      {shared.get(), xml, true},          {cycle.get(), xml, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(CFPropertyListIsValid(c.value, c.format), c.valid);
  }
  // Breaks the cycle → inner → cycle loop so both arrays can be freed.
  CFArrayRemoveAllValues(inner);
}

}  // namespace

// A later entry with an equal key replaces the earlier one, as the platform reads; the counting
// reader says how many entries were lost that way, at any depth and in every format.
TEST(PlistRead, DuplicateKeysAreCountedWhereAskedFor) {
  // dropped is the number of entries replaced by a later duplicate. In the third case x appears
  // three times (2 lost) and y appears twice (1 lost), giving 3.
  struct Case {
    std::string text;
    CFIndex dropped;
  } cases[] = {
      {wrap("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer></dict>"), 0},
      {wrap("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"), 1},
      {wrap("<dict><key>a</key><dict><key>x</key><true/><key>x</key><false/><key>x</key><true/></dict>"
            "<key>b</key><array><dict><key>y</key><string/><key>y</key><string/></dict></array></dict>"),
       3},
      {"{ a = 1; a = 2; b = 3; }", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    for (CFOptionFlags option : {kCFPropertyListImmutable, kCFPropertyListMutableContainersAndLeaves}) {
      // Preset to -1 so the test sees that the call writes the count.
      CFIndex dropped = -1;
      CFRef<CFDataRef> data(cfData(c.text));
      CFRef<CFPropertyListRef> p(PSPropertyListCreateCountingLosses(nullptr, data, option, &dropped, nullptr));
      ASSERT_TRUE(p);
      EXPECT_EQ(dropped, c.dropped);
      // The binary form of what was read has no duplicates left to count.
      CFRef<CFDataRef> binary(CFPropertyListCreateData(nullptr, p, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
      // The same counter is reused, and it must be reset to 0 by the second read.
      CFRef<CFPropertyListRef> again(PSPropertyListCreateCountingLosses(nullptr, binary, option, &dropped, nullptr));
      EXPECT_EQ(dropped, 0);
    }
  }
  CFStringRef error = nullptr;
  CFIndex dropped = -1;
  CFRef<CFDataRef> bad(cfData("<plist><dict><key>a</key></plist>"));
  // A failed read still sets the count to 0 and hands back an error string, which the caller must
  // release.
  EXPECT_FALSE(PSPropertyListCreateCountingLosses(nullptr, bad, 0, &dropped, &error));
  EXPECT_EQ(dropped, 0);
  ASSERT_TRUE(error);
  CFRelease(error);
}

// Integers from 2^63 to 2^64 - 1 read as unsigned numbers, compare and hash with the others,
// and are written back unchanged in both formats; beyond that the strict reader refuses the
// file, and the lenient one keeps an approximate real and counts the loss.
TEST(PlistRead, UnsignedSixtyFourBitIntegers) {
  CFRef<CFPropertyListRef> big = parse(wrap("<integer>18446744073709551615</integer>"));
  ASSERT_TRUE(big);
  CFNumberRef n = static_cast<CFNumberRef>(big.get());
  // 2^64-1 does not fit a signed 64-bit number, so it is stored with the 128-bit type.
  EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt128Type);
  // Preset to {7, 7} so both halves are seen to be overwritten.
  CFSInt128Struct v = {7, 7};
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt128Type, &v));
  EXPECT_EQ(v.high, 0);
  EXPECT_EQ(v.low, UINT64_MAX);
  int64_t clamped = 0;
  // Fetching it as signed 64-bit reports failure but still stores the clamped value INT64_MAX.
  EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt64Type, &clamped));
  EXPECT_EQ(clamped, INT64_MAX);
  EXPECT_EQ(CFNumberCompare(n, integer(INT64_MAX), nullptr), kCFCompareGreaterThan);
  EXPECT_EQ(CFNumberCompare(integer(-1), n, nullptr), kCFCompareLessThan);
  // 2^63 built as a 128-bit integer must equal the real 2^63 and hash the same, so mixed number
  // types agree in dictionaries.
  const double twoTo63 = 9223372036854775808.0;
  const CFSInt128Struct halfValue = {0, 1ULL << 63};
  CFRef<CFNumberRef> half(CFNumberCreate(nullptr, kCFNumberSInt128Type, &halfValue));
  EXPECT_TRUE(CFEqual(half, real(twoTo63)));
  EXPECT_EQ(CFHash(half), CFHash(real(twoTo63)));
  EXPECT_EQ(testsupport::takeText(CFCopyDescription(n)), "18446744073709551615");

  // The binary form holds it in sixteen bytes and reads back equal.
  CFRef<CFDataRef> binary(CFPropertyListCreateData(nullptr, big, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(binary);
  CFRef<CFPropertyListRef> back(CFPropertyListCreateWithData(nullptr, binary, 0, nullptr, nullptr));
  ASSERT_TRUE(back);
  EXPECT_TRUE(CFEqual(back, big));

  // 128-bit values numbers cannot hold are refused; those that fit 64 bits become ordinary.
  const CFSInt128Struct tooBig = {1, 0}, negative = {-1, 1ULL << 63};
  EXPECT_FALSE(CFNumberCreate(nullptr, kCFNumberSInt128Type, &tooBig));
  CFRef<CFNumberRef> smallest(CFNumberCreate(nullptr, kCFNumberSInt128Type, &negative));
  EXPECT_EQ(CFNumberGetType(smallest), kCFNumberSInt64Type);
  EXPECT_TRUE(CFEqual(smallest, integer(INT64_MIN)));

  // Values just outside the range: the strict reader refuses the whole file. The counting reader
  // keeps the array, stores the value as a float and reports one loss.
  for (const char *outside : {"18446744073709551616", "-9223372036854775809"}) {
    SCOPED_TRACE(outside);
    const std::string text = wrap(std::string("<array><integer>") + outside + "</integer><integer>1</integer></array>");
    EXPECT_FALSE(parse(text));
    CFIndex losses = -1;
    CFRef<CFPropertyListRef> lenient(PSPropertyListCreateCountingLosses(nullptr, cfData(text), 0, &losses, nullptr));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(losses, 1);
    CFNumberRef first = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(lenient.get()), 0));
    EXPECT_TRUE(CFNumberIsFloatType(first));
  }
}

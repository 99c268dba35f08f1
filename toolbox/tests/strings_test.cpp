// strings_test.cpp: range arithmetic, object helpers and string conversions of AppToolbox,
// called through the loaded bundle.
#include "ToolboxTest.hpp"

using namespace tbtest;
using testsupport::Guarded;
using testsupport::ScopedEnv;

namespace {

TEST(Ranges, Arithmetic) {
  enum Op { Move, MoveLeftTo, MoveRightTo, ResizeLeft, ResizeLeftTo, ResizeRight, ResizeRightTo };
  // Each case runs one operation on in, with a as the amount or position and limit used only by
  // ResizeRight. Locations are clamped at 0, so Move {3,5} by -10 gives {0,5}. ResizeLeft moves
  // only the left edge: {2,5} by 4 gives {0,7}, by -9 passes the end at 7 and gives {7,0}. For
  // ResizeRight the limit is an absolute right bound: {2,5} by 3 with limit 6 stops at 6, giving
  // {2,4}, while a limit of -1 means no bound, giving {2,8}.
  struct Case {
    Op op;
    CFRange in;
    CFIndex a, limit;
    CFRange out;
  } cases[] = {
      {Move, {3, 5}, -10, 0, {0, 5}},
      {Move, {3, 5}, 4, 0, {7, 5}},
      {MoveLeftTo, {3, 5}, 9, 0, {9, 5}},
      {MoveLeftTo, {3, 5}, -1, 0, {3, 5}},
      {MoveRightTo, {3, 5}, 4, 0, {0, 5}},
      {MoveRightTo, {3, 5}, 10, 0, {5, 5}},
      {ResizeLeft, {2, 5}, 4, 0, {0, 7}},
      {ResizeLeft, {2, 5}, -9, 0, {7, 0}},
      {ResizeLeft, {2, 5}, 1, 0, {1, 6}},
      {ResizeLeftTo, {2, 5}, 10, 0, {7, 0}},
      {ResizeLeftTo, {2, 5}, -1, 0, {0, 7}},
      {ResizeLeftTo, {2, 5}, 4, 0, {4, 3}},
      {ResizeRight, {2, 5}, 3, 6, {2, 4}},
      {ResizeRight, {2, 5}, -9, -1, {2, 0}},
      {ResizeRight, {2, 5}, 3, -1, {2, 8}},
      {ResizeRight, {5, 3}, 0, 2, {5, 0}},  // a limit left of the range empties it
      {ResizeRightTo, {4, 5}, 2, 0, {4, 0}},
      {ResizeRightTo, {4, 5}, 6, 0, {4, 2}},
  };
  for (const Case &c : cases) {
    CFRange r = c.in;
    CFRange *got = nullptr;
    switch (c.op) {
      case Move: got = TB(CFRangeMove)(&r, c.a); break;
      case MoveLeftTo: got = TB(CFRangeMoveLeftTo)(&r, c.a); break;
      case MoveRightTo: got = TB(CFRangeMoveRightTo)(&r, c.a); break;
      case ResizeLeft: got = TB(CFRangeResizeLeft)(&r, c.a); break;
      case ResizeLeftTo: got = TB(CFRangeResizeLeftTo)(&r, c.a); break;
      case ResizeRight: got = TB(CFRangeResizeRight)(&r, c.a, c.limit); break;
      case ResizeRightTo: got = TB(CFRangeResizeRightTo)(&r, c.a); break;
    }
    SCOPED_TRACE(testing::Message() << "op " << c.op << " {" << c.in.location << ", " << c.in.length << "} " << c.a);
    // Every operation edits r in place and returns the pointer it was given.
    EXPECT_EQ(got, &r);
    EXPECT_EQ(r.location, c.out.location);
    EXPECT_EQ(r.length, c.out.length);
  }
  // A null range gives null without being touched.
  EXPECT_EQ(TB(CFRangeMove)(nullptr, 1), nullptr);
  EXPECT_EQ(TB(CFRangeResizeRight)(nullptr, 1, 1), nullptr);
  CFRange huge = {LONG_MAX - 1, 1};
  // LONG_MAX - 1 plus 10 would overflow, so the location stops at LONG_MAX.
  TB(CFRangeMove)(&huge, 10);  // saturates rather than wrapping
  EXPECT_EQ(huge.location, LONG_MAX);
}

TEST(Objects, RetainEqualAndVoid) {
  CFRef<CFStringRef> a(str("x")), b(str("x"));
  EXPECT_EQ(TB(CFTypeRetain)(a.get()), a.get());
  // The extra retain raises the count to 2. It is released at once, leaving a owned only by its
  // CFRef.
  EXPECT_EQ(CFGetRetainCount(a.get()), 2);
  CFRelease(a.get());
  EXPECT_EQ(TB(CFTypeRetain)(nullptr), nullptr);
  EXPECT_TRUE(TB(CFTypeIsEqualTo)(a.get(), b.get()));
  // Two nulls compare unequal.
  EXPECT_FALSE(TB(CFTypeIsEqualTo)(nullptr, nullptr));
  EXPECT_FALSE(TB(CFTypeIsEqualTo)(a.get(), nullptr));

  int one = 1;
  CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberIntType, &one));
  EXPECT_TRUE(TB(CFStringIsVoid)(nullptr));
  // A non-string object counts as void, just like null and the empty string.
  EXPECT_TRUE(TB(CFStringIsVoid)(number.get()));
  EXPECT_TRUE(TB(CFStringIsVoid)(CFSTR("")));
  EXPECT_FALSE(TB(CFStringIsVoid)(CFSTR(" ")));
  // Characters are counted, not bytes: the two-byte sequence counts once, so 4 bytes give 3.
  EXPECT_EQ(TB(UTF8StringGetLength)("h\xC3\xA9"), 3);
  EXPECT_EQ(TB(UTF8StringGetLength)(nullptr), 0);
}

TEST(Strings, ASCIICStringKeepsOnlyASCIIAndStaysInItsBuffer) {
  struct Case {
    const char *text;
    CFIndex size;
    const char *expect;
  } cases[] = {
      {"caf\xC3\xA9 cr\xC3\xA8me", 64, "caf crme"},
      {"abcdef", 4, "abc"},
      {"abcdef", 1, ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 8, ""},
  };
  for (const Case &c : cases) {
    CFRef<CFStringRef> s(str(c.text));
    Guarded buf(size_t(c.size), 'Z');
    EXPECT_EQ(TB(CFStringGetASCIICString)(s, buf.chars(), c.size), CFIndex(strlen(c.expect))) << c.text;
    EXPECT_STREQ(buf.chars(), c.expect);
    EXPECT_TRUE(buf.guardIntact()) << c.text;
  }
  Guarded untouched(4, 'Z');
  // With size 0 nothing is written, not even a terminator.
  EXPECT_EQ(TB(CFStringGetASCIICString)(CFSTR("ab"), untouched.chars(), 0), 0);
  EXPECT_EQ(untouched.data()[0], 'Z');
  EXPECT_EQ(TB(CFStringGetASCIICString)(nullptr, untouched.chars(), 4), 0);
}

TEST(Strings, HFSUniStr255HoldsOneTo255Units) {
  struct Case {
    CFIndex units;
    bool ok;
  } cases[] = {{0, false}, {1, true}, {255, true}, {256, false}};
  for (const Case &c : cases) {
    // Text of n repeated units times. The counts 0 and 256 fall outside 1 to 255 and must fail
    // with length 0.
    std::string text(size_t(c.units), 'n');
    CFRef<CFStringRef> s(str(text.c_str()));
    // The 0xEE fill makes any unit the call leaves unzeroed show up in the loop below.
    Guarded out(sizeof(HFSUniStr255), 0xEE);
    auto *name = reinterpret_cast<HFSUniStr255 *>(out.data());
    EXPECT_EQ(TB(CFStringGetHFSUniStr255)(s, name), c.ok) << c.units;
    EXPECT_EQ(name->length, c.ok ? c.units : 0);
    // Every byte is zeroed first; the units fill only what they need.
    for (size_t i = size_t(c.ok ? c.units : 0); i < 255; ++i) ASSERT_EQ(name->unicode[i], 0) << c.units;
    if (c.ok) {
      EXPECT_EQ(name->unicode[c.units - 1], 'n');
    }
    EXPECT_TRUE(out.guardIntact());
  }
}

// Ideographs take three bytes in UTF-8 but two in Shift_JIS: a buffer of 2 x length + 1 holds
// them in the one, not in the other.
TEST(Strings, AllocCStringBufferIsTwiceTheLengthPlusOne) {
  CFRef<CFStringRef> cjk(str("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));  // three ideographs
  // Three ideographs take 9 bytes in UTF-8. The buffer of 2 × 3 + 1 = 7 is too small, so the
  // result is null. In Shift_JIS they need 6 bytes, which fit.
  EXPECT_EQ(TB(CFStringAllocCString)(cjk, kCFStringEncodingUTF8), nullptr);
  char *sjis = TB(CFStringAllocCString)(cjk, kCFStringEncodingShiftJIS);
  ASSERT_NE(sjis, nullptr);
  EXPECT_EQ(strlen(sjis), 6u);
  free(sjis);
  char *ascii = TB(CFStringAllocCString)(CFSTR("plain"), kCFStringEncodingUTF8);
  ASSERT_NE(ascii, nullptr);
  EXPECT_STREQ(ascii, "plain");
  free(ascii);
  EXPECT_EQ(TB(CFStringAllocCString)(nullptr, kCFStringEncodingUTF8), nullptr);

  // CFString_system falls back to the first encoding that fits: a command of 14 ASCII
  // characters and 30 ideographs needs 104 bytes in UTF-8, more than its buffer of 89, so it
  // runs in Shift_JIS, after the system encoding (pinned to ASCII) and MacRoman fail.
  ScopedEnv enc("PLATFORM_SYSTEM_ENCODING", "ASCII");
  testsupport::ScratchDir dir;
  ScopedEnv target("TOOLBOX_TEST_OUT", dir.sub("out").c_str());
  std::string ideographs;
  for (int i = 0; i < 30; ++i) ideographs += "\xE6\x97\xA5";
  CFRef<CFStringRef> cmd(str(("printf %s " + ideographs + " >$TOOLBOX_TEST_OUT").c_str()));
  // The shell exits with status 0. The file then holds 30 ideographs at two Shift_JIS bytes each,
  // 60 bytes in all.
  EXPECT_EQ(TB(CFString_system)(cmd), 0);
  std::string sjis30;
  for (int i = 0; i < 30; ++i) sjis30 += "\x93\xFA";
  EXPECT_EQ(testsupport::readFile(dir.sub("out")), sjis30);
}

// With the system encoding pinned to one that cannot hold the text, the available encodings
// are tried in list order: MacRoman is the first that holds "é".
TEST(Strings, EncodingOrderSystemFirstThenTheList) {
  ScopedEnv enc("PLATFORM_SYSTEM_ENCODING", "ASCII");
  CFRef<CFStringRef> accented(str("\xC3\xA9t\xC3\xA9"));

  // The allocating, data and buffer converters all make the same choice of encoding, so each one
  // yields the same three bytes.
  char *c = TB(CFStringAllocConvertableCString)(accented);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c, "\x8Et\x8E");
  free(c);

  CFRef<CFDataRef> bytes(TB(CFStringCreateConvertableExternalRepresentation)(accented));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(bytes)), size_t(CFDataGetLength(bytes))),
            "\x8Et\x8E");

  Guarded buf(8, 'Z');
  EXPECT_TRUE(TB(CFStringGetConvertableCString)(accented, buf.chars(), 8));
  EXPECT_STREQ(buf.chars(), "\x8Et\x8E");
  EXPECT_TRUE(buf.guardIntact());
  Guarded tiny(3, 'Z');
  // Three bytes hold the three characters, so the call fails rather than writing past the buffer.
  EXPECT_FALSE(TB(CFStringGetConvertableCString)(accented, tiny.chars(), 3));  // no room for the zero
  EXPECT_TRUE(tiny.guardIntact());

  Guarded pascal(8, 'Z');
  // The Pascal form starts with the byte count 3, followed by the same three bytes.
  EXPECT_TRUE(TB(CFStringGetConvertablePascalString)(accented, pascal.data(), 8));
  EXPECT_EQ(std::string(pascal.chars(), 4), "\x03\x8Et\x8E");
  EXPECT_TRUE(pascal.guardIntact());

  // Text the system encoding holds stays in it.
  ScopedEnv roman("PLATFORM_SYSTEM_ENCODING", "MacJapanese");
  CFRef<CFStringRef> yen(str("\xE6\x97\xA5"));
  CFRef<CFDataRef> sjis(TB(CFStringCreateConvertableExternalRepresentation)(yen));
  ASSERT_TRUE(sjis);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(sjis)), size_t(CFDataGetLength(sjis))),
            "\x93\xFA");
}

TEST(Strings, TextOfAnAppleEventDescriptor) {
  AEDesc text, other;
  // The descriptor holds 9 bytes with a zero in the middle. Conversion stops at the zero, so
  // "tail" is dropped.
  ASSERT_EQ(AECreateDesc(typeChar, "caf\x8E\0tail", 9, &text), noErr);
  CFRef<CFStringRef> s(TB(CFStringCreateWithAEDesc)(&text, kCFStringEncodingMacRoman));
  ASSERT_TRUE(s);
  EXPECT_EQ(CFStringCompare(s, CFRef<CFStringRef>(str("caf\xC3\xA9")), 0), kCFCompareEqualTo);  // to the zero byte
  ASSERT_EQ(AECreateDesc(typeUTF8Text, "abc", 3, &other), noErr);
  // A typeUTF8Text descriptor gives null, even with the matching encoding.
  EXPECT_EQ(TB(CFStringCreateWithAEDesc)(&other, kCFStringEncodingUTF8), nullptr);
  AEDesc null;
  AEInitializeDesc(&null);
  EXPECT_EQ(TB(CFStringCreateWithAEDesc)(&null, kCFStringEncodingUTF8), nullptr);
  // Both a null-type descriptor and a null pointer give null.
  EXPECT_EQ(TB(CFStringCreateWithAEDesc)(nullptr, kCFStringEncodingUTF8), nullptr);
  AEDisposeDesc(&text);
  AEDisposeDesc(&other);
}

TEST(Strings, ShellCommands) {
  testsupport::ScratchDir dir;
  std::string out = dir.sub("out");
  CFRef<CFStringRef> target(str(("'" + out + "'").c_str()));
  // The target string follows the command, so the quoted path becomes the redirect target of echo.
  EXPECT_EQ(TB(CFStringApplySystemCommand)(target, CFSTR("echo one >"), nullptr), 0);
  EXPECT_EQ(testsupport::readFile(out), "one\n");
  CFRef<CFStringRef> word(str("two"));
  // The third argument follows the target, so the shell runs echo two >> out and appends the line.
  EXPECT_EQ(TB(CFStringApplySystemCommand)(word, CFSTR("echo"), CFRef<CFStringRef>(str((">> " + out).c_str()))), 0);
  EXPECT_EQ(testsupport::readFile(out), "one\ntwo\n");
  // The raw wait status is returned, so it is decoded with WIFEXITED and WEXITSTATUS.
  int status = TB(CFString_system)(CFSTR("exit 3"));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // A null command or a null target gives -1 without running a shell.
  EXPECT_EQ(TB(CFString_system)(nullptr), -1);
  EXPECT_EQ(TB(CFStringApplySystemCommand)(nullptr, CFSTR("echo"), nullptr), -1);
}

}  // namespace

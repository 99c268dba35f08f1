// system_operations_test.cpp: strings and the system around the application, sent by message
// as a host sends them: encoding names, the shell and the environment, bundles and URLs,
// Pascal strings, the two text forms of type codes, Apple-event text and the Mach-O test.
#include <AppToolbox/NSStringSystemAdditions.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "PathFixture.hpp"

using namespace tbtest;
using namespace FoundationsAdditions;
using testsupport::textOf;

namespace {

class SystemOperations : public PathFixture {
 protected:
  static const NSClass *stringClass() { return NSString::class_(); }
  static std::string bytesOf(const NSData *d) {
    return d ? std::string(static_cast<const char *>(d->bytes()), d->length()) : "<nil>";
  }
  // A string whose UTF-16 text holds a NUL character.
  static NSString *withNul(const char *before, const char *after) {
    std::string bytes = std::string(before) + '\0' + after;
    return static_cast<NSString *>(
        ps::obj(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), CFIndex(bytes.size()),
                                        kCFStringEncodingUTF8, false))
            ->autorelease());
  }
};

TEST_F(SystemOperations, EncodingNamesInListOrderAndBack) {
  NSMutableArray *names = availableStringEncodingLocalizedNames(stringClass());
  ASSERT_TRUE(names);
  ASSERT_GT(names->count(), 3u);
  // In the order of the platform's list, every named encoding once.
  std::vector<std::string> expected;
  for (const NSStringEncoding *e = NSString::availableStringEncodings(); *e; ++e) {
    NSString *name = NSString::localizedNameOfStringEncoding_(*e);
    if (name->length() > 0) expected.push_back(textOf(name));
  }
  ASSERT_EQ(names->count(), expected.size());
  for (NSUInteger i = 0; i < names->count(); ++i)
    EXPECT_EQ(textOf(static_cast<NSString *>(names->objectAtIndex_(i))), expected[i]);
  // Each name leads back to an encoding of that name (the first one that has it).
  for (NSUInteger i = 0; i < names->count(); ++i) {
    NSString *name = static_cast<NSString *>(names->objectAtIndex_(i));
    UInt32 enc = stringEncodingForLocalizedName_(stringClass(), name);
    ASSERT_NE(enc, 0u) << textOf(name);
    EXPECT_EQ(textOf(NSString::localizedNameOfStringEncoding_(enc)), textOf(name));
  }
  NSString *macRoman = NSString::localizedNameOfStringEncoding_(NSMacOSRomanStringEncoding);
  EXPECT_EQ(stringEncodingForLocalizedName_(stringClass(), macRoman), UInt32(NSMacOSRomanStringEncoding));
  // A mutable copy is equal too; a name in other case, an unknown name, "" and nil are not.
  EXPECT_EQ(stringEncodingForLocalizedName_(stringClass(), NSMutableString::stringWithString_(macRoman)),
            UInt32(NSMacOSRomanStringEncoding));
  EXPECT_EQ(stringEncodingForLocalizedName_(stringClass(), macRoman->uppercaseString()), 0u);
  EXPECT_EQ(stringEncodingForLocalizedName_(stringClass(), s("No Such Encoding")), 0u);
  EXPECT_EQ(stringEncodingForLocalizedName_(stringClass(), s("")), 0u);
  EXPECT_EQ(stringEncodingForLocalizedName_(stringClass(), nullptr), 0u);
  // Sent to a subclass: the same answers.
  EXPECT_EQ(availableStringEncodingLocalizedNames(NSMutableString::class_())->count(), names->count());
}

TEST_F(SystemOperations, ShellCommandsAndTheirStatus) {
  int status = system(s("exit 3"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  std::string made = root + "/made by the shell";
  EXPECT_EQ(system(s("printf '%s' ran > '" + made + "'")), 0);
  EXPECT_EQ(testsupport::readIfExists(made), "ran");
  // Text with a NUL character is refused whole: its C string would be another command.
  std::string prefix = root + "/prefix only";
  EXPECT_EQ(system(withNul(("touch '" + prefix + "'").c_str(), "; exit 0")), -1);
  EXPECT_FALSE(testsupport::exists(prefix));
  const UniChar lone[] = {'t', 'r', 'u', 'e', 0xD800};
  EXPECT_EQ(system(NSString::stringWithCharacters_length_(lone, 5)), -1);  // no UTF-8 form
}

TEST_F(SystemOperations, EnvironmentVariables) {
  testsupport::ScopedEnv keep("TOOLBOX_TEST_VAR", "old");
  testsupport::ScopedEnv fresh("TOOLBOX_TEST_NEW", nullptr);
  EXPECT_EQ(setenv_overwrite_(s("TOOLBOX_TEST_VAR"), nullptr, 1), -1);
  EXPECT_STREQ(getenv("TOOLBOX_TEST_VAR"), "old");
  EXPECT_EQ(setenv_overwrite_(s("TOOLBOX_TEST_VAR"), "new", 0), 0);
  EXPECT_STREQ(getenv("TOOLBOX_TEST_VAR"), "old");
  EXPECT_EQ(setenv_overwrite_(s("TOOLBOX_TEST_VAR"), "new", 1), 0);
  EXPECT_STREQ(getenv("TOOLBOX_TEST_VAR"), "new");
  EXPECT_EQ(setenv_overwrite_(s("TOOLBOX_TEST_NEW"), "caf\xC3\xA9", 0), 0);
  EXPECT_STREQ(getenv("TOOLBOX_TEST_NEW"), "caf\xC3\xA9");
  // Names setenv refuses, and one whose C string would name another variable.
  EXPECT_EQ(setenv_overwrite_(s(""), "x", 1), -1);
  EXPECT_EQ(setenv_overwrite_(s("A=B"), "x", 1), -1);
  EXPECT_EQ(setenv_overwrite_(withNul("TOOLBOX_TEST_VAR", "X"), "hidden", 1), -1);
  EXPECT_STREQ(getenv("TOOLBOX_TEST_VAR"), "new");
}

TEST_F(SystemOperations, BundlesAndURLs) {
  std::string bundle = folder(root + "/Plug.bundle/Contents");
  file(bundle + "/Info.plist",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
       "<key>CFBundleIdentifier</key><string>test.toolbox.plug</string></dict></plist>");
  CFBundleRef made = createCFBundle(s(root + "/Plug.bundle"));
  ASSERT_TRUE(made);
  EXPECT_EQ(textOf(CFBundleGetIdentifier(made)), "test.toolbox.plug");
  CFRelease(made);
  EXPECT_FALSE(createCFBundle(s(root + "/absent.bundle")));
  EXPECT_FALSE(createCFBundle(s("")));

  // A URL no application claims goes to the desktop's opener (the recorder here).
  EXPECT_TRUE(openAsURL(s("https://example.invalid/a%20page?q=1")));
  EXPECT_EQ(recorded("open"), "[https://example.invalid/a%20page?q=1]\n");
  for (const char *bad : {"http://exa mple.invalid/", "", "http://a b/"}) {
    EXPECT_FALSE(openAsURL(s(bad))) << bad;
    EXPECT_FALSE(URLContents(s(bad))) << bad;
  }
  EXPECT_EQ(recorded("open"), "[https://example.invalid/a%20page?q=1]\n");

  std::string page = file(root + "/page.txt", std::string("two\0lines\n", 10));
  EXPECT_EQ(bytesOf(URLContents(s("file://" + page))), std::string("two\0lines\n", 10));
  EXPECT_EQ(bytesOf(URLContents(s("file://" + root + "/absent"))), "<nil>");
  EXPECT_EQ(bytesOf(URLContents(s("nosuchscheme://localhost/x"))), "<nil>");
}

TEST_F(SystemOperations, PascalStrings) {
  struct Case {
    std::string pascal;
    CFStringEncoding encoding;
    const char *text;  // nullptr: nil
  } cases[] = {
      {std::string("\x05hello", 6), kCFStringEncodingMacRoman, "hello"},
      {std::string("\x00", 1), kCFStringEncodingMacRoman, ""},
      {std::string("\x04" "caf\x8E", 5), kCFStringEncodingMacRoman, "caf\xC3\xA9"},
      {std::string("\x05" "caf\xC3\xA9", 6), kCFStringEncodingUTF8, "caf\xC3\xA9"},
      {std::string("\x02\xC3(", 3), kCFStringEncodingUTF8, nullptr},  // not UTF-8
      {std::string("\x01\x80", 2), kCFStringEncodingASCII, nullptr},   // not ASCII
      {std::string("\x01x", 2), kCFStringEncodingInvalidId, nullptr},
  };
  for (const Case &c : cases) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(c.pascal.data());
    NSString *made = stringWithPascalString_encoding_(stringClass(), p, c.encoding);
    EXPECT_EQ(textOf(made), c.text ? c.text : "<null>") << c.pascal;
    // The initialiser releases its receiver when it fails (the leak check sees it if not).
    NSString *inited = initWithPascalString_encoding_(NSString::alloc(), p, c.encoding);
    EXPECT_EQ(inited != nullptr, c.text != nullptr);
    if (inited) inited->release();
  }
  EXPECT_FALSE(stringWithPascalString_encoding_(stringClass(), nullptr, kCFStringEncodingMacRoman));
  NSString *mutableOne = stringWithPascalString_encoding_(NSMutableString::class_(),
                                                          reinterpret_cast<const unsigned char *>("\x02ok"),
                                                          kCFStringEncodingASCII);
  EXPECT_TRUE(mutableOne && mutableOne->isKindOfClass(NSMutableString::class_()));

  // The length byte decides how much is read: 255 of a 256-byte buffer, nothing after it.
  std::vector<unsigned char> longest(256, 'q');
  longest[0] = 255;
  NSString *full = stringWithPascalString_encoding_(stringClass(), longest.data(), kCFStringEncodingMacRoman);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->length(), 255u);

  // Out: round trip, too small a buffer, more than 255 bytes, an encoding that cannot hold it.
  Str255 out;
  ASSERT_TRUE(getPascalString_size_encoding_(s("caf\xC3\xA9"), out, sizeof out, kCFStringEncodingMacRoman));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 5), std::string("\x04" "caf\x8E", 5));
  EXPECT_EQ(textOf(stringWithPascalString_encoding_(stringClass(), out, kCFStringEncodingMacRoman)), "caf\xC3\xA9");
  for (SInt32 size : {1, 3, 4}) {
    testsupport::Guarded buf(size_t(size), 0x55);
    EXPECT_FALSE(getPascalString_size_encoding_(s("text"), buf.data(), size, kCFStringEncodingMacRoman)) << size;
    EXPECT_TRUE(buf.guardIntact()) << size;
  }
  testsupport::Guarded exact(5, 0x55);
  EXPECT_TRUE(getPascalString_size_encoding_(s("text"), exact.data(), 5, kCFStringEncodingMacRoman));
  EXPECT_TRUE(exact.guardIntact());
  EXPECT_FALSE(getPascalString_size_encoding_(s(std::string(256, 'k')), out, sizeof out, kCFStringEncodingMacRoman));
  EXPECT_FALSE(getPascalString_size_encoding_(s("caf\xC3\xA9"), out, sizeof out, kCFStringEncodingASCII));
  EXPECT_FALSE(getPascalString_size_encoding_(s("text"), nullptr, 256, kCFStringEncodingMacRoman));
  EXPECT_FALSE(getPascalString_size_encoding_(s("text"), out, -1, kCFStringEncodingMacRoman));

  // The direct pointer: offered for ASCII text stored as such, never made by converting.
  NSString *ascii = s("plain");
  ConstStringPtr direct = pascalStringPtr_(ascii, kCFStringEncodingMacRoman);
  ASSERT_TRUE(direct);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(direct), 6), std::string("\x05plain", 6));
  EXPECT_FALSE(pascalStringPtr_(s("caf\xC3\xA9"), kCFStringEncodingMacRoman));
  EXPECT_FALSE(pascalStringPtr_(s(std::string(256, 'k')), kCFStringEncodingMacRoman));
}

TEST_F(SystemOperations, TypeCodesHaveTwoTextForms) {
  constexpr ::OSType kText = PS_FOURCC('T', 'E', 'X', 'T');
  struct Case {
    std::string text;
    ::OSType code;
    bool equal;
  } cases[] = {
      {"TEXT", kText, true},
      {"text", kText, false},    // case counts
      {"'TEXT'", kText, false},  // the file-type form is not the bare one
      {"TEXT ", kText, false},
      {"TEX", kText, false},
      {"ab", PS_FOURCC('a', 'b', 0, 'd'), true},  // a zero byte ends the code
      {"abd", PS_FOURCC('a', 'b', 0, 'd'), false},
      {"", 0, true},
      {"osa ", PS_FOURCC('o', 's', 'a', ' '), true},
      {"\xC2\xA9", 0xC2A90000, true},  // the bytes of the UTF-8 form, not characters
  };
  for (const Case &c : cases) EXPECT_EQ(isEqualToOSType_(s(c.text), c.code) == YES, c.equal) << c.text;

  EXPECT_EQ(FoundationsAdditions::OSType(s("TEXT")), 0u);
  EXPECT_EQ(FoundationsAdditions::OSType(s("'TEXT'")), kText);
  for (::OSType code : {kText, PS_FOURCC('a', 'b', 0, 'd'), ::OSType(0xFFA98E00), ::OSType(0)}) {
    NSString *text = stringWithOSType_(stringClass(), code);
    ASSERT_TRUE(text);
    EXPECT_EQ(FoundationsAdditions::OSType(text), code);
    NSNumber *number = OSTypeNumber(text);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->unsignedLongValue(), code);
  }
  EXPECT_EQ(textOf(stringWithOSType_(stringClass(), kText)), "'TEXT'");
  NSString *fromMutable = stringWithOSType_(NSMutableString::class_(), kText);
  EXPECT_FALSE(fromMutable->isKindOfClass(NSMutableString::class_()));
  EXPECT_EQ(OSTypeNumber(s("TEXT"))->unsignedLongValue(), 0u);
}

TEST_F(SystemOperations, AppleEventTextIsTEXTInTheDefaultCStringEncoding) {
  struct Case {
    DescType type;
    std::string data;
    const char *encoding;  // $PLATFORM_SYSTEM_ENCODING
    const char *text;      // nullptr: nil
  } cases[] = {
      {typeChar, std::string("abc\0def", 7), "UTF-8", "abc"},
      {typeChar, "", "UTF-8", ""},
      {typeChar, "plain", "UTF-8", "plain"},
      {typeChar, "caf\x8E", "MacRoman", "caf\xC3\xA9"},  // read in the default C-string encoding
      {typeChar, "caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
      {typeChar, "caf\x8E", "UTF-8", nullptr},  // not UTF-8
      {typeUnicodeText, std::string("a\0b\0", 4), "UTF-8", nullptr},
      {typeUTF8Text, "abc", "UTF-8", nullptr},
      {typeSInt32, "abcd", "UTF-8", nullptr},
  };
  for (const Case &c : cases) {
    testsupport::ScopedEnv encoding("PLATFORM_SYSTEM_ENCODING", c.encoding);
    AEDesc desc;
    ASSERT_EQ(AECreateDesc(c.type, c.data.data(), Size(c.data.size()), &desc), noErr);
    EXPECT_EQ(textOf(stringWithAEDesc_(stringClass(), &desc)), c.text ? c.text : "<null>") << c.data;
    NSString *inited = initWithAEDesc_(NSString::alloc(), &desc);
    EXPECT_EQ(inited != nullptr, c.text != nullptr);
    if (inited) inited->release();
    AEDisposeDesc(&desc);
  }
  EXPECT_FALSE(stringWithAEDesc_(stringClass(), nullptr));
  AEDesc null;
  AEInitializeDesc(&null);
  EXPECT_FALSE(stringWithAEDesc_(stringClass(), &null));
}

TEST_F(SystemOperations, OnlyThe32BitBigEndianMachOMagicIsMachO) {
  struct Case {
    const char *name;
    std::string bytes;
    bool machO;
  } cases[] = {
      {"empty", "", false},
      {"two bytes", "\xFE\xED", false},  // padded with zeros: FE ED 00 00
      {"universal", "\xCA\xFE\xBA\xBE\x00\x00\x00\x02", false},
      {"64-bit", "\xFE\xED\xFA\xCF\x01\x00\x00\x07", false},
      {"32-bit little-endian", "\xCE\xFA\xED\xFE\x07\x00\x00\x00", false},
      {"32-bit", "\xFE\xED\xFA\xCE\x00\x00\x00\x12", true},
      {"magic alone", "\xFE\xED\xFA\xCE", true},
      {"ELF", "\x7F" "ELF\x02\x01\x01", false},
  };
  for (const Case &c : cases) EXPECT_EQ(isMachOBinary(s(file(root + "/" + c.name, c.bytes))) == YES, c.machO) << c.name;
  EXPECT_FALSE(isMachOBinary(s(root + "/absent")));
  EXPECT_FALSE(isMachOBinary(s(folder(root + "/folder"))));
  // A FIFO nobody writes to would block a read for ever.
  std::string fifo = root + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(isMachOBinary(s(fifo)));
  EXPECT_FALSE(isMachOBinary(s("")));
}

}  // namespace

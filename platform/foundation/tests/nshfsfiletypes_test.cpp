// nshfsfiletypes_test.cpp: type codes as file-type strings ("'TEXT'") and back.
#include <Foundation/Foundation.h>
#include <Foundation/NSHFSFileTypes.h>
#include <CoreServices/MacTypes.h>
#include <gtest/gtest.h>

#include <string>

#include "testsupport/cf.h"

namespace {

using testsupport::textOf;

class HFSFileTypes : public ::testing::Test {
 protected:
  // A fresh autorelease pool for each test takes in the strings that ns() and the functions under
  // test create; TearDown pops it, so nothing from one test lives into the next.
  void SetUp() override { pool_ = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool_); }
  static NSString *ns(const char *utf8) { return NSString::stringWithUTF8String_(utf8); }
  uintptr_t pool_ = 0;
};

// NSFileTypeForHFSTypeCode writes the four bytes, high byte first, between apostrophes.
// NSHFSTypeCodeFromFileType accepts only that exact six-character form and returns 0 for anything
// else, so 0 in the table below means the text was rejected.
TEST_F(HFSFileTypes, TheApostropheFormAndNothingElse) {
  EXPECT_EQ(textOf(NSFileTypeForHFSTypeCode(PS_FOURCC('T', 'E', 'X', 'T'))), "'TEXT'");
  EXPECT_EQ(textOf(NSFileTypeForHFSTypeCode(PS_FOURCC('o', 's', 'a', ' '))), "'osa '");
  EXPECT_EQ(textOf(NSFileTypeForHFSTypeCode(0xA9A5A5A5)), "'\xC2\xA9\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2'");  // ©•••

  // Only the outer apostrophes delimit the code: "''''''" is accepted as four apostrophe bytes,
  // while a missing, extra or space-prefixed delimiter, a wrong length or double quotes gives 0.
  struct Case {
    const char *text;
    OSType code;
  } cases[] = {
      {"'TEXT'", PS_FOURCC('T', 'E', 'X', 'T')},
      {"'text'", PS_FOURCC('t', 'e', 'x', 't')},
      {"''''''", PS_FOURCC('\'', '\'', '\'', '\'')},
      {"'caf\xC3\xA9'", PS_FOURCC('c', 'a', 'f', 0x8E)},  // é is 0x8E in Mac Roman
      {"TEXT", 0},                                          // the bare characters
      {"'TEXT", 0},
      {"TEXT'", 0},
      {"'TEX'", 0},
      {"'TEXTS'", 0},
      {"\"TEXT\"", 0},
      {" 'TEXT'", 0},
      {"'TE\xE4\xB8\x80T'", 0},  // a character Mac Roman lacks
      {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(NSHFSTypeCodeFromFileType(ns(c.text)), c.code) << c.text;
  EXPECT_EQ(NSHFSTypeCodeFromFileType(nullptr), 0u);
  // A mutable string is accepted like any other string.
  EXPECT_EQ(NSHFSTypeCodeFromFileType(NSMutableString::stringWithUTF8String_("'APPL'")), PS_FOURCC('A', 'P', 'P', 'L'));
  // An object that is not a string.
  EXPECT_EQ(NSHFSTypeCodeFromFileType(reinterpret_cast<const NSString *>(NSNumber::numberWithInt_(6))), 0u);
}

// For each of the four positions, every byte value from 0 to 255 must survive the trip to text and
// back.
TEST_F(HFSFileTypes, EveryByteValueInEveryPositionRoundTrips) {
  for (int position = 0; position < 4; ++position) {
    for (unsigned v = 0; v < 256; ++v) {
      // The other three bytes are 'A', so a zero byte stands out in a middle position too.
      OSType code = 0x41414141;
      int shift = 8 * (3 - position);
      // The shift picks the byte: position 0 gives shift 24, so v = 0 yields 0x00414141 and
      // position 3 with v = 0x42 yields 0x41414142.
      code = (code & ~(OSType(0xFF) << shift)) | (OSType(v) << shift);
      NSString *text = NSFileTypeForHFSTypeCode(code);
      ASSERT_TRUE(text) << position << "/" << v;
      // Six characters means each byte became exactly one character between the two apostrophes.
      EXPECT_EQ(text->length(), 6u) << position << "/" << v;
      EXPECT_EQ(NSHFSTypeCodeFromFileType(text), code) << position << "/" << v;
    }
  }
  // A zero code is also the rejection value, so this check cannot tell a failed parse from a
  // correct one; the all-ones code below can.
  EXPECT_EQ(NSHFSTypeCodeFromFileType(NSFileTypeForHFSTypeCode(0)), 0u);
  EXPECT_EQ(NSHFSTypeCodeFromFileType(NSFileTypeForHFSTypeCode(0xFFFFFFFF)), 0xFFFFFFFFu);
}

}  // namespace

// aedesc_test.cpp: Apple event descriptors own their data; the null descriptor has none.
#include <CoreServices/AEDataModel.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AEDesc, CreateReadDuplicateDispose) {
  AEDesc d;
  ASSERT_EQ(AECreateDesc(typeChar, "hello", 5, &d), noErr);
  EXPECT_EQ(d.descriptorType, typeChar);
  // AEGetDescDataSize reports the bytes stored, 5 here, whatever buffer size a later read passes
  // in.
  EXPECT_EQ(AEGetDescDataSize(&d), 5);

  // Seven dashes plus the terminator fill the 8-byte buffer, so any byte written past maximumSize
  // would show up in the comparison below.
  char buf[8] = "-------";
  EXPECT_EQ(AEGetDescData(&d, buf, 3), noErr);  // at most maximumSize bytes
  EXPECT_EQ(std::string(buf, 7), "hel----");

  AEDesc copy;
  ASSERT_EQ(AEDuplicateDesc(&d, &copy), noErr);
  // The duplicate gets its own handle, so disposing of d next must leave copy intact and readable.
  EXPECT_NE(copy.dataHandle, d.dataHandle);
  EXPECT_EQ(AEDisposeDesc(&d), noErr);
  EXPECT_EQ(d.descriptorType, typeNull);
  EXPECT_EQ(d.dataHandle, nullptr);
  EXPECT_EQ(AEGetDescData(&copy, buf, sizeof buf), noErr);
  EXPECT_EQ(std::string(buf, 5), "hello");

  ASSERT_EQ(AEReplaceDescData(typeUTF8Text, "x", 1, &copy), noErr);
  EXPECT_EQ(copy.descriptorType, typeUTF8Text);
  EXPECT_EQ(AEGetDescDataSize(&copy), 1);
  AEDisposeDesc(&copy);
  EXPECT_EQ(AEDisposeDesc(&copy), noErr);  // disposing of the null descriptor is harmless
}

TEST(AEDesc, NullDescriptorAndBadArguments) {
  AEDesc d;
  // Creating a typeNull descriptor drops the given bytes and leaves no handle and size 0.
  ASSERT_EQ(AECreateDesc(typeNull, "ignored", 7, &d), noErr);
  EXPECT_EQ(d.descriptorType, typeNull);
  EXPECT_EQ(d.dataHandle, nullptr);
  EXPECT_EQ(AEGetDescDataSize(&d), 0);

  AEDesc empty;
  ASSERT_EQ(AECreateDesc(typeChar, nullptr, 0, &empty), noErr);
  EXPECT_NE(empty.dataHandle, nullptr);  // a typed descriptor of 0 bytes still has storage
  EXPECT_EQ(AEGetDescDataSize(&empty), 0);
  AEDisposeDesc(&empty);

  // A refused call still leaves the result as the null descriptor, as the next check shows.
  EXPECT_EQ(AECreateDesc(typeChar, nullptr, 4, &d), paramErr);
  EXPECT_EQ(d.descriptorType, typeNull);
  EXPECT_EQ(AECreateDesc(typeChar, "x", -1, &d), paramErr);
  EXPECT_EQ(AECreateDesc(typeChar, "x", 1, nullptr), paramErr);
  EXPECT_EQ(AEGetDescDataSize(nullptr), 0);
  EXPECT_EQ(AEDuplicateDesc(nullptr, &d), paramErr);
}

}  // namespace

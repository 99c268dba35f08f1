// ae_coercion_test.cpp: the coercion table and the flattened form of descriptors.
#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

// The bytes of v in host order, matching how the coercions store numbers.
template <class T>
std::string raw(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// Copies a descriptor's data, skipping the copy when there is none.
std::string dataOf(const AEDesc &d) {
  std::string s(size_t(AEGetDescDataSize(&d)), '\0');
  if (!s.empty()) AEGetDescData(&d, s.data(), Size(s.size()));
  return s;
}

// High byte first, used only to label failures.
std::string fourcc(OSType t) {
  return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

// expect is compared only when err is noErr.
struct Case {
  DescType from;
  std::string bytes;
  DescType to;
  OSErr err;
  std::string expect;  // the data after a successful coercion
};

// UTF-16 code units in host byte order.
std::string utxt(const std::u16string &s) { return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 2); }

TEST(AECoercion, Table) {
  // Makes typeChar MacRoman, so the text cases can pair é with 0x8E.
  setenv("PLATFORM_SYSTEM_ENCODING", "MacRoman", 1);
  // Failures cover out-of-range narrowing, non-integral or too large reals, wrong data sizes,
  // unknown target types (typeSInt32 + 1), trailing garbage in numeric text, and booleans other
  // than 0 and 1.
  const std::vector<Case> cases = {
      // Text between the system encoding, UTF-8 and UTF-16.
      {typeUTF8Text, "caf\xC3\xA9", typeChar, noErr, "caf\x8E"},
      {typeChar, "caf\x8E", typeUTF8Text, noErr, "caf\xC3\xA9"},
      {typeUTF8Text, "caf\xC3\xA9", typeUnicodeText, noErr, utxt(u"caf\u00E9")},
      {typeUnicodeText, utxt(u"\u65E5"), typeUTF8Text, noErr, "\xE6\x97\xA5"},
      {typeUnicodeText, utxt(u"\u65E5"), typeChar, errAECoercionFail, ""},  // not in MacRoman
      {typeUTF8Text, "\xFF", typeUnicodeText, errAECoercionFail, ""},
      // Numbers: widening, narrowing that fits, narrowing that does not, reals.
      {typeSInt16, raw<int16_t>(-7), typeSInt32, noErr, raw<int32_t>(-7)},
      {typeSInt32, raw<int32_t>(40000), typeSInt16, errAECoercionFail, ""},
      {typeSInt32, raw<int32_t>(-1), typeUInt32, errAECoercionFail, ""},
      {typeUInt32, raw<uint32_t>(4000000000u), typeSInt64, noErr, raw<int64_t>(4000000000)},
      {typeIEEE64BitFloatingPoint, raw(2.0), typeSInt32, noErr, raw<int32_t>(2)},
      {typeIEEE64BitFloatingPoint, raw(2.5), typeSInt32, errAECoercionFail, ""},
      {typeIEEE64BitFloatingPoint, raw(1e300), typeIEEE32BitFloatingPoint, errAECoercionFail, ""},
      {typeSInt32, raw<int32_t>(3), typeIEEE64BitFloatingPoint, noErr, raw(3.0)},
      {typeSInt32, raw<int32_t>(3), typeSInt32 + 1, errAECoercionFail, ""},
      {typeSInt16, "x", typeSInt32, errAECoercionFail, ""},  // data of the wrong size
      // Numbers and text.
      {typeSInt32, raw<int32_t>(-42), typeChar, noErr, "-42"},
      {typeIEEE64BitFloatingPoint, raw(0.5), typeUTF8Text, noErr, "0.5"},
      {typeChar, "123", typeSInt16, noErr, raw<int16_t>(123)},
      {typeChar, "1.5", typeIEEE64BitFloatingPoint, noErr, raw(1.5)},
      {typeChar, "12abc", typeSInt32, errAECoercionFail, ""},
      // Booleans.
      {typeTrue, "", typeBoolean, noErr, std::string(1, '\1')},
      {typeBoolean, std::string(1, '\0'), typeFalse, noErr, ""},
      {typeBoolean, std::string(1, '\1'), typeFalse, errAECoercionFail, ""},
      {typeSInt32, raw<int32_t>(1), typeBoolean, noErr, std::string(1, '\1')},
      {typeSInt32, raw<int32_t>(2), typeBoolean, errAECoercionFail, ""},
      {typeBoolean, std::string(1, '\1'), typeSInt16, noErr, raw<int16_t>(1)},
      {typeBoolean, std::string(1, '\7'), typeSInt16, errAECoercionFail, ""},
      // Four-character codes.
      {typeEnumerated, raw<OSType>(PS_FOURCC('y', 'e', 's', ' ')), typeType, noErr, raw<OSType>(PS_FOURCC('y', 'e', 's', ' '))},
      {typeType, raw<OSType>(PS_FOURCC('T', 'E', 'X', 'T')), typeUTF8Text, noErr, "TEXT"},
      {typeChar, "abcd", typeEnumerated, noErr, raw<OSType>(PS_FOURCC('a', 'b', 'c', 'd'))},
      {typeChar, "abc", typeType, errAECoercionFail, ""},
      // Anything to a list of one item, a list of one item to what its item coerces to.
      {typeSInt16, raw<int16_t>(5), typeWildCard, noErr, raw<int16_t>(5)},
      {typeChar, "no", typeAERecord, errAECoercionFail, ""},
      {typeChar, "no", typeFSRef, errAECoercionFail, ""},
      {typeProcessSerialNumber, raw(ProcessSerialNumber{0, kCurrentProcess}), typeKernelProcessID, noErr,
       raw<int32_t>(getpid())},
      {typeProcessSerialNumber, raw(ProcessSerialNumber{1, 1}), typeKernelProcessID, errAECoercionFail, ""},
  };
  for (const Case &c : cases) {
    // Each failure names its types and input bytes.
    SCOPED_TRACE(fourcc(c.from) + " -> " + fourcc(c.to) + " of " + testing::PrintToString(c.bytes));
    AEDesc out;
    ASSERT_EQ(AECoercePtr(c.from, c.bytes.data(), Size(c.bytes.size()), c.to, &out), c.err);
    if (c.err == noErr) {
      // typeWildCard accepts any type, so the result keeps its source type.
      EXPECT_EQ(out.descriptorType, c.to == typeWildCard ? c.from : c.to);
      EXPECT_EQ(dataOf(out), c.expect);
    } else {
      // A failed coercion leaves a null descriptor with no handle, so disposing it below is
      // harmless.
      EXPECT_EQ(out.descriptorType, typeNull);
      EXPECT_EQ(out.dataHandle, nullptr);
    }
    AEDisposeDesc(&out);
  }
  unsetenv("PLATFORM_SYSTEM_ENCODING");
}

TEST(AECoercion, ListsOfOneItemAndDescriptorsInPlace) {
  AEDesc list;
  // Coercing to typeAEList wraps the value as a list of one item.
  ASSERT_EQ(AECoercePtr(typeSInt32, "\x05\0\0\0", 4, typeAEList, &list), noErr);
  long count = 0;
  ASSERT_EQ(AECountItems(&list, &count), noErr);
  EXPECT_EQ(count, 1);
  AEDesc text;
  // A one-item list coerces as its item does, so 5 becomes "5".
  ASSERT_EQ(AECoerceDesc(&list, typeChar, &text), noErr);
  EXPECT_EQ(dataOf(text), "5");
  // Index 0 appends, giving the list a second item, so it no longer coerces through an item.
  ASSERT_EQ(AEPutPtr(&list, 0, typeSInt32, "\x06\0\0\0", 4), noErr);
  EXPECT_EQ(AECoerceDesc(&list, typeChar, &text), errAECoercionFail);  // two items
  EXPECT_EQ(text.dataHandle, nullptr);

  // The result may be the descriptor itself: it is replaced, not leaked.
  AEDesc d;
  ASSERT_EQ(AECreateDesc(typeSInt16, "\x09\0", 2, &d), noErr);
  // The output is the input descriptor itself.
  ASSERT_EQ(AECoerceDesc(&d, typeUTF8Text, &d), noErr);
  EXPECT_EQ(dataOf(d), "9");
  EXPECT_EQ(AECoerceDesc(&d, typeFSRef, &d), errAECoercionFail);
  EXPECT_EQ(dataOf(d), "9");  // a failed coercion in place leaves it as it was
  AEDisposeDesc(&d);
  AEDisposeDesc(&list);
}

// A process ID and the Process Manager's serial number of that process coerce into each other;
// a process that does not run has neither.
TEST(AECoercion, ProcessIDsAndSerialNumbers) {
  ProcessSerialNumber self;
  ASSERT_EQ(GetCurrentProcess(&self), noErr);
  // Coercing a PID to a serial number must give exactly what GetCurrentProcess reports, and
  // coercing back must give the PID again.
  const int32_t pid = getpid();
  AEDesc psn, back;
  ASSERT_EQ(AECoercePtr(typeKernelProcessID, &pid, sizeof pid, typeProcessSerialNumber, &psn), noErr);
  EXPECT_EQ(dataOf(psn), raw(self));
  ASSERT_EQ(AECoerceDesc(&psn, typeKernelProcessID, &back), noErr);
  EXPECT_EQ(dataOf(back), raw<int32_t>(pid));
  AEDisposeDesc(&psn);
  AEDisposeDesc(&back);
  // A PID this large is taken to belong to no running process.
  const int32_t gone = 0x7ffffff0;
  EXPECT_EQ(AECoercePtr(typeKernelProcessID, &gone, sizeof gone, typeProcessSerialNumber, &psn), errAECoercionFail);
}

TEST(AECoercion, FilesBetweenReferencesAndURLs) {
  testsupport::ScratchDir dir;
  // The real path is used so the URL compared below matches a path without symbolic links.
  std::string path = testsupport::realPath(dir.path()) + "/a file";
  testsupport::writeFile(path, "x");
  FSRef ref;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr);
  AEDesc url, back;
  ASSERT_EQ(AECoercePtr(typeFSRef, &ref, sizeof ref, typeFileURL, &url), noErr);
  // The space in the name is percent-encoded in the URL.
  EXPECT_EQ(dataOf(url), "file://" + testsupport::realPath(dir.path()) + "/a%20file");
  ASSERT_EQ(AECoerceDesc(&url, typeFSRef, &back), noErr);
  EXPECT_EQ(FSCompareFSRefs(&ref, reinterpret_cast<const FSRef *>(dataOf(back).data())), noErr);
  AEDisposeDesc(&back);
  // 20 is the length of the URL string, which names no existing item.
  EXPECT_EQ(AECoercePtr(typeFileURL, "file:///no/such/item", 20, typeFSRef, &back), errAECoercionFail);
  AEDisposeDesc(&url);
}

// ---- Flattening ---------------------------------------------------------------------------

std::string flattened(const AEDesc &d) {
  // The size is queried first, and flattening must fill exactly that many bytes.
  Size size = AESizeOfFlattenedDesc(&d);
  std::string s(size_t(size), '\0');
  Size actual = -1;
  EXPECT_EQ(AEFlattenDesc(&d, s.data(), size, &actual), noErr);
  EXPECT_EQ(actual, size);
  return s;
}

// An event holding a record holding a list.
AppleEvent nestedEvent() {
  // The event targets this process with return ID 7 and transaction ID 9; its direct object is a
  // record whose 'list' key holds a list of "one" and a null item.
  SInt32 pid = getpid();
  AEDesc target, list, record;
  AppleEvent event;
  AECreateDesc(typeKernelProcessID, &pid, sizeof pid, &target);
  AECreateAppleEvent(PS_FOURCC('t', 'e', 's', 't'), PS_FOURCC('n', 'e', 's', 't'), &target, 7, 9, &event);
  AECreateList(nullptr, 0, false, &list);
  AEPutPtr(&list, 0, typeUTF8Text, "one", 3);
  AEPutPtr(&list, 0, typeNull, nullptr, 0);
  AECreateList(nullptr, 0, true, &record);
  AEPutKeyDesc(&record, PS_FOURCC('l', 'i', 's', 't'), &list);
  AEPutParamDesc(&event, keyDirectObject, &record);
  AEDisposeDesc(&target);
  AEDisposeDesc(&list);
  AEDisposeDesc(&record);
  return event;
}

TEST(AEFlatten, RoundTripIsBigEndianWithAVersionedHeader) {
  AppleEvent event = nestedEvent();
  std::string flat = flattened(event);
  // Magic "aeFl", then version 1 at byte 5 and flags 0 at byte 6.
  EXPECT_EQ(flat.substr(0, 8), std::string("aeFl\0\1\0\0", 8));
  // The descriptor type is written high byte first whatever the host order.
  EXPECT_EQ(flat.substr(8, 4), "aevt");
  AEDesc back;
  ASSERT_EQ(AEUnflattenDescFromBuffer(flat.data(), Size(flat.size()), &back), noErr);
  EXPECT_EQ(back.descriptorType, typeAppleEvent);
  EXPECT_EQ(dataOf(back), dataOf(event));
  AEReturnID rtid = 0;
  // The return ID survives the round trip as an attribute.
  EXPECT_EQ(AEGetAttributePtr(&back, keyReturnIDAttr, typeSInt16, nullptr, &rtid, sizeof rtid, nullptr), noErr);
  EXPECT_EQ(rtid, 7);
  AEDisposeDesc(&back);
  AEDisposeDesc(&event);
}

TEST(AEFlatten, RefusesEveryTruncationExtensionAndForeignHeader) {
  AppleEvent event = nestedEvent();
  std::string flat = flattened(event);
  AEDesc back;
  // Every prefix shorter than the whole, including length 0, is refused and leaves a null handle.
  for (size_t n = 0; n < flat.size(); ++n) {
    ASSERT_EQ(AEUnflattenDescFromBuffer(flat.data(), Size(n), &back), errAECorruptData) << n;
    EXPECT_EQ(back.dataHandle, nullptr);
  }
  // One extra byte is refused too, so the length must match exactly.
  std::string longer = flat + "x";
  EXPECT_EQ(AEUnflattenDescFromBuffer(longer.data(), Size(longer.size()), &back), errAECorruptData);
  for (size_t at : {0, 5, 6}) {  // magic, version, flags
    std::string bad = flat;
    bad[at] ^= 0x40;
    EXPECT_EQ(AEUnflattenDescFromBuffer(bad.data(), Size(bad.size()), &back), errAECorruptData) << at;
  }
  // The size of the innermost "one" (the list's last item, a null one, takes the last 12
  // bytes) made to point past the end: the inner levels are checked too.
  std::string bad = flat;
  ASSERT_EQ(flat.substr(flat.size() - 12 - 3, 3), "one");
  // Sets the first byte of the big-endian size word in front of "one" to 0x7F, making it far
  // larger than the buffer.
  bad[flat.size() - 12 - 3 - 4] = char(0x7F);
  EXPECT_EQ(AEUnflattenDescFromBuffer(bad.data(), Size(bad.size()), &back), errAECorruptData);
  // A null buffer, a negative size and a null result are each parameter errors.
  EXPECT_EQ(AEUnflattenDescFromBuffer(nullptr, 16, &back), paramErr);
  EXPECT_EQ(AEUnflattenDescFromBuffer(flat.data(), -1, &back), paramErr);
  EXPECT_EQ(AEUnflattenDescFromBuffer(flat.data(), Size(flat.size()), nullptr), paramErr);
  char small[8];
  EXPECT_EQ(AEFlattenDesc(&event, small, sizeof small, nullptr), errAEBufferTooSmall);
  AEDisposeDesc(&event);
}

TEST(AEFlatten, NestingIsCappedAndMalformedDataIsNotFlattened) {
  AEDesc inner;
  AECreateList(nullptr, 0, false, &inner);
  // Starting from one list, each pass wraps it in another, ending at kAEMaxFlattenedDepth levels.
  for (int depth = 1; depth < kAEMaxFlattenedDepth; ++depth) {
    AEDesc outer;
    AECreateList(nullptr, 0, false, &outer);
    AEPutDesc(&outer, 0, &inner);
    AEDisposeDesc(&inner);
    inner = outer;
  }
  EXPECT_GT(AESizeOfFlattenedDesc(&inner), 0);  // 32 levels
  AEDesc deeper;
  AECreateList(nullptr, 0, false, &deeper);
  AEPutDesc(&deeper, 0, &inner);
  // One level too deep makes the size query return 0 and flattening fail.
  EXPECT_EQ(AESizeOfFlattenedDesc(&deeper), 0);  // 33
  char buf[4096];
  EXPECT_EQ(AEFlattenDesc(&deeper, buf, sizeof buf, nullptr), errAECorruptData);
  AEDisposeDesc(&deeper);
  AEDisposeDesc(&inner);

  AEDesc junk;
  // The data claims five items but holds no bytes for them, so it is neither sized for flattening
  // nor counted.
  AECreateDesc(typeAERecord, "\0\0\0\0\0\0\0\5", 8, &junk);  // five items, no bytes for them
  EXPECT_EQ(AESizeOfFlattenedDesc(&junk), 0);
  long count;
  EXPECT_EQ(AECountItems(&junk, &count), errAECorruptData);
  AEDisposeDesc(&junk);
}

}  // namespace

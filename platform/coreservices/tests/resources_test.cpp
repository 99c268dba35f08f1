// resources_test.cpp: resource files in the classic fork format: creating, adding, reading
// back after a reopen, the chain and the current file, handle ownership, and malformed forks
// refused.
#include <CoreServices/Resources.h>

#include "cs_test_support.hpp"

using namespace cstest;
using testsupport::ScratchDir;

namespace {

// Fork name passed to FSOpenFork so that the raw tests read and write the resource fork instead of
// the file's data fork.
const std::u16string kRsrc = u"RESOURCE_FORK";
constexpr ResType kVers = PS_FOURCC('v', 'e', 'r', 's');
constexpr ResType kStr = PS_FOURCC('S', 'T', 'R', ' ');

// Copies the bytes into a new handle through PtrToHand; a failure shows up as a test failure at
// the call site, and the handle is returned whatever happened.
Handle handleOf(const std::string &bytes) {
  Handle h = nullptr;
  EXPECT_EQ(PtrToHand(bytes.data(), &h, long(bytes.size())), noErr);
  return h;
}

// A null handle becomes "<null>", so a missing resource compares unequal to any expected content
// and reads clearly in a failure message.
std::string bytesOf(Handle h) { return h ? std::string(*h, size_t(GetHandleSize(h))) : std::string("<null>"); }

class ResourceTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // Declared after scratch so that scratch is built first; realPath needs the scratch folder to
  // exist.
  std::string dir = realPath(scratch.path());

  // A new file with an empty resource map.
  FSRef create(const char *name) {
    FSRef parent = refOf(dir), ref;
    std::u16string n(name, name + strlen(name));
    FSCreateResFile(&parent, n.size(), uc(n), kFSCatInfoNone, nullptr, &ref, nullptr);
    // FSCreateResFile answers nothing, so its outcome is read from ResError.
    EXPECT_EQ(ResError(), noErr);
    return ref;
  }
  // Writes raw bytes as a file's resource fork.
  FSRef withFork(const char *name, const std::string &fork) {
    // An empty data fork is written first because an FSRef can only name a file that already
    // exists.
    testsupport::writeFile(dir + "/" + name, "");
    FSRef ref = refOf(dir + "/" + name);
    FSIORefNum n;
    EXPECT_EQ(FSOpenFork(&ref, kRsrc.size(), uc(kRsrc), fsWrPerm, &n), noErr);
    EXPECT_EQ(FSWriteFork(n, fsFromStart, 0, ByteCount(fork.size()), fork.data(), nullptr), noErr);
    // Truncates to the written size; the malformed-fork loop rewrites one file many times, and a
    // shorter fork would otherwise keep the tail of the previous one.
    EXPECT_EQ(FSSetForkSize(n, fsFromStart, SInt64(fork.size())), noErr);
    EXPECT_EQ(FSCloseFork(n), noErr);
    return ref;
  }
  std::string fork(const FSRef &ref) {
    FSIORefNum n;
    EXPECT_EQ(FSOpenFork(&ref, kRsrc.size(), uc(kRsrc), fsRdPerm, &n), noErr);
    SInt64 size = 0;
    FSGetForkSize(n, &size);
    std::string s(size_t(size), '\0');
    FSReadFork(n, fsFromStart, 0, ByteCount(size), s.data(), nullptr);
    FSCloseFork(n);
    return s;
  }
};

// The empty file is a 256-byte header (data at 256, map at 256, data length 0, map length 30) and
// a 30-byte map: the copied 16-byte header, 6 reserved bytes, then four 16-bit fields; 16+6+2+2+2
// = 28 is where the type count sits, and the name list at 30 is the map's end.
TEST_F(ResourceTest, EmptyMapHasTheClassicLayout) {
  FSRef ref = create("empty");
  std::string expected;
  put32(&expected, 256);
  put32(&expected, 256);
  put32(&expected, 0);
  put32(&expected, 30);
  expected += std::string(240, '\0');
  expected += expected.substr(0, 16);
  expected += std::string(6, '\0');
  put16(&expected, 0);       // attributes
  put16(&expected, 28);      // type list
  put16(&expected, 30);      // name list
  put16(&expected, 0xFFFF);  // no types
  EXPECT_EQ(fork(ref), expected);
}

TEST_F(ResourceTest, AddedResourcesReadBackAfterReopening) {
  FSRef ref = create("app");
  ResFileRefNum f = FSOpenResFile(&ref, fsRdWrPerm);
  ASSERT_NE(f, kResFileNotOpened);
  EXPECT_EQ(CurResFile(), f);
  // The length is given explicitly because the data holds zero bytes that a C string would stop
  // at.
  Handle vers = handleOf(std::string("\x01\x20\x80\x00\x00\x00\x03" "1.2", 10));
  AddResource(vers, kVers, 1, nullptr);
  ASSERT_EQ(ResError(), noErr);
  // The name is a Pascal string: a length byte of 5, then "Hello".
  AddResource(handleOf("second"), kStr, 128, reinterpret_cast<const unsigned char *>("\x05Hello"));
  ASSERT_EQ(ResError(), noErr);
  // A second resource with an existing type and ID is refused, even though its handle is new.
  AddResource(handleOf("dup"), kStr, 128, nullptr);
  EXPECT_EQ(ResError(), addResFailed);
  AddResource(vers, kStr, 129, nullptr);  // already a resource
  EXPECT_EQ(ResError(), addResFailed);
  EXPECT_EQ(GetResourceSizeOnDisk(vers), 10);
  EXPECT_EQ(Get1Resource(kVers, 1), vers);
  CloseResFile(f);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(CurResFile(), kSystemResFile);

  f = FSOpenResFile(&ref, fsRdPerm);
  ASSERT_NE(f, kResFileNotOpened);
  // One 'STR ' and two types remain, because both refused additions left nothing behind.
  EXPECT_EQ(Count1Resources(kStr), 1);
  EXPECT_EQ(Count1Types(), 2);
  Handle h = Get1Resource(kVers, 1);
  EXPECT_EQ(bytesOf(h), std::string("\x01\x20\x80\x00\x00\x00\x03" "1.2", 10));
  EXPECT_EQ(Get1Resource(kVers, 1), h);  // the same handle until it is released
  EXPECT_EQ(GetResourceSizeOnDisk(h), 10);
  Handle s = Get1IndResource(kStr, 1);
  EXPECT_EQ(bytesOf(s), "second");
  ResID id = 0;
  ResType type = 0;
  Str255 name = {};
  GetResInfo(s, &id, &type, name);
  EXPECT_EQ(id, 128);
  EXPECT_EQ(type, kStr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(name + 1), name[0]), "Hello");
  // The name lookup ignores letter case.
  EXPECT_EQ(Get1NamedResource(kStr, reinterpret_cast<const unsigned char *>("\x05hELLo")), s);
  EXPECT_EQ(Get1Resource(kVers, 2), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  // Indexes start at 1, so 2 is past the single 'STR ' resource.
  EXPECT_EQ(Get1IndResource(kStr, 2), nullptr);
  AddResource(handleOf("x"), kStr, 1, nullptr);  // the file is read-only
  EXPECT_EQ(ResError(), wrPermErr);
  ReleaseResource(h);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(HomeResFile(h), -1);
  CloseResFile(f);
}

TEST_F(ResourceTest, ChangesRemovalsAndDetachedHandles) {
  FSRef ref = create("edit");
  ResFileRefNum f = FSOpenResFile(&ref, fsRdWrPerm);
  AddResource(handleOf("keep"), kStr, 1, nullptr);
  AddResource(handleOf("change"), kStr, 2, nullptr);
  AddResource(handleOf("remove"), kStr, 3, nullptr);
  // Writes the three additions now, so the edits below are measured against resources already on
  // disk.
  UpdateResFile(f);
  ASSERT_EQ(ResError(), noErr);

  Handle unchanged = Get1Resource(kStr, 1);
  SetHandleSize(unchanged, 1);  // edited without ChangedResource: not written
  Handle changed = Get1Resource(kStr, 2);
  // Appends "d!" to "change", which gives the 8 bytes "changed!" checked after the reopen.
  ASSERT_EQ(PtrAndHand("d!", changed, 2), noErr);
  ChangedResource(changed);
  EXPECT_EQ(ResError(), noErr);
  ReleaseResource(changed);
  EXPECT_EQ(ResError(), resAttrErr);  // changed data must be written first
  Handle removed = Get1Resource(kStr, 3);
  RemoveResource(removed);
  EXPECT_EQ(ResError(), noErr);
  DisposeHandle(removed);  // the caller's now
  EXPECT_EQ(MemError(), noErr);
  CloseResFile(f);

  f = FSOpenResFile(&ref, fsRdWrPerm);
  EXPECT_EQ(bytesOf(Get1Resource(kStr, 1)), "keep");
  EXPECT_EQ(bytesOf(Get1Resource(kStr, 2)), "changed!");
  EXPECT_EQ(Get1Resource(kStr, 3), nullptr);
  Handle detached = Get1Resource(kStr, 1);
  DetachResource(detached);
  EXPECT_EQ(ResError(), noErr);
  CloseResFile(f);  // disposes of the file's handles, not the detached one
  EXPECT_EQ(bytesOf(detached), "keep");
  DisposeHandle(detached);
  EXPECT_EQ(MemError(), noErr);
}

TEST_F(ResourceTest, ChainSearchesTheCurrentFileAndTheOnesBelowIt) {
  FSRef lowRef = create("low"), highRef = create("high");
  ResFileRefNum low = FSOpenResFile(&lowRef, fsRdWrPerm);
  AddResource(handleOf("low"), kStr, 1, nullptr);
  AddResource(handleOf("only low"), kStr, 2, nullptr);
  // Opening a second file puts it above low in the chain and makes it current.
  ResFileRefNum high = FSOpenResFile(&highRef, fsRdWrPerm);
  AddResource(handleOf("high"), kStr, 1, nullptr);
  EXPECT_EQ(CurResFile(), high);
  EXPECT_EQ(FSOpenResFile(&lowRef, fsRdWrPerm), low);  // already open: same number, not moved
  EXPECT_EQ(CurResFile(), high);

  // GetResource searches from the current file downward, so high's ID 1 hides low's.
  EXPECT_EQ(bytesOf(GetResource(kStr, 1)), "high");
  EXPECT_EQ(bytesOf(GetResource(kStr, 2)), "only low");
  // Get1Resource searches only the current file, which has no ID 2.
  EXPECT_EQ(Get1Resource(kStr, 2), nullptr);
  UseResFile(low);
  EXPECT_EQ(bytesOf(GetResource(kStr, 1)), "low");
  UseResFile(high);
  // An unknown reference number is refused and leaves the current file unchanged.
  UseResFile(12345);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(CurResFile(), high);
  CloseResFile(high);
  EXPECT_EQ(CurResFile(), low);  // the file opened before it
  UseResFile(kSystemResFile);
  // With the system file current, the files opened above it are not searched.
  EXPECT_EQ(GetResource(kStr, 1), nullptr);
  CloseResFile(low);
  EXPECT_EQ(CurResFile(), kSystemResFile);
}

// A small valid fork with one 'STR ' resource (ID 5, named "nm", data "abc"), and the same
// fork with one field changed at a time.
std::string validFork() {
  // The data section is one entry: a 4-byte length of 3, then "abc", 7 bytes in all.
  std::string data;
  put32(&data, 3);
  data += "abc";
  std::string f;
  put32(&f, 256);
  put32(&f, 256 + uint32_t(data.size()));
  put32(&f, uint32_t(data.size()));
  // Map length 53 = 28 header bytes + 2 for the type count + 8 for the type entry + 12 for the
  // reference + 3 for the name.
  put32(&f, 28 + 2 + 8 + 12 + 3);
  f += std::string(240, '\0');
  f += data;
  std::string map = f.substr(0, 16) + std::string(6, '\0');
  put16(&map, 0);
  put16(&map, 28);
  // The name list begins at 50, right after the single reference.
  put16(&map, 28 + 2 + 8 + 12);
  put16(&map, 0);  // one type
  map += "STR ";
  put16(&map, 0);  // one resource
  // The reference list starts 10 bytes into the type list: the 2-byte count plus one 8-byte type
  // entry.
  put16(&map, 10);
  put16(&map, 5);
  put16(&map, 0);  // name at 0
  // The resource's attribute byte.
  map += std::string(1, '\0');
  map += std::string("\0\0\0", 3);  // data offset 0
  // 4 reserved bytes that complete the 12-byte reference.
  map += std::string(4, '\0');
  map += "\x02nm";
  return f + map;
}

template <size_t N>
std::string patched(size_t at, const char (&bytes)[N]) {
  std::string f = validFork();
  // N - 1 drops the literal's terminating zero, so "\x00\x09" replaces exactly 2 bytes.
  f.replace(at, N - 1, bytes, N - 1);
  return f;
}

TEST_F(ResourceTest, MalformedForksAreRefused) {
  // 256 header bytes + 7 data bytes + 53 map bytes = 316.
  ASSERT_EQ(validFork().size(), 256u + 7 + 53);
  FSRef good = withFork("good", validFork());
  ResFileRefNum f = FSOpenResFile(&good, fsRdPerm);
  ASSERT_NE(f, kResFileNotOpened);
  EXPECT_EQ(bytesOf(Get1Resource(kStr, 5)), "abc");
  CloseResFile(f);

  // The map starts at 256 + 7. Inside it, 24 holds the type list offset, 28 the type count, 34 and
  // 36 the reference count and offset, 40 the name offset, 43 the 3-byte data offset, and 50 the
  // name's length byte; each case below breaks one of these.
  const size_t map = 263;
  struct Case {
    const char *what;
    std::string fork;
    OSErr err;
  } cases[] = {
      {"empty fork", "", eofErr},
      {"short header", validFork().substr(0, 10), mapReadErr},
      {"map past the end", patched(4, "\x00\x00\x10\x00"), mapReadErr},
      {"data longer than the fork", patched(8, "\x00\x01\x00\x00"), mapReadErr},
      {"map too short", patched(12, "\0\0\0\x10"), mapReadErr},
      {"type list outside the map", patched(map + 24, "\x7F\x00"), mapReadErr},
      {"too many types", patched(map + 28, "\x00\x09"), mapReadErr},
      {"reference list outside the map", patched(map + 36, "\x01\x00"), mapReadErr},
      {"too many references", patched(map + 34, "\x00\x04"), mapReadErr},
      {"data offset outside the data", patched(map + 43, "\x00\x00\x05"), mapReadErr},
      {"data length past the data", patched(256, "\x00\x00\x00\x04"), mapReadErr},
      {"name outside the map", patched(map + 40, "\x00\x09"), mapReadErr},
      {"name longer than the map", patched(map + 50, "\x09"), mapReadErr},
  };
  for (const Case &c : cases) {
    FSRef ref = withFork("bad", c.fork);
    EXPECT_EQ(FSOpenResFile(&ref, fsRdPerm), kResFileNotOpened) << c.what;
    EXPECT_EQ(ResError(), c.err) << c.what;
  }
  // None of the refused opens changed the current file.
  EXPECT_EQ(CurResFile(), kSystemResFile);
}

}  // namespace

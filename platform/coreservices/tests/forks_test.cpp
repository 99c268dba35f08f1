// forks_test.cpp: opening, reading, writing, sizing, creating and deleting the data and
// resource forks, the resource fork as the sidecar's entry 2, and FSpRename.
#include <CoreServices/Forks.h>

#include "cs_test_support.hpp"

using namespace cstest;
using testsupport::ScratchDir;

namespace {

// Passing this name selects the resource fork. A zero length with a null name selects the data
// fork.
const std::u16string kRsrc = u"RESOURCE_FORK";

struct ForkCase {
  const char *name;
  bool resource;
};

// Each test runs once per fork. nameLength and name choose the fork from the parameter, so the
// test bodies stay the same for both.
class ForkTest : public ::testing::TestWithParam<ForkCase> {
 protected:
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
  std::string file = dir + "/doc";
  // The file exists but is empty, so both forks start with no bytes.
  void SetUp() override { testsupport::writeFile(file, ""); }

  UniCharCount nameLength() const { return GetParam().resource ? kRsrc.size() : 0; }
  const UniChar *name() const { return GetParam().resource ? uc(kRsrc) : nullptr; }
  // If the open fails, the expectation reports it and the returned refnum stays 0.
  FSIORefNum open(SInt8 perm, OSErr expect = noErr) {
    FSRef ref = refOf(file);
    FSIORefNum n = 0;
    EXPECT_EQ(FSOpenFork(&ref, nameLength(), name(), perm, &n), expect);
    return n;
  }
  void write(const std::string &bytes) {
    FSIORefNum n = open(fsRdWrPerm);
    ASSERT_EQ(FSWriteFork(n, fsFromStart, 0, ByteCount(bytes.size()), bytes.data(), nullptr), noErr);
    ASSERT_EQ(FSCloseFork(n), noErr);
  }
  // The buffer is sized from FSGetForkSize, and the whole fork must arrive in one read.
  std::string read() {
    FSIORefNum n = open(fsRdPerm);
    SInt64 size = -1;
    EXPECT_EQ(FSGetForkSize(n, &size), noErr);
    std::string out(size_t(size), '\0');
    ByteCount got = 0;
    EXPECT_EQ(FSReadFork(n, fsFromStart, 0, ByteCount(size), out.data(), &got), noErr);
    EXPECT_EQ(got, ByteCount(size));
    EXPECT_EQ(FSCloseFork(n), noErr);
    return out;
  }
};

TEST_P(ForkTest, WritesReadBackAndLandWhereTheForkLives) {
  // No sidecar exists yet, so reading the resource fork succeeds with no bytes rather than
  // failing.
  EXPECT_EQ(read(), "");  // an absent fork reads as empty
  write("hello fork");
  EXPECT_EQ(read(), "hello fork");
  if (GetParam().resource) {
    // The data fork is untouched; the sidecar holds the fork as its last entry at byte 82.
    EXPECT_EQ(testsupport::readFile(file), "");
    // The Finder information is 32 zero bytes because none was set. The fork sits at byte 82: a
    // 26-byte header and two 12-byte entry descriptors end at 50, where the Finder information
    // starts, and 50 + 32 = 82.
    EXPECT_EQ(testsupport::readFile(dir + "/._doc"), handMadeSidecar(std::string(32, '\0'), "hello fork"));
  } else {
    EXPECT_EQ(testsupport::readFile(file), "hello fork");
    // Writing the data fork must not create a sidecar.
    EXPECT_FALSE(testsupport::exists(dir + "/._doc"));
  }
}

TEST_P(ForkTest, CreateAndDeleteTreatAnEmptyForkAsAbsent) {
  FSRef ref = refOf(file);
  // A fork with no bytes counts as absent: delete finds nothing, and create succeeds. Once the
  // fork holds a byte, create answers errFSForkExists.
  EXPECT_EQ(FSDeleteFork(&ref, nameLength(), name()), errFSForkNotFound);
  EXPECT_EQ(FSCreateFork(&ref, nameLength(), name()), noErr);
  write("x");
  EXPECT_EQ(FSCreateFork(&ref, nameLength(), name()), errFSForkExists);
  FSIORefNum n = open(fsRdPerm);
  // An open fork cannot be deleted. It is closed before the delete is retried.
  EXPECT_EQ(FSDeleteFork(&ref, nameLength(), name()), fBsyErr);
  FSCloseFork(n);
  EXPECT_EQ(FSDeleteFork(&ref, nameLength(), name()), noErr);
  EXPECT_EQ(read(), "");
  EXPECT_EQ(FSCreateFork(&ref, nameLength(), name()), noErr);
  // After the delete, the resource fork is empty and no Finder information was set, so the sidecar
  // is removed rather than kept empty.
  EXPECT_FALSE(testsupport::exists(dir + "/._doc"));  // nothing left to keep in a sidecar
}

TEST_P(ForkTest, PositionsMarksAndSizes) {
  write("0123456789");
  FSIORefNum n = open(fsRdWrPerm);
  char buf[16] = {};
  ByteCount got = 0;
  // Each read moves the mark. "234" leaves it at 5, so the fsAtMark read gets "56" and leaves it
  // at 7. fsFromLEOF -2 then starts at byte 8, asks for 5 bytes, gets 2 with eofErr, and leaves
  // the mark at 10.
  EXPECT_EQ(FSReadFork(n, fsFromStart, 2, 3, buf, &got), noErr);
  EXPECT_EQ(std::string(buf, got), "234");
  EXPECT_EQ(FSReadFork(n, fsAtMark, 0, 2, buf, &got), noErr);
  EXPECT_EQ(std::string(buf, got), "56");
  EXPECT_EQ(FSReadFork(n, fsFromLEOF, -2, 5, buf, &got), eofErr);  // only two bytes left
  EXPECT_EQ(std::string(buf, got), "89");
  SInt64 pos = -1;
  EXPECT_EQ(FSGetForkPosition(n, &pos), noErr);
  EXPECT_EQ(pos, 10);
  // A negative offset from the start gives posErr. A position one past the 10-byte end gives
  // eofErr.
  EXPECT_EQ(FSReadFork(n, fsFromStart, -1, 1, buf, &got), posErr);
  EXPECT_EQ(FSSetForkPosition(n, fsFromStart, 11), eofErr);
  EXPECT_EQ(FSSetForkSize(n, fsFromStart, 4), noErr);  // the mark moves back to the new end
  EXPECT_EQ(FSGetForkPosition(n, &pos), noErr);
  EXPECT_EQ(pos, 4);
  // Writing at offset 6 in a 4-byte fork leaves bytes 4 and 5 as zeros, so the fork grows to 7
  // bytes.
  EXPECT_EQ(FSWriteFork(n, fsFromStart, 6, 1, "Z", &got), noErr);  // a gap fills with zeros
  FSCloseFork(n);
  EXPECT_EQ(read(), std::string("0123\0\0Z", 7));
}

TEST_P(ForkTest, OneWriterAtATimeAndReadersSeeWrites) {
  FSIORefNum w = open(fsRdWrPerm);
  // While one writer is open, a second write open is refused with opWrErr, but a read-only open is
  // still allowed.
  open(fsWrPerm, opWrErr);
  FSIORefNum r = open(fsRdPerm);
  ASSERT_EQ(FSWriteFork(w, fsFromStart, 0, 3, "abc", nullptr), noErr);
  char buf[3];
  ByteCount got = 0;
  // The reader sees the writer's bytes at once, through its own refnum and without either being
  // closed.
  EXPECT_EQ(FSReadFork(r, fsFromStart, 0, 3, buf, &got), noErr);
  EXPECT_EQ(std::string(buf, got), "abc");
  EXPECT_EQ(FSWriteFork(r, fsFromStart, 0, 1, "x", nullptr), wrPermErr);
  EXPECT_EQ(FSCloseFork(w), noErr);
  EXPECT_EQ(FSCloseFork(r), noErr);
  // A refnum already closed is no longer valid, so closing it again gives rfNumErr.
  EXPECT_EQ(FSCloseFork(r), rfNumErr);
  EXPECT_EQ(read(), "abc");
}

INSTANTIATE_TEST_SUITE_P(Forks, ForkTest, ::testing::Values(ForkCase{"data", false}, ForkCase{"resource", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Finder information set before the first resource write must survive when that write creates the
// sidecar, and rsrcLogicalSize must report the 4 bytes written.
TEST(Forks, ResourceForkKeepsTheFinderInformationBesideIt) {
  ScratchDir scratch;
  std::string file = realPath(scratch.path()) + "/doc";
  testsupport::writeFile(file, "data");
  FSRef ref = refOf(file);
  FSCatalogInfo in = {};
  FileInfo fi = {};
  fi.fileType = PS_FOURCC('T', 'E', 'X', 'T');
  memcpy(in.finderInfo, &fi, sizeof fi);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &in), noErr);
  FSIORefNum n;
  ASSERT_EQ(FSOpenFork(&ref, kRsrc.size(), uc(kRsrc), fsWrPerm, &n), noErr);
  ASSERT_EQ(FSWriteFork(n, fsAtMark, 0, 4, "rsrc", nullptr), noErr);
  ASSERT_EQ(FSCloseFork(n), noErr);
  FSCatalogInfo out = {};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes, &out, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(reinterpret_cast<FileInfo *>(out.finderInfo)->fileType, fi.fileType);
  EXPECT_EQ(out.rsrcLogicalSize, 4u);
}

TEST(Forks, RefusesWhatHasNoForks) {
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
  testsupport::writeFile(dir + "/f", "");
  FSRef folder = refOf(dir), file = refOf(dir + "/f");
  FSIORefNum n;
  std::u16string other = u"OTHER";
  // Folders have no forks and answer notAFileErr. A name other than the data or resource fork
  // gives errFSForkNotFound. A null reference or refnum output gives paramErr, and a refnum never
  // opened gives rfNumErr.
  EXPECT_EQ(FSOpenFork(&folder, 0, nullptr, fsRdPerm, &n), notAFileErr);
  EXPECT_EQ(FSOpenFork(&file, other.size(), uc(other), fsRdPerm, &n), errFSForkNotFound);
  EXPECT_EQ(FSOpenFork(nullptr, 0, nullptr, fsRdPerm, &n), paramErr);
  EXPECT_EQ(FSOpenFork(&file, 0, nullptr, fsRdPerm, nullptr), paramErr);
  SInt64 size;
  EXPECT_EQ(FSGetForkSize(999, &size), rfNumErr);
}

TEST(Forks, FSpRenameRenamesInPlaceWithItsSidecar) {
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
  testsupport::writeFile(dir + "/old", "data");
  FSRef ref = refOf(dir + "/old");
  FSIORefNum n;
  ASSERT_EQ(FSOpenFork(&ref, kRsrc.size(), uc(kRsrc), fsWrPerm, &n), noErr);
  ASSERT_EQ(FSWriteFork(n, fsAtMark, 0, 1, "R", nullptr), noErr);
  ASSERT_EQ(FSCloseFork(n), noErr);
  FSSpec spec;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  // The Pascal string is a length byte of 4 followed by four MacRoman bytes. On disk the new name
  // appears in UTF-8, with the umlaut as C3 A4.
  const unsigned char newName[] = "\x04" "r\x8A" "ck";  // MacRoman 0x8A is a-umlaut
  ASSERT_EQ(FSpRename(&spec, newName), noErr);
  EXPECT_EQ(testsupport::readFile(dir + "/r\xC3\xA4" "ck"), "data");
  // The sidecar made by the resource write is renamed along with the file.
  EXPECT_TRUE(testsupport::exists(dir + "/._r\xC3\xA4" "ck"));
  EXPECT_FALSE(testsupport::exists(dir + "/old"));
  const unsigned char empty[] = "";
  // A zero-length name is refused with bdNamErr rather than treated as no change.
  EXPECT_EQ(FSpRename(&spec, empty), bdNamErr);
  EXPECT_EQ(FSpRename(nullptr, newName), paramErr);
}

}  // namespace

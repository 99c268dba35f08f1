// appledouble_test.cpp: the "._name" sidecar that keeps Finder information and resource forks,
// compared byte for byte with sidecars made by hand from the format, and malformed sidecars
// refused without reading past their end.
#include "cs_test_support.hpp"

using namespace cstest;
using testsupport::ScratchDir;

namespace {

// The disk form of the Finder information the tests set: big-endian fields.
std::string fileFinderInfo32() {
  std::string s;
  s += "TEXT";
  s += "ttxt";
  put16(&s, kIsInvisible | kHasCustomIcon);
  put16(&s, 10);  // location.v
  put16(&s, 20);  // location.h
  put16(&s, 0);
  s += std::string(8, '\0');  // extended: reserved1
  put16(&s, kExtendedFlagHasCustomBadge);
  put16(&s, 0);
  put32(&s, 0x01020304);  // putAwayFolderID
  return s;
}

class AppleDoubleTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
  std::string dir = realPath(scratch.path());
  std::string file = dir + "/doc";
  std::string sidecar = dir + "/._doc";
  void SetUp() override { testsupport::writeFile(file, "data fork"); }
};

TEST_F(AppleDoubleTest, WrittenSidecarEqualsTheHandMadeOne) {
  FSRef ref = refOf(file);
  FSCatalogInfo in = fileFinderInfoHost();
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &in), noErr);
  std::string expected = handMadeSidecar(fileFinderInfo32(), "");
  EXPECT_EQ(expected.size(), 82u);
  EXPECT_EQ(testsupport::readFile(sidecar), expected);
  EXPECT_EQ(testsupport::readFile(file), "data fork");
}

TEST_F(AppleDoubleTest, FolderFinderInformationUsesTheFolderLayout) {
  std::string folder = dir + "/folder";
  testsupport::makeDirs(folder);
  FSCatalogInfo in = {};
  FolderInfo fo = {};
  fo.windowBounds = Rect{1, 2, 3, 4};
  fo.finderFlags = kHasBundle;
  fo.location = Point{5, 6};
  memcpy(in.finderInfo, &fo, sizeof fo);
  ExtendedFolderInfo xo = {};
  xo.scrollPosition = Point{7, 8};
  xo.reserved1 = 0x0A0B0C0D;
  xo.extendedFinderFlags = 0x0100;
  xo.putAwayFolderID = 0x11223344;
  memcpy(in.extFinderInfo, &xo, sizeof xo);
  FSRef ref = refOf(folder);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &in), noErr);

  std::string fi;
  for (uint16_t v : {1, 2, 3, 4}) put16(&fi, v);
  put16(&fi, kHasBundle);
  put16(&fi, 5);
  put16(&fi, 6);
  put16(&fi, 0);
  put16(&fi, 7);
  put16(&fi, 8);
  put32(&fi, 0x0A0B0C0D);
  put16(&fi, 0x0100);
  put16(&fi, 0);
  put32(&fi, 0x11223344);
  EXPECT_EQ(testsupport::readFile(dir + "/._folder"), handMadeSidecar(fi, ""));
}

TEST_F(AppleDoubleTest, HandMadeSidecarReadsBackAndKeepsItsForkWhenRewritten) {
  std::string fork = "resource fork bytes \x01\x02\x03";
  testsupport::writeFile(sidecar, handMadeSidecar(fileFinderInfo32(), fork));
  FSRef ref = refOf(file);
  FSCatalogInfo out;
  memset(&out, 0xA5, sizeof out);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes, &out, nullptr,
                             nullptr, nullptr),
            noErr);
  FSCatalogInfo expected = fileFinderInfoHost();
  EXPECT_EQ(memcmp(out.finderInfo, expected.finderInfo, 16), 0);
  EXPECT_EQ(memcmp(out.extFinderInfo, expected.extFinderInfo, 16), 0);
  EXPECT_EQ(val(out.rsrcLogicalSize), fork.size());
  EXPECT_EQ(val(out.rsrcPhysicalSize), 4096u);

  // A new type: the Finder information changes, the fork stays, still last at byte 82.
  FileInfo fi;
  memcpy(&fi, out.finderInfo, sizeof fi);
  fi.fileType = PS_FOURCC('R', 'T', 'F', ' ');
  memcpy(out.finderInfo, &fi, sizeof fi);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &out), noErr);
  std::string fi32 = fileFinderInfo32();
  fi32.replace(0, 4, "RTF ");
  EXPECT_EQ(testsupport::readFile(sidecar), handMadeSidecar(fi32, fork));

  // Without Finder information the fork alone keeps the sidecar.
  memset(out.finderInfo, 0, 16);
  memset(out.extFinderInfo, 0, 16);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo, &out), noErr);
  EXPECT_EQ(testsupport::readFile(sidecar), handMadeSidecar(std::string(32, '\0'), fork));
}

TEST_F(AppleDoubleTest, EntriesInAnyOrderAndMacOSXAttributesAreKept) {
  // Fork first, then a Finder information entry with Mac OS X's extended attributes packed
  // after its 32 bytes.
  std::string tail = "ATTR\0\0\0\0extended attributes";
  std::string fork = "FORK";
  std::string s;
  put32(&s, 0x00051607);
  put32(&s, 0x00020000);
  s += "Mac OS X        ";
  put16(&s, 2);
  put32(&s, 2);
  put32(&s, 50);
  put32(&s, uint32_t(fork.size()));
  put32(&s, 9);
  put32(&s, uint32_t(50 + fork.size()));
  put32(&s, uint32_t(32 + tail.size()));
  s += fork + fileFinderInfo32() + tail;
  testsupport::writeFile(sidecar, s);

  FSRef ref = refOf(file);
  FSCatalogInfo out = {};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes, &out, nullptr, nullptr, nullptr), noErr);
  FileInfo fi;
  memcpy(&fi, out.finderInfo, sizeof fi);
  EXPECT_EQ(val(fi.fileCreator), PS_FOURCC('t', 't', 'x', 't'));
  EXPECT_EQ(val(out.rsrcLogicalSize), fork.size());

  fi.fileCreator = PS_FOURCC('M', 'S', 'W', 'D');
  memcpy(out.finderInfo, &fi, sizeof fi);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &out), noErr);
  std::string fi32 = fileFinderInfo32();
  fi32.replace(4, 4, "MSWD");
  std::string expected;
  put32(&expected, 0x00051607);
  put32(&expected, 0x00020000);
  expected += "Mac OS X        ";
  put16(&expected, 2);
  put32(&expected, 9);
  put32(&expected, 50);
  put32(&expected, uint32_t(32 + tail.size()));
  put32(&expected, 2);
  put32(&expected, uint32_t(82 + tail.size()));
  put32(&expected, uint32_t(fork.size()));
  expected += fi32 + tail + fork;
  EXPECT_EQ(testsupport::readFile(sidecar), expected);
}

// Sidecars that break the format one way each; every one reads as no Finder information and
// no fork, and a change refuses to overwrite it.
std::vector<std::pair<const char *, std::string>> malformedSidecars() {
  std::string good = handMadeSidecar(fileFinderInfo32(), "fork");
  std::vector<std::pair<const char *, std::string>> out;
  out.push_back({"truncated header", good.substr(0, 20)});
  std::string s = good;
  s[3] = 0x08;
  out.push_back({"bad magic", s});
  s = good;
  s[5] = 0x01;
  out.push_back({"version 1", s});
  s = good;
  s[25] = 9;  // nine entries announced, two present
  out.push_back({"table past the end", s});
  s = good;
  s[26 + 12 + 11] = char(0x40);  // fork length 0x40 past the end
  out.push_back({"entry past the end", s});
  s = good;
  for (int i = 0; i < 4; ++i) s[26 + 12 + 4 + i] = char(0xFF);  // fork offset 0xFFFFFFFF
  out.push_back({"offset wraps around", s});
  s = good;
  s[26 + 7] = 10;  // Finder information at offset 10, inside the header
  out.push_back({"entry overlapping the header", s});
  s = good;
  s[26 + 11] = 16;  // Finder information of 16 bytes
  out.push_back({"short Finder information", s});
  s = good;
  s[26 + 12 + 3] = 9;  // two Finder information entries
  out.push_back({"duplicate entry", s});
  s = good;
  s[26 + 3] = 0;
  out.push_back({"entry id 0", s});
  out.push_back({"empty file", ""});
  return out;
}

TEST_F(AppleDoubleTest, MalformedSidecarsAreRejected) {
  FSRef ref = refOf(file);
  for (const auto &[what, bytes] : malformedSidecars()) {
    SCOPED_TRACE(what);
    testsupport::writeFile(sidecar, bytes);
    FSCatalogInfo out;
    memset(&out, 0xA5, sizeof out);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes, &out, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(val(out.rsrcLogicalSize), 0u);
    for (UInt8 b : out.finderInfo) ASSERT_EQ(b, 0);
    LSItemInfoRecord rec;
    ASSERT_EQ(LSCopyItemInfoForRef(&ref, kLSRequestTypeCreator, &rec), noErr);
    EXPECT_EQ(val(rec.creator), 0u);

    FSCatalogInfo in = fileFinderInfoHost();
    EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &in), ioErr);
    EXPECT_EQ(testsupport::readFile(sidecar), bytes);
  }
}

}  // namespace

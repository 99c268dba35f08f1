// provider_test.cpp: data providers (files, CFData, the caller's bytes and their release
// callback), colour spaces, images as Core Foundation objects, and NULL everywhere.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cg_test_support.hpp"
#include "image_fixtures.hpp"
#include "testsupport/support.h"

namespace {

using namespace cgtest;
using testsupport::cfData;
using testsupport::fileURL;
using testsupport::ScopedEnv;
using testsupport::ScratchDir;
using testsupport::writeFile;

// Tests the data provider, image and colour space calls against their reference counts, their
// copies and their NULL results. grayPNG encodes a 3 by 2 grey PNG whose pixels are the bytes 1 to
// 6. The tests compare those bytes with what a provider holds and with what the decoded image
// yields. bytesOf turns a CFData or a provider into a std::string, so those comparisons read as
// string equality. Release records how often a provider's release callback ran and with which
// pointer and size.
std::string bytesOf(CFDataRef data) {
  if (!data) return "<null>";
  return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

// The provider's bytes through CGDataProviderCopyData.
std::string bytesOf(CGDataProviderRef provider) {
  // CopyData returns a reference owned by the caller, which the CFRef releases. A failed copy
  // reaches the overload above as NULL and reads "<null>", so it can never pass for an empty
  // provider, which reads "".
  ps::CFRef<CFDataRef> data(CGDataProviderCopyData(provider));
  return bytesOf(data.get());
}

std::string grayPNG() {
  cgfixture::PNGFixture s;
  s.width = 3;
  s.height = 2;
  s.colorType = PNG_COLOR_TYPE_GRAY;
  // One grey sample per pixel, row by row: 1 2 3 on the first row and 4 5 6 on the second. The
  // pixel checks below expect exactly this order.
  s.rows = {1, 2, 3, 4, 5, 6};
  return cgfixture::encodePNG(s);
}

// Counts the release callback's runs and checks it gets back what was given.
struct Release {
  // Each field keeps only its latest value, so runs is the way to tell a single call from several.
  int runs = 0;
  const void *data = nullptr;
  size_t size = 0;
  static void callback(void *info, const void *data, size_t size) {
    // info is the Release object passed as the first argument of CGDataProviderCreateWithData.
    auto *r = static_cast<Release *>(info);
    ++r->runs;
    r->data = data;
    r->size = size;
  }
};

TEST(CGDataProvider, ReleaseCallbackRunsOnceWhenTheLastReferenceGoes) {
  const std::string png = grayPNG();
  Release r;
  // The provider borrows png's bytes rather than copying them, so png is declared first and
  // outlives it. The callback is expected to hand png.data() back.
  CGDataProviderRef p = CGDataProviderCreateWithData(&r, png.data(), png.size(), Release::callback);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CFGetTypeID(p), CFTypeID(kPSTypeIDDataProvider));
  EXPECT_EQ(CGDataProviderRetain(p), p);
  CFRetain(p);
  // The create gives one reference, CGDataProviderRetain a second and CFRetain a third.
  EXPECT_EQ(CFGetRetainCount(p), 3);
  EXPECT_EQ(bytesOf(p), png);

  // An image decodes at once and keeps nothing of its source.
  CGImageRef image = CGImageCreateWithPNGDataProvider(p, nullptr, false, kCGRenderingIntentDefault);
  ASSERT_NE(image, nullptr);
  // The count is unchanged, so decoding took no reference to the provider.
  EXPECT_EQ(CFGetRetainCount(p), 3);

  CGDataProviderRelease(p);
  CFRelease(p);
  // Two of the three references are gone and the callback still has not run.
  EXPECT_EQ(r.runs, 0);
  CGDataProviderRelease(p);
  EXPECT_EQ(r.runs, 1);
  EXPECT_EQ(r.data, png.data());
  EXPECT_EQ(r.size, png.size());

  // The pixels are read after the provider and its callback are gone, which shows the image holds
  // its own copy.
  EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  CGImageRelease(image);
  EXPECT_EQ(r.runs, 1);
}

TEST(CGDataProvider, FailedCreationNeverRunsTheCallback) {
  Release r;
  // NULL bytes with a size of 10 are refused. The callback is not run for a provider that was
  // never made.
  EXPECT_EQ(CGDataProviderCreateWithData(&r, nullptr, 10, Release::callback), nullptr);
  EXPECT_EQ(r.runs, 0);
  // No callback at all is fine, and an empty run of bytes is a provider like any other.
  static const char kNothing[1] = {0};
  // The data pointer is not NULL even though the size is 0. The last test shows that NULL data
  // with size 0 gives no provider.
  ProviderRef empty(CGDataProviderCreateWithData(nullptr, kNothing, 0, nullptr));
  ASSERT_TRUE(empty);
  EXPECT_EQ(bytesOf(empty), "");
  // Zero bytes are not a PNG, so decoding fails rather than making an empty image.
  EXPECT_FALSE(CGImageCreateWithPNGDataProvider(empty, nullptr, false, 0));
}

TEST(CGDataProvider, CFDataIsKeptAsItWasWhenTheProviderWasMade) {
  ps::CFRef<CFMutableDataRef> mutableData(CFDataCreateMutable(nullptr, 0));
  CFDataAppendBytes(mutableData, reinterpret_cast<const UInt8 *>("abc"), 3);
  ProviderRef fromMutable(CGDataProviderCreateWithCFData(mutableData));
  // Growing the data moves its bytes; the provider must not be left pointing at the old ones.
  for (int i = 0; i < 1000; ++i) CFDataAppendBytes(mutableData, reinterpret_cast<const UInt8 *>("xyz"), 3);
  // This writes into the moved storage. The provider still reads "abc", so it copied the bytes
  // when it was made.
  CFDataGetMutableBytePtr(mutableData)[0] = 'Z';
  EXPECT_EQ(bytesOf(fromMutable), "abc");

  ps::CFRef<CFDataRef> immutable = cfData("hello");
  ProviderRef fromImmutable(CGDataProviderCreateWithCFData(immutable));
  EXPECT_EQ(bytesOf(fromImmutable), "hello");
  immutable.reset();  // the provider holds its own reference
  EXPECT_EQ(bytesOf(fromImmutable), "hello");

  // Copies are the caller's to release, and each is whole.
  ps::CFRef<CFDataRef> a(CGDataProviderCopyData(fromImmutable)), b(CGDataProviderCopyData(fromImmutable));
  EXPECT_EQ(bytesOf(a.get()), "hello");
  EXPECT_EQ(bytesOf(b.get()), "hello");

  ps::CFRef<CFStringRef> notData = testsupport::cfString("hello");
  // A CFString given in place of a CFData is refused by its type, and no provider is made.
  EXPECT_EQ(CGDataProviderCreateWithCFData(reinterpret_cast<CFDataRef>(notData.get())), nullptr);
}

TEST(CGDataProvider, FilesAreReadOnceWhenTheProviderIsMade) {
  ScratchDir dir;
  const std::string png = grayPNG();
  writeFile(dir.sub("a.png"), png);
  ProviderRef p(CGDataProviderCreateWithURL(fileURL(dir.sub("a.png"))));
  ASSERT_TRUE(p);
  writeFile(dir.sub("a.png"), "changed");
  // The file is overwritten and then removed. The provider still returns the first contents,
  // because they were read when it was made.
  unlink(dir.sub("a.png").c_str());
  EXPECT_EQ(bytesOf(p), png);
  ImageRef image(CGImageCreateWithPNGDataProvider(p, nullptr, false, 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(layoutOf(image), grayLayout(3, 2));

  // A link to a file reads the file.
  writeFile(dir.sub("b.png"), png);
  ASSERT_EQ(symlink(dir.sub("b.png").c_str(), dir.sub("link.png").c_str()), 0);
  // The temporary ProviderRef lives until the end of the full expression, so it is released only
  // after bytesOf has read it.
  EXPECT_EQ(bytesOf(ProviderRef(CGDataProviderCreateWithURL(fileURL(dir.sub("link.png")))).get()), png);
}

TEST(CGDataProvider, URLsThatNameNoReadableRegularFileGiveNULL) {
  ScratchDir dir;
  testsupport::makeDirs(dir.sub("folder"));
  ASSERT_EQ(mkfifo(dir.sub("fifo").c_str(), 0600), 0);  // a reader would block on it for ever
  writeFile(dir.sub("unreadable"), "x");
  // Mode 0 makes the file unreadable, but not for root, which is why that case is added only when
  // the effective user is not root.
  chmod(dir.sub("unreadable").c_str(), 0);
  writeFile(dir.sub("hundred"), std::string(100, 'h'));

  struct Case {
    const char *name;
    ps::CFRef<CFURLRef> url;
  };
  std::vector<Case> cases;
  cases.push_back({"missing", fileURL(dir.sub("missing"))});
  cases.push_back({"folder", fileURL(dir.sub("folder"), true)});
  cases.push_back({"FIFO", fileURL(dir.sub("fifo"))});
  // /dev/zero is a character device, not a regular file, so it is refused before any read is
  // tried.
  cases.push_back({"/dev/zero (endless)", fileURL("/dev/zero")});
  if (geteuid() != 0) cases.push_back({"unreadable", fileURL(dir.sub("unreadable"))});
  cases.push_back({"not a file URL", ps::CFRef<CFURLRef>(CFURLCreateWithString(
                                         nullptr, testsupport::cfString("http://example.com/a.png"), nullptr))});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.url);
    // The URLs are owned by the cases, and no provider is expected to be made from them.
    EXPECT_EQ(CGDataProviderCreateWithURL(c.url), nullptr);
  }

  // Files above the cap are refused by size.
  {
    ScopedEnv cap("PLATFORM_IMAGE_MAX_BYTES", "99");
    // A 99-byte cap is one byte below the 100-byte file, so the file is refused.
    EXPECT_EQ(CGDataProviderCreateWithURL(fileURL(dir.sub("hundred"))), nullptr);
  }
  // With the cap equal to the file's size the file is accepted, so the limit includes its own
  // value.
  ScopedEnv cap("PLATFORM_IMAGE_MAX_BYTES", "100");
  EXPECT_EQ(bytesOf(ProviderRef(CGDataProviderCreateWithURL(fileURL(dir.sub("hundred")))).get()),
            std::string(100, 'h'));
}

TEST(CGDataProvider, ImagePixelsOutliveTheImageWhileRetained) {
  ImageRef image = decode(Format::PNG, grayPNG());
  ASSERT_TRUE(image);
  // The provider is retained before the image is dropped, and it stays valid on that reference
  // alone.
  CGDataProviderRef pixels = CGDataProviderRetain(CGImageGetDataProvider(image));
  EXPECT_EQ(CFGetTypeID(pixels), CFTypeID(kPSTypeIDDataProvider));
  image.reset();
  // Exactly six bytes, one per pixel with no padding at the row ends.
  EXPECT_EQ(bytesOf(pixels), std::string("\1\2\3\4\5\6", 6));
  CGDataProviderRelease(pixels);
}

TEST(CGObjects, ImagesAndColourSpacesAreCFObjects) {
  ImageRef image = decode(Format::PNG, grayPNG());
  ASSERT_TRUE(image);
  EXPECT_EQ(CFGetTypeID(image), CFTypeID(kPSTypeIDImage));
  EXPECT_EQ(CGImageRetain(image), image.get());
  // The decode gave one reference and CGImageRetain a second.
  EXPECT_EQ(CFGetRetainCount(image), 2);
  CGImageRelease(image);
  EXPECT_EQ(CFGetRetainCount(image), 1);
  ps::CFRef<CFStringRef> description(CFCopyDescription(image));
  // The description includes the image's width and height, written as "3 x 2".
  EXPECT_NE(testsupport::textOf(description).find("3 x 2"), std::string::npos);

  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(), rgb2 = CGColorSpaceCreateDeviceRGB();
  CGColorSpaceRef gray = CGColorSpaceCreateDeviceGray();
  EXPECT_EQ(CFGetTypeID(rgb), CFTypeID(kPSTypeIDColorSpace));
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(rgb), 3u);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(gray), 1u);
  // Two separate device RGB spaces compare equal under CFEqual, which goes by value here, not by
  // pointer.
  EXPECT_TRUE(CFEqual(rgb, rgb2));
  EXPECT_FALSE(CFEqual(rgb, gray));
  // The decoded grey image's space is the very object that CGColorSpaceCreateDeviceGray returns.
  EXPECT_EQ(CGImageGetColorSpace(image), gray);
  EXPECT_EQ(CGColorSpaceRetain(rgb), rgb);
  CGColorSpaceRelease(rgb);
  // The two releases balance the create and the retain of rgb.
  CGColorSpaceRelease(rgb);
  CGColorSpaceRelease(rgb2);
  CGColorSpaceRelease(gray);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGColorSpaceCreateDeviceRGB()), 3u);  // still there
}

// Every function takes NULL, and an object of another kind where an image, provider or colour
// space belongs, and answers its empty value.
TEST(CGObjects, NullAndForeignObjectsAnswerEmpty) {
  ps::CFRef<CFStringRef> foreign = testsupport::cfString("not an image");
  // Every check runs twice, once with NULL and once with a CFString cast to each kind of object.
  for (const void *arg : {static_cast<const void *>(nullptr), static_cast<const void *>(foreign.get())}) {
    SCOPED_TRACE(arg ? "foreign object" : "NULL");
    auto image = reinterpret_cast<CGImageRef>(const_cast<void *>(arg));
    auto provider = reinterpret_cast<CGDataProviderRef>(const_cast<void *>(arg));
    auto space = reinterpret_cast<CGColorSpaceRef>(const_cast<void *>(arg));
    EXPECT_EQ(CGImageGetWidth(image), 0u);
    EXPECT_EQ(CGImageGetHeight(image), 0u);
    EXPECT_EQ(CGImageGetBitsPerComponent(image), 0u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), 0u);
    EXPECT_EQ(CGImageGetBytesPerRow(image), 0u);
    EXPECT_EQ(CGImageGetAlphaInfo(image), CGImageAlphaInfo(kCGImageAlphaNone));
    EXPECT_FALSE(CGImageGetShouldInterpolate(image));
    EXPECT_EQ(CGImageGetRenderingIntent(image), kCGRenderingIntentDefault);
    EXPECT_EQ(CGImageGetDecode(image), nullptr);
    EXPECT_EQ(CGImageGetDataProvider(image), nullptr);
    EXPECT_EQ(CGImageGetColorSpace(image), nullptr);
    EXPECT_EQ(CGImageCreateWithPNGDataProvider(provider, nullptr, true, 0), nullptr);
    EXPECT_EQ(CGImageCreateWithJPEGDataProvider(provider, nullptr, true, 0), nullptr);
    EXPECT_EQ(CGDataProviderCopyData(provider), nullptr);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(space), 0u);
  }
  // Retaining NULL returns NULL, and the releases that follow accept NULL without effect.
  EXPECT_EQ(CGImageRetain(nullptr), nullptr);
  EXPECT_EQ(CGDataProviderRetain(nullptr), nullptr);
  EXPECT_EQ(CGColorSpaceRetain(nullptr), nullptr);
  CGImageRelease(nullptr);
  CGDataProviderRelease(nullptr);
  CGColorSpaceRelease(nullptr);
  EXPECT_EQ(CGDataProviderCreateWithURL(nullptr), nullptr);
  EXPECT_EQ(CGDataProviderCreateWithCFData(nullptr), nullptr);
  // Every argument is NULL or zero, and the result is no provider, as with the empty bytes at the
  // top of this file when a non-NULL pointer is not given.
  EXPECT_EQ(CGDataProviderCreateWithData(nullptr, nullptr, 0, nullptr), nullptr);
}

}  // namespace

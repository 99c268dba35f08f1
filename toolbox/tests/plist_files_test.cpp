// plist_files_test.cpp: AppToolbox's property-list files, bundle folders and resources,
// localized strings tables, bundles and images made from resources, and CFStringIsExist,
// called through the loaded bundle.
#include <sys/stat.h>

#include "ToolboxTest.hpp"
#include "image_fixtures.hpp"
#include "testsupport/cf.h"

using namespace tbtest;
using testsupport::captureStderr;
using testsupport::ScratchDir;
using testsupport::takePath;
using testsupport::textOf;

namespace {

CFURLRef fileURL(const std::string &path, bool isDirectory = false) {
  CFRef<CFStringRef> p(str(path.c_str()));
  return CFURLCreateWithFileSystemPath(nullptr, p.get(), kCFURLPOSIXPathStyle, isDirectory);
}

// Fixture shared by every test below: each test gets its own scratch folder and an opened bundle
// built in it.
class PlistFiles : public ::testing::Test {
 protected:
  ScratchDir scratch;
  // The scratch folder with symlinks resolved, so expected paths built from it are spelled the
  // same way as the paths the bundle functions report.
  std::string dir = realPath(scratch.path());
  // Two folder levels above the bundle let the directory-URL checks expect dir + "/A/B", the
  // folder that holds the bundle, rather than the scratch root.
  std::string bundlePath = dir + "/A/B/X.bundle";
  CFRef<CFBundleRef> bundle;

  // Every file must exist before CFBundleCreate runs at the end, because the bundle is opened from
  // what is on disk.
  void SetUp() override {
    (void)bundle_();
    std::string contents = bundlePath + "/Contents";
    testsupport::makeDirs(contents + "/MacOS");
    testsupport::writeFile(contents + "/Info.plist",
                           "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>x</string>"
                           "<key>CFBundleIdentifier</key><string>test.plist.files</string></dict></plist>");
    testsupport::writeFile(contents + "/MacOS/x", "#!/bin/sh\n");
    // Gives the stub the execute bits expected of a bundle's executable file.
    chmod((contents + "/MacOS/x").c_str(), 0755);
    std::string res = contents + "/Resources";
    // One localization per table format. LocalizedStringsTables picks each format by passing its
    // language code.
    for (const char *l : {"en.lproj", "fr.lproj", "de.lproj", "it.lproj"}) testsupport::makeDirs(res + "/" + l);
    // An old-style table in UTF-8, one in UTF-16 with its byte-order mark, an XML one, and
    // a file of that name that is not a table.
    testsupport::writeFile(res + "/en.lproj/Localizable.strings", "/* menu */\n\"Open\" = \"Open…\";\n\"Count\" = \"%d items\";\n");
    // The byte-order mark leads the text, so a reader can tell the byte order. The raw code units
    // are written as fr.size() * 2 bytes in host order, with no conversion.
    std::u16string fr = u"\uFEFF\"Open\" = \"Ouvrir…\";\n";
    testsupport::writeFile(res + "/fr.lproj/Localizable.strings",
                           std::string(reinterpret_cast<const char *>(fr.data()), fr.size() * 2));
    testsupport::writeFile(res + "/de.lproj/Localizable.strings",
                           "<plist version=\"1.0\"><dict><key>Open</key><string>Öffnen</string></dict></plist>");
    // A valid property list whose root is an array and not a dictionary. Lookups in it must fall
    // back to the default string.
    testsupport::writeFile(res + "/it.lproj/Localizable.strings", "<plist version=\"1.0\"><array/></plist>");
    // Same key as in Localizable but a different value, so the table argument can be seen to
    // choose the file.
    testsupport::writeFile(res + "/en.lproj/Other.strings", "\"Open\" = \"Other\";");
    // Found by name "data" and type "bin" in FoldersOfABundle.
    testsupport::writeFile(res + "/data.bin", "bytes");
    CFRef<CFURLRef> url(fileURL(bundlePath, true));
    bundle = CFRef<CFBundleRef>(CFBundleCreate(nullptr, url.get()));
    // A failed assertion in SetUp stops the test before its body runs, so no test sees a null
    // bundle.
    ASSERT_TRUE(bundle);
  }
  static void *bundle_() { return tbtest::bundle(); }
};

TEST_F(PlistFiles, DictionariesOnDisk) {
  CFRef<CFURLRef> url(fileURL(dir + "/prefs.plist"));
  CFRef<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(list.get(), CFSTR("item"));
  CFRef<CFMutableDictionaryRef> dict(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(dict.get(), CFSTR("list"), list.get());
  // The written list holds a dictionary, which holds an array, which holds a string. The read-back
  // below checks that each level comes back mutable.
  ASSERT_TRUE(TB(CFDictionaryWriteToURL)(dict.get(), url.get()));

  CFRef<CFMutableDictionaryRef> read(TB(CFDictionaryCreateMutableWithContentsOfURL)(url.get()));
  ASSERT_TRUE(read);
  // CFEqual compares contents deeply, so the whole nested structure must survive the round trip.
  EXPECT_TRUE(CFEqual(read.get(), dict.get()));
  // Mutable through and through: the dictionary, its array and the array's string.
  CFDictionarySetValue(read.get(), CFSTR("added"), kCFBooleanTrue);
  // The casts are valid only because the reader returns nested containers that are also mutable.
  // Appending to the array and then to its first string checks that.
  auto *inner = static_cast<CFMutableArrayRef>(const_cast<void *>(CFDictionaryGetValue(read.get(), CFSTR("list"))));
  CFArrayAppendValue(inner, CFSTR("more"));
  auto *leaf = static_cast<CFMutableStringRef>(const_cast<void *>(CFArrayGetValueAtIndex(inner, 0)));
  CFStringAppend(leaf, CFSTR("!"));
  EXPECT_EQ(textOf(leaf), "item!");

  // Any property list may be written; only a dictionary is read back.
  CFRef<CFURLRef> arrayURL(fileURL(dir + "/array.plist"));
  // Writing does not check the root type, so an array root is written successfully. Reading the
  // same file back as a dictionary then fails.
  EXPECT_TRUE(TB(CFDictionaryWriteToURL)(list.get(), arrayURL.get()));
  testsupport::writeFile(dir + "/broken.plist", "<plist><dict><key>k</key></plist>");
  CFRef<CFURLRef> broken(fileURL(dir + "/broken.plist")), missing(fileURL(dir + "/missing.plist"));
  // A wrong root type, a missing file and a null URL all fail without printing anything. Only a
  // parse error, checked just below, writes to stderr.
  std::string quiet = captureStderr([&] {
    EXPECT_FALSE(TB(CFDictionaryCreateMutableWithContentsOfURL)(arrayURL.get()));
    EXPECT_FALSE(TB(CFDictionaryCreateMutableWithContentsOfURL)(missing.get()));
    EXPECT_FALSE(TB(CFDictionaryCreateMutableWithContentsOfURL)(nullptr));
  });
  EXPECT_EQ(quiet, "");
  // The unclosed dict makes the XML parse fail. The log must name both the public call and the
  // parser step that failed.
  std::string logged = captureStderr([&] { EXPECT_FALSE(TB(CFDictionaryCreateMutableWithContentsOfURL)(broken.get())); });
  EXPECT_NE(logged.find("CFDictionaryCreateMutableWithContentsOfURL("), std::string::npos) << logged;
  EXPECT_NE(logged.find("CFPropertyListCreateFromXMLData:"), std::string::npos) << logged;

  // The parent folders do not exist and are not created, so the write fails.
  CFRef<CFURLRef> nowhere(fileURL(dir + "/no/such/folder/x.plist"));
  EXPECT_FALSE(TB(CFDictionaryWriteToURL)(dict.get(), nowhere.get()));
  EXPECT_FALSE(TB(CFDictionaryWriteToURL)(nullptr, url.get()));
  EXPECT_FALSE(TB(CFDictionaryWriteToURL)(dict.get(), nullptr));
}

TEST_F(PlistFiles, FoldersOfABundle) {
  std::string c = bundlePath + "/Contents";
  // The directory URL is the folder holding the bundle, not the bundle folder itself.
  EXPECT_EQ(takePath(TB(CFBundleCopyDirectoryURL)(bundle.get())), dir + "/A/B");
  struct Case {
    CFURLRef made;
    std::string path;
  } cases[] = {
      {TB(CFBundleCopyDirectoryURLAppendingPathComponent)(bundle.get(), CFSTR("Y"), false), dir + "/A/B/Y"},
      {TB(CFBundleCopyDirectoryURLAppendingPathComponent)(bundle.get(), nullptr, false), dir + "/A/B"},
      {TB(CFBundleCopyExecutableDirectoryURLAppendingPathComponent)(bundle.get(), CFSTR("tool"), false),
       c + "/MacOS/tool"},
      {TB(CFBundleCopyResourcesDirectoryURLAppendingPathComponent)(bundle.get(), CFSTR("en.lproj"), true),
       c + "/Resources/en.lproj"},
      {TB(CFBundleCopyResourcesDirectoryURLAppendingPathComponent)(bundle.get(), nullptr, true), c + "/Resources"},
  };
  // Each URL made above is handed to takePath to compare. A null component yields the base folder
  // unchanged.
  for (Case &k : cases) EXPECT_EQ(takePath(k.made), k.path);

  FSRef bundleRef = refOf(bundlePath), exe;
  CFRef<CFBundleRef> again(TB(CFBundleCreateFromFSRef)(&bundleRef));
  // The two bundles are compared as pointers: opening the same folder again returns the existing
  // bundle object, not a copy.
  EXPECT_EQ(again.get(), bundle.get());  // one bundle object per folder
  ASSERT_TRUE(TB(CFBundleGetExecutableFSRef)(bundle.get(), &exe));
  EXPECT_EQ(pathOf(exe), c + "/MacOS/x");
  // Clears the result first, so the next call must write a path for the check to pass.
  memset(&exe, 0, sizeof exe);
  ASSERT_TRUE(TB(FSBundleGetExecutableFSRef)(&bundleRef, &exe));
  EXPECT_EQ(pathOf(exe), c + "/MacOS/x");
  FSRef resource;
  ASSERT_TRUE(TB(CFBundleGetResourceFSRef)(bundle.get(), CFSTR("data"), CFSTR("bin"), nullptr, &resource));
  EXPECT_EQ(pathOf(resource), c + "/Resources/data.bin");
  // The failure cases: a null bundle, a resource that is absent, and a null output pointer each
  // make the call return false.
  EXPECT_FALSE(TB(CFBundleGetResourceFSRef)(nullptr, CFSTR("data"), CFSTR("bin"), nullptr, &resource));
  EXPECT_FALSE(TB(CFBundleGetResourceFSRef)(bundle.get(), CFSTR("none"), CFSTR("bin"), nullptr, &resource));
  EXPECT_FALSE(TB(CFBundleGetExecutableFSRef)(bundle.get(), nullptr));
  EXPECT_FALSE(TB(FSBundleGetExecutableFSRef)(nullptr, &exe));
  EXPECT_FALSE(TB(CFBundleCreateFromFSRef)(nullptr));

  // A bundle in a special folder of the user domain.
  testsupport::ScopedEnv home("HOME", dir.c_str());
  testsupport::makeDirs(dir + "/Applications/Tool.app/Contents");
  CFRef<CFBundleRef> found(TB(CFBundleCreateWithFindFolder)(kUserDomain, kApplicationsFolderType, CFSTR("Tool.app")));
  ASSERT_TRUE(found);
  CFRef<CFURLRef> foundURL(CFBundleCopyBundleURL(found.get()));
  // The bundle's URL is made absolute before its path is compared with the full expected path.
  EXPECT_EQ(takePath(CFURLCopyAbsoluteURL(foundURL.get())), dir + "/Applications/Tool.app");
  EXPECT_FALSE(TB(CFBundleCreateWithFindFolder)(kUserDomain, kApplicationsFolderType, nullptr));
}

TEST_F(PlistFiles, LocalizedStringsTables) {
  // Copies the looked-up string into a std::string and releases the copy, so the table of cases
  // can be compared by value without leaking.
  auto lookup = [&](CFStringRef key, CFStringRef def, CFStringRef table, CFStringRef localization) {
    CFStringRef got = TB(CFBundleCopyStringForLocalization)(bundle.get(), key, def, table, localization);
    std::string t = textOf(got);
    if (got) CFRelease(got);
    return t;
  };
  struct Case {
    CFStringRef key, def, table, localization;
    std::string expected;
  } cases[] = {
      {CFSTR("Open"), CFSTR("?"), CFSTR("Localizable"), CFSTR("en"), "Open…"},
      {CFSTR("Open"), CFSTR("?"), CFSTR("Localizable"), CFSTR("fr"), "Ouvrir…"},  // UTF-16
      {CFSTR("Open"), CFSTR("?"), CFSTR("Localizable"), CFSTR("de"), "Öffnen"},   // XML
      {CFSTR("Open"), CFSTR("?"), CFSTR("Other"), CFSTR("en"), "Other"},
      {CFSTR("Missing"), CFSTR("?"), CFSTR("Localizable"), CFSTR("en"), "?"},
      {CFSTR("Missing"), nullptr, CFSTR("Localizable"), CFSTR("en"), ""},
      {CFSTR("Open"), CFSTR("?"), CFSTR("Localizable"), CFSTR("it"), "?"},  // not a table
      {CFSTR("Open"), CFSTR("?"), CFSTR("NoSuchTable"), CFSTR("en"), "?"},
      {nullptr, CFSTR("given"), CFSTR("Localizable"), CFSTR("en"), "given"},
      {nullptr, nullptr, CFSTR("Localizable"), CFSTR("en"), "<null>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lookup(c.key, c.def, c.table, c.localization), c.expected) << textOf(c.key) << " " << textOf(c.localization);

  CFRef<CFDictionaryRef> table(TB(CFBundleCopyStringsDictionaryForLocalization)(bundle.get(), CFSTR("Localizable"), CFSTR("en")));
  ASSERT_TRUE(table);
  EXPECT_EQ(CFDictionaryGetCount(table.get()), 2);
  EXPECT_FALSE(TB(CFBundleCopyStringsDictionaryForLocalization)(bundle.get(), CFSTR("NoSuchTable"), CFSTR("en")));
}

TEST_F(PlistFiles, ImagesFromResources) {
  std::string res = bundlePath + "/Contents/Resources/";
  cgfixture::PNGFixture png;
  png.width = 3;
  png.height = 2;
  png.rows = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::string pngBytes = cgfixture::encodePNG(png);
  cgfixture::JPEGFixture jpeg;
  jpeg.width = 3;
  jpeg.height = 2;
  // Three samples per pixel for a 3 by 2 image: 18 bytes, all the same grey level.
  jpeg.samples.assign(3 * 2 * 3, 200);
  testsupport::writeFile(res + "pic.PNG", pngBytes);
  testsupport::writeFile(res + "photo.gif", cgfixture::encodeJPEG(jpeg));  // any other type is JPEG
  // PNG data under a .jpg name: the extension picks the JPEG decoder, so loading this file must
  // fail.
  testsupport::writeFile(res + "wrong.jpg", pngBytes);

  // The type "PNG" in capitals still selects the PNG decoder.
  CGImageRef pic = TB(CGImageCreateWithBundleResource)(CFSTR("pic"), CFSTR("PNG"), bundle.get());
  ASSERT_TRUE(pic);
  EXPECT_EQ(CGImageGetWidth(pic), 3u);
  EXPECT_EQ(CGImageGetHeight(pic), 2u);
  EXPECT_EQ(CGImageGetAlphaInfo(pic), kCGImageAlphaLast);
  CFRef<CFDataRef> pixels(CGDataProviderCopyData(CGImageGetDataProvider(pic)));
  ASSERT_TRUE(pixels);
  EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(pixels.get()), CFDataGetBytePtr(pixels.get()) + 24), png.rows);
  EXPECT_FALSE(CGImageGetShouldInterpolate(pic));
  EXPECT_EQ(CGImageGetDecode(pic), nullptr);
  CGImageRelease(pic);

  CGImageRef photo = TB(CGImageCreateWithBundleResource)(CFSTR("photo"), CFSTR("gif"), bundle.get());
  ASSERT_TRUE(photo);
  EXPECT_EQ(CGImageGetWidth(photo), 3u);
  CGImageRelease(photo);
  // Decoding follows the extension, not the bytes: PNG data named .jpg fails to decode.
  EXPECT_FALSE(TB(CGImageCreateWithBundleResource)(CFSTR("wrong"), CFSTR("jpg"), bundle.get()));
  EXPECT_FALSE(TB(CGImageCreateWithBundleResource)(CFSTR("none"), CFSTR("png"), bundle.get()));
  EXPECT_FALSE(TB(CGImageCreateWithBundleResource)(nullptr, CFSTR("png"), bundle.get()));
  EXPECT_FALSE(TB(CGImageCreateWithBundleResource)(CFSTR("pic"), nullptr, bundle.get()));

  CGDataProviderRef provider = TB(CGDataProviderCreateWithBundleResource)(CFSTR("pic"), CFSTR("PNG"), bundle.get());
  ASSERT_TRUE(provider);
  CFRef<CFDataRef> bytes(CGDataProviderCopyData(provider));
  // The provider gives the file's raw bytes, so its length equals the encoded PNG length, not the
  // 24 decoded bytes.
  EXPECT_EQ(size_t(CFDataGetLength(bytes.get())), pngBytes.size());
  CGDataProviderRelease(provider);
  // The test program's main bundle has no such resource.
  EXPECT_FALSE(TB(CGDataProviderCreateWithBundleResource)(CFSTR("pic"), CFSTR("PNG"), nullptr));
}

TEST_F(PlistFiles, StringIsExist) {
  // A plain file. The case list below also checks a folder, a missing path and a null string.
  testsupport::writeFile(dir + "/file", "x");
  struct Case {
    CFStringRef path;
    bool exists;
  } cases[] = {{str((dir + "/file").c_str()), true},
               {str(dir.c_str()), true},
               {str((dir + "/missing").c_str()), false},
               {nullptr, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(bool(TB(CFStringIsExist)(c.path)), c.exists) << textOf(c.path);
    // Each path string was created above and is released here. The null case has nothing to
    // release.
    if (c.path) CFRelease(c.path);
  }
}

}  // namespace

// nsurl_test.cpp: the NSURL methods, written over CFURL.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <string>

#include "testsupport/support.h"

namespace {

// Copies through CFStringGetCString into a 4096-byte buffer. nil gives "<nil>", and a failed
// conversion, including text too long for the buffer, gives "<unconvertible>".
std::string str(const NSString *s) {
  if (!s) return "<nil>";
  char buf[4096];
  if (!CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8)) return "<unconvertible>";
  return buf;
}

// Builds the string from the bytes and the size, so no terminator is needed. The created string is
// autoreleased, so the test's pool frees it.
NSString *ns(const std::string &s) {
  return static_cast<NSString *>(ps::obj(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(s.data()),
                                                                 static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8,
                                                                 false))
                                     ->autorelease());
}

class NSURLTest : public ::testing::Test {
 protected:
  // Each test gets its own pool, popped in TearDown, for the autoreleased URLs and strings.
  void SetUp() override { pool_ = PSAutoreleasePoolPush(); }
  void TearDown() override { PSAutoreleasePoolPop(pool_); }
  uintptr_t pool_ = 0;
};

TEST_F(NSURLTest, FileURLsAndTheirParts) {
  testsupport::ScratchDir dir;
  testsupport::makeDirs(dir.sub("a folder"));
  // Without a directory flag the file system decides.
  NSURL *folder = NSURL::fileURLWithPath_(ns(dir.sub("a folder")));
  ASSERT_TRUE(folder);
  // The folder exists on disk, so the URL gets a trailing slash. absoluteString percent-encodes
  // the space as %20, while path() returns it decoded and without the slash.
  EXPECT_TRUE(folder->hasDirectoryPath());
  EXPECT_EQ(str(folder->absoluteString()), "file://" + dir.path() + "/a%20folder/");
  EXPECT_EQ(str(folder->path()), dir.sub("a folder"));
  EXPECT_FALSE(NSURL::fileURLWithPath_(ns(dir.sub("missing")))->hasDirectoryPath());

  // Passing NO skips the file-system lookup, so the file need not exist.
  NSURL *file = NSURL::fileURLWithPath_isDirectory_(ns("/tmp/report.final.txt"), NO);
  EXPECT_TRUE(file->isFileURL());
  EXPECT_EQ(str(file->scheme()), "file");
  EXPECT_EQ(str(file->lastPathComponent()), "report.final.txt");
  // Only the text after the last dot is the extension, so deleting it keeps "report.final".
  EXPECT_EQ(str(file->pathExtension()), "txt");
  EXPECT_EQ(str(file->URLByDeletingPathExtension()->path()), "/tmp/report.final");
  EXPECT_EQ(str(file->URLByDeletingLastPathComponent()->absoluteString()), "file:///tmp/");
  EXPECT_STREQ(file->fileSystemRepresentation(), "/tmp/report.final.txt");
  NSURL *appended = folder->URLByAppendingPathComponent_(ns("x y.plist"));
  EXPECT_EQ(str(appended->path()), dir.sub("a folder/x y.plist"));
  EXPECT_EQ(str(appended->URLByAppendingPathExtension_(ns("bak"))->lastPathComponent()), "x y.plist.bak");
  // The root's last component is "/", and a name without a dot has an empty extension, not nil.
  EXPECT_EQ(str(NSURL::fileURLWithPath_isDirectory_(ns("/"), YES)->lastPathComponent()), "/");
  EXPECT_EQ(str(NSURL::fileURLWithPath_isDirectory_(ns("/tmp/noext"), NO)->pathExtension()), "");
  // A nil path or component raises NSException rather than returning nil.
  EXPECT_THROW(NSURL::fileURLWithPath_(nullptr), NSException);
  EXPECT_THROW(file->URLByAppendingPathComponent_(nullptr), NSException);
}

TEST_F(NSURLTest, StringURLsAndRelativeOnes) {
  NSURL *web = NSURL::URLWithString_(ns("http://example.com/a%20b/c?x=1#top"));
  ASSERT_TRUE(web);
  EXPECT_FALSE(web->isFileURL());
  EXPECT_EQ(str(web->host()), "example.com");
  // path() decodes %20 into a space. query and fragment come back without their '?' and '#'.
  EXPECT_EQ(str(web->path()), "/a b/c");
  EXPECT_EQ(str(web->query()), "x=1");
  EXPECT_EQ(str(web->fragment()), "top");
  // Text that does not parse as a URL, such as one containing a space, gives nil; a nil string
  // also gives nil rather than raising.
  EXPECT_EQ(NSURL::URLWithString_(ns("not a url")), nullptr);
  EXPECT_EQ(NSURL::URLWithString_(nullptr), nullptr);

  NSURL *base = NSURL::URLWithString_(ns("file://localhost/Library/Preferences/"));
  // The relative URL keeps its base. relativeString and relativePath stay unresolved, while path
  // resolves "../" against the base directory: "/Library/Preferences/" plus "../Caches/x" gives
  // "/Library/Caches/x".
  NSURL *rel = NSURL::URLWithString_relativeToURL_(ns("../Caches/x"), base);
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->baseURL(), base);
  EXPECT_EQ(str(rel->relativeString()), "../Caches/x");
  EXPECT_EQ(str(rel->relativePath()), "../Caches/x");
  EXPECT_EQ(str(rel->path()), "/Library/Caches/x");
  EXPECT_EQ(str(rel->absoluteString()), "file://localhost/Library/Caches/x");
  EXPECT_TRUE(rel->isFileURL());
  EXPECT_TRUE(rel->absoluteURL()->isEqual_(NSURL::URLWithString_(ns("file://localhost/Library/Caches/x"))));

  // alloc/init returns an owned URL with a retain count of 1, released here through CFRelease.
  NSURL *owned = NSURL::alloc()->initWithString_(ns("file:///x"));
  EXPECT_EQ(CFGetRetainCount(owned), 1);
  CFRelease(owned);
}

}  // namespace

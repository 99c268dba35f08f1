// cf.h: test helpers for strings, data and file URLs, for the test programs that link Core
// Foundation (header-only, so that ps_testsupport itself needs no platform library).
#pragma once

#include <CoreFoundation/CFRuntime.hpp>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/PSUtil.hpp>

#include <string>
#include <string_view>

namespace testsupport {

// A new string from UTF-8 bytes (NULL when they are not valid UTF-8).
inline ps::CFRef<CFStringRef> cfString(std::string_view utf8) {
  return ps::CFRef<CFStringRef>(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8.data()),
                                                        static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8,
                                                        false));
}

// The string's UTF-8 text for comparisons: "<null>" for NULL and "<unconvertible>" for text
// with no UTF-8 form, so that a missing or broken result shows in the failure message.
inline std::string textOf(CFStringRef s) {
  if (!s) return "<null>";
  return ps::utf8(s).value_or("<unconvertible>");
}

// textOf() of a new (+1) string, which it releases.
inline std::string takeText(CFStringRef s) {
  std::string out = textOf(s);
  if (s) CFRelease(s);
  return out;
}

// The POSIX path of a new (+1) URL, which it releases; "<null>" for none.
inline std::string takePath(CFURLRef u) {
  if (!u) return "<null>";
  std::string p = takeText(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle));
  CFRelease(u);
  return p;
}

// A new data object holding the bytes.
inline ps::CFRef<CFDataRef> cfData(std::string_view bytes) {
  return ps::CFRef<CFDataRef>(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

// A file URL for a POSIX path, a folder's URL when isDirectory.
inline ps::CFRef<CFURLRef> fileURL(const std::string &path, bool isDirectory = false) {
  return ps::CFRef<CFURLRef>(
      CFURLCreateWithFileSystemPath(nullptr, cfString(path), kCFURLPOSIXPathStyle, isDirectory));
}

}  // namespace testsupport
